// The main() of the benchmarks of pages and lists: widgets offscreen, the
// shared large practice made once before the first benchmark runs. Started
// with --first-display=<name> it is the fresh process of one page's first
// display (FirstDisplay.h).

#include "../LargePractice.h"
#include "BenchSteps.h"
#include "FirstDisplay.h"

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    if (const int child = runFirstDisplayChild(argc, argv); child >= 0)
        return child;
    benchmark::Initialize(&argc, argv);
    LargePractice::shared();
    benchmark::RunSpecifiedBenchmarks();
    CoreDataManager::resetForTests();
    benchmark::Shutdown();
    return 0;
}
