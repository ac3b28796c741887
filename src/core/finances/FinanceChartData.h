#pragma once
// What the finances page's two charts show, computed without widgets from
// the practice index (PracticeIndex; read first if it is not ready): the
// paid/unpaid count of the earnings and one bar per day of the finance
// period chosen in the settings.

#include "finances/FinancesGraphItem.h"
#include "model/PracticeIndex.h"

#include <QList>
#include <QString>

class Therapist;

namespace FinanceChartData {

// Milliseconds on the local clock, for ordering and period tests of many
// dates: comparing local QDateTimes converts each through the C library's
// time zone code, which costs microseconds per date. Invalid dates give the
// lowest key.
qint64 localKey(const QDateTime &date);

inline const QString noDataText = QStringLiteral("Keine Finanzdaten im ausgewählten Bereich");

struct PaidCounts
{
    int paid = 0;
    int unpaid = 0;
};

// The number of the cancellation kind among the index's texts (-1: none),
// and whether a transaction of the index counts as a spending (its amount,
// a counter-entry the other way round).
int stornoNumber(const TransactionRows &rows);
bool countsAsSpending(const TransactionRows::Row &row, int storno);

// Earnings with a positive amount in the finance period, paid and unpaid;
// cancelled bills count as neither. By payment date a paid earning counts
// by its payment, an unpaid one by its own date.
PaidCounts paidAndUnpaid(const Therapist &therapist);

// One item per day, earlier days first (undated items last). Without
// `filterByPaidAtDate` a transaction counts by its date, with it only when
// paid within the period; `financesFilterValue` other than 0 puts the bars
// on payment days. Both ends of the period are included.
QList<FinancesGraphItem> dayBars(const Therapist &therapist);

// What the page shows under the chart for a selected bar.
struct Selection
{
    QString title = QStringLiteral("-");
    int transactions = 0;
    double positive = 0; // selectionA
    double negative = 0; // selectionE
};
Selection selectionOf(const FinancesGraphItem &item);

}
