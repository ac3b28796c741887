// The autosave tick on the large practice (LargePractice.h): every protocol
// box with its first history entry, all stored under the real attribute
// encryption. The tick must stay invisible when nothing changed.

#include "LargePractice.h"

#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/ProtocolChangeTracker.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// A fresh start of the program on the stored practice: stores opened,
// therapist logged in, autosave running.
void start()
{
    LargePractice::reopen();
    CoreDataManager::shared().startAutoSave();
}

LargePractice &practice()
{
    return LargePractice::shared();
}

// Right after the start: looks once for stored boxes without history.
void BM_FirstTickAfterStart(benchmark::State &state)
{
    practice();
    for (auto _ : state) {
        state.PauseTiming();
        start();
        state.ResumeTiming();
        CoreDataManager::shared().autoSaveTick();
    }
}
BENCHMARK(BM_FirstTickAfterStart)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TickNothingChanged(benchmark::State &state)
{
    practice();
    start();
    CoreDataManager::shared().autoSaveTick();
    // Everything loaded, as after the user went through all the clients.
    for (Client *c : TherapistManager::currentTherapist->prop_clients())
        for (Session *s : c->prop_sessions())
            benchmark::DoNotOptimize(s->prop_longProtocols().size());
    for (auto _ : state)
        CoreDataManager::shared().autoSaveTick();
    state.counters["pending"] = ProtocolChangeTracker::shared().pendingCount();
}
BENCHMARK(BM_TickNothingChanged)->Unit(benchmark::kMicrosecond);

void BM_TickOneBoxChanged(benchmark::State &state)
{
    practice();
    start();
    CoreDataManager::shared().autoSaveTick();
    const QList<Client *> clients = TherapistManager::currentTherapist->prop_clients();
    ProtocolItem *box = clients.at(clients.size() / 2)->prop_sessions().last()->prop_longProtocols().first();
    const QString text = box->content();
    int n = 0;
    for (auto _ : state) {
        box->setContent(text + QStringLiteral(" Nachtrag %1").arg(++n));
        CoreDataManager::shared().autoSaveTick();
    }
    state.counters["entries"] = double(box->changes().size());
}
BENCHMARK(BM_TickOneBoxChanged)->Unit(benchmark::kMillisecond);

// For comparison: the pass that looks at every box of every client.
void BM_FullClientPassNothingChanged(benchmark::State &state)
{
    practice();
    start();
    CoreDataManager::shared().stopAutoSave();
    const QList<Client *> clients = TherapistManager::currentTherapist->prop_clients();
    QElapsedTimer timer;
    timer.start();
    for (Client *c : clients)
        c->RecordProtocolChanges();
    std::fprintf(stderr, "first full pass (loads and decrypts every box) in %lld ms\n", timer.elapsed());
    for (auto _ : state)
        for (Client *c : clients)
            c->RecordProtocolChanges();
}
BENCHMARK(BM_FullClientPassNothingChanged)->Unit(benchmark::kMillisecond);

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    practice();
    benchmark::RunSpecifiedBenchmarks();
    CoreDataManager::resetForTests();
    benchmark::Shutdown();
    return 0;
}
