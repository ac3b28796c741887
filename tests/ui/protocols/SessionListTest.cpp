/*
 * Checks the table of a client's sessions against the state it shares with the rest of the
 * program: the globally open session, the list of chosen sessions and the action run on opening.
 * Sessions are added to the client, not to the table, so rows have to appear, move and vanish
 * through the pane's own observation. Clicks and programmatic selection are covered separately,
 * because a change of client and a reshow of the pane treat an existing selection differently. The
 * last test destroys a filled pane and listens for signals from its model.
 */
#include "ProtocolPagesFixture.h"
#include "Screenshots.h"

#include "protocols/SessionListModel.h"
#include "protocols/SessionListViewController.h"

#include <QHeaderView>
#include <QTableView>
#include <QTest>

namespace {

class SessionListTest : public ProtocolPagesFixture
{
protected:
    // Makes an unpaid session costing 90 at nine o'clock, so the day alone decides its place in
    // the list. Its fields are filled before it joins the client, and later setters test how the
    // table follows changes.
    Session *sessionOn(Client *c, const QDate &day, const QString &service = QStringLiteral("Einzelsitzung"))
    {
        Session *s = Session::create();
        s->setDateTime(QDateTime(day, QTime(9, 0)));
        s->setTypeOfService(service);
        s->setCost(90);
        c->addSession(s);
        return s;
    }
};

}

TEST_F(SessionListTest, ListsTheClientsSessionsOldestFirstAndFollowsThem)
{
    // The fixture's session is on 3 Nov 2026.
    Session *later = sessionOn(anna, QDate(2026, 12, 1), QStringLiteral("Paarsitzung"));
    // Added last but dated first, so the expected order can come only from sorting by date and not
    // from the order of adding.
    Session *earlier = sessionOn(anna, QDate(2026, 10, 6));
    later->setBillCode(QStringLiteral("RE-2026-7"));
    SessionListViewController pane;
    pane.setActiveClient(anna);
    pane.resize(600, 300);
    pane.show();
    EXPECT_EQ(pane.arrangedObjects(), (QList<Session *>{earlier, session, later}));
    QAbstractItemModel *rows = pane.sessionListTable()->model();
    EXPECT_EQ(rows->index(2, SessionListModel::ServiceColumn).data().toString(), QStringLiteral("Paarsitzung"));
    EXPECT_EQ(rows->index(2, SessionListModel::BillCodeColumn).data().toString(), QStringLiteral("RE-2026-7"));
    EXPECT_EQ(rows->index(0, SessionListModel::PaidColumn).data().toString(), QStringLiteral("nicht bezahlt"));
    // The plain number 90 is shown in German notation, with a comma, two decimals and the euro
    // sign.
    EXPECT_EQ(rows->index(2, SessionListModel::CostColumn).data().toString(), QStringLiteral("90,00 €"));
    saveScreenshot(&pane, QStringLiteral("protocols-session-list"));

    later->setPaid(true);
    EXPECT_EQ(rows->index(2, SessionListModel::PaidColumn).data().toString(), QStringLiteral("bezahlt"));
    // From 6 October 2026 to 5 January 2027, past the session of 1 December, so the row goes from
    // first to last.
    earlier->setDateTime(QDateTime(QDate(2027, 1, 5), QTime(9, 0)));
    EXPECT_EQ(pane.arrangedObjects(), (QList<Session *>{session, later, earlier})) << "a new date moves the row";
    Session *added = sessionOn(anna, QDate(2026, 1, 1));
    EXPECT_EQ(pane.arrangedObjects().first(), added);

    pane.setBillWrittenHidden(true);
    EXPECT_TRUE(pane.sessionListTable()->isColumnHidden(SessionListModel::BillCodeColumn));
}

