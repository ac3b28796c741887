// The autosave tick on the large practice (LargePractice.h): every protocol
// box with its first history entry, all stored under the real attribute
// encryption. The tick must stay invisible when nothing changed; a tick with
// one changed box is BM_SaveAfterNewHistoryEntry of bench_persistence.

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
#include <ctime>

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

// Processor time of this thread, in ms: on a shared machine the wall
// clock also counts the time other processes had the core.
double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Right after the start: the first tick begins the search for stored boxes
// without history, which goes on in slices between events. Timed is the
// first tick; the counters give the slices and the longest single step of
// the search (wall clock and processor time).
void BM_FirstTickAfterStart(benchmark::State &state)
{
    practice();
    double longest = 0, longestCpu = 0, slices = 0, searchMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        start();
        state.ResumeTiming();
        QElapsedTimer step;
        step.start();
        double cpu = threadMs();
        CoreDataManager::shared().autoSaveTick();
        state.PauseTiming();
        longest = double(step.nsecsElapsed()) / 1e6;
        longestCpu = threadMs() - cpu;
        slices = 1;
        QElapsedTimer all;
        all.start();
        while (ProtocolChangeTracker::shared().searching()) {
            step.restart();
            cpu = threadMs();
            QCoreApplication::processEvents();
            longest = qMax(longest, double(step.nsecsElapsed()) / 1e6);
            longestCpu = qMax(longestCpu, threadMs() - cpu);
            ++slices;
        }
        searchMs = double(all.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
    }
    state.counters["longest step ms"] = longest;
    state.counters["longest step cpu ms"] = longestCpu;
    state.counters["slices"] = slices;
    state.counters["rest of search ms"] = searchMs;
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
