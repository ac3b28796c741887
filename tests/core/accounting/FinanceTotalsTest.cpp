/*
 * Checks the twelve finance figures of a practitioner for January 2026 and how the filter mode
 * decides what counts. Each test books transactions and sessions, then reads the figures from the
 * therapist; nothing is passed in between except the settings. Mode 1 goes by the transaction's
 * date, mode 0 by the payment date, and mode 2 takes dated transactions from outside the period
 * too. The amounts are chosen so that plain binary addition would drift, which is why the results
 * are compared exactly.
 */
#include "AccountingFixture.h"

#include "accounting/Accounting.h"
#include "accounting/Money.h"

namespace {
// Noon, the same as both ends of the period. Bookings on 1 and 31 January therefore sit right on
// its limits and must still count.
QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0));
}
}

class FinanceTotalsTest : public AccountingFixture
{
protected:
    void SetUp() override
    {
        AccountingFixture::SetUp();
        Settings *s = therapist->settings();
        s->setFinancesFilterDateStart(day(2026, 1, 1));
        s->setFinancesFilterDateEnd(day(2026, 1, 31));
        // Counts by the transaction's own date; the last test switches to the other modes.
        s->setFinancesFilterValue(1);
    }
    // The order of the members is the order of the figures: totals() fills them by position, and
    // the expected values are listed the same way. A new figure has to be added at the same place
    // in all of them.
    struct Totals
    {
        double totalTurnover, totalExpenses, totalProfit, paidTurnover, paidExpenses, paidProfit, unpaidTurnover,
            unpaidExpenses, unpaidProfit, totalUnpaidTurnover, paidTurnoverCash, totalTurnoverLeftOut;
    };
    Totals totals() const
    {
        const Therapist *t = therapist;
        return {t->totalTurnover(),  t->totalExpenses(),       t->totalProfit(),       t->paidTurnover(),
                t->paidExpenses(),   t->paidProfit(),          t->unpaidTurnover(),    t->unpaidExpenses(),
                t->unpaidProfit(),   t->totalUnpaidTurnover(), t->paidTurnoverCash(), t->totalTurnoverLeftOut()};
    }
};

// Exact comparisons on purpose: the figures are sums of cents.
#define EXPECT_TOTALS(actual, ...)                                                                                    \
    do {                                                                                                              \
        const double expected[12] = {__VA_ARGS__};                                                                    \
        const Totals a = (actual);                                                                                    \
        const double got[12] = {a.totalTurnover,  a.totalExpenses,       a.totalProfit,       a.paidTurnover,         \
                                a.paidExpenses,   a.paidProfit,          a.unpaidTurnover,    a.unpaidExpenses,       \
                                a.unpaidProfit,   a.totalUnpaidTurnover, a.paidTurnoverCash, a.totalTurnoverLeftOut}; \
        for (int i = 0; i < 12; ++i)                                                                                  \
            EXPECT_EQ(got[i], expected[i]) << "figure " << i;                                                         \
    } while (false)

