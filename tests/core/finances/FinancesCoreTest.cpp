/*
 * Checks the finance figures and texts that need no widgets: day bars, the paid and unpaid pie,
 * the yearly summary, unbilled sessions, the status image and the new-transaction form. Most tests
 * book entries on the fixture's therapist, mark some as paid and compare the computed result with
 * numbers worked out by hand. The chart and session functions take their period from the
 * therapist's settings, so a test must set it before calling them. SetUp chooses January 2026. One
 * test instead compares the bars with a second, direct calculation after each edit.
 */
#include "../accounting/AccountingFixture.h"

#include "accounting/Accounting.h"
#include "accounting/Money.h"
#include "finances/AccElementStatusToImageTransfomer.h"
#include "finances/FinanceChartData.h"
#include "finances/FinanceSummary.h"
#include "finances/NewTransaction.h"
#include "finances/UnbilledSessions.h"
#include "model/CustomAccElementType.h"
#include "model/Person.h"
#include "model/ValueTransformers.h"
#include "shell/CountryLocalization.h"

#include <QIcon>

namespace {

// Noon is the default, so an entry booked without an hour lies well inside its day. Period bounds
// pass their hour explicitly.
QDateTime at(int y, int m, int d, int h = 12)
{
    return QDateTime(QDate(y, m, d), QTime(h, 0));
}

class FinancesCoreTest : public AccountingFixture
{
protected:
    void SetUp() override
    {
        AccountingFixture::SetUp();
        // Both bounds belong to the period, so it ends on the last second of 31 January. Midnight
        // of 1 February would let in an entry of the next month.
        period(at(2026, 1, 1, 0), QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59)));
    }
    // The two switches are independent. byPaidAtDate selects entries by payment date instead of
    // transaction date, and for the day bars a mode other than 0 puts an entry with a payment date
    // on its payment day.
    void period(const QDateTime &start, const QDateTime &end, int mode = 1, bool byPaidAtDate = false)
    {
        Settings *s = therapist->settings();
        s->setFinancesFilterDateStart(start);
        s->setFinancesFilterDateEnd(end);
        s->setFinancesFilterValue(mode);
        s->setFilterByPaidAtDate(byPaidAtDate);
    }
    // Hands back the same entry, so it can be wrapped around book() and the result still be edited
    // later.
    AccElement *paidOn(AccElement *e, const QDateTime &paidAt)
    {
        e->setPaid(true);
        e->setPaidAtDate(paidAt);
        return e;
    }
};

}

// --- chart data ---

TEST_F(FinancesCoreTest, OneDayGivesOneBarWithItsParts)
{
    book(100, at(2026, 1, 10, 9));
    book(50, at(2026, 1, 10, 15));
    book(-30, at(2026, 1, 10, 11), QStringLiteral("Miete"));
    // Booked last but dated first, so the order of the bars has to come from the day and not from
    // the order of booking.
    book(20, at(2026, 1, 3));

    const QList<FinancesGraphItem> bars = FinanceChartData::dayBars(*therapist);
    // An ASSERT, because the lines below index both bars and must not run on a shorter list.
    ASSERT_EQ(bars.size(), 2);
    EXPECT_EQ(bars[0].title, QStringLiteral("03.01.26")) << "earlier day first";
    const FinancesGraphItem &day = bars[1];
    EXPECT_EQ(day.title, QStringLiteral("10.01.26"));
    EXPECT_EQ(day.value, 120.0);
    // The parts keep their signs, so the height is their plain sum: 100 + 50 = 150 earned, -30
    // spent, 120 in total.
    EXPECT_EQ(day.valuePos + day.valueNeg, 120.0);
    EXPECT_EQ(day.totalCount, 3);
    EXPECT_EQ(day.valuePos, 150.0);
    EXPECT_EQ(day.valueNeg, -30.0);
}

