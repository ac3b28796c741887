// The dashboard's counts from what the practice index keeps of the
// therapist's records, saved or not: the 20 days of activity, the client and
// session groups, and the totals.

#include "DashboardFixture.h"

#include "model/AccElement.h"
#include "model/PracticeIndex.h"
#include "model/Settings.h"
#include "shell/DashboardStatistics.h"
#include "store/RowIndex.h"
#include "WaitUntil.h"

#include <QSignalSpy>

using namespace DashboardStatistics;

namespace {

// Days are cut at midnight of this zone, so the expected counts do not depend on where the tests
// run.
const QTimeZone vienna(QByteArrayLiteral("Europe/Vienna"));

class DashboardStatisticsTest : public DashboardFixture
{
protected:
    // Fills the index at once before taking the scope, so the counts do not depend on the event
    // loop having run. The tests ask for a new scope after adding records.
    Scope scope()
    {
        PracticeIndex *index = PracticeIndex::current();
        index->fillNow();
        return scopeOf(*index, *therapist);
    }
    // A day holds just the keys of its clients. They are looked up in the context again, and the
    // cast is sound because the lookup is for the Client entity.
    QString clientsOf(const ActivityDay &day)
    {
        QList<Client *> clients;
        for (store::ManagedObject *o : context()->objectsWithIDs(Client::entityName(), day.clientKeys))
            clients.append(static_cast<Client *>(o));
        return clientsText(clients);
    }
};

QList<QDate> dates(const QList<ActivityDay> &days)
{
    QList<QDate> out;
    for (const ActivityDay &d : days)
        out << d.date;
    return out;
}

}

TEST_F(DashboardStatisticsTest, TotalsReadAsDaysHoursMinutesSeconds)
{
    EXPECT_EQ(totalDuration(scope()), QStringLiteral("00 Tage 00 Stunden 00 Minuten 00 Sekunden"));
    EXPECT_EQ(totalNumberOfSessions(scope()), 0);
    // 90061 = 86400 + 3600 + 60 + 1, one of each unit. Numbers are padded to two digits, but the
    // days may grow to three, as the next line shows.
    EXPECT_EQ(durationText(90061), QStringLiteral("01 Tage 01 Stunden 01 Minuten 01 Sekunden"));
    EXPECT_EQ(durationText(8640000), QStringLiteral("100 Tage 00 Stunden 00 Minuten 00 Sekunden"));
    Client *a = client(QStringLiteral("AB"));
    // A full day here and 3661 seconds below give the same 90061 seconds, now summed over two
    // clients.
    session(a, QDateTime::currentDateTime(), 86400);
    session(client(QStringLiteral("CD")), QDateTime::currentDateTime(), 3661);
    EXPECT_EQ(totalDuration(scope()), QStringLiteral("01 Tage 01 Stunden 01 Minuten 01 Sekunden"));
    EXPECT_EQ(totalNumberOfSessions(scope()), 2);
}

TEST_F(DashboardStatisticsTest, ActivityCountsSessionsTransactionsAndClientsPerDay)
{
    const QDateTime now(QDate(2024, 5, 10), QTime(15, 0), vienna);
    // Without records there are still twenty entries, each with a height of zero.
    QList<ActivityDay> days = therapistActivity(scope(), now, vienna);
    ASSERT_EQ(days.size(), 20);
    for (const ActivityDay &d : days)
        EXPECT_EQ(d.valuePos(), 0);

    Client *ab = client(QStringLiteral("AB"));
    Client *cd = client(QStringLiteral("CD"));
    // The three sessions lie at 14:00, 13:00 and 14:50 on the same day, two of them with the same
    // client.
    session(ab, now.addSecs(-3600));
    session(ab, now.addSecs(-7200));
    session(cd, now.addSecs(-600));
    session(cd, QDateTime());                 // no date: not counted
    session(ab, now.addDays(-19));            // the first day
    session(cd, now.addDays(-20));            // one day too far back
    auto *income = context()->insert<AccElement>();
    income->setDateTime(now);
    therapist->addAccElement(income);

    days = therapistActivity(scope(), now, vienna);
    const ActivityDay &today = days.last();
    EXPECT_EQ(today.dateString, QStringLiteral("10.05.2024"));
    EXPECT_EQ(today.v1, 3);
    // v1 counts the sessions and v2 the transactions; valuePos is their sum, 3 + 1.
    EXPECT_EQ(today.v2, 1);
    EXPECT_EQ(today.valuePos(), 4);
    // AB had two sessions that day but is listed once.
    EXPECT_EQ(clientsOf(today), QStringLiteral("\n  - AB\n  - CD"));
    EXPECT_EQ(days.first().dateString, QStringLiteral("21.04.2024"));
    EXPECT_EQ(days.first().v1, 1);
    EXPECT_EQ(clientsOf(days.first()), QStringLiteral("\n  - AB"));
    int counted = 0;
    for (const ActivityDay &d : days)
        counted += d.v1;
    // Three today and one on the first day. The session without a date and the one twenty days
    // back must not turn up under any day.
    EXPECT_EQ(counted, 4);

    // Read back from the store, in the desktop's own zone, the days are the same.
    saveAndRestart();
    AppState::dataKey = QStringLiteral("Datenpasswort");
    // The same moment on the desktop's clock; the call below leaves out the zone.
    const QDateTime localNow = now.toLocalTime();
    // Logging in gives the therapist anew, and scope() reads through this pointer.
    therapist = login();
    days = therapistActivity(scope(), localNow);
    EXPECT_EQ(days.last().date, localNow.date());
    EXPECT_EQ(days.last().v1, 3);
    EXPECT_EQ(days.last().v2, 1);
    EXPECT_EQ(days.first().v1, 1);
}

