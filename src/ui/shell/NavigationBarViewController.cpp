/*
 * Builds the two navigation lists and makes them act as one menu whose page numbers run through
 * the top rows and on into the bottom ones. A choice made in a list goes from its selection model
 * through its NavbarDelegate to the shell's showTab, and the other list loses its mark. SelectTab
 * goes the other way: it marks the row without a signal and then shows the page itself. Beside
 * this, the message count runs from the therapist's list into the top model and on to the delegate
 * that paints the badge.
 */
#include "shell/NavigationBarViewController.h"

#include "account/NotificationCircle.h"
#include "account/WebNotifications.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "onboarding/TutorialShellViewController.h"
#include "shell/AppState.h"
#include "shell/ShellViewController.h"
#include "shell/Theme.h"
#include "store/ManagedObject.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

NavbarDelegate::NavbarDelegate(QListView *table, QObject *parent) : QObject(parent), m_table(table)
{
    // The table needs its model before this: setModel() gives a view a new selection model, and
    // the connection would stay with the old one.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_inCode)
            return;
        const QModelIndexList rows = m_table->selectionModel()->selectedRows();
        // A row that is merely deselected is not a choice: the remembered row stays and no page is
        // switched.
        if (rows.isEmpty())
            return;
        m_selectedRow = rows.first().row();
        Q_EMIT selectedRowChanged(m_selectedRow);
    });
}

// The flag works because selectionChanged arrives while the calls below still run. The remembered
// row is left as it was, so selectedRow() keeps telling the user's last choice.
void NavbarDelegate::selectInCode(std::optional<int> row)
{
    m_inCode = true;
    QItemSelectionModel *selection = m_table->selectionModel();
    if (row) {
        const QModelIndex index = m_table->model()->index(*row, 0);
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        selection->clearSelection();
        // clearSelection() leaves the current index in place. It is dropped too, so the arrow keys
        // do not go on from a row that is no longer marked.
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    m_inCode = false;
}

// The items are read through the pointer, not copied, so the list must stay valid while rows are
// asked for. No signal tells of added or removed rows: fill the list before a view uses the model.
NavigationItemModel::NavigationItemModel(const QList<NavigationBarViewController::NaviationBarItem> *items,
                                         QObject *parent)
    : QAbstractListModel(parent), m_items(items)
{
}

int NavigationItemModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows, an entry has none below it.
    return parent.isValid() ? 0 : int(m_items->size());
}

QVariant NavigationItemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items->size())
        return {};
    const auto &item = m_items->at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.Name;
    case Qt::DecorationRole:
        return item.Image;
    case TagRole:
        return item.Tag;
    case ShowNotificationRole:
        return item.showNotification();
    case BadgeCountRole:
        return item.showNotification() ? m_badgeCount : 0;
    default:
        return {};
    }
}

// Also the slot for the message list's newCountChanged. An unchanged count repaints nothing, and a
// changed one announces only the rows that carry the badge.
void NavigationItemModel::setBadgeCount(int count)
{
    if (count == m_badgeCount)
        return;
    m_badgeCount = count;
    for (int row = 0; row < rowCount(); ++row) {
        if (m_items->at(row).showNotification())
            Q_EMIT dataChanged(index(row), index(row), {BadgeCountRole});
    }
}

namespace {

// Draws the row as usual, then the badge with the count on its right.
class BadgeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const int count = index.data(NavigationItemModel::BadgeCountRole).toInt();
        if (count <= 0)
            return;
        const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
        const qreal height = 18;
        // Grows with the text but is never narrower than high: "5" gives 16.1 and is raised to 18,
        // a circle; "12" gives 24.2 and "99+" gives 32.3.
        const qreal width = qMax(height, height * 0.45 * text.size() + 8);
        const QRectF badge(option.rect.right() - width - 10, option.rect.center().y() - height / 2 + 1, width, height);
        const bool selected = option.state & QStyle::State_Selected;
        NotificationCircle::paintCircle(*painter, badge, selected ? Theme::onAccent : Theme::error, text,
                                        selected ? Theme::accent : Theme::onAccent);
    }
};