TEST_F(FinancesCoreTest, PeriodAndDateModesDecideTheBars)
{
    // This entry and the next have different transaction days but are paid on the same day at
    // different hours. On payment days they must merge into one bar of 10 + 20 = 30.
    paidOn(book(10, at(2026, 1, 5)), at(2026, 1, 20));
    paidOn(book(20, at(2026, 1, 8)), at(2026, 1, 20, 16));
    book(40, at(2026, 1, 12)); // unpaid
    book(80, QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59))); // exactly the period's end
    book(160, at(2026, 2, 1));                                 // after it

    struct Case {
        const char *what;
        int mode;
        bool byPaidAtDate;
        QStringList titles;
        QList<double> values;
    };
    // In the third case the period still selects by transaction date and just the place of the bar
    // changes. That is why the unpaid 40 and 80 remain there, while both cases that filter by
    // payment date drop them.
    const Case cases[] = {
        {"by transaction date, end included", 0, false, {"05.01.26", "08.01.26", "12.01.26", "31.01.26"}, {10, 20, 40, 80}},
        {"only paid ones, on their transaction days", 0, true, {"05.01.26", "08.01.26"}, {10, 20}},
        {"bars on payment days; unpaid stay on their own day", 1, false, {"12.01.26", "20.01.26", "31.01.26"}, {40, 30, 80}},
        {"payment days, paid only", 2, true, {"20.01.26"}, {30}},
    };
    for (const Case &c : cases) {
        period(at(2026, 1, 1, 0), QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59)), c.mode, c.byPaidAtDate);
        QStringList titles;
        QList<double> values;
        for (const FinancesGraphItem &bar : FinanceChartData::dayBars(*therapist)) {
            // The title is optional. A missing one becomes visible text in the comparison instead
            // of an access to an empty optional.
            titles << bar.title.value_or(QStringLiteral("<none>"));
            values << bar.value;
        }
        EXPECT_EQ(titles, c.titles) << c.what;
        EXPECT_EQ(values, c.values) << c.what;
    }
}

