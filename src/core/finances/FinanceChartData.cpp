#include "finances/FinanceChartData.h"

#include "accounting/Accounting.h"
#include "accounting/Money.h"
#include "model/PracticeIndex.h"
#include "model/Settings.h"
#include "model/Therapist.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <utility>

namespace FinanceChartData {

namespace {

QDateTime local(const QDateTime &date)
{
    return date.timeSpec() == Qt::LocalTime ? date : date.toLocalTime();
}

// The finance period of the settings in milliseconds since the epoch, both
// ends included; a missing start leaves it open, a missing end empty, as
// before on the local clock (its ends are whole days, never the hour a clock
// change repeats).
struct Period
{
    qint64 start = std::numeric_limits<qint64>::min();
    qint64 end = std::numeric_limits<qint64>::min();
    bool contains(qint64 msecs) const { return start <= msecs && msecs <= end; }
};

Period periodOf(const Settings &s)
{
    Period p;
    if (const QDateTime start = s.financesFilterDateStart(); start.isValid())
        p.start = start.toMSecsSinceEpoch();
    if (const QDateTime end = s.financesFilterDateEnd(); end.isValid())
        p.end = end.toMSecsSinceEpoch();
    return p;
}

// The local day of a moment, from the days met before: each day's bounds
// are asked of the time zone once, not once per transaction.
class LocalDays
{
public:
    QDate dayOf(qint64 msecs)
    {
        // Transactions come mostly in the order of their dates.
        if (m_last != m_days.end() && m_last->first <= msecs && msecs < m_last->second.end)
            return m_last->second.day;
        auto it = m_days.upper_bound(msecs);
        if (it != m_days.begin() && msecs < std::prev(it)->second.end) {
            m_last = std::prev(it);
            return m_last->second.day;
        }
        const QDate day = QDateTime::fromMSecsSinceEpoch(msecs).date();
        const qint64 start = day.startOfDay().toMSecsSinceEpoch();
        m_last = m_days.emplace(start, Day{day.addDays(1).startOfDay().toMSecsSinceEpoch(), day}).first;
        return day;
    }

private:
    struct Day
    {
        qint64 end;
        QDate day;
    };
    std::map<qint64, Day> m_days;
    std::map<qint64, Day>::iterator m_last = m_days.end();
};

PracticeIndex &readIndex(const Therapist &therapist)
{
    PracticeIndex &index = *PracticeIndex::of(therapist.context());
    index.fillNow();
    return index;
}

}

qint64 localKey(const QDateTime &date)
{
    if (!date.isValid())
        return std::numeric_limits<qint64>::min();
    const QDateTime d = local(date);
    return d.date().toJulianDay() * 86400000LL + d.time().msecsSinceStartOfDay();
}

int stornoNumber(const TransactionRows &rows)
{
    return rows.numberOf(AccountingTypes::rawValue(AccountingType::Storno));
}

bool countsAsSpending(const TransactionRows::Row &row, int storno)
{
    if (row.type == storno)
        return Money::isPositive(row.amount);
    return !Money::isPositive(row.amount);
}

PaidCounts paidAndUnpaid(const Therapist &therapist)
{
    PaidCounts counts;
    const Settings *s = therapist.settings();
    const int mode = s ? s->financesFilterValue() : -1;
    const Period period = s ? periodOf(*s) : Period{};
    const qint64 own = therapist.primaryKey();
    readIndex(therapist).transactions().rows().forEach([&](qint64, const TransactionRows::Row &row) {
        // A cancelled bill is neither paid nor open: it and its counter-entry
        // cancel out.
        if (row.therapist != own || !Money::isPositive(row.amount) || !row.hasDate || row.cancelled)
            return;
        bool inside = true;
        // By payment date an open bill, which has none, counts by its own
        // date: the chart must show the bills still open in the period.
        if (mode == 1 || (mode == 0 && !row.paid))
            inside = period.contains(row.date);
        else if (mode == 0)
            inside = row.hasPaidAt && period.contains(row.paidAt);
        if (inside)
            ++(row.paid ? counts.paid : counts.unpaid);
    });
    return counts;
}

namespace {

// The therapist's transactions that can make a bar, read from the index once
// per change of it, so a new period sums only the days it spans: per local
// day (Julian day) and filter day, the count and cents of earnings and
// spendings, and the transaction met first in the index's order, whose date
// and raw amount a day of one transaction shows.
struct DayEntry
{
    qint64 at = 0;        // what the period filters on
    qint64 chartDate = 0; // the moment of its bar
    double amount = 0;
    int order = 0; // place in the index's order
    bool spending = false;
};

// Counted in cents, as the page sums money.
struct DaySums
{
    int count = 0;
    int positiveCount = 0;
    qint64 cents = 0;
    qint64 positiveCents = 0;
    void add(qint64 amountCents, bool spending)
    {
        ++count;
        cents += amountCents;
        if (!spending) {
            ++positiveCount;
            positiveCents += amountCents;
        }
    }
    void add(const DaySums &other)
    {
        count += other.count;
        positiveCount += other.positiveCount;
        cents += other.cents;
        positiveCents += other.positiveCents;
    }
};

struct DayBucket
{
    qint64 filterDay = 0;
    qint64 day = 0;
    DaySums sums;
    qsizetype first = 0; // its first entry, the one met first in the index's order
};

// By filter day, then bar day: a bucket's entries follow one another.
struct DayTable
{
    QList<DayEntry> entries;
    QList<DayBucket> buckets;
};

struct KeptTables
{
    const PracticeIndex *index = nullptr;
    qint64 owner = 0;
    quint64 rowsGeneration = 0;
    quint64 listGeneration = 0;
    std::optional<DayTable> tables[2][2]; // [byPaidAtDate][barsOnPaymentDay]
};

DayTable makeTable(PracticeIndex &index, const Therapist &therapist, bool byPaidAtDate, bool barsOnPaymentDay)
{
    const TransactionRows &transactions = index.transactions();
    const int storno = stornoNumber(transactions);
    // One per kind of date: each remembers the day it met last.
    LocalDays days, filterDays;
    DayTable t;
    // Each bucket's entries are gathered in the index's order, then the
    // buckets are put in order of their days: far fewer than the entries.
    QList<DayEntry> unordered;
    QList<int> bucketOf;
    QHash<std::pair<qint64, qint64>, int> bucketOfDays;
    int lastBucket = -1;
    unordered.reserve(transactions.rows().size());
    bucketOf.reserve(transactions.rows().size());
    const auto add = [&](const TransactionRows::Row &row) {
        if (!row.hasDate || (byPaidAtDate && !(row.paid && row.hasPaidAt)))
            return;
        DayEntry e;
        e.at = byPaidAtDate ? row.paidAt : row.date;
        // An unpaid transaction has no payment day: it stays on its own
        // day rather than gathering in an untitled bar.
        e.chartDate = barsOnPaymentDay && row.hasPaidAt ? row.paidAt : row.date;
        const qint64 day = days.dayOf(e.chartDate).toJulianDay();
        const qint64 cents = Money::toCents(row.amount);
        e.amount = row.amount;
        e.order = int(unordered.size());
        e.spending = countsAsSpending(row, storno);
        const qint64 filterDay = e.at == e.chartDate ? day : filterDays.dayOf(e.at).toJulianDay();
        // Transactions come mostly in the order of their dates.
        if (lastBucket < 0 || t.buckets.at(lastBucket).filterDay != filterDay
            || t.buckets.at(lastBucket).day != day) {
            auto it = bucketOfDays.constFind({filterDay, day});
            if (it == bucketOfDays.cend()) {
                it = bucketOfDays.insert({filterDay, day}, int(t.buckets.size()));
                t.buckets.append(DayBucket{filterDay, day, {}, 0});
            }
            lastBucket = *it;
        }
        t.buckets[lastBucket].sums.add(cents, e.spending);
        unordered.append(e);
        bucketOf.append(lastBucket);
    };
    const qint64 own = therapist.primaryKey();
    transactions.rows().forEach([&](qint64, const TransactionRows::Row &row) {
        if (row.therapist == own)
            add(row);
    });
    for (qint64 key : index.spendingKeys(const_cast<Therapist *>(&therapist)))
        if (const TransactionRows::Row *row = transactions.rows().find(key))
            add(*row);

    QList<int> order(t.buckets.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return std::pair(t.buckets.at(a).filterDay, t.buckets.at(a).day)
            < std::pair(t.buckets.at(b).filterDay, t.buckets.at(b).day);
    });
    QList<DayBucket> sorted;
    sorted.reserve(t.buckets.size());
    QList<qsizetype> next(t.buckets.size());
    qsizetype start = 0;
    for (int b : std::as_const(order)) {
        DayBucket bucket = t.buckets.at(b);
        bucket.first = next[b] = start;
        start += bucket.sums.count;
        sorted.append(bucket);
    }
    t.entries.resize(unordered.size());
    for (qsizetype i = 0; i < unordered.size(); ++i)
        t.entries[next[bucketOf.at(i)]++] = unordered.at(i);
    t.buckets = std::move(sorted);
    return t;
}

const DayTable &tableOf(const Therapist &therapist, bool byPaidAtDate, bool barsOnPaymentDay)
{
    static KeptTables kept;
    PracticeIndex &index = readIndex(therapist);
    const PracticeIndex *indexAddress = &index;
    if (kept.index != indexAddress || kept.owner != therapist.primaryKey()
        || kept.rowsGeneration != index.transactions().generation()
        || kept.listGeneration != index.spendingListGeneration()) {
        if (kept.index != indexAddress)
            QObject::connect(&index, &QObject::destroyed, [] { kept = KeptTables{}; });
        kept = KeptTables{indexAddress, therapist.primaryKey(), index.transactions().generation(),
                          index.spendingListGeneration(), {}};
    }
    std::optional<DayTable> &table = kept.tables[byPaidAtDate][barsOnPaymentDay];
    if (!table)
        table = makeTable(index, therapist, byPaidAtDate, barsOnPaymentDay);
    return *table;
}

}

