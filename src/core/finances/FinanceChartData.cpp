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

QList<FinancesGraphItem> dayBars(const Therapist &therapist)
{
    const Settings *s = therapist.settings();
    if (!s)
        return {};
    const Period period = periodOf(*s);
    const bool byPaidAtDate = s->filterByPaidAtDate();
    const bool barsOnPaymentDay = s->financesFilterValue() != 0;

    PracticeIndex &index = readIndex(therapist);
    const TransactionRows &transactions = index.transactions();
    LocalDays days;
    const int storno = stornoNumber(transactions);
    QList<FinancesGraphItem> items;
    QList<QDate> itemDays;
    QHash<QDate, qsizetype> rowOfDay;
    QDate lastDay;
    auto lastItem = rowOfDay.constEnd();
    const auto add = [&](const TransactionRows::Row &row) {
        if (!row.hasDate)
            return;
        if (byPaidAtDate ? !(row.paid && row.hasPaidAt && period.contains(row.paidAt)) : !period.contains(row.date))
            return;
        // An unpaid transaction has no payment day: it stays on its own
        // day rather than gathering in an untitled bar.
        const qint64 chartDate = barsOnPaymentDay && row.hasPaidAt ? row.paidAt : row.date;
        const QDate day = days.dayOf(chartDate);
        const bool spending = countsAsSpending(row, storno);
        auto found = day == lastDay ? lastItem : rowOfDay.constFind(day);
        lastDay = day;
        if (found == rowOfDay.constEnd()) {
            FinancesGraphItem item;
            item.title = day.toString(QStringLiteral("dd.MM.yy"));
            item.value = row.amount;
            item.date = QDateTime::fromMSecsSinceEpoch(chartDate);
            item.minDate = item.maxDate = item.title;
            (spending ? item.valueNeg : item.valuePos) = row.amount;
            item.totalCount = 1;
            lastItem = rowOfDay.insert(day, items.size());
            itemDays.append(day);
            items.append(item);
        } else {
            lastItem = found;
            FinancesGraphItem &item = items[*found];
            item.value = Money::add(item.value, row.amount);
            double &part = spending ? item.valueNeg : item.valuePos;
            part = Money::add(part, row.amount);
            ++item.totalCount;
        }
    };
    const qint64 own = therapist.primaryKey();
    transactions.rows().forEach([&](qint64, const TransactionRows::Row &row) {
        if (row.therapist == own)
            add(row);
    });
    for (qint64 key : index.spendingKeys(const_cast<Therapist *>(&therapist)))
        if (const TransactionRows::Row *row = transactions.rows().find(key))
            add(*row);

    // Earlier days first.
    QList<qsizetype> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return itemDays[a] < itemDays[b]; });
    QList<FinancesGraphItem> sorted;
    sorted.reserve(items.size());
    for (qsizetype i : order)
        sorted.append(std::move(items[i]));
    return sorted;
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