// The bars are summed from day totals kept until a transaction changes; they
// must stay what a count over every transaction gives, in every mode, with
// periods that end inside a day, after each kind of edit.
TEST_F(FinancesCoreTest, BarsEqualADirectCountAfterEdits)
{
    // The reference calculation: it walks both lists afresh on each call and keeps nothing between
    // calls, so it cannot share a stale day total with the code under test.
    const auto direct = [this] {
        const Settings *s = therapist->settings();
        const QDateTime start = s->financesFilterDateStart(), end = s->financesFilterDateEnd();
        // Both ends are included, and an invalid date is never inside.
        const auto inside = [&](const QDateTime &d) { return d.isValid() && start <= d && d <= end; };
        // Title -> count, cents of earnings, cents of spendings; by day.
        std::map<QDate, std::tuple<QString, int, qint64, qint64>> days;
        const auto add = [&](const AccElement *e) {
            const QDateTime date = e->dateTime(), paidAt = e->paidAtDate();
            if (!date.isValid())
                return;
            // Selection and placement are separate steps. This one decides whether the entry
            // counts at all, by payment date or transaction date; the bar's day is chosen
            // afterwards and may lie outside the period.
            if (s->filterByPaidAtDate() ? !(e->paid() && inside(paidAt)) : !inside(date))
                return;
            const QDateTime bar = s->financesFilterValue() != 0 && paidAt.isValid() ? paidAt : date;
            // Keyed by the local calendar day, so entries at different hours share a bar and the
            // map yields the days in order.
            auto &[title, count, earned, spent] = days[bar.toLocalTime().date()];
            title = bar.toLocalTime().date().toString(QStringLiteral("dd.MM.yy"));
            ++count;
            const bool storno = e->type() == QStringLiteral("Storno");
            // For a counter-entry the sign works the other way round: -20 takes back an earning
            // and stays on the earnings side, while +25 takes back a spending and goes to the
            // spendings side.
            const bool spending = storno ? e->cbt() > 0 : !Money::isPositive(e->cbt());
            (spending ? spent : earned) += Money::toCents(e->cbt());
        };
        for (const AccElement *e : therapist->accElements())
            add(e);
        for (const AccElement *e : therapist->accElementsSpendings())
            add(e);
        std::vector<std::string> out;
        // One line per day with title, count and cents. After the first bookings, with all of
        // January by transaction date, 10.5 and 20 on 5 January give "05.01.26 2 3050 0". Whole
        // cents keep rounding noise out of the comparison.
        for (const auto &[day, v] : days)
            out.push_back(QStringLiteral("%1 %2 %3 %4").arg(std::get<0>(v)).arg(std::get<1>(v)).arg(std::get<2>(v)).arg(std::get<3>(v)).toStdString());
        return out;
    };
    // Writes the real bars in the same format as direct(), and checks on the way that each height
    // equals its two parts in cents.
    const auto shown = [this] {
        std::vector<std::string> out;
        for (const FinancesGraphItem &bar : FinanceChartData::dayBars(*therapist)) {
            out.push_back(QStringLiteral("%1 %2 %3 %4")
                              .arg(*bar.title)
                              .arg(bar.totalCount)
                              .arg(Money::toCents(bar.valuePos))
                              .arg(Money::toCents(bar.valueNeg))
                              .toStdString());
            EXPECT_EQ(Money::toCents(bar.value), Money::toCents(bar.valuePos) + Money::toCents(bar.valueNeg));
        }
        return out;
    };
    // Periods whole and cut inside their first and last days.
    const QList<std::pair<QDateTime, QDateTime>> periods = {
        {at(2026, 1, 1, 0), QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59))},
        {at(2026, 1, 5, 10), at(2026, 1, 20, 13)},
        {at(2026, 1, 8, 12), at(2026, 1, 8, 12)},
    };
    // Runs 3 modes x 2 filters x 3 periods, 18 comparisons. It has to follow each edit directly:
    // the totals kept from the previous round are then still in place, and an edit that fails to
    // renew them shows up.
    const auto compare = [&](const char *after) {
        for (int mode : {0, 1, 2})
            for (bool byPaidAtDate : {false, true})
                for (const auto &[start, end] : periods) {
                    period(start, end, mode, byPaidAtDate);
                    EXPECT_EQ(shown(), direct()) << after << ", mode " << mode << ", by payment " << byPaidAtDate
                                                 << ", from " << start.toString().toStdString();
                }
    };

    AccElement *a = paidOn(book(10.5, at(2026, 1, 5, 9)), at(2026, 1, 20, 16));
    AccElement *b = book(20, at(2026, 1, 5, 11));
    AccElement *c = paidOn(book(-30, at(2026, 1, 8, 12)), at(2026, 1, 8, 14));
    book(40, at(2026, 1, 20, 14));
    book(80, QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59)));
    book(160, at(2026, 2, 1));
    compare("first");

    AccElement *d = book(70, at(2026, 1, 8, 11));
    compare("new");
    // The payment time equals the start of the second period, so filtering by payment date must
    // let this entry in right at the bound.
    paidOn(b, at(2026, 1, 5, 10));
    compare("paid");
    // With bars on transaction days, the amount must leave 5 January and appear on 21 January, so
    // two day totals change. On payment days it stays on 20 January.
    a->setDateTime(at(2026, 1, 21, 9));
    compare("date moved");
    // direct() does not look at this flag: a cancelled entry is expected to go on counting in the
    // bars, and its counter-entry is what takes the amount back.
    b->setIsCancelled(true);
    compare("cancelled");
    AccElement *storno = book(-20, at(2026, 1, 9), QStringLiteral("Storno"));
    AccElement *rent = book(-12.34, at(2026, 1, 9, 8), QStringLiteral("Miete"));
    // Taken out before it is appended to the spendings, because direct() walks both lists and
    // would count an entry found in both twice.
    therapist->removeAccElement(rent);
    therapist->setProp_accElementsSpendings(therapist->accElementsSpendings() << rent);
    compare("counter-entry and a spending");
    // Removed from the therapist before the context deletes it, so the list is not left with a
    // pointer to a deleted entry.
    therapist->removeAccElement(c);
    context()->deleteObject(c);
    therapist->removeAccElement(d);
    context()->deleteObject(d);
    // The change of sign moves the counter-entry to the other side of its day. 9 January goes from
    // -2000 earned and -1234 spent to 0 earned and 2500 - 1234 = 1266 spent, in cents.
    storno->setCbt(25);
    compare("deleted");
}

