/*
 * Shows four tabbed lists of pictures and keeps a first and a second choice among them. A click
 * runs from a list's clicked signal to itemClicked, which updates the choices kept in
 * AvatarSelectorView through baseView; a name written from outside arrives at nameWritten instead.
 * The pressed flags live in the lists, the model hands them out under pressedRole, and the
 * delegate draws the border from that. The setters store row and list number before they publish
 * the name, because nameWritten compares the name with the stored choice and must find the two in
 * agreement.
 */
#include "controls/AvatarSelectorView.h"

#include "shell/Theme.h"

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr int pressedRole = Qt::UserRole + 1;

// The cache is shared by the four lists and keeps its entries until the program ends, so a picture
// is rendered from its SVG once per size. The size is part of the key: "man_1" at 48 is stored as
// "man_1@48".
QPixmap avatarPixmap(const QString &name, int size)
{
    static QHash<QString, QPixmap> cache;
    const QString key = name + QLatin1Char('@') + QString::number(size);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, QIcon(QStringLiteral(":/images/avatars/") + name + QStringLiteral(".svg")).pixmap(size, size));
    return *it;
}

class AvatarListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // The model copies nothing and reads names and flags from the list on demand. The list is also
    // its parent, so the pointer stays valid while the view uses the model.
    AvatarListModel(const AvatarSelectorBaseListView *list, QObject *parent) : QAbstractListModel(parent), m_list(list) {}
    // A valid parent means a picture, which has no children; without the zero this flat list would
    // look like a tree.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : m_list->imagesCount(); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        switch (role) {
        case Qt::DecorationRole:
            return avatarPixmap(m_list->imageName(index.row()), Theme::avatarPickerSize);
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole:
            return m_list->imageName(index.row());
        case pressedRole:
            return m_list->isPressed(index.row());
        default:
            return {};
        }
    }
    // The number of rows is fixed, so a changed flag is the one thing the view has to be told
    // about.
    void rowChanged(int row) { Q_EMIT dataChanged(index(row), index(row), {pressedRole}); }

private:
    const AvatarSelectorBaseListView *m_list;
};

// The picture, with a border while it is pressed.
class AvatarItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view paints its items with one painter, so pen, brush and render hint must be
        // restored or they would leak into the next item.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QPixmap pixmap = index.data(Qt::DecorationRole).value<QPixmap>();
        // Layout uses logical pixels: a pixmap of 96 device pixels at ratio 2 is centred as 48.
        const QSize size = pixmap.deviceIndependentSize().toSize();
        const QRect target(option.rect.center() - QPoint(size.width() / 2, size.height() / 2), size);
        if (option.state & QStyle::State_MouseOver) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Theme::hover);
            painter->drawRoundedRect(option.rect.adjusted(1, 1, -1, -1), Theme::radiusItem, Theme::radiusItem);
        }
        painter->drawPixmap(target, pixmap);
        if (index.data(pressedRole).toBool()) {
            QPen pen(Theme::accent);
            pen.setWidth(2);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            // The frame lies 3 pixels outside the picture and its 2 pixel pen adds one more, so it
            // reaches 4 pixels out. It is drawn last to stay on top of the hover fill.
            painter->drawRoundedRect(QRectF(target).adjusted(-3, -3, 3, 3), Theme::radiusItem, Theme::radiusItem);
        }
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The 12 extra pixels leave 6 on each side of the picture, enough for the 4 the pressed
        // border takes.
        return QSize(Theme::avatarPickerSize + 12, Theme::avatarPickerSize + 12);
    }
};

}

QString AvatarSelectorViewItem::name() const
{
    return list ? list->imageName(row) : QString();
}

bool AvatarSelectorViewItem::isPressed() const
{
    return list && list->isPressed(row);
}

// The method is const because the flag belongs to the list; an item is just a list and a row, and
// copies of it see the same state.
void AvatarSelectorViewItem::setPressed(bool pressed) const
{
    if (list)
        list->setPressed(row, pressed);
}

// The pressed flags get their final size here, one per picture. The model can be given the list at
// this point because the members it reads are already initialised.
AvatarSelectorBaseListView::AvatarSelectorBaseListView(int listNumber, QString imagesPrefix, int imagesCount,
                                                       QWidget *parent)
    : QListView(parent), m_listNumber(listNumber), m_imagesPrefix(std::move(imagesPrefix)), m_imagesCount(imagesCount),
      m_pressed(imagesCount, false)
{
    setModel(new AvatarListModel(this, this));
    setItemDelegate(new AvatarItemDelegate(this));
    setViewMode(QListView::IconMode);
    // Icon mode by itself lets items be dragged about; static movement keeps the pictures in
    // order.
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    setUniformItemSizes(true);
    setSpacing(Theme::spacingSmall);
    setMouseTracking(true);
    // The list's own selection plays no part: pictures are pressed instead.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            itemClicked(item(index.row()));
    });
}

