/*
 * Drives the finances page, its dialogs and its list models with simulated input and compares what
 * they show with the therapist's records. Most tests book a few transactions, open the page, act
 * through clicks, keys or setters, and read back rows, figures, bars or recorded alerts. Several
 * lists and figures refresh from the event loop, so those checks wait for a condition instead of
 * reading at once. Tests that change global hooks, the country, the clock or the sizes of reading
 * slices put them back before they end, because later tests share the process.
 */
#include "FinancesPageFixture.h"
#include "PageInMainWindow.h"
#include "Screenshots.h"
#include "WaitUntil.h"

#include "controls/DistanceField.h"
#include "controls/FieldRefusal.h"
#include "finances/DrivingLogListModel.h"
#include "finances/FinanacesListTabView.h"
#include "finances/FinancesAddDrivingLogViewController.h"
#include "finances/FinancesDetailViewController.h"
#include "finances/FinancesNavigation.h"
#include "finances/PreferencesFinances.h"
#include "documents/ExcelDocumentExporters.h"
#include "documents/ExcelExporter.h"
#include "../../core/documents/TestWorkbook.h"
#include "finances/TransactionListModel.h"
#include "model/PracticeIndex.h"
#include "accounting/Accounting.h"
#include "accounting/AccountingClock.h"
#include "accounting/Money.h"
#include "shell/AppDelegate.h"
#include "shell/MainWindowController.h"
#include "shell/CountryLocalization.h"
#include "shell/PreferencesWindowController.h"
#include "shell/ShellViewController.h"

#include <QBarSeries>
#include <QCalendarWidget>
#include <QHeaderView>
#include <QTableView>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QGraphicsSimpleTextItem>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QLegendMarker>
#include <QScrollArea>
#include <QScrollBar>
#include <QPieSeries>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>

namespace {

using FinancesPageTest = FinancesPageFixture;

// Gives the first bar set of the chart, or nullptr when the chart has no series or the series has
// no sets. The cast is unchecked and relies on the first series being the bar series.
QBarSet *barSet(FinancesViewController &page)
{
    const QList<QAbstractSeries *> series = page.FinanceGraph->chart()->series();
    if (series.isEmpty())
        return nullptr;
    auto *bars = static_cast<QBarSeries *>(series.first());
    return bars->barSets().value(0);
}

}

// The tab list is brought up to date when the page is shown, not when the setting changes. Hence
// the hide() and show() pairs: without them the expectations after a change would still see the
// old tabs.
TEST_F(FinancesPageTest, DrivingLogTabFollowsTheSettingWhenShown)
{
    FinancesViewController page;
    page.show();
    const QStringList all = {"overview", "taking", "spending", "Transaktion", "drivingLogTabViewItem"};
    EXPECT_EQ(tabNames(page.tut_tabview), all);

    therapist->settings()->setUseDrivingLog(false);
    EXPECT_EQ(tabNames(page.tut_tabview), all) << "nothing changes until the page is shown again";
    page.hide();
    page.show();
    EXPECT_EQ(tabNames(page.tut_tabview), all.mid(0, 4));

    // Twice without showing: no change.
    therapist->settings()->setUseDrivingLog(true);
    // On and off again between two showings leaves the page to notice no difference; the tab must
    // neither return nor be removed twice.
    therapist->settings()->setUseDrivingLog(false);
    page.hide();
    page.show();
    EXPECT_EQ(tabNames(page.tut_tabview), all.mid(0, 4));

    therapist->settings()->setUseDrivingLog(true);
    page.hide();
    page.show();
    EXPECT_EQ(tabNames(page.tut_tabview), all) << "back as the last tab";
    EXPECT_EQ(page.tut_tabview->tabText(4), QStringLiteral("Fahrtenbuch"));
}

// An older practice has the driving log off. The box in the finance
// preferences turns it on and off; the page follows the next time it is shown,
// and a trip entered on its tab is in the finance workbook of its year.
TEST_F(FinancesPageTest, TheDrivingLogBoxShowsTheTabAndATripReachesTheWorkbook)
{
    // SetUp turns the driving log on, so it has to be switched off before the preferences and the
    // page are built.
    therapist->settings()->setUseDrivingLog(false);
    PreferencesFinances preferences;
    preferences.show();
    QCheckBox *box = preferences.useDrivingLogBox;
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Fahrtenbuch verwenden"));
    EXPECT_FALSE(box->isChecked());
    FinancesViewController *p = showPage();
    EXPECT_FALSE(tabNames(p->tut_tabview).contains(QStringLiteral("drivingLogTabViewItem")));

    const auto toggle = [&] {
        // The click lands 8 pixels from the left edge, on the box itself. A check box reacts to
        // its indicator and label, so the middle of a widget stretched wider than its text could
        // miss. Hiding and showing the page then makes it read the setting again.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        p->hide();
        p->show();
    };
    toggle();
    EXPECT_TRUE(therapist->settings()->useDrivingLog());
    clickTab(p->tut_tabview, QStringLiteral("Fahrtenbuch"));
    QTest::mouseClick(p->findChild<QPushButton *>(QStringLiteral("drivingLogAdd")), Qt::LeftButton);
    auto *dialog = p->findChild<FinancesAddDrivingLogViewController *>();
    ASSERT_TRUE(dialog);
    dialog->dateField()->setDate(QDate(2026, 5, 4));
    QTest::keyClicks(dialog->fromField(), QStringLiteral("Wien"));
    QTest::keyClicks(dialog->toField(), QStringLiteral("Linz"));
    QTest::keyClicks(dialog->distanceField(), QStringLiteral("185"));
    QTest::keyClicks(dialog->reasonField(), QStringLiteral("Supervision"));
    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    dialog->close();
    EXPECT_EQ(p->drivingLogsController->rowCount(), 1);

    ExcelExporter runner;
    // The exporter gets the year from 1 January 00:00 to 31 December 23:00, which takes in the
    // trip of 4 May. It writes below the test's own home folder.
    runner.exporterList.push_back(std::make_unique<ExcelFinanceExporter>(
        at(2026, 1, 1, 0), at(2026, 12, 31, 23), QUrl::fromLocalFile(home.path() + QStringLiteral("/Export"))));
    const QList<QUrl> written = runner.CreateAll(false, false);
    // A fatal check, because first() on an empty list is undefined.
    ASSERT_EQ(written.size(), 1);
    const OpenedWorkbook back(written.first().toLocalFile());
    QStringList texts;
    back.sheet->forEachCell([&](xlsx::CellRef, const QString &text) {
        texts << text;
        return true;
    });
    // The cells are compared as displayed text, so the date entered as 2026-05-04 is looked for in
    // its German form. The position in the sheet does not matter.
    for (const char *value : {"04.05.2026", "Wien", "Linz", "Supervision"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(value))) << value;

    toggle();
    EXPECT_FALSE(therapist->settings()->useDrivingLog());
    EXPECT_FALSE(tabNames(p->tut_tabview).contains(QStringLiteral("drivingLogTabViewItem")));
}

