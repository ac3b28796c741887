#pragma once
// The year's summary of the finances page: paid earnings and spendings of
// one calendar year, the profit with its tax-free base amount, and the
// spendings per category. Computed from the practice index (PracticeIndex;
// read first if it is not ready) each time the pane is shown.

#include <QDate>
#include <QList>
#include <QString>

#include <utility>

class Therapist;

struct FinanceSummary
{
    // The year's start in the settings' finance period, else today.
    static QDate selectedDate(const Therapist *therapist);
    // "Gewinn 2024".
    static QString profitOfTimeFrameText(const QDate &selectedDate);
    static FinanceSummary compute(const Therapist &therapist, const QDate &selectedDate);

    double sessionEarningsSumNumber = 0;
    double otherEarningsSumNumber = 0;
    double totalEarningsSumNumber = 0;
    double totalSpendingsSumNumber = 0;
    double profitOfTimeFrameNumber = 0;
    // A deduction: 15 % of a profit, at most 4500, as a negative number; 0
    // when there is no profit, and outside Austria (the active country).
    double baseFreeAmountOfProfitNumber = 0;
    double companyEarningsNumber = 0;
    // Spendings per category: every built-in category in its order, then the
    // own types in the settings' order, then any other type text as met,
    // "Unbekannt" (no type) last.
    QList<std::pair<QString, double>> categories;
};