// With nothing booked the sums have to be plain zeros.
TEST_F(FinanceTotalsTest, WithoutTransactionsEveryFigureIsZero)
{
    EXPECT_TOTALS(totals(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

TEST_F(FinanceTotalsTest, TheTwelveFiguresOfAPeriod)
{
    // Earnings: two tenths and two tenths of a cent-ish drift in binary.
    AccElement *bank = book(0.1, day(2026, 1, 5));
    bank->SetPaid(day(2026, 1, 6), PaymentMethod::Bank, std::nullopt);
    AccElement *cash = book(0.2, day(2026, 1, 7));
    cash->SetPaid(day(2026, 1, 7), PaymentMethod::Cash, std::nullopt);
    AccElement *paidNoMethod = book(100.7, day(2026, 1, 31));
    // Paid without a method: it belongs to the paid turnover but not to the cash figure, which
    // stays at 0.2.
    paidNoMethod->setPpaid(true);
    book(250.15, day(2026, 1, 1));                       // unpaid, on the first instant's day
    book(999, day(2025, 12, 31));                       // outside
    auto *undated = book(5, day(2026, 1, 10));
    undated->setDateTime(QDateTime());                  // never counts

    // Spendings.
    AccElement *rent = book(-600.3, day(2026, 1, 2), QStringLiteral("Miete"));
    rent->setPpaid(true);
    book(-19.99, day(2026, 1, 20), QStringLiteral("Büroartikel")); // unpaid

    // Sessions not billed yet.
    Client *client = Client::create();
    therapist->addClient(client);
    session(client, 0.1, day(2026, 1, 3));
    session(client, 0.2, day(2026, 1, 4));
    session(client, 75, day(2026, 2, 1))->setBillWritten(false); // outside
    // Already billed, so its 80 would be counted twice if it were also reported as left out.
    session(client, 80, day(2026, 1, 8))->setBillWritten(true);
    // Unbilled and inside the period, yet excluded by its own mark. That leaves 0.1 + 0.2 = 0.3 as
    // turnover left out.
    session(client, 80, day(2026, 1, 9))->setIgnoreInFinance(true);

    const double paidTurnover = 0.1 + 0.2 + 100.7; // 101.0 in cents
    EXPECT_NE(0.1 + 0.2, 0.3) << "the fixture must drift in binary";
    // Turnover is 0.1 + 0.2 + 100.7 + 250.15 = 351.15 and expenses are -600.3 - 19.99 = -620.29.
    // Expenses are negative, so profit is the plain sum, -269.14. The paid and unpaid figures
    // split the same bookings: 101.0 + 250.15 gives the turnover again.
    EXPECT_TOTALS(totals(),
                  351.15,   // totalTurnover
                  -620.29,  // totalExpenses
                  -269.14,  // totalProfit
                  101.0,    // paidTurnover
                  -600.3,   // paidExpenses
                  -499.3,   // paidProfit
                  250.15,   // unpaidTurnover
                  -19.99,   // unpaidExpenses
                  230.16,   // unpaidProfit
                  250.15,   // totalUnpaidTurnover
                  0.2,      // paidTurnoverCash
                  0.3);     // totalTurnoverLeftOut
    EXPECT_EQ(Money::format(therapist->paidTurnover()), QStringLiteral("101,00"));
    EXPECT_EQ(Money::format(paidTurnover), QStringLiteral("101,00"));
    // The bank, the cash and the methodless payment; the one unpaid booking is the 250.15 of 1
    // January.
    EXPECT_EQ(therapist->filterPaidInPeriod(therapist->prop_accElements()).size(), 3);
    EXPECT_EQ(therapist->filterUnpaidInPeriod(therapist->prop_accElements()).size(), 1);
}

TEST_F(FinanceTotalsTest, ByPaymentDateOnlyPaidTransactionsCountAndACounterEntryCancelsOut)
{
    therapist->settings()->setFinancesFilterValue(0);
    AccElement *earning = book(100, day(2025, 12, 20));
    // Dated in December but paid on 15 January, so by payment date it falls into the period.
    earning->SetPaid(day(2026, 1, 15), PaymentMethod::Bank, std::nullopt);
    book(40, day(2026, 1, 10)); // unpaid: never in a payment-date period
    EXPECT_EQ(therapist->totalTurnover(), 100.0);
    EXPECT_EQ(therapist->totalUnpaidTurnover(), 0.0);

    // Any other mode: every dated transaction.
    therapist->settings()->setFinancesFilterValue(2);
    // The December date no longer keeps the first booking out, and the unpaid one counts too: 100
    // + 40.
    EXPECT_EQ(therapist->totalTurnover(), 140.0);

    // The counter-entry is dated now (March): count it by its date.
    therapist->settings()->setFinancesFilterValue(2);
    Accounting::Storno(earning);
    // The earning stays and its counter-entry of -100 is added: 100 + 40 - 100 = 40. Were the
    // counter-entry taken as unpaid turnover, the next figure would be -60.
    EXPECT_EQ(therapist->totalTurnover(), 40.0);
    EXPECT_EQ(therapist->totalUnpaidTurnover(), 40.0) << "the negative counter-entry is not unpaid turnover";
}