TEST_F(FinancesCoreTest, EmptyPeriodAndSelection)
{
    // There is an entry, but outside January, so the empty results below come from the period and
    // not from an empty list.
    book(100, at(2025, 6, 1));
    EXPECT_TRUE(FinanceChartData::dayBars(*therapist).isEmpty());
    const FinanceChartData::PaidCounts pie = FinanceChartData::paidAndUnpaid(*therapist);
    EXPECT_EQ(pie.paid, 0);
    EXPECT_EQ(pie.unpaid, 0);
    EXPECT_EQ(FinanceChartData::noDataText, QStringLiteral("Keine Finanzdaten im ausgewählten Bereich"));

    // A bar without a title must still give a selection that can be shown: the title becomes "-"
    // and the numbers are passed through.
    FinancesGraphItem untitled;
    untitled.totalCount = 2;
    untitled.valuePos = 5;
    untitled.valueNeg = -1;
    const FinanceChartData::Selection s = FinanceChartData::selectionOf(untitled);
    EXPECT_EQ(s.title, QStringLiteral("-"));
    EXPECT_EQ(s.transactions, 2);
    EXPECT_EQ(s.positive, 5.0);
    EXPECT_EQ(s.negative, -1.0);
}

TEST_F(FinancesCoreTest, PieCountsPaidAndUnpaidEarnings)
{
    paidOn(book(10, at(2026, 1, 5)), at(2026, 1, 6));
    book(20, at(2026, 1, 7));
    book(30, at(2026, 1, 8));
    book(-5, at(2026, 1, 8), QStringLiteral("Miete")); // a spending is no earning
    const FinanceChartData::PaidCounts pie = FinanceChartData::paidAndUnpaid(*therapist);
    EXPECT_EQ(pie.paid, 1);
    EXPECT_EQ(pie.unpaid, 2);

    // By payment date the open bills of the period still count as open.
    book(40, at(2026, 2, 7)); // open, after the period
    paidOn(book(50, at(2025, 12, 20)), at(2026, 1, 2));
    // Paid inside the period like the others, so its cancellation is the one thing that can keep
    // it out of the paid count.
    AccElement *cancelled = book(60, at(2026, 1, 9));
    cancelled->setIsCancelled(true);
    paidOn(cancelled, at(2026, 1, 10));
    // In mode 0 the paid ones are 10 and 50, and the open ones are 20 and 30. The open 40 of 7
    // February lies outside the period.
    period(at(2026, 1, 1, 0), QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59)), 0);
    const FinanceChartData::PaidCounts byPayment = FinanceChartData::paidAndUnpaid(*therapist);
    EXPECT_EQ(byPayment.paid, 2) << "the bill of last year paid in the period counts";
    EXPECT_EQ(byPayment.unpaid, 2);
    // In mode 2 the open 40 of 7 February joins 20 and 30 although it lies after the period, while
    // the paid ones are still 10 and 50.
    period(at(2026, 1, 1, 0), QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59)), 2);
    const FinanceChartData::PaidCounts whenever = FinanceChartData::paidAndUnpaid(*therapist);
    EXPECT_EQ(whenever.paid, 2) << "a cancelled bill is no paid earning";
    EXPECT_EQ(whenever.unpaid, 3);
}

// --- summary ---

TEST_F(FinancesCoreTest, SummaryOfAYearWithoutPayments)
{
    book(100, at(2026, 1, 5)); // unpaid
    const FinanceSummary s = FinanceSummary::compute(*therapist, QDate(2026, 1, 1));
    // The built-in categories are listed even when their sums are zero, so their number and order
    // do not depend on the bookings.
    EXPECT_EQ(s.categories.size(), 25);
    EXPECT_EQ(s.categories.first().first, QStringLiteral("Sonstiger betr. Aufwand"));
    EXPECT_EQ(s.categories.last().first, QStringLiteral("Deko"));
    for (const auto &[name, sum] : s.categories)
        EXPECT_EQ(sum, 0.0) << name.toStdString();
    EXPECT_EQ(s.totalEarningsSumNumber, 0.0);
    EXPECT_EQ(s.profitOfTimeFrameNumber, 0.0);
    EXPECT_EQ(s.baseFreeAmountOfProfitNumber, 0.0);
    EXPECT_EQ(FinanceSummary::profitOfTimeFrameText(FinanceSummary::selectedDate(therapist)),
              QStringLiteral("Gewinn 2026"));
}

