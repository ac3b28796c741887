/*
 * Tests the client list pane: its sorting, filters, search and selection, its menu commands and
 * the filling of long lists. Panes show one shared list model and publish their choice through the
 * global selected client and the shared last row, so a choice made in one pane carries over to the
 * next that appears. The settings of the logged-in therapist decide order and visibility, and a
 * change to them or to a client is expected in the rows at once. Only a long list is filled step
 * by step from the event loop, so its test has to wait before it compares.
 */
#include "ClientPagesFixture.h"
#include "Screenshots.h"
#include "WaitUntil.h"

#include "clients/ClientListModel.h"
#include "clients/ClientManager.h"
#include "clients/ManageClientTabViewController.h"
#include "model/ClientSortOrder.h"
#include "shell/GeneralHelpers.h"
#include "shell/NavigationBarViewController.h"
#include "shell/ShellViewController.h"

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>

namespace {

using ClientListPaneTest = ClientPagesFixture;

// Looks among the menu's child objects first, then through the entries of the submenus, since an
// action shown in a menu need not be owned by it. A missing name is recorded as a failure here and
// gives null, which the caller then receives.
QAction *action(ClientListViewController &pane, const char *identifier)
{
    QAction *a = pane.actionMenu()->findChild<QAction *>(QString::fromLatin1(identifier));
    if (!a)
        for (QMenu *sub : pane.actionMenu()->findChildren<QMenu *>())
            for (QAction *s : sub->actions())
                if (s->objectName() == QLatin1String(identifier))
                    a = s;
    EXPECT_TRUE(a) << identifier;
    return a;
}

}

TEST_F(ClientListPaneTest, SortsAndFiltersAsTheSettingsSay)
{
    // The names differ in case, umlaut and order of last names, so that each sort mode gives
    // another sequence. Creation order matters too, as it settles the ties.
    client(QStringLiteral("anna"), QStringLiteral("Zach"));
    Client *oeli = client(QStringLiteral("\u00d6li"), QStringLiteral("Berg"));
    client(QStringLiteral("Anna"), QStringLiteral("Adam"));
    Client *zora = client(QStringLiteral("Zora"), QStringLiteral("Kern"), false);
    addSessions(oeli, 2, QDate(2024, 5, 1));
    addSessions(zora, 2, QDate(2024, 6, 1));

    ClientListViewController pane;
    pane.show();
    EXPECT_EQ(rows(pane), (QStringList{"anna", "Anna", "Zora", "\u00d6li"}))
        << "case-only ties keep their order, an umlaut comes after Z";

    struct Case {
        const char *action;
        QStringList expected;
    };
    // By last name the order is Adam, Berg, Kern, Zach. By last session Zora's June comes before
    // Öli's May, and the two without sessions follow as created. By session count Öli and Zora tie
    // at 2 and keep their creation order. The code name comes last, so the checks after the loop
    // run in that order.
    const Case cases[] = {
        {"clientActionSortNameOn", {"Anna", "\u00d6li", "Zora", "anna"}},
        {"clientActionLastSessionOn", {"Zora", "\u00d6li", "anna", "Anna"}},
        {"clientActionSessionCountOn", {"\u00d6li", "Zora", "anna", "Anna"}},
        {"clientActionSortCodenameOn", {"anna", "Anna", "Zora", "\u00d6li"}},
    };
    for (const Case &c : cases) {
        action(pane, c.action)->trigger();
        EXPECT_EQ(rows(pane), c.expected) << c.action;
        EXPECT_TRUE(action(pane, c.action)->isChecked());
    }

    // The two switches of the menu.
    pane.actionPopup_Clicked(action(pane, "clientActionShowInactive"));
    EXPECT_FALSE(therapist->settings()->showInactiveClients());
    // Zora is the only inactive client, so only her row goes.
    EXPECT_EQ(rows(pane), (QStringList{"anna", "Anna", "\u00d6li"}));
    pane.actionPopup_Clicked(action(pane, "clientActionShowActive"));
    EXPECT_TRUE(rows(pane).isEmpty()) << "both switches off: nobody";
    pane.actionPopup_Clicked(action(pane, "clientActionShowActive"));
    pane.actionPopup_Clicked(action(pane, "clientActionShowInactive"));
    EXPECT_EQ(rows(pane).size(), 4);
    EXPECT_TRUE(action(pane, "clientActionShowInactive")->isChecked());

    // Both switches are on again at this point, so the missing row is due to this setting alone.
    therapist->settings()->setDoNotLoadInactiveProfiles(true);
    EXPECT_EQ(rows(pane), (QStringList{"anna", "Anna", "\u00d6li"})) << "inactive clients are not even loaded";

    // A client's own change moves its row.
    oeli->person()->setCodeName(QStringLiteral("Aaron"));
    // The code name is still the sort key, so Öli moves from the last row to the first under the
    // new name.
    EXPECT_EQ(rows(pane), (QStringList{"Aaron", "anna", "Anna"}));
}

