// The dashboard's counts on the large practice (LargePractice.h): the 20
// days of activity, the client and session groups and the totals, as one
// appearance of the page computes them (under 100 ms together).

#include "LargePractice.h"

#include "shell/DashboardStatistics.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

void BM_DashboardAppearance(benchmark::State &state)
{
    LargePractice::shared();
    Therapist *t = LargePractice::login();
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        benchmark::DoNotOptimize(DashboardStatistics::therapistActivity(*t, now));
        benchmark::DoNotOptimize(DashboardStatistics::clientGroups(*t));
        benchmark::DoNotOptimize(DashboardStatistics::sessionGroups(t->prop_clients()));
        benchmark::DoNotOptimize(DashboardStatistics::totalDuration(*t));
        benchmark::DoNotOptimize(DashboardStatistics::totalNumberOfSessions(*t));
    }
}

}

BENCHMARK(BM_DashboardAppearance)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
