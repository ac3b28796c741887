/*
 * Measures a page's first display from both sides of a process boundary. Registration files each
 * scenario under its name, and the benchmark of that name starts this same program again with the
 * flag. The child finds the scenario in its own copy of the map, which the same static
 * initialisers have filled, times the page and prints one line of figures. The parent parses that
 * line, so the format strings of the printing and the scanning must keep the same labels in the
 * same order.
 */
#include "FirstDisplay.h"

#include "../LargePractice.h"
#include "BenchSteps.h"

#include <QEvent>
#include <QProcess>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

std::map<std::string, PageScenario> &scenarios()
{
    // Built on first use, because registrations run while namespace-scope constants of other
    // source files are initialised, when a plain global map might not exist yet.
    static std::map<std::string, PageScenario> all;
    return all;
}

struct Figures
{
    // Times are in ms, memory in MB. The step count is a double too, so that one scan with eight
    // %lf reads everything.
    double firstCpu = 0, firstWall = 0, fillCpu = 0, longest = 0, longestCpu = 0, steps = 0, rss = 0, peak = 0;
};

const char *const flag = "--first-display=";

// Notes the end of the step in which the page painted first.
class FirstFrame : public QObject
{
public:
    bool painted = false;
    // Runs before the page handles the event; returning false lets the paint go on. The child
    // looks at `painted` only after processEvents returns, so the painting itself is still timed.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

std::optional<Figures> runChild(const std::string &name, QString &error)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SORVALIN_BENCH_PRACTICE"), LargePractice::shared().home());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(flag) + QString::fromStdString(name)});
    // No time limit here: the child bounds both of its waiting loops itself. Exit code 2 means an
    // unknown scenario, 3 a page that was not filled.
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        error = QString::fromUtf8(child.readAllStandardError()).right(2000);
        return std::nullopt;
    }
    // The page may print lines of its own, so only a line with the prefix and all eight figures
    // counts.
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("first-display "))
            continue;
        Figures f;
        if (std::sscanf(line.constData(),
                        "first-display first_cpu_ms=%lf first_wall_ms=%lf fill_cpu_ms=%lf longest_ms=%lf "
                        "longest_cpu_ms=%lf steps=%lf rss_mb=%lf peak_mb=%lf",
                        &f.firstCpu, &f.firstWall, &f.fillCpu, &f.longest, &f.longestCpu, &f.steps, &f.rss, &f.peak)
            == 8)
            return f;
    }
    error = QStringLiteral("no figures from the child");
    return std::nullopt;
}

void firstDisplayBenchmark(benchmark::State &state, const std::string &name)
{
    if (const PageScenario &scenario = scenarios()[name]; scenario.setUp)
        scenario.setUp();
    // An unset, unreadable or zero variable gives 0 and thus 3 runs; -2 is raised to 1, and 5
    // stays 5.
    const int runs = qMax(1, qEnvironmentVariableIntValue("SORVALIN_FIRST_RUNS") ?: 3);
    Figures best;
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            QString error;
            const auto f = runChild(name, error);
            if (!f) {
                state.SkipWithError(("the child failed: " + error.toStdString()).c_str());
                return;
            }
            // The lowest of each figure: the machine is shared.
            const auto lower = [run](double &kept, double now) { kept = run == 0 ? now : std::min(kept, now); };
            // Each figure keeps its own minimum, so the results may mix runs: 40 ms with 210 MB
            // and 45 ms with 200 MB are reported as 40 ms and 200 MB. Run 0 overwrites the initial
            // zeros, which would otherwise win every comparison.
            lower(best.firstCpu, f->firstCpu);
            lower(best.firstWall, f->firstWall);
            lower(best.fillCpu, f->fillCpu);
            lower(best.longest, f->longest);
            lower(best.longestCpu, f->longestCpu);
            lower(best.steps, f->steps);
            lower(best.rss, f->rss);
            lower(best.peak, f->peak);
        }
        // Manual time is given in seconds: 250 ms becomes 0.25.
        state.SetIterationTime(best.firstWall / 1000.0);
    }
    state.counters["first_cpu_ms"] = best.firstCpu;
    state.counters["first_wall_ms"] = best.firstWall;
    state.counters["fill_cpu_ms"] = best.fillCpu;
    state.counters["longest_ms"] = best.longest;
    state.counters["longest_cpu_ms"] = best.longestCpu;
    state.counters["steps"] = best.steps;
    state.counters["rss_mb"] = best.rss;
    state.counters["peak_mb"] = best.peak;
}

}

bool registerFirstDisplay(const char *name, PageScenario scenario)
{
    scenarios()[name] = std::move(scenario);
    const std::string key = name;
    // One iteration holds all the runs. Manual time is needed because the work happens in another
    // process, whose start and login should not count.
    benchmark::RegisterBenchmark(name, [key](benchmark::State &state) { firstDisplayBenchmark(state, key); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}

int runFirstDisplayChild(int argc, char **argv)
{
    std::string name;
    for (int i = 1; i < argc; ++i)
        if (std::string arg = argv[i]; arg.rfind(flag, 0) == 0)
            name = arg.substr(std::strlen(flag));
    // Without a name this is an ordinary benchmark start, and -1 tells main() to go on.
    if (name.empty())
        return -1;
    const auto it = scenarios().find(name);
    if (it == scenarios().end()) {
        std::fprintf(stderr, "no page scenario %s\n", name.c_str());
        return 2;
    }
    const PageScenario &scenario = it->second;
    LargePractice::shared();
    Therapist *therapist = scenario.timesLogin ? nullptr : LargePractice::login();
    if (scenario.prepare)
        scenario.prepare(therapist);

    FirstFrame frame;
    Figures f;
    // Both clocks start before `open`, so making the page belongs to the first display.
    const double cpu = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    QWidget *page = scenario.open(therapist);
    // Installed before show(), so that the first paint cannot be missed.
    page->installEventFilter(&frame);
    page->resize(1280, 800);
    page->show();
    while (!frame.painted && wall.elapsed() < 300000)
        QCoreApplication::processEvents();
    f.firstCpu = threadCpuMs() - cpu;
    f.firstWall = double(wall.nsecsElapsed()) / 1e6;

    // Drops the steps of the first display. For a page that is filled at once the loop below does
    // not run, and only the one extra turn after it is counted.
    BenchApplication::resetSteps();
    QElapsedTimer filling;
    filling.start();
    while (!scenario.filled(page) && filling.elapsed() < 300000)
        QCoreApplication::processEvents();
    // The frame that shows the last slice.
    QCoreApplication::processEvents();
    const StepFigures steps = BenchApplication::steps();
    if (!scenario.filled(page)) {
        std::fprintf(stderr, "the page %s was not filled within five minutes\n", name.c_str());
        return 3;
    }
    f.fillCpu = steps.cpuMs;
    f.longest = steps.longestWallMs;
    f.longestCpu = steps.longestCpuMs;
    f.steps = steps.count;
    f.rss = LargePractice::rssMB();
    f.peak = LargePractice::peakRssMB();
    std::printf("first-display first_cpu_ms=%.3f first_wall_ms=%.3f fill_cpu_ms=%.3f longest_ms=%.3f "
                "longest_cpu_ms=%.3f steps=%.0f rss_mb=%.1f peak_mb=%.1f\n",
                f.firstCpu, f.firstWall, f.fillCpu, f.longest, f.longestCpu, f.steps, f.rss, f.peak);
    std::fflush(stdout);
    delete page;
    CoreDataManager::resetForTests();
    return 0;
}
