// The mend of index damage in the protocol boxes' table of the large
// practice (LargePractice.h; ten times it with SORVALIN_BENCH_SCALE=10): an
// entry of the index of the boxes' links to their sessions names a box that
// is not there (tests/common/StoreDamage.h), and the read of that session's
// boxes meets it. Timed: that read, which has the table checked and its
// indexes rebuilt and then reads again. With a display installed (argument
// 1), as the program installs its veil, the figures say how the window
// fared meanwhile: the longest time it went without being painted ("longest
// gap ms"), the share it showed at half the time ("% at half") and the last
// before the end ("last %"). The read of the same boxes with the indexes
// whole is timed for comparison.
//
//   SORVALIN_BENCH_SCALE=10 SORVALIN_BENCH_DIR=/tmp/bench taskset -c 0 build/bench/bench_indexmend

#include "LargePractice.h"

#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "store/LongWork.h"

#include "StoreDamage.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

LargePractice &practice()
{
    return LargePractice::shared();
}

store::Context *context()
{
    return CoreDataManager::shared().contextUserData();
}

QString storePath()
{
    return CoreDataManager::dataFolder() + QStringLiteral("/Sorvalin.sqlite");
}

// The session whose boxes have the last entries of the boxes' indexes, the
// store opened anew.
Session *lastSession()
{
    CoreDataManager::resetForTests();
    const qint64 key = storeDamage::numbers(storePath(), "SELECT max(longProtocolSession) FROM ProtocolItem").value(0);
    LargePractice::reopen();
    return static_cast<Session *>(context()->objectWithID(Session::entityName(), key));
}

qsizetype readBoxes(Session *session)
{
    return session->prop_shortProtocols().size() + session->prop_longProtocols().size();
}

void BM_ReadTheLastSessionsBoxes(benchmark::State &state)
{
    practice();
    for (auto _ : state) {
        state.PauseTiming();
        Session *session = lastSession();
        state.ResumeTiming();
        benchmark::DoNotOptimize(readBoxes(session));
    }
}
BENCHMARK(BM_ReadTheLastSessionsBoxes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MendOfTheBoxesIndexes(benchmark::State &state)
{
    practice();
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    Clock::time_point start, last;
    double longestGap = 0;
    int lastPercent = -1;
    // What was shown when, for the share shown at half the time.
    std::vector<std::pair<double, int>> shown;
    double atHalf = 0;
    if (state.range(0) == 1)
        store::LongWork::setDisplay([&](const QString &, int percent) {
            const Clock::time_point now = Clock::now();
            longestGap = std::max(longestGap, ms(now - last));
            last = now;
            if (percent >= 0) {
                lastPercent = percent;
                shown.emplace_back(ms(now - start), percent);
            }
        });
    const qsizetype whole = readBoxes(lastSession());
    for (auto _ : state) {
        state.PauseTiming();
        CoreDataManager::resetForTests();
        if (!damageAnIndexEntryOf(storePath(), ProtocolItem::entityName(), QStringLiteral("ix_ProtocolItem_longProtocolSession"))) {
            state.SkipWithError("the indexes could not be damaged");
            break;
        }
        Session *session = lastSession();
        shown.clear();
        start = last = Clock::now();
        state.ResumeTiming();
        const qsizetype boxes = readBoxes(session);
        state.PauseTiming();
        const double took = ms(Clock::now() - start);
        if (state.range(0) == 1) {
            longestGap = std::max(longestGap, ms(Clock::now() - last));
            for (const auto &[when, percent] : shown)
                if (when <= took / 2)
                    atHalf = percent;
        }
        if (boxes != whole || context()->damage()) {
            state.SkipWithError("the boxes were not read whole after the mend");
            break;
        }
        state.ResumeTiming();
    }
    store::LongWork::setDisplay({});
    if (state.range(0) == 1) {
        state.counters["longest gap ms"] = longestGap;
        state.counters["last %"] = lastPercent;
        state.counters["% at half"] = atHalf;
    }
}
BENCHMARK(BM_MendOfTheBoxesIndexes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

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