TEST_F(FinancesCoreTest, SummaryCountsPaymentsOfTheYear)
{
    paidOn(book(1000, at(2026, 1, 5), QStringLiteral("Sessiontransaktion")), at(2026, 2, 1));
    paidOn(book(500, at(2025, 12, 20)), at(2026, 1, 3));      // booked last year, paid this year
    paidOn(book(700, at(2026, 1, 3)), at(2027, 1, 2));        // paid next year
    paidOn(book(-200, at(2026, 3, 1), QStringLiteral("Miete")), at(2026, 3, 1));
    paidOn(book(-50.5, at(2026, 3, 2), QStringLiteral("Miete")), at(2026, 3, 2));

    // The date just names the year: asked for 1 June, the summary still holds payments of January
    // to March. It also ignores the January period from SetUp. The profit is 1000 + 500 - 250.5 =
    // 1249.5.
    const FinanceSummary s = FinanceSummary::compute(*therapist, QDate(2026, 6, 1));
    EXPECT_EQ(s.sessionEarningsSumNumber, 1000.0);
    EXPECT_EQ(s.otherEarningsSumNumber, 500.0);
    EXPECT_EQ(s.totalEarningsSumNumber, 1500.0);
    EXPECT_EQ(s.totalSpendingsSumNumber, -250.5);
    EXPECT_EQ(s.profitOfTimeFrameNumber, 1249.5);
    const auto rent = std::find_if(s.categories.begin(), s.categories.end(),
                                   [](const auto &c) { return c.first == QStringLiteral("Miete"); });
    // Stops the test before the end iterator would be dereferenced.
    ASSERT_NE(rent, s.categories.end());
    EXPECT_EQ(rent->second, -250.5);
}

// The tax-free base amount is Austrian: the same bills leave a German
// practice its whole profit.
TEST_F(FinancesCoreTest, BaseFreeAmountFollowsTheProfitInAustriaOnly)
{
    struct Case {
        double earning, spending, baseFree, company;
    };
    // A loss keeps its full size: no tax-free part of a loss.
    const Case cases[] = {{10000, -2000, -1200, 6800}, {29999.99, 0, -4500, 25499.99},
                          {30000, 0, -4500, 25500}, {50000, -10000, -4500, 35500}, {1000, -3000, 0, -2000},
                          {0, 0, 0, 0}, {263.5, 0, -39.53, 223.97}};
    for (const char *country : {"at", "de"}) {
        SetLocalization(QString::fromLatin1(country));
        const bool austria = qstrcmp(country, "at") == 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1: %2 %3").arg(country).arg(c.earning).arg(c.spending).toStdString());
            // Entries of earlier cases, and of the first country, stay booked. Marking them unpaid
            // takes them out of the summary, which counts payments; without this the sums would
            // pile up from case to case.
            for (AccElement *e : therapist->accElements() + therapist->accElementsSpendings())
                e->setPaid(false);
            if (c.earning)
                paidOn(book(c.earning, at(2026, 4, 1)), at(2026, 4, 1));
            if (c.spending)
                paidOn(book(c.spending, at(2026, 4, 1), QStringLiteral("Miete")), at(2026, 4, 1));
            const FinanceSummary s = FinanceSummary::compute(*therapist, QDate(2026, 1, 1));
            EXPECT_EQ(s.profitOfTimeFrameNumber, Money::add(c.earning, c.spending));
            EXPECT_EQ(s.baseFreeAmountOfProfitNumber, austria ? c.baseFree : 0.0);
            EXPECT_EQ(s.companyEarningsNumber, austria ? c.company : s.profitOfTimeFrameNumber);
        }
    }
    // The chosen country outlives this test, so it is reset for the next ones. The checks above
    // use EXPECT and not ASSERT, so a failed one still reaches this line.
    SetLocalization(std::nullopt);
}