// Three clients are created and the middle one has no name; the list must close the gap instead of
// offering a blank entry.
TEST_F(FinancesPageTest, PayerListSkipsClientsWithoutDisplayName)
{
    client(QStringLiteral("Amsel"));
    client(QString());
    client(QStringLiteral("Birke"));
    FinancesViewController page;
    page.show();
    EXPECT_EQ(page.payerClientNames(), (QStringList{"Amsel", "Birke"}));
}

TEST_F(FinancesPageTest, TabChangesReachTheTutorial)
{
    FinancesViewController page;
    page.show();
    QStringList heard;
    page.tut_tabChanged = [&](std::optional<QString> id) { heard << id.value_or(QStringLiteral("<none>")); };
    clickTab(page.tut_tabview, QStringLiteral("Einnahmen"));
    clickTab(page.tut_tabview, QStringLiteral("Transaktion Hinzufügen"));
    clickTab(page.tut_tabview, QStringLiteral("Fahrtenbuch"));
    EXPECT_EQ(heard, (QStringList{"taking", "Transaktion", "drivingLogTabViewItem"}));
}

// The session starts at 23:00 on the last day of the filter period, which ends at 23:59:59. If the
// report compared with the start of the end day, this session would be missing from the alert.
TEST_F(FinancesPageTest, UnbilledSessionsReport)
{
    Client *c = client(QStringLiteral("Amsel"));
    auto *s = Session::create();
    s->setName(QStringLiteral("Erstgespräch"));
    s->setDateTime(at(2026, 12, 31, 23)); // the last hour of the period
    c->addSession(s);
    FinancesViewController page;
    page.show();
    QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("showNotPaidSessions")), Qt::LeftButton);
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Unverrechnete Sessions"));
    EXPECT_EQ(boxes.alerts[0].accessoryText, QStringLiteral("Unverrechnet:\nErstgespräch"));
}

// Six trips cover the cases: a plain one, an outward trip with its return, a booked one, and an
// outward trip with its return that belongs to a billed session. Refusals are posted as
// notifications without a question, and permitted removals are asked for first, so the two
// counters at the end tell both paths apart.
TEST_F(FinancesPageTest, RemovingATripKeepsItsRules)
{
    const auto trip = [&](const QString &from, const QString &to) {
        DrivingLog *t = DrivingLog::CreateDrivingLog();
        t->setFrom(from);
        t->setTo(to);
        t->setDistance(12);
        // The property is written as a whole list, so the trip is appended to the current list and
        // that is set again.
        therapist->setProp_drivingLog(therapist->prop_drivingLog() << t);
        return t;
    };
    DrivingLog *plain = trip(QStringLiteral("Wien"), QStringLiteral("Baden"));
    DrivingLog *withReturn = trip(QStringLiteral("Wien"), QStringLiteral("Linz"));
    DrivingLog *back = trip(QStringLiteral("Linz"), QStringLiteral("Wien"));
    // Outward and return trip refer to each other, and both directions are set by hand here. The
    // session below is attached to the outward trip alone, so the refusal for billedBack has to be
    // found through its main trip.
    withReturn->setRetourDrivingLog(back);
    back->setMainDrivingLog(withReturn);
    DrivingLog *booked = trip(QStringLiteral("Wien"), QStringLiteral("Graz"));
    booked->setPaid(true);
    DrivingLog *ofBilledSession = trip(QStringLiteral("Wien"), QStringLiteral("Krems"));
    DrivingLog *billedBack = trip(QStringLiteral("Krems"), QStringLiteral("Wien"));
    ofBilledSession->setRetourDrivingLog(billedBack);
    billedBack->setMainDrivingLog(ofBilledSession);
    auto *billed = Session::create();
    billed->setBillWritten(true);
    client(QStringLiteral("Amsel"))->addSession(billed);
    ofBilledSession->setDlSession(billed);

    FinancesViewController page;
    page.show();
    clickTab(page.tut_tabview, QStringLiteral("Fahrtenbuch"));
    auto *remove = page.findChild<QPushButton *>(QStringLiteral("drivingLogDelete"));
    // Finds the row by record, so the test does not depend on the order in which the table lists
    // trips. Clearing first keeps the previous selection from being removed along with it.
    const auto selectTrip = [&](DrivingLog *t) {
        page.drivingLogTable->clearSelection();
        for (int row = 0; row < page.drivingLogsController->rowCount(); ++row)
            if (page.drivingLogsController->trip(row) == t)
                page.drivingLogTable->selectRow(row);
    };
    const auto trips = [&] { return therapist->prop_drivingLog().size(); };

    // Nothing selected: nothing.
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(boxes.alerts.isEmpty());
    EXPECT_EQ(trips(), 6);
    // "Nein": nothing.
    selectTrip(plain);
    boxes.answer(AlertResponse::SecondButton);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(trips(), 6);
    EXPECT_EQ(boxes.alerts.size(), 1) << "only the page asks";

    struct Case {
        DrivingLog *trip;
        int left;
        const char *what;
    };
    const Case cases[] = {
        {booked, 6, "a booked trip stays"},
        {ofBilledSession, 6, "the trip of a billed session stays"},
        {billedBack, 6, "so does its return trip"},
        {withReturn, 4, "the return trip goes with its trip"},
        {plain, 3, "a plain trip goes"},
    };
    // The removals build on each other: three refusals leave 6, the trip with its return leaves 4,
    // the plain one leaves 3. The first button is prepared for refused trips too, so a question
    // asked there by mistake would lead to a removal and a wrong count.
    for (const Case &c : cases) {
        selectTrip(c.trip);
        boxes.answer(AlertResponse::FirstButton);
        QTest::mouseClick(remove, Qt::LeftButton);
        EXPECT_EQ(trips(), c.left) << c.what;
    }
    EXPECT_EQ(center.posted.size(), 3) << "the three refusals are told";
    // One question was declined earlier with "Nein" and two were accepted in the loop, which makes
    // three.
    EXPECT_EQ(boxes.alerts.size(), 3) << "a refused removal is not asked for";
    EXPECT_FALSE(therapist->prop_drivingLog().contains(back));
}

