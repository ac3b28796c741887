#pragma once
// What the interface thread does in steps: every event it handles from its
// event loop is one step, timed in wall and processor time. The benchmarks'
// QApplication (BenchApplication) reports each top-level event to the
// recorder; an event handled inside another one is part of that step.

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>

// Processor time of the calling thread, in ms.
inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct StepFigures
{
    double longestWallMs = 0;
    double longestCpuMs = 0; // of the step that was longest in processor time
    double cpuMs = 0;        // of all steps together
    int count = 0;
    void add(double wallMs, double cpuStepMs)
    {
        longestWallMs = std::max(longestWallMs, wallMs);
        longestCpuMs = std::max(longestCpuMs, cpuStepMs);
        cpuMs += cpuStepMs;
        ++count;
    }
    void add(const StepFigures &other)
    {
        longestWallMs = std::max(longestWallMs, other.longestWallMs);
        longestCpuMs = std::max(longestCpuMs, other.longestCpuMs);
        cpuMs += other.cpuMs;
        count += other.count;
    }
};

class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;

    // The steps since the last reset.
    static StepFigures &steps()
    {
        static StepFigures figures;
        return figures;
    }
    static void resetSteps() { steps() = StepFigures(); }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        const double cpu = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        const bool handled = QApplication::notify(receiver, event);
        steps().add(double(wall.nsecsElapsed()) / 1e6, threadCpuMs() - cpu);
        --m_depth;
        return handled;
    }

private:
    int m_depth = 0;
};

// Runs `action` as one step (what a keystroke's or a click's handler does),
// then the event loop until `settled` holds: the steps the action left
// behind (slices, repaints). Gives up after five minutes.
inline StepFigures stepsOf(const std::function<void()> &action, const std::function<bool()> &settled = {})
{
    StepFigures figures;
    const double cpu = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    action();
    figures.add(double(wall.nsecsElapsed()) / 1e6, threadCpuMs() - cpu);
    BenchApplication::resetSteps();
    QElapsedTimer total;
    total.start();
    // One more turn even when settled: the repaint the change asked for.
    do {
        QCoreApplication::processEvents();
    } while (settled && !settled() && total.elapsed() < 300000);
    figures.add(BenchApplication::steps());
    return figures;
}

// The longest step as the benchmark's counters.
inline void reportSteps(benchmark::State &state, const StepFigures &steps)
{
    state.counters["longest_ms"] = steps.longestWallMs;
    state.counters["longest_cpu_ms"] = steps.longestCpuMs;
}