// Rows count from 0 and picture names from 1, so row 0 of the men's list is "man_1".
QString AvatarSelectorBaseListView::imageName(int row) const
{
    return m_imagesPrefix + QString::number(row + 1);
}

std::optional<int> AvatarSelectorBaseListView::rowOf(const QString &name) const
{
    if (!name.startsWith(m_imagesPrefix))
        return std::nullopt;
    bool ok = false;
    const int number = name.mid(m_imagesPrefix.size()).toInt(&ok);
    // Comparing with the rebuilt name admits one spelling per picture: "man_7" gives row 6, while
    // "man_01" parses as 1 but differs from "man_1" and is refused. "man_default" already fails as
    // a number.
    if (!ok || number < 1 || number > m_imagesCount || imageName(number - 1) != name)
        return std::nullopt;
    return number - 1;
}

bool AvatarSelectorBaseListView::isPressed(int row) const
{
    return row >= 0 && row < m_pressed.size() && m_pressed.at(row);
}

void AvatarSelectorBaseListView::setPressed(int row, bool pressed)
{
    if (row < 0 || row >= m_pressed.size() || m_pressed.at(row) == pressed)
        return;
    m_pressed[row] = pressed;
    // The cast relies on the model set in the constructor; giving the list another model would
    // break it.
    static_cast<AvatarListModel *>(model())->rowChanged(row);
}

// This works on the selector's two choices, whichever list it is called on. Each picture is
// released before its selection is emptied, since afterwards selectedItem1 or selectedItem2 could
// no longer find it.
void AvatarSelectorBaseListView::clearSelection()
{
    if (!baseView)
        return;
    if (const auto first = baseView->selectedItem1())
        first->setPressed(false);
    baseView->setSelectedItem1(std::nullopt);
    if (const auto second = baseView->selectedItem2())
        second->setPressed(false);
    baseView->setSelectedItem2(std::nullopt);
}

void AvatarSelectorBaseListView::itemClicked(const AvatarSelectorViewItem &clicked)
{
    if (!baseView)
        return;
    const auto first = baseView->selectedItem1();
    const auto second = baseView->selectedItem2();
    // Clicking a picture that is already chosen changes nothing, so a click cannot deselect it or
    // put it into both selections.
    if (clicked == first || clicked == second)
        return;
    if (!doubleSelect) {
        if (first)
            first->setPressed(false);
        baseView->setSelectedItem2(std::nullopt);
    } else {
        // Clicking man_1, man_2 and man_3 in turn in double mode ends with man_3 as selection 1
        // and man_2 as selection 2; man_1, the older one, is released here.
        if (second)
            second->setPressed(false);
        // Selection 1 moves to selection 2 and stays pressed.
        baseView->setSelectedItem2(first);
    }
    baseView->setSelectedItem1(clicked);
    clicked.setPressed(true);
}