TEST_F(ClientListPaneTest, SelectingRowsPublishesTheClients)
{
    for (const char *name : {"A", "B", "C", "D", "E", "F"})
        client(QString::fromLatin1(name));
    ClientListViewController pane;
    // Two separate rows can only be selected together in this mode.
    pane.clientListView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    pane.show();
    QList<QList<Client *>> published;
    pane.selectedClients.observe(&pane, [&](const QList<Client *> &v) { published.append(v); });
    // Attached after the observer, yet both count three changes, so observing does not deliver the
    // current value by itself.
    QSignalSpy spy(pane.selectedClients.notifier(), &ReactivePropertyNotifier::changed);

    QItemSelection rowsTwoAndFive;
    // Each range runs over columns 0 and 1 of one row; the gap between rows 2 and 5 keeps them two
    // separate ranges.
    for (int row : {2, 5})
        rowsTwoAndFive.select(pane.clientListView()->model()->index(row, 0),
                              pane.clientListView()->model()->index(row, 1));
    pane.clientListView()->selectionModel()->select(rowsTwoAndFive, QItemSelectionModel::ClearAndSelect);

    // A single select() call gives three changes: the list is emptied, then grows row by row, here
    // {}, {2}, {2, 5}. Observers must cope with these steps in between.
    EXPECT_EQ(spy.size(), 3);
    const QList<Client *> listed = ClientListModel::shared()->clients();
    ASSERT_EQ(published.size(), 3);
    EXPECT_TRUE(published[0].isEmpty());
    EXPECT_EQ(published[1], (QList<Client *>{listed[2]}));
    EXPECT_EQ(published[2], (QList<Client *>{listed[2], listed[5]}));
    // With several rows selected, the client of the last one becomes the chosen client and its row
    // the shared last row.
    EXPECT_EQ(globalSelectedClient().value(), listed[5]);
    EXPECT_EQ(lastSelectedClientRow, 5);
}

TEST_F(ClientListPaneTest, SearchNarrowsTheListAndKeepsTheChosenClient)
{
    client(QStringLiteral("MaMu"), QStringLiteral("Muster"));
    Client *erbe = client(QStringLiteral("ErBe"), QStringLiteral("Berger"));
    client(QStringLiteral("KlAu"), QStringLiteral("Auer"));
    ClientListViewController pane;
    pane.show();
    // Sorted by code name the rows are ErBe, KlAu, MaMu, so row 0 is ErBe although it was created
    // second.
    selectRow(pane, 0);
    ASSERT_EQ(globalSelectedClient().value(), erbe);

    // Matches MaMu only; the chosen ErBe drops out of the rows, which must not clear or move the
    // global choice.
    QTest::keyClicks(pane.searchField(), QStringLiteral("mu"));
    EXPECT_EQ(rows(pane), QStringList{"MaMu"});
    EXPECT_EQ(globalSelectedClient().value(), erbe) << "filtering is no choice of the user";
    pane.searchField()->clear();
    // "berg" is not part of the code name ErBe, only of the last name Berger, so a hit proves that
    // the last name is searched.
    QTest::keyClicks(pane.searchField(), QStringLiteral("BERG"));
    EXPECT_EQ(rows(pane), QStringList{"ErBe"}) << "the last name counts, case does not";
    EXPECT_EQ(selectedRows(pane), QList<int>{0}) << "the chosen client is marked again when it shows";
    pane.searchField()->clear();
    EXPECT_EQ(rows(pane).size(), 3);
    EXPECT_EQ(globalSelectedClient().value(), erbe);
}

