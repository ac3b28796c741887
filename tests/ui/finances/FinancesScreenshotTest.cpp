/*
 * Renders the finances pages and dialogs with sample bookkeeping data and saves them as named
 * screenshots. Two of the tests first call practice(), which fills the fixture's therapist with
 * bookings, a date filter and driving logs; the dialog test types its own input instead.
 * Localization is set before a widget is constructed and cleared at the end of the test that set
 * it. Apart from one check on the number of bookings, the tests compare nothing themselves.
 */
#include "FinancesPageFixture.h"
#include "Screenshots.h"

#include "controls/DistanceField.h"
#include "finances/FinancesAddDrivingLogViewController.h"
#include "finances/FinancesDetailViewController.h"
#include "shell/CountryLocalization.h"

#include <QLineEdit>

namespace {

class FinancesScreenshotTest : public FinancesPageFixture
{
protected:
    // About fifty transactions of a small practice over the first half year.
    void practice()
    {
        const QStringList clients = {"Klara Zahler", "Otto Berger", "Ina Klar", "Paul Hauser", "Mia Sommer",
                                     "Lena Wolf"};
        const QStringList spendings[] = {{"Vermieter Gruber", "Miete", "-650"},
                                         {"Papier & Co", "Büroartikel", "-38.9"},
                                         {"SVA Wien", "SVA", "-412.5"},
                                         {"A1 Telekom", "Telefon/Internet", "-49.9"},
                                         {"Dr. Lehner", "Supervision", "-120"},
                                         {"Wien Energie", "Strom", "-61.2"}};
        // Runs on across months, so clients and fees keep rotating: n = 5 gives Lena Wolf and 90 +
        // 10 * 1 = 100.
        int n = 0;
        for (int month = 1; month <= 6; ++month) {
            for (int i = 0; i < 6; ++i, ++n) {
                const QDateTime date = at(2026, month, 2 + i * 4, 9 + i);
                AccElement *e = book(90 + 10 * (n % 4), date, clients[n % clients.size()],
                                     QStringLiteral("Sessiontransaktion"));
                e->setNote(QStringLiteral("Einzelsitzung"));
                // Leaves the last four June sessions unpaid, so both states occur. Sessions fall
                // on day 22 at the latest, so a payment three days later stays in the same month.
                if (month < 6 || i < 2)
                    paid(e, date.addDays(3));
            }
            for (int i = 0; i < 2; ++i) {
                // Moves on by one entry a month: January takes entries 1 and 2, June entries 0 and
                // 1, and over six months each entry is used twice.
                const QStringList &s = spendings[(month + i) % 6];
                AccElement *e = book(s[2].toDouble(), at(2026, month, 5 + i * 10), s[0], s[1]);
                paid(e, e->dateTime());
            }
        }
        paid(book(350, at(2026, 4, 12), QStringLiteral("Verein Lebensraum"), QStringLiteral("Fortbildung")),
             at(2026, 4, 20));
        Settings *s = therapist->settings();
        s->setFinancesFilterDateStart(QDate(2026, 3, 1).startOfDay());
        // Ends at the last second of the day, because a bare date would mean midnight and cut off
        // March 31.
        s->setFinancesFilterDateEnd(QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59)));
        for (int i = 0; i < 4; ++i) {
            DrivingLog *t = DrivingLog::CreateDrivingLog();
            t->setDate(at(2026, 2 + i, 10));
            t->setFrom(QStringLiteral("Wien"));
            t->setTo(i % 2 ? QStringLiteral("Baden") : QStringLiteral("St. Pölten"));
            t->setDistance(i % 2 ? 28 : 65);
            t->setReason(i % 2 ? QStringLiteral("Hausbesuch") : QStringLiteral("Supervision"));
            // The list is read, extended and set again as a whole.
            therapist->setProp_drivingLog(therapist->prop_drivingLog() << t);
        }
    }
};

}

TEST_F(FinancesScreenshotTest, Tabs)
{
    practice();
    client(QStringLiteral("Amsel"));
    SetLocalization(QStringLiteral("at"));
    // The page's share of a 1280 x 800 window beside the navigation.
    FinancesViewController page;
    page.resize(1030, 750);
    page.show();
    // 6 * 6 sessions, 6 * 2 spendings and the single training income make 49.
    EXPECT_GE(therapist->accElements().size() + therapist->accElementsSpendings().size(), 49);
    if (!page.bars().empty())
        page.selectBar(int(page.bars().size()) / 2);
    saveScreenshot(&page, QStringLiteral("finances-overview"));
    // Indexed by tab number, so order and length must match the tabs. The loop starts at 1 because
    // the overview is already saved.
    const char *names[] = {"finances-overview", "finances-earnings", "finances-spendings", "finances-new-transaction",
                           "finances-driving-log"};
    for (int tab = 1; tab < page.tut_tabview->count(); ++tab) {
        page.tut_tabview->setCurrentIndex(tab);
        saveScreenshot(&page, QString::fromLatin1(names[tab]));
    }
    page.tut_tabview->setCurrentIndex(FinancesViewController::TakingsTab);
    // Klara Zahler and Ina Klar both contain this text, in different case.
    QTest::keyClicks(page.takingsSearch, QStringLiteral("klar"));
    page.cbPaid->setChecked(true);
    saveScreenshot(&page, QStringLiteral("finances-earnings-search"));
    SetLocalization(std::nullopt);
}

TEST_F(FinancesScreenshotTest, SummaryInAustriaAndGermany)
{
    practice();
    for (const char *country : {"at", "de"}) {
        SetLocalization(QString::fromLatin1(country));
        // Created anew in each pass, after the country is set.
        FinancesDetailViewController pane;
        pane.resize(320, 760);
        pane.show();
        saveScreenshot(&pane, QStringLiteral("finances-summary-") + QString::fromLatin1(country));
    }
    SetLocalization(std::nullopt);
}

TEST_F(FinancesScreenshotTest, DrivingLogDialog)
{
    FinancesAddDrivingLogViewController dialog;
    dialog.show();
    QTest::keyClicks(dialog.fromField(), QStringLiteral("Wien"));
    QTest::keyClicks(dialog.toField(), QStringLiteral("Baden"));
    QTest::keyClicks(dialog.distanceField(), QStringLiteral("28"));
    QTest::keyClicks(dialog.reasonField(), QStringLiteral("Hausbesuch"));
    dialog.retourBox()->setChecked(true);
    saveScreenshot(&dialog, QStringLiteral("finances-driving-log-dialog"));
}