// Three earnings and one spending are booked, and the spending must stay out of the earnings list.
// The test first checks search and filter together, then that later changes reach the list row by
// row. A model reset would lose a view's selection and scroll position, hence the signal spies.
TEST_F(FinancesPageTest, ListsSearchFilterAndFollowTheRecords)
{
    book(100, at(2026, 3, 1), QStringLiteral("Klara Zahler"));
    AccElement *newest = book(250.5, at(2026, 3, 9), QStringLiteral("Otto Berger"), QStringLiteral("Supervision"));
    paid(book(80, at(2026, 2, 1), QStringLiteral("Ina Klar")), at(2026, 2, 2));
    book(-40, at(2026, 3, 2), QStringLiteral("Büro Huber"), QStringLiteral("Büroartikel"));
    FinancesViewController page;
    page.show();
    clickTab(page.tut_tabview, QStringLiteral("Einnahmen"));
    TransactionFilterModel *earnings = page.accElementsArrayController;
    ASSERT_EQ(earnings->rowCount(), 3);
    EXPECT_EQ(earnings->accElement(0), newest) << "newest first";
    EXPECT_EQ(page.accElementsSpendingsArrayController->rowCount(), 1);

    struct Case {
        const char *search;
        bool onlyUnpaid;
        int rows;
    };
    // "klar" finds Klara Zahler and Ina Klar, the capitals find the type Supervision, and "250,50"
    // finds 250.5 by its displayed form. With the unpaid filter Ina Klar drops out, since her bill
    // is paid: two rows without a search, one with "klar".
    const Case cases[] = {{"klar", false, 2}, {"SUPERVISION", false, 1}, {"250,50", false, 1},
                          {"", true, 2},      {"klar", true, 1},         {"nichts", false, 0}};
    for (const Case &c : cases) {
        page.takingsSearch->clear();
        QTest::keyClicks(page.takingsSearch, QString::fromUtf8(c.search));
        page.cbPaid->setChecked(c.onlyUnpaid);
        EXPECT_EQ(earnings->rowCount(), c.rows) << c.search << " " << c.onlyUnpaid;
    }
    page.takingsSearch->clear();
    page.cbPaid->setChecked(true);

    // Marking one paid updates its row; a new one is inserted; no reset.
    QSignalSpy resets(earnings->transactions(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(earnings->transactions(), &QAbstractItemModel::rowsInserted);
    // The unpaid list held two bills. This payment leaves Klara Zahler's, and the booking after it
    // brings the list back to two.
    newest->setPpaid(true);
    EXPECT_EQ(earnings->rowCount(), 1) << "the paid one leaves the unpaid list";
    // Its number sorts first, so the therapist's list comes back reordered.
    book(60, at(2026, 4, 1), QStringLiteral("Ina Klar"), QStringLiteral("Fortbildung"), QStringLiteral("A0001"));
    EXPECT_EQ(earnings->rowCount(), 2);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 1);
}

// Once the index is read, a list gathers its rows in slices: it shows them
// all at once, in the order of a list read in one go, with the changes made
// while it gathered them.
TEST_F(FinancesPageTest, ListsGatheredInSlicesShowTheRowsOfOneReadAndTheEditsMeanwhile)
{
    // i = 0, 3 and 6 become the spendings -5, -20 and -35, the other five become earnings. Each
    // list thus has at least the three records the edits below need. Days run backwards while
    // months cycle, so booking order and date order differ, and odd i are paid.
    for (int i = 0; i < 8; ++i) {
        AccElement *e = book(i % 3 ? 10.0 * (i + 1) : -5.0 * (i + 1), at(2026, 1 + i % 4, 10 - i));
        if (i % 2)
            paid(e, at(2026, 5, 1));
    }
    // save() gives back something true on failure. The saved state is also what the rollback at
    // the end of each round returns to.
    ASSERT_FALSE(context()->save());
    const int sliceBefore = TransactionListModel::fillSliceMilliseconds;
    const int rowsBefore = TransactionListModel::rowsPerFillStep;
    // With no time allowance and one row per step, a slice ends after the smallest possible piece
    // of work. That makes the half-filled state last long enough to edit in it.
    TransactionListModel::fillSliceMilliseconds = 0;
    TransactionListModel::rowsPerFillStep = 1; // a row (or key) per slice
    const int readBefore = store::RowIndex::rowsPerRead;
    const int indexSliceBefore = PracticeIndex::sliceMilliseconds;
    store::RowIndex::rowsPerRead = 1; // the index read after the list is made
    PracticeIndex::sliceMilliseconds = 0;
    for (const bool spendings : {false, true}) {
        SCOPED_TRACE(spendings ? "spendings" : "earnings");
        // Dropping the index forces a new read, so the model made next meets an index that is not
        // ready and has to begin in its filling state.
        delete PracticeIndex::of(context());
        TransactionListModel model(therapist, spendings);
        TransactionFilterModel list(&model);
        ASSERT_TRUE(model.isFilling());
        // Turn by turn: a wait of its own would let the list fill meanwhile.
        for (int turn = 0; turn < 100000 && !PracticeIndex::current()->isReady(); ++turn)
            QCoreApplication::processEvents();
        ASSERT_TRUE(PracticeIndex::current()->isReady());
        // Edits while the rows are gathered: a new row and one gone start
        // it again; then, a slice later, a row's payment and a date that
        // moves a row.
        const QList<AccElement *> own =
            spendings ? therapist->prop_accElementsSpendings() : therapist->prop_accElements();
        // The list was copied before the edits, so positions 0, 1 and 2 keep naming the same
        // records after one is booked and one deleted. Record 2 is gone from here on and must not
        // be touched again; the later edits use 0 and 1.
        ASSERT_GE(own.size(), 3);
        EXPECT_TRUE(model.isFilling());
        EXPECT_EQ(list.rowCount(), 0) << "nothing shown half gathered";
        book(spendings ? -99 : 99, at(2026, 6, 1));
        context()->deleteObject(own.at(2));
        // A single turn of the event loop: the restarted fill must have begun but not finished
        // when the next two edits arrive.
        QCoreApplication::processEvents();
        ASSERT_TRUE(model.isFilling()) << "a slice gathers a few rows, not all";
        EXPECT_EQ(list.rowCount(), 0) << "nothing shown half gathered";
        own.at(0)->setPpaid(!own.at(0)->paid());
        // 1 August is later than the 1 June of the new booking, so this record has to end up in
        // the first row.
        own.at(1)->setDateTime(at(2026, 8, 1));
        // Both stages must be done: the source model may have its rows while the filter on top is
        // still working.
        ASSERT_TRUE(waitUntil([&] { return !model.isFilling() && !list.isFiltering(); }));

        // The index is ready by now, so this second model fills during construction. It serves as
        // the reference for the list gathered in slices.
        TransactionListModel atOnce(therapist, spendings);
        TransactionFilterModel expected(&atOnce);
        ASSERT_FALSE(atOnce.isFilling());
        ASSERT_EQ(list.rowCount(), expected.rowCount());
        for (int row = 0; row < expected.rowCount(); ++row) {
            EXPECT_EQ(list.accElement(row), expected.accElement(row)) << row;
            // isPaid() and dateKey() take rows of the source model, so the filtered row is mapped
            // back on each side. The two source rows need not be equal; the values behind them
            // must be.
            const int source = list.mapToSource(list.index(row, 0)).row();
            const int expectedSource = expected.mapToSource(expected.index(row, 0)).row();
            EXPECT_EQ(model.isPaid(source), atOnce.isPaid(expectedSource)) << row;
            EXPECT_EQ(model.dateKey(source), atOnce.dateKey(expectedSource)) << row;
        }
        EXPECT_EQ(list.accElement(0)->dateTime(), at(2026, 8, 1)) << "the moved row first";
        // Undoes the booking, the deletion and both edits, so the spendings round starts from the
        // same eight saved records as the earnings round.
        context()->rollback();
    }
    // These are statics, so the small slices would otherwise slow down or alter later tests.
    TransactionListModel::fillSliceMilliseconds = sliceBefore;
    TransactionListModel::rowsPerFillStep = rowsBefore;
    store::RowIndex::rowsPerRead = readBefore;
    PracticeIndex::sliceMilliseconds = indexSliceBefore;
}

// "Einnahmen" chosen while its list still fills: the search texts are
// prepared once the fill ends, not by the first search.
TEST_F(FinancesPageTest, TheSearchIsPreparedOnceAListChosenWhileFillingIsFilled)
{
    for (int i = 0; i < 4; ++i)
        book(10.0 * (i + 1), at(2026, 1, 1 + i));
    ASSERT_FALSE(context()->save());
    const int readBefore = store::RowIndex::rowsPerRead;
    const int indexSliceBefore = PracticeIndex::sliceMilliseconds;
    // One row per read and no time allowance keep the list filling long enough for the tab to be
    // chosen in between.
    store::RowIndex::rowsPerRead = 1;
    PracticeIndex::sliceMilliseconds = 0;
    delete PracticeIndex::of(context());
    FinancesViewController page;
    page.show();
    auto *earnings = qobject_cast<TransactionListModel *>(page.accElementsArrayController->sourceModel());
    ASSERT_TRUE(earnings);
    ASSERT_TRUE(earnings->isFilling());
    clickTab(page.tut_tabview, QStringLiteral("Einnahmen"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(earnings->isFilling()) << "chosen while the list fills";
    // The small slices have served their purpose once the tab is chosen, so the rest is read at
    // the usual pace.
    store::RowIndex::rowsPerRead = readBefore;
    PracticeIndex::sliceMilliseconds = indexSliceBefore;

    ASSERT_TRUE(waitUntil([&] { return !earnings->isFilling(); }));
    // No search is typed in this test, so the prepared state can come from the end of the fill
    // alone.
    EXPECT_TRUE(waitUntil([&] { return earnings->searchPrepared(); }));
    EXPECT_EQ(earnings->rowCount(), 4);
}

// A right click has to select the row before the page is told, because menu commands act on the
// row under the pointer. The page is enlarged so that there is empty space below three rows for
// the second click.
TEST_F(FinancesPageTest, RightClickSelectsARowAndTellsThePage)
{
    for (int i = 0; i < 3; ++i)
        book(10 + i, at(2026, 3, 1 + i));
    FinancesViewController page;
    page.resize(1280, 800);
    page.show();
    clickTab(page.tut_tabview, QStringLiteral("Einnahmen"));
    QList<int> told;
    page.rowMenuRequested = [&](QTableView *view, int row, const QPoint &) {
        EXPECT_EQ(view, page.financesTakesTable);
        told << row;
    };
    QTableView *view = page.financesTakesTable;
    const QRect second = view->visualRect(view->model()->index(1, 2));
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, second.center());
    EXPECT_EQ(told, QList<int>{1});
    EXPECT_EQ(view->selectionModel()->selectedRows().value(0).row(), 1);

    const QRect last = view->visualRect(view->model()->index(2, 2));
    // 40 pixels below the last row there is no index. The list of told rows must stay at the one
    // entry from before, so the handler may not fall back to the last or the selected row.
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, QPoint(last.center().x(), last.bottom() + 40));
    EXPECT_EQ(told, QList<int>{1}) << "below the last row nothing is told";
}

// A jump brings up the finances page, picks the tab by the direction of the transaction and
// selects what shares its number. Two earnings carry E26007, so a jump from either one selects
// both. The search text set beforehand would hide the targets, which shows that the jump clears
// what stands in its way.
TEST_F(FinancesPageTest, JumpSelectsTheTransactionInItsList)
{
    AccElement *bill = book(120, at(2026, 3, 1), QStringLiteral("Klara Zahler"), QStringLiteral("Sessiontransaktion"),
                            QStringLiteral("E26007"));
    AccElement *twin = book(30, at(2026, 3, 2), QStringLiteral("Klara Zahler"), QStringLiteral("Fortbildung"),
                            QStringLiteral("E26007"));
    AccElement *lone = book(50, at(2026, 3, 3), QStringLiteral("Ina Klar"), QStringLiteral("Fortbildung"), QStringLiteral(""));
    book(70, at(2026, 3, 4), QStringLiteral("Otto Berger"), QStringLiteral("Fortbildung"), QStringLiteral(""));
    AccElement *spending = book(-40, at(2026, 3, 5), QStringLiteral("Büro Huber"));

    ShellViewController shell;
    // The jump reaches the shell through this global pointer. The shell lives on the stack, so the
    // pointer is set back to nullptr before the test returns.
    shellView = &shell;
    auto *page = new FinancesViewController;
    shell.setPage(ShellViewController::navigationTabs::finances, page);
    FinancesViewController::installJump();
    shell.show();
    page->takingsSearch->setText(QStringLiteral("zzz")); // hides everything; the jump shows all again

    twin->action2();
    EXPECT_EQ(shell.activeView(), ShellViewController::navigationTabs::finances);
    EXPECT_EQ(page->tut_tabview->currentIndex(), int(FinancesViewController::TakingsTab));
    QList<AccElement *> got = selected(page->financesTakesTable, page->accElementsArrayController);
    // Both lists are sorted by address, since the comparison is about which records are selected
    // and not about their order in the table.
    std::sort(got.begin(), got.end());
    QList<AccElement *> want{bill, twin};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "both earnings of the number";

    lone->action2();
    EXPECT_EQ(selected(page->financesTakesTable, page->accElementsArrayController), QList<AccElement *>{lone})
        << "without a number only the transaction itself";

    spending->action2();
    EXPECT_EQ(page->tut_tabview->currentIndex(), int(FinancesViewController::SpendingsTab));
    EXPECT_EQ(selected(page->financesSpendingsTable, page->accElementsSpendingsArrayController),
              QList<AccElement *>{spending});

    // The same jump by number alone, without a transaction to start from. The hook is emptied
    // afterwards because the fixture's TearDown shown above resets AccElement::showInFinances but
    // not this one.
    FinancesNavigation::showBillCode(QStringLiteral("E26007"));
    EXPECT_EQ(selected(page->financesTakesTable, page->accElementsArrayController).size(), 2);
    FinancesNavigation::showBillCode = {};
    shellView = nullptr;
}

// Three records share 1 March 2026 and one lies in June 2025, outside the period at first. Both
// charts and the selection are checked on the shared day, then the period is moved to bring the
// older record in and push records out.
TEST_F(FinancesPageTest, PeriodChangesRedrawBothChartsAndBarsSelect)
{
    paid(book(100, at(2026, 3, 1, 9)), at(2026, 3, 1, 16)); // bars go by payment day here
    book(50, at(2026, 3, 1, 15));
    book(-30, at(2026, 3, 1, 11), QStringLiteral("Büro Huber"));
    book(20, at(2025, 6, 1));
    FinancesViewController page;
    page.show();
    ASSERT_EQ(page.bars().size(), 1u);
    QBarSet *set = barSet(page);
    ASSERT_TRUE(set);
    // The day's records are summed into one bar: 100 + 50 - 30 = 120.
    EXPECT_EQ(set->at(0), 120.0);
    QPointer<QPieSeries> pie = static_cast<QPieSeries *>(page.FinancePieChart->chart()->series().value(0));
    ASSERT_TRUE(pie);
    // The pie counts bills, not euros, and leaves the spending out: one paid earning and one
    // unpaid. The paid slice comes first.
    EXPECT_EQ(pie->slices().value(0)->value(), 1.0);
    EXPECT_EQ(pie->slices().value(1)->value(), 1.0);
    QStringList labels;
    for (const QLegendMarker *marker : page.FinancePieChart->chart()->legend()->markers(pie))
        labels << marker->label();
    EXPECT_EQ(labels, (QStringList{"Bezahlt: 1", "Unbezahlt: 1"}));

    // Emitting the signal stands in for a mouse click on the bar. The selection then keeps both
    // directions apart, 150 and -30, where the bar shows their sum.
    Q_EMIT set->clicked(0);
    EXPECT_EQ(page.selectionTitle, QStringLiteral("01.03.26"));
    EXPECT_EQ(page.selectionTransactions, 3);
    EXPECT_EQ(page.selectionA, 150.0);
    EXPECT_EQ(page.selectionE, -30.0);

    // The pickers write the settings; the charts follow at once.
    page.periodStart->setDate(QDate(2025, 1, 1));
    // With the start moved to 1 January 2025 the period covers 1 June 2025 as well as 1 March
    // 2026, which gives two bars.
    EXPECT_EQ(page.bars().size(), 2u);
    // The QPointer becomes null when the old series is deleted, so it proves a redraw without
    // touching a dangling pointer.
    EXPECT_TRUE(pie.isNull()) << "the pie was drawn anew";
    page.periodEnd->setDate(QDate(2025, 6, 1));
    EXPECT_EQ(therapist->settings()->financesFilterDateEnd(), QDateTime(QDate(2025, 6, 1), QTime(23, 59, 59)));
    // The record of 1 June is at noon. It stays because the picker stores the end as 23:59:59;
    // midnight at the start of that day would drop it.
    EXPECT_EQ(page.bars().size(), 1u) << "the end day counts whole";
    page.periodEnd->setDate(QDate(2025, 5, 1));
    EXPECT_TRUE(page.bars().empty());
    EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("noDataText"))->text(),
              QStringLiteral("Keine Finanzdaten im ausgewählten Bereich"));
    EXPECT_TRUE(page.findChild<QLabel *>(QStringLiteral("noDataText"))->isVisible());
}

