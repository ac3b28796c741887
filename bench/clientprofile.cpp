// The client profile screen on the large practice (LargePractice.h),
// offscreen: showing a client with 30 sessions, its transactions among the
// 20,000 and five PID entries, every tab's data and both charts built, must
// stay within 100 ms, also as the screen's first display in a fresh process;
// one keystroke in the chronological search within one frame (16 ms).
// Run on one core: taskset -c 0 build/bench/bench_clientprofile

#include "LargePractice.h"
#include "common/BenchSteps.h"
#include "common/FirstDisplay.h"

#include "clients/ClientSelection.h"
#include "clients/ViewClientSubViewController.h"
#include "clients/ViewClientViewGradesViewController.h"
#include "model/PIDEntry.h"

#include <QLineEdit>

#include <benchmark/benchmark.h>

namespace {

// Two clients of the practice, the first with five PID entries.
QList<Client *> startOnThePractice()
{
    Therapist *t = LargePractice::reopen();
    const QList<Client *> clients = t->prop_clients();
    Client *first = clients.at(0);
    if (first->PIDEntries().size() < 5) {
        QList<PIDEntry *> entries;
        for (int i = 0; i < 5; ++i) {
            PIDEntry *e = PIDEntry::create();
            e->setNr(i);
            e->setProtocol1(i % 2 ? std::optional<QString>() : QStringLiteral("x"));
            e->setProtocol3(QStringLiteral("z"));
            entries.prepend(e);
        }
        first->setPIDEntries(entries);
    }
    return {first, clients.at(1)};
}

// The screen opened on the first client of the list, chosen before.
const bool firstDisplay = registerFirstDisplay(
    "BM_ProfileFirstDisplay",
    {{},
     [](Therapist *t) { globalSelectedClient().setValue(t->prop_clients().at(0)); },
     [](Therapist *) -> QWidget * {
         auto *screen = new ViewClientSubViewController;
         screen->ShowClient(globalSelectedClient().value());
         return screen;
     },
     [](QWidget *) { return true; }});

// The chosen client shown: what the profile page and its grade chart do
// when another client is chosen in a list.
void BM_ShowClient(benchmark::State &state)
{
    const QList<Client *> clients = startOnThePractice();
    ViewClientSubViewController screen;
    screen.resize(1280, 800);
    screen.show();
    int i = 0;
    StepFigures steps;
    for (auto _ : state) {
        steps.add(stepsOf([&] {
            globalSelectedClient().setValue(clients.at(i++ % 2));
            screen.ShowClient(globalSelectedClient().value());
        }));
        benchmark::DoNotOptimize(screen.chronProfileList().size());
    }
    reportSteps(state, steps);
    state.counters["timeline"] = double(screen.chronProfileList().size());
    state.counters["sessions"] = double(screen.gradesView->chartData().sessions.size());
    globalSelectedClient().setValue(nullptr);
}
BENCHMARK(BM_ShowClient)->Unit(benchmark::kMillisecond);

void BM_ChronSearchKeystroke(benchmark::State &state)
{
    const QList<Client *> clients = startOnThePractice();
    ViewClientSubViewController screen;
    screen.resize(1280, 800);
    screen.show();
    screen.ShowClient(clients.first());
    screen.setCurrentIndex(2);
    const QStringList typed = {QStringLiteral("S"), QStringLiteral("Se"), QStringLiteral("Ses"), QStringLiteral("Se")};
    int i = 0;
    StepFigures steps;
    for (auto _ : state) {
        steps.add(stepsOf([&] { screen.chronSearchField->setText(typed.at(i++ % typed.size())); }));
        benchmark::DoNotOptimize(screen.shownChronElements().size());
    }
    reportSteps(state, steps);
    screen.ShowClient(nullptr);
}
BENCHMARK(BM_ChronSearchKeystroke)->Unit(benchmark::kMillisecond);

}