QList<FinancesGraphItem> dayBars(const Therapist &therapist)
{
    const Settings *s = therapist.settings();
    if (!s)
        return {};
    const Period period = periodOf(*s);
    const DayTable &table = tableOf(therapist, s->filterByPaidAtDate(), s->financesFilterValue() != 0);

    // A bar: the sums of its buckets, or of the entries of a day the period
    // takes only a part of.
    struct Bar
    {
        qint64 day = 0;
        DaySums sums;
        const DayEntry *first = nullptr;
    };
    QHash<qint64, qsizetype> barOfDay;
    QList<Bar> bars;
    const auto barFor = [&](qint64 day) -> Bar & {
        auto it = barOfDay.constFind(day);
        if (it == barOfDay.cend()) {
            it = barOfDay.insert(day, bars.size());
            bars.append(Bar{day, {}, nullptr});
        }
        return bars[*it];
    };
    const auto firstOf = [](Bar &bar, const DayEntry &e) {
        if (!bar.first || e.order < bar.first->order)
            bar.first = &e;
    };
    // Days inside the period are summed by bucket, the days of its ends
    // entry by entry.
    if (period.end < period.start)
        return {};
    const auto dayOf = [](qint64 msecs) { return QDateTime::fromMSecsSinceEpoch(msecs).date().toJulianDay(); };
    const qint64 firstDay = period.start == std::numeric_limits<qint64>::min() ? period.start : dayOf(period.start);
    const qint64 lastDay = dayOf(period.end);
    auto bucket = std::lower_bound(table.buckets.cbegin(), table.buckets.cend(), firstDay,
                                   [](const DayBucket &b, qint64 day) { return b.filterDay < day; });
    for (; bucket != table.buckets.cend() && bucket->filterDay <= lastDay; ++bucket) {
        Bar &bar = barFor(bucket->day);
        if (bucket->filterDay != firstDay && bucket->filterDay != lastDay) {
            bar.sums.add(bucket->sums);
            firstOf(bar, table.entries.at(bucket->first));
            continue;
        }
        const qsizetype end = bucket + 1 != table.buckets.cend() ? (bucket + 1)->first : table.entries.size();
        for (qsizetype i = bucket->first; i < end; ++i) {
            const DayEntry &e = table.entries.at(i);
            if (!period.contains(e.at))
                continue;
            bar.sums.add(Money::toCents(e.amount), e.spending);
            firstOf(bar, e);
        }
    }
    // Earlier days first.
    std::sort(bars.begin(), bars.end(), [](const Bar &a, const Bar &b) { return a.day < b.day; });
    QList<FinancesGraphItem> items;
    items.reserve(bars.size());
    for (const Bar &bar : std::as_const(bars)) {
        const DaySums &sums = bar.sums;
        if (!sums.count)
            continue;
        // As summed one by one from the first: a lone amount stays as it is,
        // any sum of two is in whole cents.
        const DayEntry &first = *bar.first;
        FinancesGraphItem item;
        item.title = QDate::fromJulianDay(bar.day).toString(QStringLiteral("dd.MM.yy"));
        item.minDate = item.maxDate = item.title;
        item.date = QDateTime::fromMSecsSinceEpoch(first.chartDate);
        item.totalCount = sums.count;
        item.value = sums.count == 1 ? first.amount : Money::fromCents(sums.cents);
        const int negativeCount = sums.count - sums.positiveCount;
        if (sums.positiveCount)
            item.valuePos = sums.positiveCount == 1 && !first.spending ? first.amount : Money::fromCents(sums.positiveCents);
        if (negativeCount)
            item.valueNeg = negativeCount == 1 && first.spending ? first.amount
                                                                 : Money::fromCents(sums.cents - sums.positiveCents);
        items.append(item);
    }
    return items;
}

Selection selectionOf(const FinancesGraphItem &item)
{
    Selection s;
    s.title = item.title.value_or(QStringLiteral("-"));
    s.transactions = item.totalCount;
    s.positive = item.valuePos;
    s.negative = item.valueNeg;
    return s;
}

}