// The Austrian figures follow from 1000 - 200 = 800 profit, less 120 (15 percent of it), which
// leaves 680. The same records are then shown under German rules, where nothing is deducted and
// the row disappears.
TEST_F(FinancesPageTest, SummaryShowsTheYearAndTheBaseAmountInAustriaOnly)
{
    paid(book(1000, at(2026, 1, 5), QStringLiteral("Klara Zahler"), QStringLiteral("Sessiontransaktion")), at(2026, 1, 6));
    paid(book(-200, at(2026, 1, 7), QStringLiteral("Vermieter"), QStringLiteral("Miete")), at(2026, 1, 7));
    SetLocalization(QStringLiteral("at"));
    // The country is set before the pane is built, so its first layout is already the Austrian
    // one.
    FinancesDetailViewController pane;
    pane.show();
    EXPECT_EQ(pane.findChild<QLabel *>(QStringLiteral("profitOfTimeFrameText"))->text(), QStringLiteral("Gewinn 2026"));
    EXPECT_EQ(pane.figureText("profitOfTimeFrameNumber"), QStringLiteral("800,00 €"));
    EXPECT_EQ(pane.figureText("baseFreeAmountOfProfitNumber"), QStringLiteral("-120,00 €"));
    EXPECT_EQ(pane.figureText("companyEarningsNumber"), QStringLiteral("680,00 €"));
    EXPECT_TRUE(pane.baseFreeAmountRowVisible());
    const auto rows = pane.categoryRows();
    ASSERT_EQ(rows.size(), 25);
    EXPECT_EQ(rows[12], std::make_pair(QStringLiteral("Miete"), QStringLiteral("-200,00 €")));
    // The same bills in a German practice: no allowance, the whole profit.
    SetLocalization(QStringLiteral("de"));
    EXPECT_FALSE(pane.baseFreeAmountRowVisible());
    // The row's visibility changes at once, but the figures are read after a turn of the event
    // loop in which the pane can recalculate.
    QApplication::processEvents();
    EXPECT_EQ(pane.figureText("profitOfTimeFrameNumber"), QStringLiteral("800,00 €"));
    EXPECT_EQ(pane.figureText("baseFreeAmountOfProfitNumber"), QStringLiteral("0,00 €"));
    EXPECT_EQ(pane.figureText("companyEarningsNumber"), QStringLiteral("800,00 €"));
    // The country is global, so it is cleared again for later tests.
    SetLocalization(std::nullopt);
}