TEST_F(SessionListTest, ClicksPublishTheOpenSessionAndTheChosenOnes)
{
    Session *later = sessionOn(anna, QDate(2026, 12, 1));
    SessionListViewController pane;
    pane.setActiveClient(anna);
    pane.resize(600, 300);
    pane.show();
    QList<QList<Session *>> published;
    // Records each published value, not just the final one, because the order of publishing is
    // part of what is tested.
    pane.selectedSessions.observe(&pane, [&](const QList<Session *> &s) { published.append(s); });
    QList<Session *> opened;
    pane.action = [&](Session *s) { opened.append(s); };

    // Sessions of another client chosen before: the first click forgets them
    // before the table reports its selection.
    Session *foreign = sessionOn(client(QStringLiteral("bernd")), QDate(2026, 5, 5));
    pane.selectedSessions.setValue({foreign});
    // Drops the entry caused by setting the foreign session, leaving what the click itself
    // publishes.
    published.clear();
    clickRow(pane, 1);
    EXPECT_EQ(globalSelectedSession().value(), later);
    // Two steps: first the empty list that forgets the foreign session, then the clicked one.
    // Observers never see sessions of two clients mixed.
    EXPECT_EQ(published, (QList<QList<Session *>>{{}, {later}}));
    EXPECT_EQ(opened, QList<Session *>{later});
    // Control adds row 0 to the chosen row 1. The result is in row order although the picks came
    // the other way round.
    clickRow(pane, 0, Qt::ControlModifier);
    EXPECT_EQ(pane.selectedSessions.value(), (QList<Session *>{session, later})) << "in row order";
    EXPECT_EQ(pane.selectedIndexes(), (QList<int>{0, 1}));
    int told = 0;
    // Counts the calls that carry true; an empty optional or false adds nothing.
    pane.sessionSelectCluser = [&](std::optional<bool> picked) { told += picked.value_or(false) ? 1 : 0; };
    pane.selectedIndexes();
    EXPECT_EQ(told, 0);
    AppState::tutorialActive = true;
    // With two rows chosen, one call reports twice, whereas the same call before the flag was set
    // reported nothing.
    pane.selectedIndexes();
    EXPECT_EQ(told, 2) << "the tutorial hears of each chosen row";
    // The flag is static and outlives this test, so it is put back for the tests that follow.
    AppState::tutorialActive = false;

    EXPECT_EQ(globalSelectedSession().value(), session) << "the row picked last";

    // The open session is deleted: nothing is open any more.
    context()->deleteObject(session);
    EXPECT_EQ(globalSelectedSession().value(), nullptr);
    EXPECT_EQ(pane.arrangedObjects(), QList<Session *>{later});
    EXPECT_EQ(pane.selectedSessions.value(), QList<Session *>{later}) << "the deleted session leaves the chosen ones";
}

TEST_F(SessionListTest, ChangingTheClientAndRestoringTheSelection)
{
    Client *bernd = client(QStringLiteral("bernd"));
    Session *berndsSession = sessionOn(bernd, QDate(2026, 5, 5));
    SessionListViewController pane;
    QList<Session *> opened;
    pane.action = [&](Session *s) { opened.append(s); };

    // No active client.
    EXPECT_TRUE(pane.selectedIndexes().isEmpty());
    // Without a client there is no row 0, and the request has to pass without effect.
    pane.setSelectedIndexes({0});
    EXPECT_TRUE(pane.selectedSessions.value().isEmpty());

    pane.ChangeActiveClient(anna);
    pane.setSelectedIndexes({0});
    globalSelectedSession().setValue(session);
    // Setting the active client again must keep both the chosen sessions and the open one; the
    // change to another client below clears both.
    pane.ChangeActiveClient(anna);
    EXPECT_EQ(pane.selectedSessions.value(), QList<Session *>{session}) << "the same client changes nothing";
    EXPECT_EQ(globalSelectedSession().value(), session);
    pane.ChangeActiveClient(bernd);
    EXPECT_TRUE(pane.selectedSessions.value().isEmpty());
    EXPECT_EQ(globalSelectedSession().value(), nullptr);

    // A session of another client is not selected when the pane shows.
    pane.setActiveClient(anna);
    // The open session belongs to the other client while this one's list is shown, so no row
    // matches it.
    globalSelectedSession().setValue(berndsSession);
    pane.show();
    EXPECT_FALSE(pane.sessionListTable()->selectionModel()->hasSelection());
    // Still empty after everything so far, so selecting by index above did not run the action
    // either.
    EXPECT_TRUE(opened.isEmpty());
    // The selection is restored when the pane is shown, hence the hide before the next try.
    pane.hide();
    globalSelectedSession().setValue(session);
    pane.show();
    EXPECT_TRUE(pane.sessionListTable()->selectionModel()->isRowSelected(0));
    EXPECT_EQ(pane.selectedSessions.value(), QList<Session *>{session});
    // Restoring a matching session opens it exactly once.
    EXPECT_EQ(opened, QList<Session *>{session});
}

// A pane closed with a client and chosen sessions: the list it owns tells
// nobody on its way out, so none of the pane's handlers runs on a pane that
// is half destroyed.
TEST_F(SessionListTest, AClosingPaneHearsNothingFromItsList)
{
    // Created on the heap so that it can be destroyed in the middle of the test, while the counter
    // is still there to be read.
    auto *pane = new SessionListViewController;
    pane->setActiveClient(anna);
    pane->setSelectedIndexes({0});
    auto *rows = pane->sessionListTable()->model();
    int told = 0;
    // Both reset signals share one type and fit into a single list; the one for removed rows has
    // other parameters and is connected on its own.
    for (auto signal : {&QAbstractItemModel::modelAboutToBeReset, &QAbstractItemModel::modelReset})
        QObject::connect(rows, signal, [&told] { ++told; });
    QObject::connect(rows, &QAbstractItemModel::rowsAboutToBeRemoved, [&told] { ++told; });
    delete pane;
    EXPECT_EQ(told, 0);
}
