// The main() of the benchmarks of pages and lists: widgets offscreen, the
// shared large practice made once before the first benchmark runs.

#include "../LargePractice.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    LargePractice::shared();
    benchmark::RunSpecifiedBenchmarks();
    CoreDataManager::resetForTests();
    benchmark::Shutdown();
    return 0;
}