// A sum in the millions widens the number column and squeezes the names beside it. The test
// measures whether two of the longer names still fit their labels at a small page size.
TEST_F(FinancesPageTest, SummaryNamesStayWholeBesideLargeSums)
{
    paid(book(1324700, at(2026, 1, 5), QStringLiteral("Klara Zahler"), QStringLiteral("Sessiontransaktion")), at(2026, 1, 6));
    SetLocalization(QStringLiteral("at"));
    // The page's share of a 1280 x 800 window beside the navigation.
    FinancesViewController *page = showPage();
    page->resize(1030, 750);
    // Label sizes mean something only after the window has been shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page, kGenerousWaitMs));
    FinancesDetailViewController &pane = *page->detailView();
    EXPECT_EQ(pane.figureText("sessionEarningsSumNumber"), QStringLiteral("1.324.700,00 €"));
    for (const QString name : {QStringLiteral("Einnahmen aus Sessions"), QStringLiteral("Gewinn nach Freibetrag")}) {
        const auto labels = pane.findChildren<QLabel *>();
        const auto it = std::find_if(labels.cbegin(), labels.cend(), [&](const QLabel *l) { return l->text() == name; });
        ASSERT_NE(it, labels.cend()) << qPrintable(name);
        const QLabel *label = *it;
        // Asks the font how much room the wrapped text takes at the label's present width. The
        // height of 10000 is no real limit, so a text needing more lines than the label has shows
        // up as too tall in the second check.
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                              Qt::TextWordWrap, label->text());
        EXPECT_LE(needed.width(), label->width()) << qPrintable(name);
        EXPECT_LE(needed.height(), label->height()) << qPrintable(name);
    }
    SetLocalization(std::nullopt);
}

