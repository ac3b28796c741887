/*
 * Sorts and filters the rows of one TransactionListModel, doing long passes in short slices.
 * m_sorted holds the source rows by place, m_place is its inverse, and m_shown holds the ascending
 * places that passed the filter, so a proxy row leads through m_shown and m_sorted to its source
 * row. m_scanned splits the order into places already judged and places still waiting. A new
 * filter or a source reset starts a fresh pass, while small source changes go through takeOut()
 * and putIn(), which must keep all four in step.
 */
#include "finances/TransactionFilterModel.h"

#include "finances/TransactionListModel.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {
// Changes of more rows than this at once are sorted and filtered afresh.
constexpr int rowsMovedOneByOne = 256;
// The part of a new list's filtering done with the reset.
constexpr int firstSliceMilliseconds = 2;
}

TransactionFilterModel::TransactionFilterModel(TransactionListModel *source, QObject *parent)
    : QAbstractProxyModel(parent), m_source(source)
{
    QAbstractProxyModel::setSourceModel(source);
    // The proxy's reset opens with the source's and closes once the lists are rebuilt, so views do
    // not map through the old order to new source rows.
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        resort();
        m_shown.clear();
        m_scanned = 0;
        // Enough for the first screen; the rest follows in slices.
        filterFor(firstSliceMilliseconds, false);
        endResetModel();
        scheduleSlice();
    });
    connect(source, &QAbstractItemModel::dataChanged, this, &TransactionFilterModel::sourceDataChanged);
    connect(source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { sourceRowsInserted(first, last); });
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { sourceRowsAboutToBeRemoved(first, last); });
    connect(source, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { sourceRowsRemoved(first, last); });
    resort();
    filterNow();
}

// Ties fall back to the row number, so two different rows never compare equal and putIn() finds
// exactly one place for a row. With the same date, row 7 comes before row 3; rows without a date
// have the lowest key and come last.
bool TransactionFilterModel::before(int a, int b) const
{
    const qint64 x = m_source->dateKey(a);
    const qint64 y = m_source->dateKey(b);
    return x != y ? x > y : a > b;
}

// Dates 10, 30, 20 for source rows 0 to 2 start as 2, 1, 0 and sort to 1, 2, 0; m_place becomes 2,
// 0, 1. Places in m_shown mean nothing afterwards, so the filter must start again from an empty
// list.
void TransactionFilterModel::resort()
{
    const int n = m_source->rowCount();
    m_sorted.resize(size_t(n));
    // Booked later first: transactions are mostly booked in the order of
    // their dates, and a list in order needs no sort.
    for (int i = 0; i < n; ++i)
        m_sorted[size_t(i)] = n - 1 - i;
    const auto less = [this](int a, int b) { return before(a, b); };
    if (!std::is_sorted(m_sorted.cbegin(), m_sorted.cend(), less))
        std::sort(m_sorted.begin(), m_sorted.end(), less);
    m_place.resize(size_t(n));
    for (int p = 0; p < n; ++p)
        m_place[size_t(m_sorted[size_t(p)])] = p;
}

// The paid check runs first, since searchText() may have to load the record and build the text.
// Needle and text are both lower case already, so a plain contains() ignores case.
bool TransactionFilterModel::accepts(int sourceRow) const
{
    if (m_onlyUnpaid && m_source->isPaid(sourceRow))
        return false;
    return m_needle.isEmpty() || m_source->searchText(sourceRow).contains(m_needle);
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
    // One layout change for the first slice, whose rows keep their
    // selection; the later slices append theirs.
    Q_EMIT layoutAboutToBeChanged();
    // Taken after the signal, because views may create persistent indexes while handling it, and
    // mapped to source rows before m_shown is cleared, since the mapping runs through m_shown.
    const QModelIndexList before = persistentIndexList();
    QList<QPair<int, int>> sourceOf; // (source row, column) of each
    sourceOf.reserve(before.size());
    for (const QModelIndex &i : before) {
        const QModelIndex source = mapToSource(i);
        sourceOf.append({source.isValid() ? source.row() : -1, i.column()});
    }
    m_shown.clear();
    m_scanned = 0;
    filterFor(sliceMilliseconds, false);
    // A row the first slice rejects or does not reach gets an invalid index here, so a selection
    // on it is lost even if a later slice shows it.
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto &[row, column] : std::as_const(sourceOf))
        after.append(row < 0 ? QModelIndex() : mapFromSource(m_source->index(row, column)));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged();
    scheduleSlice();
}