QListView *makeList(QAbstractItemModel *model, QWidget *parent)
{
    auto *list = new QListView(parent);
    list->setModel(model);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setIconSize(QSize(22, 22));
    list->setSpacing(2);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFocusPolicy(Qt::StrongFocus);
    // Tall enough for every row, so the two lists never scroll.
    const int rows = model->rowCount();
    // Five rows give 208 pixels, four give 168. The height is taken once, from the rows the model
    // has now.
    list->setFixedHeight(rows * 40 + 8);
    return list;
}

// One icon holds both pictures. The item delegate asks for the Selected mode on a marked row, so
// the picture changes with the selection and the model need not know of it.
QIcon navigationImage(const char *name)
{
    QIcon icon(QStringLiteral(":/images/navigation/%1.svg").arg(QLatin1String(name)));
    icon.addFile(QStringLiteral(":/images/navigation/selected/%1.svg").arg(QLatin1String(name)), QSize(),
                 QIcon::Selected);
    return icon;
}
}

NavigationBarViewController::NavigationBarViewController(ShellViewController *shell, QWidget *parent)
    : QWidget(parent), m_shell(shell)
{
    setObjectName(QStringLiteral("navigationBar"));
    // The order is the page number given to showTab: the top rows are pages 0 to 4, the bottom
    // rows 5 to 8. Moving an entry means moving its page as well. The tag "Dashboard" also decides
    // which row carries the badge.
    m_top = {
        {QStringLiteral("Dashboard"), navigationImage("home"), QStringLiteral("Dashboard")},
        {QStringLiteral("Session hinzufügen"), navigationImage("addSession"), QStringLiteral("addSession")},
        {QStringLiteral("Session bearbeiten"), navigationImage("viewSession"), QStringLiteral("viewSession")},
        {QStringLiteral("Transaktion erstellen"), navigationImage("createBill"), QStringLiteral("createBill")},
        {QStringLiteral("Profil ansehen"), navigationImage("viewClient"), QStringLiteral("viewClient")},
    };
    m_bottom = {
        {QStringLiteral("Kalender"), navigationImage("calendar"), QStringLiteral("calendar")},
        {QStringLiteral("Profil hinzufügen"), navigationImage("manageClient"), QStringLiteral("manageClient")},
        {QStringLiteral("Dateien exportieren"), navigationImage("export"), QStringLiteral("export")},
        {QStringLiteral("Finanzen"), navigationImage("finance"), QStringLiteral("finance")},
    };

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 14, 10, 14);
    m_navbarAllFrame = new QWidget(this);
    m_navbarAllFrame->setObjectName(QStringLiteral("navbarAllFrame"));
    auto *frame = new QVBoxLayout(m_navbarAllFrame);
    frame->setContentsMargins(6, 8, 6, 8);
    frame->setSpacing(6);

    auto *product = new QLabel(QStringLiteral("Sorvalin"), m_navbarAllFrame);
    product->setObjectName(QStringLiteral("productName"));
    frame->addWidget(product);
    frame->addSpacing(6);

    m_topModel = new NavigationItemModel(&m_top, this);
    m_navbarTop = makeList(m_topModel, m_navbarAllFrame);
    m_navbarTop->setObjectName(QStringLiteral("navbarTop"));
    // The view does not own its delegate; as its parent it still deletes it. The bottom list keeps
    // the default delegate, as none of its tags carries a badge.
    m_navbarTop->setItemDelegate(new BadgeDelegate(m_navbarTop));
    frame->addWidget(m_navbarTop);
    auto *line = new QFrame(m_navbarAllFrame);
    line->setObjectName(QStringLiteral("navigationSeparator"));
    line->setFixedHeight(1);
    frame->addWidget(line);
    m_navbarBottom = makeList(new NavigationItemModel(&m_bottom, this), m_navbarAllFrame);
    m_navbarBottom->setObjectName(QStringLiteral("navbarBottom"));
    frame->addWidget(m_navbarBottom);
    frame->addStretch(1);
    outer->addWidget(m_navbarAllFrame);

    m_delegateTop = new NavbarDelegate(m_navbarTop, this);
    m_delegateBottom = new NavbarDelegate(m_navbarBottom, this);

    AppState::globalDisposables.push_back(
        connect(m_delegateTop, &NavbarDelegate::selectedRowChanged, this, [this](std::optional<int> row) {
            m_shell->showTab(row.value_or(0));
            m_selectedRow = row;
            // Two separate lists could each keep a marked row. A click on the one still marked
            // would then change no selection, and its page would not come back.
            m_delegateBottom->selectInCode(std::nullopt);
        }));
    AppState::globalDisposables.push_back(
        connect(m_delegateBottom, &NavbarDelegate::selectedRowChanged, this, [this](std::optional<int> row) {
            // Bottom rows count on after the top ones: with five top rows, bottom row 2 is page 7.
            const std::optional<int> index = row ? std::optional<int>(*row + int(m_top.size())) : std::nullopt;
            m_shell->showTab(index.value_or(0));
            m_selectedRow = index;
            m_delegateTop->selectInCode(std::nullopt);
        }));

    // Only marks the first row. Nothing is emitted, so showTab is not called here and
    // selectedRow() stays empty until the user chooses.
    m_delegateTop->selectInCode(0);
    followNotifications(TherapistManager::currentTherapist);
    if (auto *tutorial = TutorialShellViewController::shared.data()) {
        tutorial->navigationListTop = m_navbarTop;
        tutorial->navigationListBottom = m_navbarBottom;
        tutorial->navigationAllFrame = m_navbarAllFrame;
    }
}

