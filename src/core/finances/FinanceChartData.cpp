#include "finances/FinanceChartData.h"

#include "model/AccElement.h"
#include "accounting/Money.h"
#include "model/Settings.h"
#include "model/Therapist.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <numeric>

namespace FinanceChartData {

namespace {

QDateTime local(const QDateTime &date)
{
    return date.timeSpec() == Qt::LocalTime ? date : date.toLocalTime();
}

// The finance period of the settings as local keys, both ends included.
struct Period
{
    qint64 start = 0;
    qint64 end = 0;
    bool contains(qint64 key) const { return key != std::numeric_limits<qint64>::min() && start <= key && key <= end; }
};

Period periodOf(const Settings &s)
{
    return {localKey(s.financesFilterDateStart()), localKey(s.financesFilterDateEnd())};
}

}

qint64 localKey(const QDateTime &date)
{
    if (!date.isValid())
        return std::numeric_limits<qint64>::min();
    const QDateTime d = local(date);
    return d.date().toJulianDay() * 86400000LL + d.time().msecsSinceStartOfDay();
}

PaidCounts paidAndUnpaid(const Therapist &therapist)
{
    PaidCounts counts;
    const Settings *s = therapist.settings();
    const int mode = s ? s->financesFilterValue() : -1;
    const Period period = s ? periodOf(*s) : Period{};
    for (const AccElement *e : therapist.accElements()) {
        // A cancelled bill is neither paid nor open: it and its counter-entry
        // cancel out.
        if (!Money::isPositive(e->cbt()) || !e->dateTime().isValid() || e->isCancelled())
            continue;
        const bool paid = e->paid();
        bool inside = true;
        // By payment date an open bill, which has none, counts by its own
        // date: the chart must show the bills still open in the period.
        if (mode == 1 || (mode == 0 && !paid))
            inside = period.contains(localKey(e->dateTime()));
        else if (mode == 0)
            inside = period.contains(localKey(e->paidAtDate()));
        if (inside)
            ++(paid ? counts.paid : counts.unpaid);
    }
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

    QList<FinancesGraphItem> items;
    QList<qint64> sortKeys;
    QHash<qint64, qsizetype> rowOfDay; // by local day
    const auto walk = [&](const QList<AccElement *> &list) {
        for (const AccElement *e : list) {
            const QDateTime date = e->dateTime();
            if (!date.isValid())
                continue;
            if (byPaidAtDate ? !(e->paid() && period.contains(localKey(e->ppaidAtDate())))
                             : !period.contains(localKey(date)))
                continue;
            // An unpaid transaction has no payment day: it stays on its own
            // day rather than gathering in an untitled bar.
            QDateTime chartDate = barsOnPaymentDay ? e->paidAtDate() : date;
            if (!chartDate.isValid())
                chartDate = date;
            chartDate = local(chartDate);
            const qint64 day = chartDate.date().toJulianDay();
            const double amount = e->cbt();
            auto found = rowOfDay.constFind(day);
            if (found == rowOfDay.constEnd()) {
                FinancesGraphItem item;
                item.title = chartDate.date().toString(QStringLiteral("dd.MM.yy"));
                item.value = amount;
                item.date = chartDate;
                item.minDate = item.maxDate = item.title;
                (e->countsAsSpending() ? item.valueNeg : item.valuePos) = amount;
                item.totalCount = 1;
                rowOfDay.insert(day, items.size());
                sortKeys.append(localKey(chartDate));
                items.append(item);
            } else {
                FinancesGraphItem &item = items[*found];
                item.value = Money::add(item.value, amount);
                item.minDate = item.maxDate = item.title;
                double &part = e->countsAsSpending() ? item.valueNeg : item.valuePos;
                part = Money::add(part, amount);
                ++item.totalCount;
            }
        }
    };
    walk(therapist.accElements());
    walk(therapist.accElementsSpendings());

    // Earlier days first; an item without a date (none is made here) last.
    QList<qsizetype> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const bool da = items[a].date.has_value(), db = items[b].date.has_value();
        if (!da || !db)
            return da && !db;
        return sortKeys[a] < sortKeys[b];
    });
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