TEST_F(DashboardStatisticsTest, TwentyConsecutiveDaysAcrossClockChanges)
{
    // 31 March 2024 had 23 hours and 27 October 25. Going back 24 hours from 00:30 on 1 April
    // lands at 23:30 on 30 March and misses a day; from 23:30 on 27 October it lands at 00:30 on
    // the same day and shows it twice.
    for (const QDateTime &now : {QDateTime(QDate(2024, 4, 1), QTime(0, 30), vienna),
                                 QDateTime(QDate(2024, 10, 27), QTime(23, 30), vienna)}) {
        const QList<QDate> shown = dates(therapistActivity(scope(), now, vienna));
        QList<QDate> expected;
        // The expected list steps by calendar days, oldest first, and so is not affected by the
        // length of a day.
        for (int i = 19; i >= 0; --i)
            expected << now.date().addDays(-i);
        EXPECT_EQ(shown, expected) << now.toString(Qt::ISODate).toStdString();
    }
}

TEST_F(DashboardStatisticsTest, ClientAndSessionGroups)
{
    for (int i = 0; i < 3; ++i)
        client(QStringLiteral("A") + QString::number(i));
    Client *inactive = client(QStringLiteral("I1"), false);
    client(QStringLiteral("I2"), false);
    ClientGroups clients = clientGroups(scope());
    EXPECT_EQ(clients.active, 3);
    EXPECT_EQ(clients.inactive, 2);
    EXPECT_EQ(clients.inactiveLabel(), QStringLiteral("Inaktiv"));

    const QDateTime at(QDate(2024, 5, 1), QTime(9, 0));
    Session *paid = session(inactive, at);
    paid->setBillWritten(true);
    paid->setPaid(true);
    session(inactive, at)->setBillWritten(true);
    // Billed, not paid and left out of finance: it counts under both unpaid and excluded, so the
    // four sessions below give group counts that add up to five.
    Session *billedExcluded = session(inactive, at);
    billedExcluded->setBillWritten(true);
    billedExcluded->setIgnoreInFinance(true);
    session(inactive, at);
    const SessionGroups sessions = sessionGroups(scope());
    EXPECT_EQ(sessions.paid, 1);
    EXPECT_EQ(sessions.unpaid, 2);
    EXPECT_EQ(sessions.unbilled, 1);
    EXPECT_EQ(sessions.excluded, 1);

    // The setting changes the label of the inactive group; the number of active clients stays.
    therapist->settings()->setDoNotLoadInactiveProfiles(true);
    clients = clientGroups(scope());
    EXPECT_EQ(clients.inactiveLabel(), QStringLiteral("Inaktiv (nicht geladen)"));
    EXPECT_EQ(clients.active, 3);
}

// Read in slices of a few rows, a fresh index over the saved practice holds
// every row once it announces that it is ready, and announces it once; read
// at once, it announces it in a later step (what counts then is a step of
// its own, not part of the one that read the last rows).
TEST_F(DashboardStatisticsTest, AnIndexReadInSlicesAnnouncesReadyOnceWithEveryRow)
{
    Client *ab = client(QStringLiteral("AB"));
    Client *cd = client(QStringLiteral("CD"));
    // Every third session goes to cd, starting with the first: 10 for cd and 20 for ab.
    for (int i = 0; i < 30; ++i)
        session(i % 3 ? ab : cd, daysAgo(i), 600);
    // save() returns something that is false when all went well. The fresh index below reads what
    // was saved.
    ASSERT_FALSE(context()->save());

    // These are static and shared by every index, so the old values are kept and put back as soon
    // as the reading is done.
    const int rowsBefore = store::RowIndex::rowsPerRead;
    const int sliceBefore = PracticeIndex::sliceMilliseconds;
    // Thirty sessions at four rows a read need at least eight reads, so the index cannot be
    // complete after the first.
    store::RowIndex::rowsPerRead = 4;
    PracticeIndex::sliceMilliseconds = 0; // a query per slice
    // Removing the old index makes the next of() call build one that has read nothing yet.
    delete PracticeIndex::of(context());
    PracticeIndex *index = PracticeIndex::of(context());
    // Listens before start(), so that no signal can be missed.
    QSignalSpy ready(index, &PracticeIndex::ready);
    index->start();
    EXPECT_FALSE(index->isReady());
    EXPECT_TRUE(waitUntil([&] { return ready.count() > 0; }));
    store::RowIndex::rowsPerRead = rowsBefore;
    PracticeIndex::sliceMilliseconds = sliceBefore;
    EXPECT_EQ(index->sessions().rows().size(), 30);
    EXPECT_EQ(index->sessions().perClient(ab->primaryKey()).count, 20);
    EXPECT_EQ(index->sessions().perClient(cd->primaryKey()).count, 10);
    // Gives a second announcement the chance to arrive before the count is checked.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ready.count(), 1);

    delete index;
    index = PracticeIndex::of(context());
    QSignalSpy readAtOnce(index, &PracticeIndex::ready);
    index->fillNow();
    EXPECT_TRUE(index->isReady());
    // fillNow() has read everything, yet the signal has not been sent from inside the call. It
    // arrives once the event loop runs, which the next line waits for.
    EXPECT_EQ(readAtOnce.count(), 0);
    EXPECT_TRUE(waitUntil([&] { return readAtOnce.count() == 1; }));
    EXPECT_EQ(index->sessions().rows().size(), 30);
}