// One list gets the row, the other is cleared: tab 3 is top row 3, tab 6 is bottom row 1. As the
// marking emits nothing, the page has to be shown here.
void NavigationBarViewController::SelectTab(int tab)
{
    const int topRows = int(m_top.size());
    m_delegateTop->selectInCode(topRows > tab ? std::optional<int>(tab) : std::nullopt);
    m_delegateBottom->selectInCode(topRows <= tab ? std::optional<int>(tab - topRows) : std::nullopt);
    m_shell->showTab(tab);
}

int NavigationBarViewController::badgeCount() const
{
    return m_topModel->badgeCount();
}

void NavigationBarViewController::followNotifications(Therapist *therapist)
{
    // Both old connections go first, so a former therapist can no longer change the badge. With no
    // therapist the count stays at 0.
    disconnect(m_therapistConnection);
    disconnect(m_listConnection);
    m_notifications.reset();
    m_topModel->setBadgeCount(0);
    if (!therapist)
        return;
    // Runs once now and again when the therapist's list is replaced. The old list is disconnected
    // first, or it would go on writing its count to the badge. The signal brings only later
    // changes, so the present count is set by hand.
    auto attach = [this, therapist] {
        disconnect(m_listConnection);
        m_notifications = therapist->webNotifications();
        m_topModel->setBadgeCount(m_notifications ? m_notifications->newCount() : 0);
        if (m_notifications)
            m_listConnection = connect(m_notifications.get(), &WebNotifications::newCountChanged, m_topModel,
                                       &NavigationItemModel::setBadgeCount);
    };
    // The lambda takes its own copy of attach, which as a local ends with this function.
    m_therapistConnection = connect(therapist->notifier(), &store::ObjectNotifier::changed, this,
                                    [attach](const QString &key) {
                                        if (key == Therapist::Keys::webNotifications)
                                            attach();
                                    });
    attach();
}

#include "NavigationBarViewController.moc"