AvatarSelectorView::AvatarSelectorView(QWidget *parent)
    : QWidget(parent)
    , m_tabView(new QTabWidget(this))
    , m_man(new AvatarSelectorManListView)
    , m_woman(new AvatarSelectorWomanListView)
    , m_diverse(new AvatarSelectorDiverseListView)
    , m_children(new AvatarSelectorChildrenListView)
{
    setObjectName(QStringLiteral("avatarSelector"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabView);
    // The order must match the titles below, which are paired with these entries by position.
    const std::pair<AvatarSelectorBaseListView *, const char *> tabs[] = {
        {m_man, "Man"}, {m_woman, "Woman"}, {m_diverse, "Diverse"}, {m_children, "Children"}};
    const QString titles[] = {QStringLiteral("Mann"), QStringLiteral("Frau"), QStringLiteral("Divers"),
                              QStringLiteral("Kind")};
    int i = 0;
    for (const auto &[list, identifier] : tabs) {
        // The object name is what selectedTabIdentifier returns, so the identifier does not depend
        // on the displayed title.
        list->setObjectName(QString::fromLatin1(identifier));
        list->baseView = this;
        // The lists were created without a parent; adding them as tabs hands their ownership to
        // the tab widget.
        m_tabView->addTab(list, titles[i++]);
    }
    selected1Name.observe(this, [this](const QString &name) { nameWritten(1, name); });
    selected2Name.observe(this, [this](const QString &name) { nameWritten(2, name); });
}

QString AvatarSelectorView::selectedTabIdentifier() const
{
    const QWidget *current = m_tabView->currentWidget();
    return current ? current->objectName() : QString();
}

// These numbers must agree with the listNumber each list class passes to its base constructor,
// because selections are stored by that number.
AvatarSelectorBaseListView *AvatarSelectorView::list(int number) const
{
    switch (number) {
    case 1:
        return m_man;
    case 2:
        return m_woman;
    case 3:
        return m_diverse;
    case 4:
        return m_children;
    default:
        return nullptr;
    }
}

// Turns a stored selection into an item, or none if it points nowhere. The initial state, list 1
// with row 300, fails the row check, and an emptied selection fails because there is no list -1.
std::optional<AvatarSelectorViewItem> AvatarSelectorView::itemAt(int listNumber, int row) const
{
    AvatarSelectorBaseListView *l = list(listNumber);
    if (!l || row < 0 || row >= l->imagesCount())
        return std::nullopt;
    return AvatarSelectorViewItem{l, row};
}

// The prefixes do not overlap at the start of a name, so at most one list answers: "woman_3" does
// not begin with "man_" and is found as row 2 of list 2.
std::optional<AvatarSelectorViewItem> AvatarSelectorView::findItem(const QString &name) const
{
    for (int n = 1; n <= 4; ++n)
        if (const auto row = list(n)->rowOf(name))
            return AvatarSelectorViewItem{list(n), *row};
    return std::nullopt;
}

std::optional<AvatarSelectorViewItem> AvatarSelectorView::selectedItem1() const
{
    return itemAt(selected1List, selected1);
}

std::optional<AvatarSelectorViewItem> AvatarSelectorView::selectedItem2() const
{
    return itemAt(selected2List, selected2);
}

void AvatarSelectorView::setSelectedItem1(const std::optional<AvatarSelectorViewItem> &item)
{
    if (item && item->list) {
        selected1 = item->row;
        selected1List = item->list->listNumber();
        selected1Name.setValue(item->name());
    } else {
        // List number -1 alone marks the selection as empty; the old row stays in selected1 and
        // means nothing until a list is set again.
        selected1List = -1;
        selected1Name.setValue(defaultName());
    }
}

void AvatarSelectorView::setSelectedItem2(const std::optional<AvatarSelectorViewItem> &item)
{
    if (item && item->list) {
        selected2 = item->row;
        selected2List = item->list->listNumber();
        selected2Name.setValue(item->name());
    } else {
        selected2List = -1;
        selected2Name.setValue(m_doubleSelect ? defaultName() : QString());
    }
}

void AvatarSelectorView::nameWritten(int selection, const QString &name)
{
    const auto current = selection == 1 ? selectedItem1() : selectedItem2();
    const auto other = selection == 1 ? selectedItem2() : selectedItem1();
    // This also ends the round trip when a setter publishes the name of the picture it has just
    // stored.
    if (current && current->name() == name)
        return;
    // The picture chosen before is let go, so a later click cannot move a
    // stale picture into the other selection; the written name stays.
    if (current) {
        // Both selections can hold the same picture after its name was written to both; it must
        // then stay pressed for the other one.
        if (current != other)
            current->setPressed(false);
        (selection == 1 ? selected1List : selected2List) = -1;
    }
    // With man_2 chosen, writing "woman_3" releases man_2 and then presses and stores row 2 of
    // list 2. A name without a picture, such as "man_default", leaves the selection empty.
    if (const auto found = findItem(name)) {
        found->setPressed(true);
        if (selection == 1)
            setSelectedItem1(found);
        else
            setSelectedItem2(found);
    }
}

void AvatarSelectorView::setDoubleSelect(bool on)
{
    const bool wasOn = m_doubleSelect;
    // The pictures must be released before the list numbers are set to -1 below, because
    // clearSelection finds them through those numbers; otherwise their borders would remain.
    for (AvatarSelectorBaseListView *l : {static_cast<AvatarSelectorBaseListView *>(m_woman),
                                          static_cast<AvatarSelectorBaseListView *>(m_man),
                                          static_cast<AvatarSelectorBaseListView *>(m_diverse),
                                          static_cast<AvatarSelectorBaseListView *>(m_children)})
        l->clearSelection();
    // Each list carries its own copy of the mode, which itemClicked reads, so the four must change
    // together.
    for (int n = 1; n <= 4; ++n)
        list(n)->doubleSelect = on;
    selected1List = -1;
    selected1Name.setValue(defaultName());
    selected2List = -1;
    selected2Name.setValue(wasOn ? defaultName() : QString());
    for (int n = 1; n <= 4; ++n)
        list(n)->clearSelection();
    m_doubleSelect = on;
}

#include "AvatarSelectorView.moc"
