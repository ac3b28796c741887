#include "finances/TransactionFilterModel.h"

#include "finances/TransactionListModel.h"

TransactionFilterModel::TransactionFilterModel(TransactionListModel *source, QObject *parent)
    : QSortFilterProxyModel(parent), m_source(source)
{
    setSourceModel(source);
    setDynamicSortFilter(true);
    sort(0, Qt::DescendingOrder);
}

AccElement *TransactionFilterModel::accElement(int proxyRow) const
{
    return m_source->accElement(mapToSource(index(proxyRow, 0)).row());
}

QModelIndex TransactionFilterModel::indexOf(const AccElement *e) const
{
    const int row = m_source->rowOf(e);
    return row < 0 ? QModelIndex() : mapFromSource(m_source->index(row, 0));
}

void TransactionFilterModel::setSearchText(const QString &text)
{
    const QString needle = text.trimmed().toLower();
    if (needle == m_needle)
        return;
    m_needle = needle;
    refilter();
}

void TransactionFilterModel::setOnlyUnpaid(bool on)
{
    if (on == m_onlyUnpaid)
        return;
    m_onlyUnpaid = on;
    refilter();
}

void TransactionFilterModel::refilter()
{
    // One layout change rather than a removal per row: thousands of scattered
    // rows going one by one cost the views seconds.
    invalidate();
}

bool TransactionFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    if (m_onlyUnpaid && m_source->isPaid(sourceRow))
        return false;
    return m_needle.isEmpty() || m_source->searchText(sourceRow).contains(m_needle);
}

bool TransactionFilterModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const qint64 a = m_source->dateKey(left.row());
    const qint64 b = m_source->dateKey(right.row());
    // Equal dates keep the booking order (later booked shows first).
    return a != b ? a < b : left.row() < right.row();
}