TEST_F(FinancesCoreTest, SummaryKeepsOwnTypesAndUnknownInTheirPlace)
{
    auto *own = context()->insert<CustomAccElementType>();
    own->setName(QStringLiteral("Raummiete Gruppe"));
    therapist->settings()->setProp_customAccElementTypes({own});
    paidOn(book(300, at(2026, 5, 1), QStringLiteral("Raummiete Gruppe")), at(2026, 5, 1));
    // The same own type with a negative amount: the sign decides, so 300 goes to other earnings
    // and -40 becomes the sum of the type's category.
    paidOn(book(-40, at(2026, 5, 2), QStringLiteral("Raummiete Gruppe")), at(2026, 5, 2));
    paidOn(book(-10, at(2026, 5, 3), QString()), at(2026, 5, 3));
    paidOn(book(-7, at(2026, 5, 4), QStringLiteral("Alte Art")), at(2026, 5, 4));

    const FinanceSummary s = FinanceSummary::compute(*therapist, QDate(2026, 1, 1));
    EXPECT_EQ(s.otherEarningsSumNumber, 300.0) << "an own type counts as other earnings";
    // 25 built-in categories plus three more: first the own type, then a type name that is no
    // longer known, then entries without a type. The last place holds although the entry without a
    // type was booked before "Alte Art".
    ASSERT_EQ(s.categories.size(), 28);
    EXPECT_EQ(s.categories[25], std::make_pair(QStringLiteral("Raummiete Gruppe"), -40.0));
    EXPECT_EQ(s.categories[26], std::make_pair(QStringLiteral("Alte Art"), -7.0));
    EXPECT_EQ(s.categories[27], std::make_pair(QStringLiteral("Unbekannt"), -10.0));
}

TEST_F(FinancesCoreTest, ACounterEntryNetsAgainstTheKindItCancels)
{
    // A session bill and a rent, both cancelled; an older version filed the
    // bill's counter-entry among the spendings.
    paidOn(book(180, at(2026, 2, 1), QStringLiteral("Sessiontransaktion")), at(2026, 2, 2));
    paidOn(book(285, at(2026, 2, 1), QStringLiteral("Sessiontransaktion")), at(2026, 2, 2));
    paidOn(book(-50, at(2026, 2, 1), QStringLiteral("Miete")), at(2026, 2, 2));
    paidOn(book(-49.9, at(2026, 2, 1), QStringLiteral("Büroartikel")), at(2026, 2, 2));
    const auto counterEntry = [&](double gross, const QString &cancelledType) {
        auto *storno = context()->insert<AccElement>();
        storno->setType(QStringLiteral("Storno"));
        // The old type tells which kind the amount is netted against: -180 brings session earnings
        // from 465 down to 285, and +50 brings "Miete" from -50 to 0.
        storno->setOldType(cancelledType);
        storno->setCbt(gross);
        storno->setDateTime(at(2026, 2, 2));
        paidOn(storno, at(2026, 2, 2));
        return storno;
    };
    // The -180 lies among the spendings but must reduce the earnings, so the cancelled kind
    // decides and not the list. Total spendings stay at -49.9.
    therapist->setProp_accElementsSpendings(therapist->accElementsSpendings()
                                            << counterEntry(-180, QStringLiteral("Sessiontransaktion")));
    therapist->addAccElement(counterEntry(50, QStringLiteral("Miete")));

    const FinanceSummary s = FinanceSummary::compute(*therapist, QDate(2026, 1, 1));
    EXPECT_EQ(s.sessionEarningsSumNumber, 285.0);
    EXPECT_EQ(s.otherEarningsSumNumber, 0.0);
    EXPECT_EQ(s.totalEarningsSumNumber, 285.0);
    EXPECT_EQ(s.totalSpendingsSumNumber, -49.9);
    EXPECT_EQ(s.profitOfTimeFrameNumber, 235.1);
    for (const auto &[name, sum] : s.categories) {
        if (name == QStringLiteral("Büroartikel"))
            EXPECT_EQ(sum, -49.9);
        else
            EXPECT_EQ(sum, 0.0) << name.toStdString() << ": the rent and its counter-entry cancel out";
    }

    // The day's bar: the same netting, the height unchanged.
    period(at(2026, 2, 1, 0), at(2026, 2, 28, 0), 2);
    const QList<FinancesGraphItem> bars = FinanceChartData::dayBars(*therapist);
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0].valuePos, 285.0);
    EXPECT_EQ(bars[0].valueNeg, -49.9);
    EXPECT_EQ(bars[0].value, 235.1);
}