// A pane shown again selects the client chosen last, not the row it had:
// a client added or deleted above it would otherwise switch the client of
// the next session or bill without the user seeing it.
TEST_F(ClientListPaneTest, AppearingSelectsTheChosenClientNotItsOldRow)
{
    client(QStringLiteral("Berta"));
    Client *carla = client(QStringLiteral("Carla"));
    client(QStringLiteral("Dora"));
    ClientListViewController sessionPane;
    ClientListViewController billPane;
    sessionPane.show();
    // Carla stands in row 1 here; this is the old row that must not be used later.
    selectRow(sessionPane, 1);
    ASSERT_EQ(globalSelectedClient().value(), carla);
    sessionPane.hide();

    client(QStringLiteral("Anton")); // sorts above Carla
    // Both panes were hidden when Anton was added. The rows are now Anton, Berta, Carla, Dora, so
    // going by row 1 would choose Berta. This pane had no row of its own yet and must still find
    // Carla in row 2.
    billPane.show();
    EXPECT_EQ(globalSelectedClient().value(), carla);
    EXPECT_EQ(selectedRows(billPane), QList<int>{2});
    billPane.hide();
    sessionPane.show();
    EXPECT_EQ(globalSelectedClient().value(), carla);
    EXPECT_EQ(selectedRows(sessionPane), QList<int>{2});
    sessionPane.hide();

    // Without a chosen client the shared last row counts.
    lastSelectedClientRow = 1;
    // Emptied while both panes are hidden, so the pane shown next has only the shared row to go
    // by; row 1 is Berta.
    globalSelectedClient().setValue(nullptr);
    billPane.show();
    EXPECT_EQ(globalSelectedClient().value()->person()->codeName(), QStringLiteral("Berta"));
}