void TransactionFilterModel::filterNow()
{
    while (!filterFor(std::numeric_limits<int>::max(), true)) {
    }
}

// Looks at rows in order until the time is up; the rows it accepts are shown
// at the end of the list (announced, unless inside a layout change or a
// reset). True once every row was looked at.
bool TransactionFilterModel::filterFor(int milliseconds, bool announce)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<int> accepted;
    // The clock is read after each batch of up to 32 rows, so even a limit of 0 milliseconds gets
    // the pass further.
    while (m_scanned < m_sorted.size()) {
        const size_t end = std::min(m_sorted.size(), m_scanned + 32);
        for (; m_scanned < end; ++m_scanned)
            if (accepts(m_sorted[m_scanned]))
                accepted.push_back(int(m_scanned));
        if (timer.elapsed() >= milliseconds)
            break;
    }
    // The new places lie above those in m_shown, so appending keeps it ascending. With 40 rows
    // shown and 5 accepted, rows 40 to 44 are announced.
    if (!accepted.empty()) {
        if (announce)
            beginInsertRows({}, int(m_shown.size()), int(m_shown.size() + accepted.size()) - 1);
        m_shown.insert(m_shown.end(), accepted.cbegin(), accepted.cend());
        if (announce)
            endInsertRows();
    }
    return m_scanned >= m_sorted.size();
}

void TransactionFilterModel::scheduleSlice()
{
    // A pass that its first slice completes ends here too, so filtered() may be emitted before
    // setSearchText() returns.
    if (!isFiltering()) {
        Q_EMIT filtered();
        return;
    }
    if (m_sliceScheduled)
        return;
    m_sliceScheduled = true;
    // The pass going on when it fires, which may be a later one than now.
    QTimer::singleShot(0, this, [this] {
        m_sliceScheduled = false;
        filterFor(sliceMilliseconds, true);
        scheduleSlice();
    });
}

// With m_sorted 1, 2, 0, m_shown 0, 2 and m_scanned 3, taking out source row 2 (place 1) leaves
// m_sorted 1, 0, m_shown 0, 1 and m_scanned 2. Source row numbers stay as they are.
void TransactionFilterModel::takeOut(int sourceRow)
{
    const int place = m_place[size_t(sourceRow)];
    const auto shown = std::lower_bound(m_shown.begin(), m_shown.end(), place);
    if (shown != m_shown.end() && *shown == place) {
        const int row = int(shown - m_shown.begin());
        beginRemoveRows({}, row, row);
        m_shown.erase(m_shown.begin() + row);
        endRemoveRows();
    }
    // Shifted after the removal is announced: until then m_sorted is still whole, so m_shown and
    // m_sorted agree for anyone reading rows in between.
    for (auto it = std::lower_bound(m_shown.begin(), m_shown.end(), place); it != m_shown.end(); ++it)
        --*it;
    m_sorted.erase(m_sorted.begin() + place);
    for (size_t p = size_t(place); p < m_sorted.size(); ++p)
        m_place[size_t(m_sorted[p])] = int(p);
    m_place[size_t(sourceRow)] = -1;
    if (size_t(place) < m_scanned)
        --m_scanned;
}

void TransactionFilterModel::putIn(int sourceRow)
{
    // Asked before the insertion, which makes m_sorted longer than m_scanned. In a finished list
    // of 5 rows, a row going to place 5 must be judged now, as no slice is due to reach it.
    const bool wasDone = !isFiltering();
    const auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), sourceRow,
                                     [this](int a, int b) { return before(a, b); });
    const int place = int(at - m_sorted.begin());
    m_sorted.insert(at, sourceRow);
    for (size_t p = size_t(place); p < m_sorted.size(); ++p)
        m_place[size_t(m_sorted[p])] = int(p);
    for (auto it = std::lower_bound(m_shown.begin(), m_shown.end(), place); it != m_shown.end(); ++it)
        ++*it;
    // A row where the filter has not looked yet is looked at when it gets there.
    if (!wasDone && size_t(place) >= m_scanned)
        return;
    ++m_scanned;
    if (!accepts(sourceRow))
        return;
    const int row = int(std::lower_bound(m_shown.begin(), m_shown.end(), place) - m_shown.begin());
    beginInsertRows({}, row, row);
    m_shown.insert(m_shown.begin() + row, place);
    endInsertRows();
}