// --- unbilled sessions ---

TEST_F(FinancesCoreTest, UnbilledSessionsOfThePeriod)
{
    // Without any session the text is the heading and its line break alone.
    EXPECT_EQ(unbilledSessionsText(*therapist), QStringLiteral("Unverrechnet:\n"));

    auto *client = Client::create();
    client->person()->setCodeName(QStringLiteral("Amsel"));
    therapist->addClient(client);
    const auto named = [&](const QString &name, const QDateTime &date) {
        Session *s = session(client, 90, date);
        s->setName(name);
        return s;
    };
    named(QStringLiteral("Erstgespräch"), at(2026, 1, 1, 0));        // exactly on the start
    named(QString(), at(2026, 1, 15));                                // no name
    named(QStringLiteral("Ende"), QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59)));
    // This session and the three after it are each left out for a reason of their own: already
    // billed, excluded from finances, after the period, or without a valid date.
    named(QStringLiteral("Verrechnet"), at(2026, 1, 10))->setBillWritten(true);
    named(QStringLiteral("Ausgenommen"), at(2026, 1, 11))->setIgnoreInFinance(true);
    named(QStringLiteral("Februar"), at(2026, 2, 1));
    named(QStringLiteral("Undatiert"), QDateTime());

    EXPECT_EQ(unbilledSessionsText(*therapist), QStringLiteral("Unverrechnet:\nErstgespräch\n?\nEnde"));
}

// --- status image ---

TEST_F(FinancesCoreTest, StatusImageByState)
{
    // The transformer is looked up by name, so registration has to come first; the ASSERT below
    // ends the test if the name is not found.
    registerValueTransformers();
    const auto transformer = store::ValueTransformerRegistry::valueTransformer(
        QStringLiteral("AccElementStatusToImageTransfomer"));
    ASSERT_TRUE(transformer);
    EXPECT_FALSE(transformer->allowsReverseTransformation());
    struct Case {
        QVariant input;
        bool image;
    };
    // Just the numbers 0 and 2 have a picture. The text "0" has none although QVariant could
    // convert it to a number, so the input's type matters and not just its value.
    const Case cases[] = {{QVariant(0), true},          {QVariant(1), false}, {QVariant(2), true},
                          {QVariant(qint64(7)), false}, {QVariant(QStringLiteral("0")), false},
                          {QVariant(), false}};
    for (const Case &c : cases) {
        const std::optional<QVariant> out = transformer->transformedValue(c.input);
        EXPECT_EQ(out.has_value(), c.image) << c.input.toString().toStdString();
        if (out)
            EXPECT_FALSE(out->value<QIcon>().isNull());
    }
    // The paid icon and the warning are different pictures.
    const QIcon check = transformer->transformedValue(0)->value<QIcon>();
    const QIcon attention = transformer->transformedValue(2)->value<QIcon>();
    // Compared as rendered pixels, because QIcon offers no comparison of its own.
    EXPECT_NE(check.pixmap(16).toImage(), attention.pixmap(16).toImage());
}

// --- new-transaction form without widgets ---

TEST_F(FinancesCoreTest, FormOffersTypesSortedByCodeUnitsThenOwnTypes)
{
    auto *own = context()->insert<CustomAccElementType>();
    // A name that would sort first if own types were mixed in. It is expected last, which shows
    // that they are appended after the sorted built-in ones.
    own->setName(QStringLiteral("Aaa eigene"));
    therapist->settings()->setProp_customAccElementTypes({own});
    const QStringList types = NewTransaction::AllAccountingTypes(therapist->settings());
    // Ordering by code units puts capitals before small letters, so "SVA" precedes "Sonstiger
    // betr. Aufwand", and umlauts after plain letters, so "Büroartikel" follows "Betriebskosten".
    // A locale-aware sort would give another order.
    const QStringList expected = {"Allg. Ausgabe", "Aufwand PKW", "Betriebskosten", "Büroartikel", "Deko",
                                  "Fortbildung", "Gebühren und Abgaben", "Kilometergeld", "Lehrtherapie",
                                  "Literatur", "Miete", "Nächtigungsgeld", "Personel", "Reinigung-Verbrauchsmat.",
                                  "Reisekosten", "SVA", "Sonstiger betr. Aufwand", "Strom", "Supervision",
                                  "Taggeld", "Telefon/Internet", "Versicherung", "Werbung", "Aaa eigene"};
    EXPECT_EQ(types, expected);
}

