/*
 * Builds one list row per picture and keeps the picture's index in the row itself. Typing runs
 * applySearch(), which hides the rows that don't match instead of removing them. A click passes
 * the stored index to the callback and then closes the window. shownIndexes() reads the same rows
 * back, leaving out the hidden ones.
 */
#include "controls/SelectionList.h"

#include "shell/Theme.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int indexRole = Qt::UserRole + 1;

// Every row, the last one too, ends with a divider line.
class DividerDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(Theme::separator);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // At least 20 plus a small gap above and below, and one more pixel for the divider, which
        // is drawn on the row's bottom edge. With a gap of 8, a base height of 18 gives 36 + 1 =
        // 37 and one of 40 gives 41.
        s.setHeight(qMax(s.height(), 20 + 2 * Theme::spacingSmall) + 1);
        return s;
    }
};

}

SelectionList::SelectionList(QList<QPixmap> images, QStringList names, std::function<void(int)> selectedFunc,
                             QWidget *parent)
    : QWidget(parent)
    , m_images(std::move(images))
    , m_names(std::move(names))
    , m_selectedFunc(std::move(selectedFunc))
    , m_search(new QLineEdit(this))
    , m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("selectionList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::spacingTiny, Theme::spacingTiny, Theme::spacingTiny, Theme::spacingTiny);
    layout->setSpacing(Theme::spacingTiny);
    m_search->setPlaceholderText(QStringLiteral("Suchen"));
    m_search->setClearButtonEnabled(true);
    m_search->setProperty("role", QStringLiteral("search"));
    layout->addWidget(m_search);
    layout->addWidget(m_list, 1);

    m_list->setIconSize(QSize(20, 20));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A view doesn't take ownership of its delegate, so the list is made its parent.
    m_list->setItemDelegate(new DividerDelegate(m_list));
    m_list->setUniformItemSizes(true);
    for (int i = 0; i < m_images.size(); ++i) {
        // Given its list, the item adds itself at the end; value() yields an empty name where the
        // names run short.
        auto *item = new QListWidgetItem(QIcon(m_images.at(i)), m_names.value(i), m_list);
        item->setData(indexRole, i);
    }
    connect(m_search, &QLineEdit::textChanged, this, &SelectionList::applySearch);
    connect(m_list, &QListWidget::itemClicked, this, &SelectionList::rowClicked);
}

QList<int> SelectionList::shownIndexes() const
{
    QList<int> out;
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem *item = m_list->item(row);
        if (!item->isHidden())
            out.append(item->data(indexRole).toInt());
    }
    return out;
}

void SelectionList::applySearch(const QString &search)
{
    const QString needle = search.toLower();
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        const int index = item->data(indexRole).toInt();
        // An empty search shows every row. Both sides are lower-cased, so "RO" finds "Rot" and
        // "Brot".
        item->setHidden(!needle.isEmpty() && !m_names.value(index).toLower().contains(needle));
    }
}

void SelectionList::rowClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    // The index is handed over while the window is still open; an empty function is skipped.
    if (m_selectedFunc)
        m_selectedFunc(item->data(indexRole).toInt());
    // Closes the popup or dialog that presents the list.
    window()->close();
}

#include "SelectionList.moc"
