/*
 * Adds up the paid transactions of one calendar year into earnings, spendings, profit and a sum
 * per category. compute files the rows of the practice index into an earnings and a spendings
 * list, then sums each list in whole cents and turns the totals into doubles at the end. Spendings
 * are added to the earnings, not subtracted, so the profit relies on their amounts being negative.
 * selectedDate supplies a date whose year sets the period.
 */
#include "finances/FinanceSummary.h"

#include "accounting/Accounting.h"
#include "accounting/Money.h"
#include "finances/FinanceChartData.h"
#include "model/CustomAccElementType.h"
#include "model/PracticeIndex.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "shell/CountryLocalization.h"

#include <QHash>

namespace {

const QString unknownCategory = QStringLiteral("Unbekannt");

}

// Without a therapist, settings or a valid start the current day is used. The start is turned to
// local time before its date is taken: 31 December 23:00 UTC is already 1 January in Vienna, which
// changes the year.
QDate FinanceSummary::selectedDate(const Therapist *therapist)
{
    const Settings *s = therapist ? therapist->settings() : nullptr;
    const QDateTime start = s ? s->financesFilterDateStart() : QDateTime();
    return start.isValid() ? start.toLocalTime().date() : QDate::currentDate();
}

QString FinanceSummary::profitOfTimeFrameText(const QDate &selectedDate)
{
    return QStringLiteral("Gewinn ") + selectedDate.toString(QStringLiteral("yyyy"));
}

FinanceSummary FinanceSummary::compute(const Therapist &therapist, const QDate &selectedDate)
{
    FinanceSummary r;
    PracticeIndex &index = *PracticeIndex::of(therapist.context());
    // The rows read below come from the index, so it has to be filled before them; otherwise the
    // sums would miss transactions.
    index.fillNow();
    const TransactionRows &transactions = index.transactions();
    const int storno = FinanceChartData::stornoNumber(transactions);
    // Paid within the year on the local calendar.
    const qint64 yearStart = QDate(selectedDate.year(), 1, 1).startOfDay().toMSecsSinceEpoch();
    // The first moment of the next year is excluded, so a payment at midnight on 1 January 2025
    // counts for 2025 and not for 2024 as well.
    const qint64 yearEnd = QDate(selectedDate.year() + 1, 1, 1).startOfDay().toMSecsSinceEpoch();
    QList<TransactionRows::Row> earnings, spendings;
    // A counter-entry counts with the kind it cancels, whichever list older
    // versions filed it in; everything else where it is filed.
    const auto file = [&](const TransactionRows::Row &row, bool spendingList) {
        if (!row.paid || !row.hasPaidAt || row.paidAt < yearStart || row.paidAt >= yearEnd)
            return;
        const bool spending = row.type == storno ? FinanceChartData::countsAsSpending(row, storno) : spendingList;
        (spending ? spendings : earnings).append(row);
    };
    const qint64 own = therapist.primaryKey();
    transactions.rows().forEach([&](qint64, const TransactionRows::Row &row) {
        if (row.therapist == own)
            file(row, false);
    });
    // A key that has no row in the index is passed over.
    for (qint64 key : index.spendingKeys(const_cast<Therapist *>(&therapist)))
        if (const TransactionRows::Row *row = transactions.rows().find(key))
            file(*row, true);
    // The category it is summed under: its kind, a counter-entry's the kind
    // it cancelled.
    const auto categoryOf = [&](const TransactionRows::Row &row) {
        // Only a counter-entry looks at its old type; without one it stays under its own type.
        const QString &oldType = transactions.text(row.oldType);
        return row.type == storno && !oldType.isEmpty() ? oldType : transactions.text(row.type);
    };

    // The sums are kept here by name, while r.categories keeps the order. Both are seeded with
    // zeros, so a category without spendings is still listed.
    QHash<QString, qint64> centsOf;
    for (AccountingType type : AccountingTypes::allCases()) {
        r.categories.append({AccountingTypes::rawValue(type), 0.0});
        centsOf.insert(AccountingTypes::rawValue(type), 0);
    }
    if (const Settings *s = therapist.settings())
        for (const CustomAccElementType *own : s->prop_customAccElementTypes())
            if (!centsOf.contains(own->name())) {
                // An own type named like a category already listed gets no second entry; both
                // share one sum.
                r.categories.append({own->name(), 0.0});
                centsOf.insert(own->name(), 0);
            }
    // Kept apart from the sum, because entries of -20 and +20 add up to 0 and the category must
    // still appear.
    bool unknownSeen = false;
    qint64 unknownCents = 0;
    qint64 spendingCents = 0;
    for (const TransactionRows::Row &row : std::as_const(spendings)) {
        // Whole cents keep the sum exact: 0.10 added ten times as a double gives slightly less
        // than 1.
        const qint64 cents = Money::toCents(row.amount);
        spendingCents += cents;
        // A cancelled spending's counter-entry lowers its own category.
        const QString type = categoryOf(row);
        if (type.isEmpty()) {
            unknownSeen = true;
            unknownCents += cents;
            continue;
        }
        auto it = centsOf.find(type);
        if (it == centsOf.end()) {
            r.categories.append({type, 0.0});
            it = centsOf.insert(type, 0);
        }
        *it += cents;
    }
    // Has to run before the entry for missing types is appended: that one has no sum in centsOf
    // and would be overwritten with 0.
    for (auto &[name, sum] : r.categories)
        sum = Money::fromCents(centsOf.value(name));
    if (unknownSeen)
        r.categories.append({unknownCategory, Money::fromCents(unknownCents)});

    const QString sessionBill = AccountingTypes::rawValue(AccountingType::SessionBill);
    qint64 sessionCents = 0;
    qint64 otherCents = 0;
    for (const TransactionRows::Row &row : std::as_const(earnings))
        (categoryOf(row) == sessionBill ? sessionCents : otherCents) += Money::toCents(row.amount);

    r.sessionEarningsSumNumber = Money::fromCents(sessionCents);
    r.otherEarningsSumNumber = Money::fromCents(otherCents);
    r.totalEarningsSumNumber = Money::fromCents(sessionCents + otherCents);
    r.totalSpendingsSumNumber = Money::fromCents(spendingCents);
    r.profitOfTimeFrameNumber = Money::fromCents(sessionCents + otherCents + spendingCents);
    const double profit = r.profitOfTimeFrameNumber;
    // The allowance is Austrian: a country that shows no base-free amount has
    // none, and its profit after it is the profit. Only a profit has a
    // tax-free part; a loss keeps its full size.
    const auto country = activeLocalization();
    const bool allowance = country && country->FinanceView_FinanceSummaryTable_BaseFreeAmountVisibility;
    if (!allowance || !Money::isPositive(profit))
        r.baseFreeAmountOfProfitNumber = 0;
    else if (Money::compare(profit, 30000) < 0)
        r.baseFreeAmountOfProfitNumber = Money::multiply(profit, -0.15);
    else
        r.baseFreeAmountOfProfitNumber = -4500;
    // The deduction is negative, so it is added: a profit of 20000 gives -3000 and leaves 17000,
    // one of 40000 gives -4500 and leaves 35500. At 30000 both branches agree, as 15 % of it is
    // 4500.
    r.companyEarningsNumber = Money::add(profit, r.baseFreeAmountOfProfitNumber);
    return r;
}
