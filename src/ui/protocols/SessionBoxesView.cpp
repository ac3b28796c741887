/*
 * Shows the boxes of a SessionBoxesModel as widgets in a scroll area. Setup() and BuildItems()
 * drop the old widgets before they hand over to the model; the model's reloadData callback then
 * leads to reloadData(), which makes the missing widgets and lets layoutBoxes() place them.
 * m_widgets is keyed by the address of a model box, so an entry means something only while the
 * model holds that box. A box reports back through its setItemVisible callback, which goes to the
 * model and not to other widgets.
 */
#include "protocols/SessionBoxesView.h"

#include "model/CoreDataManager.h"
#include "model/ProtocolItem.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/SessionBoxesExpandedElement.h"
#include "protocols/SessionBoxesItems.h"

#include <QEvent>
#include <QSet>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

SessionBoxesView::SessionBoxesView(QWidget *parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
    , m_content(new QWidget)
    , m_expandedElement(new SessionBoxesExpandedElement(this))
{
    setObjectName(QStringLiteral("sessionBoxesView"));
    m_scroll->setObjectName(QStringLiteral("collectionView"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layoutBoxes() sizes the content itself, so the scroll area must not stretch it.
    m_scroll->setWidgetResizable(false);
    m_scroll->setWidget(m_content);
    m_content->setObjectName(QStringLiteral("sessionBoxesContent"));
    // The viewport changes its width when the vertical scroll bar comes or goes, also while the
    // view keeps its own size.
    m_scroll->viewport()->installEventFilter(this);
    m_content->installEventFilter(this);
    m_model.reloadData = [this] { reloadData(); };
    // A restore replaces the store: the boxes let go of its items; the page
    // sets the editor up again once the new store is loaded.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap, this, [this] {
        clearBoxes();
        m_model.Setup({}, {}, nullptr);
    });
}

SessionBoxesView::~SessionBoxesView()
{
    // The callback holds this view; without it the model can't call into a view that is being
    // destroyed.
    m_model.reloadData = nullptr;
}

void SessionBoxesView::Setup(const QList<ProtocolItem *> &protocols, const SessionBoxesModel::Styles &protocolsStyle,
                             SessionBoxesModel::AddProtocol addProtocolToDelegate)
{
    clearBoxes();
    m_model.Setup(protocols, protocolsStyle, std::move(addProtocolToDelegate));
}

void SessionBoxesView::BuildItems()
{
    clearBoxes();
    m_model.BuildItems();
}

void SessionBoxesView::SetItemVisible(const QString &id, bool visible, bool createOrDelete)
{
    m_model.SetItemVisible(id, visible, createOrDelete);
}

void SessionBoxesView::clearBoxes()
{
    m_expandedElement->collapseOverlay();
    for (auto &[box, widget] : m_widgets)
        if (widget) {
            // deleteLater() acts only once control is back in the event loop; until then the old
            // box would stay visible beside its successor. Deleting at once could destroy a box
            // that is still running the callback that led here.
            widget->hide();
            widget->deleteLater();
        }
    m_widgets.clear();
}

QList<SessionBoxesBaseItem *> SessionBoxesView::shownBoxes() const
{
    QList<SessionBoxesBaseItem *> shown;
    // The model gives the order; m_widgets is sorted by address and can't.
    for (const SessionProtocolItemTemplate *box : m_model.shownItems()) {
        const auto it = m_widgets.find(box);
        if (it != m_widgets.end() && it->second)
            shown.append(it->second);
    }
    return shown;
}

SessionBoxesBaseItem *SessionBoxesView::makeBox(const SessionProtocolItemTemplate &box)
{
    SessionBoxesBaseItem *widget = SessionBoxesBaseItem::make(box.name, m_content);
    // Model id "a" and element id "b" give "a-b"; an element without an id leaves the part after
    // the dash empty.
    widget->setObjectName(m_model.id() + QLatin1Char('-') + box.xmlProtocol->id().value_or(QString()));
    widget->save = box.protocolItem;
    widget->style = box.xmlProtocol;
    widget->setItemVisible = [this](const QString &id, bool visible, bool createOrDelete) {
        SetItemVisible(id, visible, createOrDelete);
    };
    if (auto *multiline = qobject_cast<SessionBoxesMultilineTextBox *>(widget)) {
        // One overlay serves all multiline boxes of the view.
        multiline->expandedView = m_expandedElement;
        multiline->collectionView = m_scroll;
    }
    if (auto *filter = qobject_cast<SessionBoxesFilter *>(widget)) {
        // The children that have items are the ones shown.
        for (const QString &child : box.xmlProtocol->items())
            for (const auto &other : m_model.items())
                if (other->protocolItem && other->xmlProtocol->id() == child && !filter->lists.visibleIds.contains(child))
                    filter->lists.visibleIds.append(child);
    }
    // Comes last: by now the box has its item, its style, its callback and, for a filter, the
    // visible ids.
    widget->load();
    return widget;
}

void SessionBoxesView::reloadData()
{
    // Widgets live as long as their box shows the same item: a heading that
    // opens or closes keeps the text and the caret of every other box.
    std::map<const SessionProtocolItemTemplate *, QPointer<SessionBoxesBaseItem>> kept;
    for (const auto &box : m_model.items()) {
        const auto it = m_widgets.find(box.get());
        QPointer<SessionBoxesBaseItem> widget = it != m_widgets.end() ? it->second : nullptr;
        // The same box can come to show another item; its widget then still edits the old one and
        // has to be replaced.
        if (widget && widget->save != box->protocolItem) {
            widget->hide();
            widget->deleteLater();
            widget = nullptr;
        }
        // A box without an item or a hidden one gets no new widget, but a hidden box keeps the one
        // it has, and layoutBoxes() hides it.
        const bool shown = box->protocolItem && !box->hidden;
        if (shown && !widget)
            widget = makeBox(*box);
        if (widget)
            kept[box.get()] = widget;
    }
    m_widgets = std::move(kept);
    layoutBoxes();
}

void SessionBoxesView::layoutBoxes()
{
    const QList<SessionProtocolItemTemplate *> shown = m_model.shownItems();
    QList<SessionBoxesCollectionViewLayout::Box> boxes;
    boxes.reserve(shown.size());
    for (const SessionProtocolItemTemplate *box : shown) {
        const ProtocolElementStyle &style = *box->xmlProtocol;
        boxes.append({box->width, style.height().value_or(ProtocolElementStyle::DefaultHeightFor(style.type())),
                      style.marginTop(), m_widgets[box] ? double(m_widgets[box]->minimumBoxWidth()) : 0.0});
    }
    // The viewport's width leaves out the scroll bar, so no box ends up beneath it.
    const int width = m_scroll->viewport()->width();
    const QList<QRectF> &frames = m_layout.layout(boxes, width);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        SessionBoxesBaseItem *widget = m_widgets[shown.at(i)];
        // A box from 0 to 100.4 ends at pixel 99 and its neighbour from 100.4 starts at 100. The 1
        // is taken off because the second corner given to QRect still belongs to the rectangle.
        const QRectF &f = frames.at(i);
        // Whole pixels without gaps: each edge is rounded, not each size.
        widget->setGeometry(QRect(QPoint(int(std::lround(f.left())), int(std::lround(f.top()))),
                                  QPoint(int(std::lround(f.right())) - 1, int(std::lround(f.bottom())) - 1)));
        widget->show();
    }
    // Widgets kept for boxes that aren't shown now are hidden, not deleted, so they return with
    // their state.
    const QSet<const SessionProtocolItemTemplate *> showing(shown.cbegin(), shown.cend());
    for (const auto &[box, widget] : m_widgets)
        if (widget && !showing.contains(box))
            widget->hide();
    // Rounded up, so that the last part of a pixel can still be scrolled to: 412.3 gives 413.
    m_content->resize(width, int(std::ceil(m_layout.contentHeight)));
}

void SessionBoxesView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
    // The overlay is a child of the view, not of the scroll area, and covers all of it.
    m_expandedElement->setGeometry(rect());
    layoutBoxes();
}

bool SessionBoxesView::eventFilter(QObject *watched, QEvent *event)
{
    // A box whose content needs another width (a button shown or hidden)
    // asks its parent, the content, for a new layout.
    if ((watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        || (watched == m_content && event->type() == QEvent::LayoutRequest))
        layoutBoxes();
    // The events are only watched; their receivers still get them.
    return QWidget::eventFilter(watched, event);
}
