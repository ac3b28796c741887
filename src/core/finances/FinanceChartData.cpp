#include "finances/FinanceChartData.h"

#include "accounting/AccElement.h"
#include "accounting/Money.h"
#include "model/Settings.h"
#include "model/Therapist.h"

#include <QHash>

#include <algorithm>

namespace FinanceChartData {

PaidCounts paidAndUnpaid(const Therapist &therapist)
{
    const QList<AccElement *> earnings = therapist.accElements();
    return {int(therapist.filterPaidInPeriod(earnings).size()), int(therapist.filterUnpaidInPeriod(earnings).size())};
}

QList<FinancesGraphItem> dayBars(const Therapist &therapist)
{
    const Settings *s = therapist.settings();
    if (!s)
        return {};
    const QDateTime start = s->financesFilterDateStart();
    const QDateTime end = s->financesFilterDateEnd();
    const bool byPaidAtDate = s->filterByPaidAtDate();
    const bool barsOnPaymentDay = s->financesFilterValue() != 0;
    const auto inPeriod = [&](const QDateTime &d) { return d.isValid() && start <= d && d <= end; };

    QList<FinancesGraphItem> items;
    QHash<QString, qsizetype> rowOfDay;
    const auto walk = [&](const QList<AccElement *> &list) {
        for (const AccElement *e : list) {
            const QDateTime date = e->dateTime();
            if (!date.isValid())
                continue;
            if (byPaidAtDate ? !(e->paid() && inPeriod(e->ppaidAtDate())) : !inPeriod(date))
                continue;
            // An unpaid transaction has no payment day: it stays on its own
            // day rather than gathering in an untitled bar.
            QDateTime chartDate = barsOnPaymentDay ? e->paidAtDate() : date;
            if (!chartDate.isValid())
                chartDate = date;
            const QString key = chartDate.toLocalTime().toString(QStringLiteral("dd.MM.yy"));
            const double amount = e->cbt();
            auto found = rowOfDay.constFind(key);
            if (found == rowOfDay.constEnd()) {
                FinancesGraphItem item;
                item.title = key;
                item.value = amount;
                item.date = chartDate;
                item.minDate = item.maxDate = key;
                (amount < 0 ? item.valueNeg : item.valuePos) = amount;
                item.totalCount = 1;
                rowOfDay.insert(key, items.size());
                items.append(item);
            } else {
                FinancesGraphItem &item = items[*found];
                item.value = Money::add(item.value, amount);
                item.minDate = item.maxDate = key;
                double &part = amount < 0 ? item.valueNeg : item.valuePos;
                part = Money::add(part, amount);
                ++item.totalCount;
            }
        }
    };
    walk(therapist.accElements());
    walk(therapist.accElementsSpendings());

    std::stable_sort(items.begin(), items.end(), [](const FinancesGraphItem &a, const FinancesGraphItem &b) {
        if (!a.date || !b.date)
            return a.date.has_value() && !b.date.has_value();
        return *a.date < *b.date;
    });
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
