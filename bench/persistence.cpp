// Figures of the object store on the large practice (LargePractice.h): the
// real records under the real attribute encryption. Every save benchmark
// makes one change of the kind its name says and saves it; state that grows
// with the iterations (a box's history) starts fresh in each one.
//
//   SORVALIN_BENCH_SCALE=3 taskset -c 0 build/bench/bench_persistence

#include "LargePractice.h"

#include "model/AccElement.h"
#include "model/BillCodeManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/ProtocolChangeTracker.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "shell/GeneralHelpers.h"
#include "store/Context.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

LargePractice &practice()
{
    return LargePractice::shared();
}

store::Context *context()
{
    return CoreDataManager::shared().contextUserData();
}

// A fresh start on the stored practice with the client list read, as after
// the login.
Therapist *start()
{
    Therapist *t = LargePractice::reopen();
    benchmark::DoNotOptimize(t->prop_clients().size());
    return t;
}

void BM_OpenAndListClients(benchmark::State &state)
{
    practice();
    for (auto _ : state) {
        state.PauseTiming();
        CoreDataManager::resetForTests();
        state.ResumeTiming();
        benchmark::DoNotOptimize(LargePractice::login()->prop_clients().size());
    }
}
BENCHMARK(BM_OpenAndListClients)->Unit(benchmark::kMillisecond)->Iterations(5);

// Booking one transaction: a new record with its reference number, filed
// with the therapist's transactions, saved.
void BM_SaveAfterNewTransaction(benchmark::State &state)
{
    practice();
    Therapist *t = start();
    benchmark::DoNotOptimize(t->prop_accElements().size());
    int n = 0;
    for (auto _ : state) {
        auto *e = context()->insert<AccElement>();
        e->setId(GetUniqueCode());
        e->setType(QStringLiteral("Sessiontransaktion"));
        e->setCbt(80);
        e->setDateTime(QDateTime::currentDateTime());
        e->setBillCode(QStringLiteral("B%1").arg(++n));
        t->addAccElement(e); // saves
    }
    if (context()->hasChanges())
        state.SkipWithError("the booking was not saved");
}
BENCHMARK(BM_SaveAfterNewTransaction)->Unit(benchmark::kMillisecond);

// A new session of a client whose sessions are shown, with its boxes, saved.
void BM_SaveAfterNewSession(benchmark::State &state)
{
    practice();
    Therapist *t = start();
    Client *client = t->prop_clients().at(t->prop_clients().size() / 2);
    benchmark::DoNotOptimize(client->prop_sessions().size());
    for (auto _ : state) {
        Session *s = Session::create();
        s->setClient(client);
        QList<ProtocolItem *> boxes;
        for (int i = 0; i < LargePractice::boxesPerSession; ++i) {
            auto *box = context()->insert<ProtocolItem>();
            box->setXmlElementId(QStringLiteral("ds_%1").arg(i));
            boxes.append(box);
        }
        s->setProp_longProtocols(boxes);
        if (auto error = context()->save())
            state.SkipWithError(qPrintable(error->description));
    }
}
BENCHMARK(BM_SaveAfterNewSession)->Unit(benchmark::kMillisecond);

// One box edited and the autosave tick that records its history entry and
// saves; each iteration another box, so no history grows across them.
void BM_SaveAfterNewHistoryEntry(benchmark::State &state)
{
    practice();
    Therapist *t = start();
    CoreDataManager::shared().startAutoSave();
    CoreDataManager::shared().autoSaveTick();
    QList<ProtocolItem *> boxes;
    const QList<Client *> clients = t->prop_clients();
    for (qsizetype c = 0; c < clients.size() && boxes.size() < 20000; c += 7)
        for (Session *s : clients[c]->prop_sessions())
            boxes.append(s->prop_longProtocols());
    qsizetype n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ProtocolItem *box = boxes.at(n++ % boxes.size());
        const QString text = box->content();
        state.ResumeTiming();
        box->setContent(text + QStringLiteral(" Nachtrag"));
        CoreDataManager::shared().autoSaveTick();
    }
    CoreDataManager::shared().stopAutoSave();
    state.counters["boxes"] = double(boxes.size());
    if (n > boxes.size())
        state.SetLabel("boxes reused: some histories grew");
}
BENCHMARK(BM_SaveAfterNewHistoryEntry)->Unit(benchmark::kMillisecond);