TEST_F(ClientListPaneTest, AddAndDeleteOpenTheProfilePage)
{
    client(QStringLiteral("Anna"));
    ShellViewController shell;
    auto *manage = new ManageClientTabViewController;
    shell.setPage(ShellViewController::navigationTabs::manageProfile, manage);
    auto *page = new QSplitter;
    auto *pane = new ClientListViewController;
    // The pane sits inside a page of the shell, as the menu commands need; the loose pane at the
    // end of the test has no such place.
    page->addWidget(pane);
    shell.setPage(ShellViewController::navigationTabs::viewProfile, page);
    shell.resize(1280, 800);
    shell.show();
    shell.SelectTab(ShellViewController::navigationTabs::viewProfile);

    pane->actionPopup_Clicked(action(*pane, "clientActionDeleteClient"));
    EXPECT_EQ(shell.activeViewIndex(), 6);
    // The navigation has two lists but one current page, so marking the entry in the lower list
    // must clear the mark in the upper one.
    EXPECT_EQ(shell.navigationBar()->navbarBottom()->selectionModel()->selectedRows().value(0).row(), 1);
    EXPECT_TRUE(shell.navigationBar()->navbarTop()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(manage->tabView()->currentIndex(), 1) << "the deletion comes forward";

    // Back to the page with the list, so that the second command has to switch pages again. The
    // tab still stands at 1 from the deletion, which makes the 0 expected below a real change.
    shell.SelectTab(ShellViewController::navigationTabs::viewProfile);
    pane->actionPopup_Clicked(action(*pane, "clientActionAddClient"));
    EXPECT_EQ(shell.activeViewIndex(), 6);
    EXPECT_EQ(manage->tabView()->currentIndex(), 0) << "the new-client form comes forward";

    // A pane that is no page's part opens nothing.
    shell.SelectTab(ShellViewController::navigationTabs::dashboard);
    ClientListViewController loose;
    loose.actionPopup_Clicked(action(loose, "clientActionAddClient"));
    // A null action is accepted and does nothing; the shell stays on the dashboard, index 0.
    loose.actionPopup_Clicked(nullptr);
    EXPECT_EQ(shell.activeViewIndex(), 0);
}

TEST_F(ClientListPaneTest, ShowsTheSampleClients)
{
    ClientManager::CreateSampleClients();
    therapist->settings()->setUseCustomerNumber(true);
    for (Client *c : therapist->prop_clients())
        c->setCustomerNumber(GetNextCustomerNumber());
    ClientListViewController pane;
    // Checked before show(), so the choice is made when the pane is built.
    EXPECT_EQ(globalSelectedClient().value(), pane.clientsArrayController()->client(0))
        << "a new pane starts on the first client";
    pane.resize(300, 420);
    pane.show();
    ASSERT_EQ(rows(pane).size(), 2);
    // The number column follows the setting, both when it was set before the pane was made and,
    // further down, when it changes while the pane is shown.
    EXPECT_FALSE(pane.clientListView()->isColumnHidden(ClientListModel::CustomerNumberColumn));
    const QString inactive = pane.clientListView()->model()->index(1, 0).data().toString();
    EXPECT_TRUE(inactive.endsWith(QStringLiteral(" (inaktiv)"))) << inactive.toStdString();
    saveScreenshot(&pane, QStringLiteral("client-list-pane"));
    therapist->settings()->setUseCustomerNumber(false);
    EXPECT_TRUE(pane.clientListView()->isColumnHidden(ClientListModel::CustomerNumberColumn));
}

// A large practice's list is made in slices between events; in every sort
// mode it ends with the rows the sort of the records gives, edits made while
// it fills included, and the pane shows them.
TEST_F(ClientListPaneTest, AListFilledInSlicesEndsInTheOrderOfTheSort)
{
    // 37 and 53 share no factor with 600, so code names and customer numbers are all different but
    // far from sorted: client 1 is K37, client 17 is K29. Last names repeat after 97 values and so
    // give ties. Every seventh client gets 1 to 3 sessions: client 7 gets 2, starting on 8
    // January.
    for (int i = 0; i < 600; ++i) {
        Client *c = client(QStringLiteral("K%1").arg((i * 37) % 600), QStringLiteral("N%1").arg((i * 11) % 97));
        c->setCustomerNumber((i * 53) % 600);
        if (i % 7 == 0)
            addSessions(c, 1 + i % 3, QDate(2024, 1, 1).addDays(i % 40));
    }
    ASSERT_FALSE(context()->save());
    saveAndRestart();
    // Taken anew after the restart; none of the records made in the loop above are used past this
    // point.
    therapist = login();
    // These limits belong to the class and not to one model, so both are kept and put back at the
    // end for the tests that follow.
    const int sliceBefore = ClientListModel::sliceMilliseconds;
    ClientListModel::sliceMilliseconds = 0; // a batch of records per slice
    const int sortedBefore = ClientListModel::sortedWithOtherWork;
    ClientListModel::sortedWithOtherWork = 100; // the sort a step of its own
    for (int mode = 0; mode < 5; ++mode) {
        therapist->settings()->setClientListSort(mode);
        ClientListViewController pane;
        pane.show();
        ClientListModel *model = ClientListModel::shared();
        model->reload();
        // The edits below only mean something while records are still being added, so the round
        // stops if the list was filled at once.
        ASSERT_TRUE(model->isFilling()) << mode;
        // Edits while it fills: a new client, a renamed one, one gone.
        Client *added = client(QStringLiteral("A%1").arg(mode), QStringLiteral("Neu"));
        // The numbers made above end at 599 and the session counts at 3, so the new client lies
        // outside both ranges and has a definite place to reach.
        added->setCustomerNumber(1000 + mode);
        addSessions(added, 5, QDate(2025, 1, 1));
        // Each round takes other positions, and both names change, so the client moves whether
        // code names or last names are sorted.
        Client *renamed = therapist->prop_clients().value(100 + mode);
        renamed->person()->setCodeName(QStringLiteral("AA%1").arg(mode));
        renamed->person()->setLastName(QStringLiteral("AA%1").arg(mode));
        ASSERT_FALSE(context()->deleteObject(therapist->prop_clients().value(200 + mode)));
        // The slices run between events, so waiting has to let the event loop work; a plain loop
        // on isFilling() would never end.
        ASSERT_TRUE(waitUntil([model] { return !model->isFilling(); })) << mode;
        // Sorted straight from the records once the filling is over, as a reference that owes
        // nothing to the slices. One client was added and one deleted per round, so 600 remain.
        const QList<Client *> expected = ClientSortOrder::sorted(therapist->prop_clients(), mode);
        EXPECT_EQ(model->clients(), expected) << mode;
        EXPECT_EQ(pane.clientsArrayController()->rowCount(), expected.size()) << mode;
        EXPECT_TRUE(model->clients().contains(added)) << mode;
    }
    ClientListModel::sliceMilliseconds = sliceBefore;
    ClientListModel::sortedWithOtherWork = sortedBefore;
}
