/*
 * Compares the figures that ExportCounts keeps with a plain recount over all records. The fixture
 * sets up three clients with sessions, files and bills on and around the borders of March 2026.
 * The tests then edit these records, interrupt a count by giving it no time, or restart the store,
 * and after each step ask both ways for the totals. The recount is the reference, so whatever
 * should count differently has to be changed there as well.
 */
#include "../accounting/AccountingFixture.h"

#include "exports/ExportCounts.h"

#include <QSet>
#include <QSignalSpy>

#include <functional>

// Found by GoogleTest for readable failures.
static void PrintTo(const ExportTotals &t, std::ostream *os)
{
    *os << "{sessions " << t.sessionsInRange << ", recordings " << t.recordings << ", documents " << t.documents
        << ", bills " << t.bills << "}";
}

namespace {

QDateTime at(int y, int m, int d, int h = 12, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

// Both ends belong to the period; the fixture places records exactly on them and one second
// beyond.
const QDateTime from = at(2026, 3, 1, 0, 0, 0);
const QDateTime until = at(2026, 3, 31, 23, 59, 59);

// Record by record, as the export page counted before it kept figures; a
// client deleted has nothing left to export.
ExportTotals recount(const QList<Client *> &clients, const QDateTime &first, const QDateTime &last)
{
    // A record without a valid date is in no period, and a period whose end lies before its start
    // contains nothing.
    const auto within = [&](const QDateTime &when) { return when.isValid() && first <= when && when <= last; };
    ExportTotals t;
    QSet<QString> ids;
    for (const Client *c : clients) {
        if (c->isDeleted())
            continue;
        ids.insert(c->id());
        // The period restricts sessions but not files: a recording or document counts whatever the
        // date of its session.
        for (const Session *s : c->sessions()) {
            t.sessionsInRange += within(s->dateTime()) ? 1 : 0;
            t.recordings += s->sessionRecording().isEmpty() ? 0 : 1;
            t.documents += s->sessionDocument().isEmpty() ? 0 : 1;
        }
    }
    if (!clients.isEmpty()) {
        // Bills are tied to clients by the source id alone. The condition before the question mark
        // is the whole conjunction, so a bill needs both a selected client and a date in the
        // period.
        for (const AccElement *e : TherapistManager::currentTherapist->accElements())
            t.bills += ids.contains(e->sourceId()) && within(e->dateTime()) ? 1 : 0;
    }
    return t;
}

class ExportCountsTest : public AccountingFixture
{
protected:
    // For A and B together this gives 4 sessions (A on both ends and on 10 March, B on 12 March),
    // 2 recordings, 1 document and 4 bills (three of A, one of B). Client C is there to be left
    // out of the selection.
    void SetUp() override
    {
        AccountingFixture::SetUp();
        a = client(QStringLiteral("A"));
        b = client(QStringLiteral("B"));
        c = client(QStringLiteral("C"));
        // Both ends of the period count, a second beyond them does not.
        for (const QDateTime &when : {from, until, from.addSecs(-1), until.addSecs(1), QDateTime()})
            session(a, 0, when);
        withFiles = session(a, 0, at(2026, 3, 10));
        withFiles->setSessionRecording(QUrl::fromLocalFile(QStringLiteral("/Praxis/a.m4a")));
        withFiles->setSessionVoiceProtocoll(QUrl::fromLocalFile(QStringLiteral("/Praxis/a.pdf")));
        // Files count whatever the date.
        session(b, 0, at(2025, 1, 5))->setSessionRecording(QUrl::fromLocalFile(QStringLiteral("/Praxis/b.m4a")));
        session(b, 0, at(2026, 3, 12));
        session(c, 0, at(2026, 3, 12));
        for (const QDateTime &when : {from, until, from.addSecs(-1), at(2026, 3, 3)})
            bill(a, when);
        bill(b, at(2026, 3, 4));
        bill(b, at(2026, 3, 5))->setDateTime(QDateTime());
        bill(c, at(2026, 3, 4));
        book(50, at(2026, 3, 4)); // someone who is no client
    }

    Client *client(const QString &id)
    {
        Client *x = Client::create();
        x->setId(id);
        therapist->addClient(x);
        return x;
    }
    AccElement *bill(Client *x, const QDateTime &when)
    {
        // The booking exists before its source id is set, so for a moment it belongs to no client,
        // and the kept figures have to follow the later change.
        AccElement *e = book(60, when, QStringLiteral("Sessiontransaktion"));
        e->setSourceId(x->id());
        return e;
    }
    // The counts, going on between events until done when a budget or the
    // index still being read stops them.
    static ExportTotals counted(ExportCounts &counts, const QList<Client *> &clients, const QDateTime &first,
                                const QDateTime &last, int budgetMs = -1)
    {
        // The bound turns a count that never ends into a failure instead of a hanging test. Events
        // are processed between the calls because the index may be read in the background.
        for (int call = 0; call < 1000; ++call) {
            if (const auto t = counts.count(clients, first, last, true, true, budgetMs))
                return *t;
            QCoreApplication::processEvents();
        }
        ADD_FAILURE() << "the count never finished";
        return {};
    }

    Client *a = nullptr;
    Client *b = nullptr;
    Client *c = nullptr;
    Session *withFiles = nullptr;
};

}

TEST_F(ExportCountsTest, KeptFiguresFollowEveryEdit)
{
    ExportCounts counts;
    QSignalSpy invalidated(&counts, &ExportCounts::invalidated);
    const QList<Client *> selected{a, b};
    ASSERT_EQ(counted(counts, selected, from, until), (ExportTotals{4, 2, 1, 4}));

    Session *moving = nullptr;
    AccElement *booked = nullptr;
    // The edits build on each other and must keep their order: the first creates the session that
    // later ones move, change and delete. The save in the middle sets the state to which the
    // rollback at the end returns.
    struct Edit
    {
        const char *what;
        std::function<void()> apply;
        // Says whether the edit must raise the signal. Payment and saving alter nothing that is
        // counted, so they must stay silent.
        bool changesCounts;
    };
    const Edit edits[] = {
        {"a session added", [&] { moving = session(a, 0, at(2026, 3, 20)); }, true},
        {"a session added through the client",
         [&] {
             Session *s = Session::create();
             s->setDateTime(at(2026, 3, 21));
             b->addSession(s);
         },
         true},
        {"a session's date moved out of the period", [&] { moving->setDateTime(at(2026, 4, 2)); }, true},
        {"a recording attached", [&] { moving->setSessionRecording(QUrl::fromLocalFile(QStringLiteral("/x.m4a"))); }, true},
        {"a document taken away", [&] { withFiles->setSessionVoiceProtocoll(QUrl()); }, true},
        {"a session given to a client not selected", [&] { moving->setClient(c); }, true},
        {"a session given back", [&] { c->addSession(moving); moving->setClient(a); }, true},
        {"a session deleted", [&] { ASSERT_FALSE(context()->deleteObject(moving)); }, true},
        {"a transaction booked", [&] { booked = bill(b, at(2026, 3, 22)); }, true},
        {"a transaction paid",
         [&] {
             booked->setPaid(true);
             booked->setPaidAtDate(at(2026, 3, 23));
         },
         false},
        {"a transaction's date moved", [&] { booked->setDateTime(at(2026, 2, 1)); }, true},
        {"a transaction given to another client", [&] { therapist->accElements().first()->setSourceId(c->id()); }, true},
        {"a transaction deleted", [&] { ASSERT_FALSE(context()->deleteObject(therapist->accElements().last())); }, true},
        {"everything saved", [&] { ASSERT_FALSE(context()->save()); }, false},
        {"a client deleted", [&] { ASSERT_FALSE(context()->deleteObject(b)); }, true},
        {"a session added, not saved", [&] { session(a, 0, at(2026, 3, 24)); }, true},
        {"the unsaved changes dropped", [&] { context()->rollback(); }, true},
    };
    // From 4 sessions the first edits lead to 5, to 6 and back to 5, then to 3 recordings and no
    // document.
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.what);
        // Cleared so that a signal from an earlier edit cannot stand in for a missing one. It is
        // checked before any events run, so it has to be sent during the edit itself.
        invalidated.clear();
        edit.apply();
        EXPECT_EQ(!invalidated.isEmpty(), edit.changesCounts);
        EXPECT_EQ(counted(counts, selected, from, until), recount(selected, from, until));
    }

    // Other selections and periods from the kept figures.
    const struct
    {
        // Covers a selection not asked for before, an empty one, a single day, a reversed period
        // and one wide enough to take in each dated session.
        QList<Client *> clients;
        QDateTime first, last;
    } asks[] = {
        {{a, c}, from, until},
        {{}, from, until},
        {{c}, at(2026, 3, 4, 0, 0, 0), at(2026, 3, 4, 23, 59, 59)},
        {{a}, until, from}, // the last day before the first: nothing within
        {{a, c}, from.addYears(-5), until.addYears(5)},
    };
    for (const auto &ask : asks) {
        SCOPED_TRACE(ask.clients.size());
        EXPECT_EQ(counted(counts, ask.clients, ask.first, ask.last), recount(ask.clients, ask.first, ask.last));
    }
}