void TransactionFilterModel::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const int place = m_place[size_t(row)];
        // For a single changed row, comparing it with its two neighbours is enough to tell whether
        // it still fits the order.
        const bool inOrder = (place == 0 || before(m_sorted[size_t(place) - 1], row))
            && (size_t(place) + 1 >= m_sorted.size() || before(row, m_sorted[size_t(place) + 1]));
        const auto shown = std::lower_bound(m_shown.begin(), m_shown.end(), place);
        const bool isShown = shown != m_shown.end() && *shown == place;
        const bool looked = size_t(place) < m_scanned;
        // A row the pass has not reached needs no verdict now; a slice judges it later with its
        // new values.
        if (inOrder && (!looked || isShown == accepts(row))) {
            if (isShown) {
                const int proxyRow = int(shown - m_shown.begin());
                Q_EMIT dataChanged(index(proxyRow, 0), index(proxyRow, columnCount() - 1));
            }
            continue;
        }
        // Views see a removal and an insertion, not a move, so an index held on a shown row
        // becomes invalid.
        takeOut(row);
        putIn(row);
    }
}

// Expects rows appended at the end, as the numbers already in m_sorted are not shifted. Rows 0 to
// 255 would go in one by one, rows 0 to 256 cause a reset.
void TransactionFilterModel::sourceRowsInserted(int first, int last)
{
    m_place.resize(size_t(m_source->rowCount()), -1);
    if (last - first >= rowsMovedOneByOne) {
        beginResetModel();
        resort();
        m_shown.clear();
        m_scanned = 0;
        filterFor(sliceMilliseconds, false);
        endResetModel();
        scheduleSlice();
        return;
    }
    for (int row = first; row <= last; ++row)
        putIn(row);
}

// Done while the source still has the rows, so views reacting to the removal can read the
// remaining ones under their old numbers.
void TransactionFilterModel::sourceRowsAboutToBeRemoved(int first, int last)
{
    for (int row = first; row <= last; ++row)
        takeOut(row);
}

// Removing rows 3 and 4 turns source row 7 into 5. The shift keeps the relative order, so ties
// fall the same way and no sort is needed; m_place is indexed by source row and is written afresh.
void TransactionFilterModel::sourceRowsRemoved(int first, int last)
{
    const int count = last - first + 1;
    for (int &row : m_sorted)
        if (row > last)
            row -= count;
    m_place.resize(m_sorted.size());
    for (size_t p = 0; p < m_sorted.size(); ++p)
        m_place[size_t(m_sorted[p])] = int(p);
}

AccElement *TransactionFilterModel::accElement(int proxyRow) const
{
    if (proxyRow < 0 || size_t(proxyRow) >= m_shown.size())
        return nullptr;
    return m_source->accElement(m_sorted[size_t(m_shown[size_t(proxyRow)])]);
}

QModelIndex TransactionFilterModel::indexOf(const AccElement *e) const
{
    const int row = m_source->rowOf(e);
    return row < 0 ? QModelIndex() : mapFromSource(m_source->index(row, 0));
}

QModelIndex TransactionFilterModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || size_t(proxyIndex.row()) >= m_shown.size())
        return {};
    return m_source->index(m_sorted[size_t(m_shown[size_t(proxyIndex.row())])], proxyIndex.column());
}

QModelIndex TransactionFilterModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    // m_place may still be shorter than the source while an insertion there is being announced. A
    // place of -1 marks a row taken out of the order.
    if (!sourceIndex.isValid() || size_t(sourceIndex.row()) >= m_place.size())
        return {};
    const int place = m_place[size_t(sourceIndex.row())];
    const auto shown = std::lower_bound(m_shown.cbegin(), m_shown.cend(), place);
    if (place < 0 || shown == m_shown.cend() || *shown != place)
        return {};
    return index(int(shown - m_shown.cbegin()), sourceIndex.column());
}

QModelIndex TransactionFilterModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || size_t(row) >= m_shown.size() || column >= columnCount())
        return {};
    // The index carries no pointer; what a row stands for is looked up through m_shown when it is
    // used.
    return createIndex(row, column);
}

QModelIndex TransactionFilterModel::parent(const QModelIndex &) const
{
    return {};
}

int TransactionFilterModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

int TransactionFilterModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_source->columnCount();
}