// The first record code after a start (the first new session, client or
// booking), checked against every code issued so far.
void BM_FirstRecordCodeAfterStart(benchmark::State &state)
{
    practice();
    for (auto _ : state) {
        state.PauseTiming();
        start();
        state.ResumeTiming();
        benchmark::DoNotOptimize(GetUniqueCode());
    }
}
BENCHMARK(BM_FirstRecordCodeAfterStart)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first reference number after a start: its look-up among all numbers
// issued so far (Arg 0), and the whole issue of the next number (Arg 1).
void BM_FirstReferenceNumberAfterStart(benchmark::State &state)
{
    practice();
    const QString known = start()->prop_accElements().constLast()->billCode();
    for (auto _ : state) {
        state.PauseTiming();
        BillCodeManager *manager = start()->billCodePrinter();
        state.ResumeTiming();
        if (state.range(0) == 0) {
            if (!manager->FindFormat(known))
                state.SkipWithError("an issued number was not found");
        } else {
            benchmark::DoNotOptimize(manager->GetNextBillCode(QDateTime::currentDateTime(), AccElementDirection::Earning));
        }
    }
}
BENCHMARK(BM_FirstReferenceNumberAfterStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The transactions in the order of their reference numbers, the first time
// after a start: with their records loaded on the way (Arg 0), and the sort
// alone, once the records are loaded (Arg 1).
void BM_TransactionSortAfterStart(benchmark::State &state)
{
    practice();
    for (auto _ : state) {
        state.PauseTiming();
        Therapist *t = start();
        if (state.range(0) == 1)
            benchmark::DoNotOptimize(t->accElements().size());
        state.ResumeTiming();
        benchmark::DoNotOptimize(t->prop_accElements().size());
    }
}
BENCHMARK(BM_TransactionSortAfterStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same list again once it was read: after a reference number was changed
// (Arg 0) and after a transaction was booked (Arg 1).
void BM_TransactionSort(benchmark::State &state)
{
    practice();
    Therapist *t = start();
    const QList<AccElement *> all = t->prop_accElements();
    qsizetype n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(0) == 0) {
            AccElement *e = all.at((n++ * 7919) % all.size());
            e->setBillCode(e->billCode() + QStringLiteral("b"));
        } else {
            auto *e = context()->insert<AccElement>();
            e->setBillCode(QStringLiteral("R2024-%1b").arg(n++));
            e->setCbt(80);
            t->setProp_accElements(t->accElements() + QList<AccElement *>{e});
        }
        state.ResumeTiming();
        const QList<AccElement *> sorted = t->prop_accElements();
        state.PauseTiming();
        if (sorted.size() != t->accElements().size())
            state.SkipWithError("the sorted list lost transactions");
        state.ResumeTiming();
    }
    context()->rollback();
}
BENCHMARK(BM_TransactionSort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// What a save costs when nothing changed (the autosave tick's common case).
void BM_SaveWithNothingChanged(benchmark::State &state)
{
    practice();
    start();
    for (auto _ : state)
        context()->save();
}
BENCHMARK(BM_SaveWithNothingChanged)->Unit(benchmark::kMicrosecond);

// Every record of the practice loaded with its links, as after going
// through every client, values left as stored until read. Memory is the
// growth of the heap in use over the opened store ("MB", "bytes/object");
// "decoded MB" is the growth once every encrypted value was read as well.
void BM_LoadEverything(benchmark::State &state)
{
    practice();
    qint64 objects = 0;
    double loaded = 0, decoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CoreDataManager::resetForTests();
        LargePractice::login();
        const double before = LargePractice::heapInUseMB();
        state.ResumeTiming();
        objects = 0;
        for (const auto &entity : context()->model().entities()) {
            auto all = context()->fetch(entity->name);
            objects += all ? all->size() : 0;
        }
        for (Client *c : TherapistManager::currentTherapist->prop_clients())
            for (Session *s : c->prop_sessions())
                for (ProtocolItem *box : s->prop_longProtocols() + s->prop_shortProtocols())
                    benchmark::DoNotOptimize(box->changes().size());
        state.PauseTiming();
        loaded = LargePractice::heapInUseMB() - before;
        for (const auto &entity : context()->model().entities())
            context()->fetchAllDecoded(entity->name);
        decoded = LargePractice::heapInUseMB() - before;
        state.ResumeTiming();
    }
    state.counters["objects"] = double(objects);
    state.counters["MB"] = loaded;
    state.counters["bytes/object"] = objects ? loaded * 1024 * 1024 / double(objects) : 0;
    state.counters["decoded MB"] = decoded;
}
BENCHMARK(BM_LoadEverything)->Unit(benchmark::kMillisecond)->Iterations(1);

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    practice();
    std::fprintf(stderr, "scale %.1f, peak RSS after making the practice: %.0f MB\n", LargePractice::scale(),
                 LargePractice::peakRssMB());
    benchmark::RunSpecifiedBenchmarks();
    CoreDataManager::resetForTests();
    benchmark::Shutdown();
    return 0;
}