TEST_F(ExportCountsTest, ACountOutOfTimeGoesOnWhereItStopped)
{
    QList<Client *> many{a, b, c};
    for (int i = 0; i < 40; ++i) {
        Client *x = client(QStringLiteral("M%1").arg(i));
        // The 9th, 18th and 27th, all within the period.
        for (int d = 1; d <= 3; ++d)
            session(x, 0, at(2026, 3, d * 9));
        bill(x, at(2026, 3, 15));
        many << x;
    }
    ExportCounts counts;
    // No time at all: each call still moves on by a step.
    int calls = 1;
    std::optional<ExportTotals> totals;
    while (!(totals = counts.count(many, from, until, true, true, 0)) && calls < 1000) {
        // The edits come after nine unfinished calls, while the count is under way: a session and
        // a bill are added, and a session of the client at position 5 is deleted.
        if (++calls == 10) { // edits between the steps are taken in
            session(a, 0, at(2026, 3, 30));
            bill(c, at(2026, 3, 30));
            ASSERT_FALSE(context()->deleteObject(many.at(5)->sessions().first()));
        }
    }
    ASSERT_TRUE(totals);
    // More than ten calls prove that the count was still unfinished when the edits had been made.
    EXPECT_GT(calls, 10);
    EXPECT_EQ(*totals, recount(many, from, until));
    EXPECT_EQ(counted(counts, many, from, until, 0), *totals) << "kept: one call suffices";
}

TEST_F(ExportCountsTest, ANewStoreIsCountedAfresh)
{
    ExportCounts counts;
    ASSERT_EQ(counted(counts, {a, b}, from, until), (ExportTotals{4, 2, 1, 4}));
    saveAndRestart();
    // The same ExportCounts object outlives the restart, whereas the clients are taken anew from
    // the therapist who logs in; the fixture's pointers belong to the store before.
    therapist = login();
    const QList<Client *> clients = therapist->clients();
    ASSERT_EQ(clients.size(), 3);
    // Which client comes first does not matter, as the expected totals are recounted from the same
    // list.
    for (Session *s : clients.first()->sessions())
        s->setDateTime(from);
    EXPECT_EQ(counted(counts, clients, from, until), recount(clients, from, until));
}