TEST_F(FinancesCoreTest, ConfirmationTextAndPaidSwitch)
{
    AccElement *buffer = AccElement::createDummy();
    buffer->setDateTime(at(2026, 3, 4));
    // Emptied on purpose, so that the payment date shown further down can only come from switching
    // "paid" on.
    buffer->setPaidAtDate(QDateTime());
    buffer->setSourceName(QStringLiteral("Klara Zahler"));
    buffer->setSourceAdress1(QStringLiteral("Zahlergasse 1"));
    buffer->setReceiverName(QStringLiteral("Dr. Berta Praxis"));
    buffer->setReceiverAdress1(QStringLiteral("Praxisweg 2"));
    buffer->setReceiverAdress2(QStringLiteral("1020 Wien"));
    buffer->setCbt(60);
    // Empty fields appear as "-", as with the payer's missing second address line. The lines for
    // payment date and payment method are absent while the entry is unpaid.
    EXPECT_EQ(NewTransaction::confirmationText(*buffer),
              QStringLiteral("Soll folgende Transaktion hinzugefügt werden?\n\nHerkunft:\nKlara Zahler\nZahlergasse 1\n-"
                             "\nBegünstigste:\nDr. Berta Praxis\nPraxisweg 2\n1020 Wien\n\nPreis: 60,00 €\nDatum: "
                             "04.03.26\nDokument: -\nNotiz: -\nBezahlt: Nein"));

    // Switching "paid" on fills the empty payment date from the transaction date, hence
    // "Bezahldatum: 04.03.26" below.
    NewTransaction::setPaidprop(*buffer, true);
    buffer->setPaymentMethod(1);
    buffer->setNote(QStringLiteral("Supervision März"));
    EXPECT_TRUE(NewTransaction::confirmationText(*buffer).endsWith(
        QStringLiteral("\nNotiz: Supervision März\nBezahlt: Ja\nBezahldatum: 04.03.26\nBezahlungsart: Bar")));

    // Without a date switching "paid" on leaves the payment date empty.
    buffer->setDateTime(QDateTime());
    // Switched off and on again: the earlier payment date of 4 March must not survive this, while
    // the paid flag itself still has to be set.
    NewTransaction::setPaidprop(*buffer, false);
    NewTransaction::setPaidprop(*buffer, true);
    EXPECT_FALSE(buffer->paidAtDate().isValid());
    EXPECT_TRUE(NewTransaction::paidprop(*buffer));
}

TEST_F(FinancesCoreTest, AFailedNumberingLeavesTheAmountAsTyped)
{
    AccElement *buffer = AccElement::createDummy();
    buffer->setReceiverName(QStringLiteral("Büro Huber"));
    buffer->setCbt(50);
    // Returns an optional that does hold a value, but an empty number, which makes add() end with
    // NumberFailed.
    BillCodeRequest::pickByHand = [](bool) -> std::optional<QString> { return QString(); };
    boxes.defaultButton = AlertResponse::FirstButton;

    // Money goes from the user's own side to someone else, so this is a spending although the
    // amount was typed as a positive 50.
    NewTransaction::Choices choices{NewTransaction::meTab, nullptr, NewTransaction::othersTab, 0, 0};
    AccElement *const before = buffer;
    EXPECT_EQ(NewTransaction::add(buffer, choices, {}), NewTransaction::Outcome::NumberFailed);
    ASSERT_EQ(center.posted.size(), 1);
    // The form goes on editing this entry after a failure, so add() must not have swapped it for
    // another one.
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(buffer->cbt(), 50.0) << "the retry must not be refused as negative";
    // The same buffer still validates without a complaint, so the user can submit it again without
    // retyping.
    EXPECT_FALSE(buffer->Validate().has_value());
}
