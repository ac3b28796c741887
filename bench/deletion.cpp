// What a deletion costs beside what it deletes: a client of 1,000 sessions
// deleted (the store's delete with its rules, not saved) while 1, 40,000 or
// 200,000 bills are in memory. Its sessions are billed, ten to a bill, by
// the first hundred bills, whose lists of sessions are read; a deleted
// session leaves them at once. The store holds 200,000 bills; each run
// loads as many as its argument says, and the deletion is rolled back
// between iterations.
//
//   taskset -c 0 build/bench/bench_deletion

#include "model/AccElement.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/TherapistRecordAccess.h"
#include "model/ValueTransformers.h"
#include "shell/AppState.h"
#include "shell/LocalTimeZone.h"
#include "store/Context.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int sessionsOfTheClient = 1000;
constexpr int sessionsPerBill = 10;
// 1000 / 10 = 100, so the client's bills are BT000000 to BT000099.
constexpr int billsOfTheClient = sessionsOfTheClient / sessionsPerBill;
constexpr int billsStored = 200000;

// Asked for anew at each use, since the manager is reset between making the store and each run; a
// kept pointer would belong to the earlier one.
store::Context *context()
{
    return CoreDataManager::shared().contextUserData();
}

// Needed again after each reset, so that currentTherapist points to an object of the present
// context.
Therapist *login()
{
    AppState::loginUserName = QStringLiteral("bench");
    TherapistManager::currentTherapist = Therapist::loadOrCreate();
    return TherapistManager::currentTherapist;
}

// Makes the stored data once per process, in the constructor. The folder is temporary and lives in
// the static instance, so it is removed only at exit, after main() has reset the manager.
class Store
{
public:
    static Store &shared()
    {
        static Store store;
        return store;
    }

private:
    QTemporaryDir m_dir;

    Store()
    {
        // Time zone, home, data folder and key are all set before login() first touches the store,
        // so the data lands in the temporary folder.
        pinLocalTimeZone();
        qputenv("HOME", m_dir.path().toUtf8());
        CoreDataManager::setDataFolder(QDir(m_dir.path()).filePath(QStringLiteral("data")));
        registerValueTransformers();
        AppState::dataKey = QStringLiteral("Bench-Datenpasswort 2024");
        TherapistRecordAccess::install();
        QElapsedTimer timer;
        timer.start();
        Therapist *therapist = login();
        Client *client = Client::create();
        client->setId(QStringLiteral("BC000001"));
        therapist->addClient(client);
        const QDateTime now = QDateTime::currentDateTime();
        QList<Session *> sessions;
        for (int s = 0; s < sessionsOfTheClient; ++s) {
            Session *session = Session::create();
            session->setDateTime(now.addDays(-s));
            session->setDuration(3000);
            session->setCost(75);
            session->setClient(client);
            sessions.append(session);
        }
        // Bill i takes the sessions from i * 10 on: BT000042 gets 420 to 429, BT000099 the last
        // ten. The bills from 100 on have no sessions and are there for their number only.
        for (int i = 0; i < billsStored; ++i) {
            auto *bill = context()->insert<AccElement>();
            bill->setId(QStringLiteral("BT%1").arg(i, 6, 10, QLatin1Char('0')));
            bill->setType(QStringLiteral("Sessiontransaktion"));
            // Ten sessions at a cost of 75.
            bill->setCbt(750);
            bill->setDateTime(now.addSecs(-i));
            if (i < billsOfTheClient)
                bill->setBilledSessions(sessions.mid(i * sessionsPerBill, sessionsPerBill));
        }
        CoreDataManager::shared().SaveData();
        // Leaves memory empty after the save, so that each run decides how many bills are loaded.
        CoreDataManager::resetForTests();
        std::fprintf(stderr, "made a client of %d sessions and %d bills in %lld ms\n", sessionsOfTheClient,
                     billsStored, timer.elapsed());
    }
};

// Goes by the number in the id: "BT000042" gives 42 and belongs to the client, "BT000100" gives
// 100 and does not.
bool billsTheClient(AccElement *bill)
{
    const QString id = bill->id();
    return id.startsWith(QLatin1String("BT")) && id.mid(2).toInt() < billsOfTheClient;
}

// `count` bills in memory, the client's ones first, and the lists of those read.
QList<AccElement *> loadBills(int count)
{
    QList<AccElement *> bills;
    if (count >= billsStored) {
        bills = context()->fetch<AccElement>().value();
    } else {
        // Relies on the bills having consecutive primary keys in the order they were inserted. If
        // BT000000 has key 1, a count of 40,000 asks for keys 1 to 40,000, the client's hundred
        // among them. A count of 1 loads BT000000 alone.
        const auto first = context()->fetchEqual<AccElement>(QStringLiteral("id"), QStringLiteral("BT000000"));
        QList<qint64> keys;
        for (qint64 k = first && !first->isEmpty() ? first->first()->primaryKey() : 1; keys.size() < count; ++k)
            keys.append(k);
        for (store::ManagedObject *o : context()->objectsWithIDs(AccElement::entityName(), keys))
            bills.append(static_cast<AccElement *>(o));
    }
    // Reading the size brings in the list, so that the deletion has lists in memory to take
    // sessions out of.
    for (AccElement *bill : bills)
        if (billsTheClient(bill))
            benchmark::DoNotOptimize(bill->billedSessions().size());
    return bills;
}

void BM_DeleteClientOfThousandSessions(benchmark::State &state)
{
    Store::shared();
    // Drops what the run with the previous argument loaded; otherwise its bills would still be in
    // memory.
    CoreDataManager::resetForTests();
    Client *client = login()->prop_clientsUnfiltered().value(0);
    const QList<AccElement *> bills = loadBills(int(state.range(0)));
    // Guards against measuring the wrong thing; value(0) above gives null when there is no client.
    if (!client || client->prop_sessions().size() != sessionsOfTheClient || bills.size() < state.range(0)) {
        state.SkipWithError("the store is not as made");
        return;
    }
    for (auto _ : state) {
        if (auto error = context()->deleteObject(client)) {
            state.SkipWithError(qPrintable(error->description));
            break;
        }
        state.PauseTiming();
        // All ten sessions of such a bill are the client's, so its list must be empty now, before
        // any save. The check runs with the timer paused.
        for (AccElement *bill : bills)
            if (billsTheClient(bill) && !bill->billedSessions().isEmpty()) {
                state.SkipWithError("a deleted session stays in a bill's list");
                return;
            }
        // Brings the client back for the next iteration, which uses the same `client` and `bills`
        // pointers; the rollback has to keep these objects alive.
        context()->rollback();
        // Called for its reading of the session lists, so that the next deletion meets the same
        // state; the returned list is not needed.
        loadBills(int(state.range(0)));
        state.ResumeTiming();
    }
    state.counters["bills"] = double(bills.size());
}
// The count is fixed because the framework would choose it from the timed part alone, while the
// paused rollback and reloading can take far longer.
BENCHMARK(BM_DeleteClientOfThousandSessions)
    ->Arg(1)
    ->Arg(40000)
    ->Arg(billsStored)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Makes the store before any benchmark starts, so its 200,000 bills are in nobody's time.
    Store::shared();
    benchmark::RunSpecifiedBenchmarks();
    CoreDataManager::resetForTests();
    benchmark::Shutdown();
    return 0;
}