// "Ausgaben nach Kategorie" in the main window at 1280 x 800 and 1400 x 900:
// beside any name, a user's own type of one long word too, every amount is
// whole in euros where the list shows it; the name is broken to fit and
// whole where the pointer rests on it.
TEST_F(FinancesPageTest, CategoryAmountsShowWholeBesideLongNames)
{
    therapist->settings()->setFinancesFilterDateStart(QDate(2026, 1, 1).startOfDay());
    const struct
    {
        const char *type;
        double amount;
    } spendings[] = {{"Miete", -650},
                     {"Berufshaftpflichtversicherungsprämienrückerstattung", -1234.56},
                     {"Reinigung-Verbrauchsmat.", -1234.56},
                     {"Sonstiger betr. Aufwand", -38.9},
                     {"Gebühren und Abgaben", -112345.5}};
    // Each spending is booked as paid in January 2026, within the summary's year, so its category
    // carries a nonzero amount.
    for (const auto &s : spendings)
        paid(book(s.amount, at(2026, 1, 7), QStringLiteral("Vermieter"), QString::fromUtf8(s.type)), at(2026, 1, 7));
    for (const QSize size : {QSize(1280, 800), QSize(1400, 900)}) {
        SCOPED_TRACE(size.width());
        MainWindowController window;
        auto *page = new FinancesViewController;
        showInMainWindow(window, ShellViewController::navigationTabs::finances, page);
        // An ASSERT inside the helper returns from the helper only. This check stops the test when
        // the page could not be brought into the main window.
        ASSERT_FALSE(HasFatalFailure());
        window.resize(size);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kGenerousWaitMs));
        QApplication::processEvents();
        FinancesDetailViewController &pane = *page->detailView();
        const auto rows = pane.categoryRows();
        // The expected text comes from the same euro formatter the amounts are written with
        // elsewhere, so this line checks the sum and its category; the layout is measured below.
        for (const auto &s : spendings)
            EXPECT_TRUE(rows.contains(std::make_pair(QString::fromUtf8(s.type), Money::euroText(s.amount)))) << s.type;
        auto *scroll = pane.findChild<QScrollArea *>();
        auto *grid = pane.findChild<QWidget *>(QStringLiteral("accountingFinanceStackPanel"))->findChild<QGridLayout *>();
        ASSERT_TRUE(scroll && grid);
        // One grid row per category, so the loop over the grid covers the whole list and
        // itemAtPosition() finds both labels.
        ASSERT_EQ(grid->rowCount(), rows.size());
        for (int row = 0; row < grid->rowCount(); ++row) {
            auto *name = static_cast<QLabel *>(grid->itemAtPosition(row, 0)->widget());
            auto *value = static_cast<QLabel *>(grid->itemAtPosition(row, 1)->widget());
            SCOPED_TRACE(name->text().toStdString());
            // Rows further down lie outside the scroll area until scrolled to, and the position
            // check below would fail for them. Zero margins ask for no more scrolling than the
            // value itself needs.
            scroll->ensureWidgetVisible(value, 0, 0);
            EXPECT_TRUE(value->text().endsWith(QStringLiteral(" €"))) << value->text().toStdString();
            // A label cuts off text wider than its contents, so the width of the drawn text has to
            // fit inside.
            EXPECT_GE(value->contentsRect().width(), value->fontMetrics().horizontalAdvance(value->text()))
                << value->text().toStdString();
            // Both where the list shows them, the list not pushed sideways.
            for (const QLabel *label : {name, value}) {
                // Mapped to viewport coordinates, a label pushed past the left or right edge is no
                // longer contained. Name and value are both checked, because a very long name
                // could displace the value or itself.
                const QRect shown(label->mapTo(scroll->viewport(), QPoint(0, 0)), label->size());
                EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
                    << label->text().toStdString() << " at " << shown.x() << "+" << shown.width() << " in "
                    << scroll->viewport()->width();
            }
            // heightForWidth() gives the height of the wrapped name at its present width; a
            // smaller label would lose its last line.
            EXPECT_GE(name->height(), name->heightForWidth(name->width())) << "the name is drawn whole";
            EXPECT_EQ(name->toolTip(), name->text());
        }
        // The loop ends at the last row, so the list is scrolled back for a picture from the top.
        scroll->verticalScrollBar()->setValue(0);
        saveScreenshot(&window, QStringLiteral("finances-categories-%1").arg(size.width()));
    }
}

// The unfinished entry lives in a placeholder record with the id DummyDrivingLog, not in the
// dialog, so it outlasts the dialog that was closed. Adding turns it into a real trip with an id
// of its own, creates the return trip if wanted, and leaves a fresh placeholder behind.
TEST_F(FinancesPageTest, DrivingLogDialogAddsTripsAndKeepsTheUnfinishedEntry)
{
    {
        FinancesAddDrivingLogViewController dialog;
        dialog.show();
        QTest::keyClicks(dialog.fromField(), QStringLiteral("Wien"));
        dialog.reject(); // closed half-filled
    }
    FinancesAddDrivingLogViewController dialog;
    dialog.show();
    EXPECT_EQ(dialog.fromField()->text(), QStringLiteral("Wien")) << "the placeholder keeps the entry";
    QTest::keyClicks(dialog.toField(), QStringLiteral("Linz"));
    QTest::keyClicks(dialog.distanceField(), QStringLiteral("185"));
    QTest::keyClicks(dialog.reasonField(), QStringLiteral("Supervision"));
    dialog.dateField()->setDate(QDate(2026, 4, 2));
    // Clicked near the left edge to hit the box itself. The fields are filled before this, so the
    // return trip has to take over values that are already entered.
    QTest::mouseClick(dialog.retourBox(), Qt::LeftButton, {}, QPoint(8, dialog.retourBox()->height() / 2));
    ASSERT_TRUE(dialog.retour);
    QTest::mouseClick(dialog.addButton(), Qt::LeftButton);

    const QList<DrivingLog *> trips = therapist->prop_drivingLog();
    ASSERT_EQ(trips.size(), 2);
    // The order of the two new trips is not part of the rule, so they are told apart by their
    // starting point.
    DrivingLog *out = trips[0]->from() == QStringLiteral("Wien") ? trips[0] : trips[1];
    DrivingLog *back = out == trips[0] ? trips[1] : trips[0];
    EXPECT_EQ(back->from(), QStringLiteral("Linz"));
    EXPECT_EQ(back->to(), QStringLiteral("Wien"));
    for (DrivingLog *t : {out, back}) {
        EXPECT_EQ(t->distance(), 185.0);
        EXPECT_EQ(t->reason(), QStringLiteral("Supervision"));
        EXPECT_EQ(t->date().date(), QDate(2026, 4, 2));
        // A trip that kept the placeholder's id could be mistaken for an unfinished entry the next
        // time the dialog opens.
        EXPECT_NE(t->id(), QStringLiteral("DummyDrivingLog"));
    }
    DrivingLog *fresh = dialog.newDrivingLog();
    EXPECT_EQ(fresh->id(), QStringLiteral("DummyDrivingLog"));
    EXPECT_TRUE(fresh->from().isEmpty());
    EXPECT_EQ(fresh->date().date(), QDate::currentDate()) << "a fresh entry dated now";
    EXPECT_TRUE(dialog.retourBox()->isChecked()) << "the choice stays";

    // The next entry is a record of its own; an empty one is added as it is.
    QTest::keyClicks(dialog.fromField(), QStringLiteral("Graz"));
    // The return trip's destination repeats the start of the outward trip. If the dialog were
    // still writing to the previous entry, "Graz" could show up here.
    EXPECT_EQ(back->to(), QStringLiteral("Wien"));
    // With the return box off, adding creates a single record: 2 + 1 = 3, even though the start
    // was cleared again.
    dialog.retourBox()->setChecked(false);
    dialog.fromField()->clear();
    QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
    EXPECT_EQ(therapist->prop_drivingLog().size(), 3);
}

