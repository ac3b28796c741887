// The practice index of a large practice: rows whose keys lie far beyond
// those read so far, changed, added or deleted while the first read is
// still under way, are each counted once.

#include "DashboardFixture.h"

#include "model/PracticeIndex.h"
#include "store/RowIndex.h"

#include <QElapsedTimer>

#include <sqlite3.h>

namespace {

class PracticeIndexTest : public DashboardFixture
{
protected:
    void TearDown() override
    {
        store::RowIndex::rowsPerRead = rowsBefore;
        DashboardFixture::TearDown();
    }
    // Rows of no client at these keys, written past the store: the next
    // session made gets the key after the largest.
    void storeBareSessions(const QList<qint64> &keys)
    {
        for (qint64 key : keys) {
            const QByteArray sql = "INSERT INTO \"Session\" (z_pk) VALUES (" + QByteArray::number(key) + ")";
            ASSERT_EQ(sqlite3_exec(context()->database(), sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
    }
    // One query of the sessions' first read, as one slice reads it.
    void readOneSlice(PracticeIndex *index)
    {
        QElapsedTimer timer;
        timer.start();
        index->sessions().readFor(timer, 0);
    }

    const int rowsBefore = store::RowIndex::rowsPerRead;
};

}

TEST_F(PracticeIndexTest, RowsFarBeyondTheReadOnesAreCountedOnceWhenTakenDuringTheFirstRead)
{
    Client *ab = client(QStringLiteral("AB"));
    for (int i = 0; i < 8; ++i)
        session(ab, daysAgo(i), 600);
    saveAndRestart();
    // A stepping stone halfway, then keys beyond 65,536 and the first read's
    // queries end right before the sessions under test.
    storeBareSessions({40000, 69997, 69998, 69999});
    therapist = login();
    ab = therapist->prop_clients().first();
    Session *changed = session(ab, daysAgo(20), 600);
    Session *deleted = session(ab, daysAgo(21), 600);
    ASSERT_FALSE(context()->save());
    ASSERT_EQ(changed->primaryKey(), 70000);

    store::RowIndex::rowsPerRead = 4;
    delete PracticeIndex::of(context());
    PracticeIndex *index = PracticeIndex::of(context());
    readOneSlice(index);
    ASSERT_EQ(index->sessions().rows().size(), 4);

    changed->setDuration(1200);
    deleted->setDuration(1200);
    Session *added = session(ab, daysAgo(22), 600);
    const qint64 addedKey = added->primaryKey();
    const qint64 deletedKey = deleted->primaryKey();
    ASSERT_GT(addedKey, 70000);
    readOneSlice(index);
    readOneSlice(index);
    ASSERT_TRUE(index->sessions().rows().find(69999)) << "the read went past the stepping stone";
    ASSERT_FALSE(context()->deleteObject(deleted));
    while (!index->sessions().isReady())
        readOneSlice(index);

    // 8 of the client, 4 bare ones, the changed and the added one.
    const auto &rows = index->sessions().rows();
    EXPECT_EQ(rows.size(), 14);
    QList<qint64> visited;
    rows.forEach([&](qint64 key, const SessionRows::Row &) { visited << key; });
    EXPECT_EQ(visited.size(), 14);
    EXPECT_FALSE(visited.contains(deletedKey));
    EXPECT_EQ(visited.count(changed->primaryKey()), 1);
    EXPECT_EQ(visited.count(addedKey), 1);
    EXPECT_FALSE(rows.find(deletedKey));
    ASSERT_TRUE(rows.find(changed->primaryKey()));
    EXPECT_EQ(rows.find(changed->primaryKey())->duration, 1200);

    const SessionRows::PerClient perClient = index->sessions().perClient(ab->primaryKey());
    EXPECT_EQ(perClient.count, 10);
    EXPECT_EQ(perClient.duration, 10 * 600 + 600);

    // Deleted once the read is over, a far key leaves no copy behind.
    ASSERT_FALSE(context()->deleteObject(added));
    EXPECT_FALSE(rows.find(addedKey));
    EXPECT_EQ(index->sessions().perClient(ab->primaryKey()).count, 9);
}