// The driving log's dialog takes a distance by the rule of the session
// pages: every decimal typed, at any size, shown as taken, and listed so.
TEST_F(FinancesPageTest, TheDrivingLogKeepsEveryDigitOfADistance)
{
    // Input follows German notation: the comma marks decimals, so "12,345" is 12.345 km, and the
    // point groups thousands, so "150.000" is 150000 km.
    const struct
    {
        const char *typed;
        double km;
        const char *shown;
    } trips[] = {{"12,345", 12.345, "12,345"}, {"150.000", 150000, "150.000"}};
    FinancesViewController *p = showPage();
    FinancesAddDrivingLogViewController dialog;
    dialog.show();
    for (const auto &trip : trips) {
        SCOPED_TRACE(trip.typed);
        QTest::keyClicks(dialog.fromField(), QStringLiteral("Wien"));
        QTest::keyClicks(dialog.toField(), QStringLiteral("Linz"));
        // Selecting the content first makes the typed text replace whatever the field holds;
        // otherwise the digits would be added to it.
        dialog.distanceField()->selectAll();
        QTest::keyClicks(dialog.distanceField(), QString::fromUtf8(trip.typed));
        QTest::keyClick(dialog.distanceField(), Qt::Key_Return);
        EXPECT_EQ(dialog.distanceField()->text(), QString::fromUtf8(trip.shown)) << "shown as taken";
        QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
        const DrivingLog *added = therapist->prop_drivingLog().last();
        EXPECT_EQ(added->distance(), trip.km);
        DrivingLogListModel *list = p->drivingLogsController;
        // Looks the trip up by record. If it were missing, row would equal rowCount(), the index
        // would be invalid and its empty text would fail the comparison.
        int row = 0;
        while (row < list->rowCount() && list->trip(row) != added)
            ++row;
        EXPECT_EQ(list->index(row, DrivingLogListModel::DistanceColumn).data().toString(),
                  QString::fromUtf8(trip.shown) + QStringLiteral(" km"));
    }
    // A text that is no distance books nothing; it stays to be mended, the
    // word under it, and the box names the field.
    const qsizetype booked = therapist->prop_drivingLog().size();
    QTest::keyClicks(dialog.fromField(), QStringLiteral("Wien"));
    QTest::keyClicks(dialog.toField(), QStringLiteral("Linz"));
    QTest::keyClicks(dialog.distanceField(), QStringLiteral("1,2,3"));
    // Earlier alerts are removed, so the count of one below belongs to this click.
    boxes.alerts.clear();
    QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
    EXPECT_EQ(therapist->prop_drivingLog().size(), booked);
    EXPECT_EQ(dialog.distanceField()->text(), QStringLiteral("1,2,3"));
    EXPECT_EQ(FieldRefusal::of(dialog.distanceField())->text(),
              QStringLiteral("Die Distanz „1,2,3“ ist keine Angabe in Kilometern, z. B. 12,5 oder 150."));
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_TRUE(boxes.alerts[0].informativeText.startsWith(QStringLiteral("Im Feld „Distanz“ wurde „1,2,3“ nicht")));
    // Pending layout work is done first, so that the refusal text is in its place in the picture.
    QCoreApplication::processEvents();
    saveScreenshot(&dialog, QStringLiteral("driving-log-distance-refused"));
}

// One view class serves both directions, and spendingMode switches which list the row numbers
// refer to. Row 0 is asked after the switch, so reporting the spending proves that selection
// follows the mode as the row count does.
TEST_F(FinancesPageTest, ListTabViewServesEarningsOrSpendings)
{
    book(10, at(2026, 3, 1));
    book(20, at(2026, 3, 2));
    AccElement *spending = book(-5, at(2026, 3, 3), QStringLiteral("Büro Huber"));
    FinanacesListTabView view;
    EXPECT_EQ(view.numberOfRowsInTableView(), 2);
    view.spendingMode = true;
    EXPECT_EQ(view.numberOfRowsInTableView(), 1);
    AccElement *told = nullptr;
    view.selectionChanged = [&](AccElement *e) { told = e; };
    EXPECT_TRUE(view.shouldSelectRow(0));
    EXPECT_EQ(told, spending);
}

// Replacing the store passes through two states: first the page must drop its records, since they
// belong to the closed store, then it must bind to the records of the reopened one. Saving
// beforehand matters because the booking has to be found again after the reopening.
TEST_F(FinancesPageTest, ARestoreRebindsThePageToTheRestoredStore)
{
    book(100, at(2026, 3, 1));
    FinancesViewController page;
    page.show();
    ASSERT_EQ(page.accElementsArrayController->rowCount(), 1);
    ASSERT_FALSE(context()->save());

    CoreDataManager::shared().closeUserDataForSwap();
    EXPECT_EQ(page.accElementsArrayController->rowCount(), 0) << "the old records are let go";
    EXPECT_EQ(page.newAccountingElement, nullptr);
    // The call returns an error if it fails, so an empty optional means success.
    ASSERT_FALSE(CoreDataManager::shared().reopenUserDataAfterSwap().has_value());
    // The old therapist belonged to the closed store, so the member is replaced before the swap is
    // announced and before anything below uses it.
    therapist = login();
    CoreDataManager::shared().announceUserDataSwapped();

    EXPECT_EQ(page.accElementsArrayController->rowCount(), 1);
    ASSERT_TRUE(page.newAccountingElement);
    EXPECT_EQ(page.newAccountingElement->context(), context());
    // Writing through a picker shows that the controls, too, are bound to the new therapist's
    // settings and not just the lists.
    page.periodStart->setDate(QDate(2025, 1, 1));
    EXPECT_EQ(therapist->settings()->financesFilterDateStart().date(), QDate(2025, 1, 1));
}

// The button reaches the preferences through the global application delegate. A local one is put
// in its place and taken out again before it goes out of scope, so that no dangling pointer is
// left.
TEST_F(FinancesPageTest, ChangingTemplatesOpensThePreferencesAtTheDocumentTemplates)
{
    AppDelegate delegate;
    AppState::appDelegate = &delegate;
    FinancesViewController *p = showPage();
    clickTab(p->tut_tabview, QStringLiteral("Einnahmen"));
    auto *button = p->findChild<QPushButton *>(QStringLiteral("changeTemplate"));
    ASSERT_TRUE(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    PreferencesWindowController *preferences = delegate.preferencesController();
    ASSERT_TRUE(preferences);
    EXPECT_TRUE(preferences->isVisible());
    EXPECT_EQ(preferences->tabView()->currentIndex(), int(PreferencesWindowController::DocumentTemplates));
    preferences->hide();
    AppState::appDelegate = nullptr;
}

// The pane stays open throughout and is never reloaded by the test. Its figures count payments:
// the open bill of 120 gives 0,00 €, and the amount appears once it is paid.
TEST_F(FinancesPageTest, TheSummaryFollowsTheRecordsWhileShown)
{
    AccElement *bill = book(120, at(2026, 2, 3), QStringLiteral("Klara Zahler"), QStringLiteral("Sessiontransaktion"));
    FinancesDetailViewController *pane = showPage()->detailView();
    ASSERT_TRUE(pane->isVisible());
    // Waits for the figure instead of reading it once, because the pane need not have refreshed by
    // the time a setter returns.
    const auto shows = [pane](const char *figure, const QString &text) {
        return waitUntil([&] { return pane->figureText(figure) == text; });
    };
    EXPECT_TRUE(shows("totalEarningsSumNumber", QStringLiteral("0,00 €")));

    // Marked paid, the bill counts at once.
    paid(bill, at(2026, 2, 10));
    EXPECT_TRUE(shows("totalEarningsSumNumber", QStringLiteral("120,00 €")));
    // A spending booked paid.
    paid(book(-45.5, at(2026, 2, 11), QStringLiteral("Buchhandlung"), QStringLiteral("Literatur")), at(2026, 2, 11));
    EXPECT_TRUE(shows("totalSpendingsSumNumber", QStringLiteral("-45,50 €")));
    // 120 - 45.50 = 74.50, so earnings and the new spending are both in the profit.
    EXPECT_TRUE(shows("profitOfTimeFrameNumber", QStringLiteral("74,50 €")));
    EXPECT_TRUE(pane->categoryRows().contains(std::make_pair(QStringLiteral("Literatur"), QStringLiteral("-45,50 €"))));
    // Another year for the summary.
    therapist->settings()->setFinancesFilterDateStart(QDate(2025, 1, 1).startOfDay());
    // Only the start moves, to 2025, while the period still ends in December 2026. The profit of
    // zero shows that the summary takes the single year of the start date and not the whole
    // period.
    EXPECT_TRUE(shows("profitOfTimeFrameNumber", QStringLiteral("0,00 €")));
}

TEST_F(FinancesPageTest, TheBarsFollowAStornoWhileShownAndReadAsEuroAmounts)
{
    // With the clock fixed at 20 March 2026, the counter-entry gets a day of its own after both
    // bookings. It therefore appears as a third bar and does not cancel out the first one.
    AccountingClock::provider = [] { return at(2026, 3, 20); };
    AccElement *bill = paid(book(674.5, at(2026, 3, 2)), at(2026, 3, 2));
    paid(book(-54.5, at(2026, 3, 9), QStringLiteral("Büro Huber"), QStringLiteral("Miete")), at(2026, 3, 9));
    FinancesViewController page;
    page.resize(1100, 700);
    page.show();
    // Gives an empty list while the chart has no series, so the waits below can simply try again.
    const auto shownBars = [&page] {
        QList<qreal> values;
        if (QBarSet *set = barSet(page))
            for (int i = 0; i < set->count(); ++i)
                values << set->at(i);
        return values;
    };
    ASSERT_TRUE(waitUntil([&] { return shownBars() == QList<qreal>{674.5, -54.5}; }));
    // The labels the chart draws over its bars.
    const auto labels = [&page] {
        QStringList out;
        // The scene also holds axes, bars and other items, so the cast picks out the simple text
        // items and hidden ones are skipped. The number is looked for as drawn text because the
        // bar values alone say nothing about their format.
        for (const QGraphicsItem *item : page.FinanceGraph->scene()->items())
            if (const auto *text = dynamic_cast<const QGraphicsSimpleTextItem *>(item); text && text->isVisible())
                out << text->text();
        return out;
    };
    EXPECT_TRUE(waitUntil([&] { return labels().contains(QStringLiteral("674,50 €")); })) << labels().join(u'|').toStdString();
    EXPECT_TRUE(labels().contains(QStringLiteral("-54,50 €"))) << labels().join(u'|').toStdString();

    // The counter entry of the Storno joins the bars while the page stays shown.
    Accounting::Storno(bill);
    // The bars stand in date order: 2 March, 9 March, then the counter-entry with the bill's
    // amount negated.
    EXPECT_TRUE(waitUntil([&] { return shownBars() == QList<qreal>{674.5, -54.5, -674.5}; }))
        << QDebug::toString(shownBars()).toStdString();
    EXPECT_TRUE(waitUntil([&] { return labels().contains(QStringLiteral("-674,50 €")); }))
        << labels().join(u'|').toStdString();
    saveScreenshot(&page, QStringLiteral("finances-overview-after-storno"));
    // The provider is global; emptied, it no longer holds later tests at this date.
    AccountingClock::provider = {};
}

// The calendar of a period's date field shows every week whole under the
// page's own look, which styles its tables.
TEST_F(FinancesPageTest, ThePeriodsCalendarShowsEveryWeekWhole)
{
    FinancesViewController *page = showPage();
    // The style sheet is set on the page, and the calendar belongs to its date fields, so rules
    // for tables reach the calendar's table as well.
    page->setStyleSheet(Theme::styleSheet());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page, kGenerousWaitMs));
    for (QDateEdit *field : {page->periodStart, page->periodEnd}) {
        SCOPED_TRACE(field->objectName().toStdString());
        // The arrow that opens the calendar sits at the right end of the field, so the click goes
        // 6 pixels in from that edge.
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 6, field->height() / 2));
        QCalendarWidget *calendar = field->calendarWidget();
        ASSERT_TRUE(waitUntil([&] { return calendar->isVisible(); }));
        auto *days = calendar->findChild<QTableView *>();
        ASSERT_TRUE(days);
        // A header's length is the sum of its sections, so it is the full height of the weeks or
        // width of the days. If it exceeds the viewport, a row or column is cut off.
        EXPECT_LE(days->verticalHeader()->length(), days->viewport()->height());
        EXPECT_LE(days->horizontalHeader()->length(), days->viewport()->width());
        saveScreenshot(calendar->window(), QStringLiteral("finances-period-calendar"));
        // The popup is closed before the next field is clicked, since an open popup takes the
        // mouse input.
        calendar->window()->hide();
    }
}
