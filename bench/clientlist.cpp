// The client list pane on the large practice (LargePractice.h), offscreen:
// a keystroke in its search and a switch of its filter must each stay within
// one frame (16 ms); the pane's first display in a fresh process, in each
// sort mode, within 100 ms, and each step that fills it within a frame.
// Run on one core: taskset -c 0 build/bench/bench_clientlist

#include "LargePractice.h"
#include "common/BenchSteps.h"
#include "common/FirstDisplay.h"

#include "clients/ClientListFilterModel.h"
#include "clients/ClientListModel.h"
#include "clients/ClientListViewController.h"
#include "model/Settings.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>

#include <benchmark/benchmark.h>

namespace {

Therapist *startOnThePractice()
{
    LargePractice::shared();
    Therapist *t = LargePractice::reopen();
    t->settings()->setClientListSort(0);
    t->settings()->setShowActiveClients(true);
    t->settings()->setShowInactiveClients(true);
    return t;
}

// The pane of a page, in a sort mode, every client shown.
PageScenario paneScenario(int mode)
{
    return {{},
            [mode](Therapist *t) {
                t->settings()->setClientListSort(mode);
                t->settings()->setShowActiveClients(true);
                t->settings()->setShowInactiveClients(true);
            },
            [](Therapist *) -> QWidget * { return new ClientListViewController; },
            [](QWidget *page) {
                return static_cast<ClientListViewController *>(page)->clientsArrayController()->rowCount()
                    == LargePractice::shared().clients;
            }};
}
const bool firstDisplays = registerFirstDisplay("BM_ClientPaneFirstDisplay/0", paneScenario(0))
    && registerFirstDisplay("BM_ClientPaneFirstDisplay/1", paneScenario(1))
    && registerFirstDisplay("BM_ClientPaneFirstDisplay/2", paneScenario(2))
    && registerFirstDisplay("BM_ClientPaneFirstDisplay/3", paneScenario(3))
    && registerFirstDisplay("BM_ClientPaneFirstDisplay/4", paneScenario(4));

// One keystroke: the text set, the list filtered again, the rows counted.
void BM_SearchKeystroke(benchmark::State &state)
{
    startOnThePractice();
    ClientListViewController pane;
    pane.resize(300, 800);
    pane.show();
    const QStringList typed = {QStringLiteral("K"), QStringLiteral("K1"), QStringLiteral("K12"), QStringLiteral("K1")};
    int i = 0;
    int rows = 0;
    StepFigures steps;
    for (auto _ : state) {
        steps.add(stepsOf([&] { pane.searchField()->setText(typed.at(i++ % typed.size())); }));
        rows = pane.clientsArrayController()->rowCount();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
    reportSteps(state, steps);
    pane.searchField()->clear();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// The menu's switch for inactive clients, on and off.
void BM_ToggleFilter(benchmark::State &state)
{
    startOnThePractice();
    ClientListViewController pane;
    pane.resize(300, 800);
    pane.show();
    QAction *inactive = pane.actionMenu()->findChild<QAction *>(QStringLiteral("clientActionShowInactive"));
    int rows = 0;
    StepFigures steps;
    for (auto _ : state) {
        steps.add(stepsOf([&] { pane.actionPopup_Clicked(inactive); }));
        rows = pane.clientsArrayController()->rowCount();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
    reportSteps(state, steps);
}
BENCHMARK(BM_ToggleFilter)->Unit(benchmark::kMillisecond);

// The list of a pane made from the records in one sort mode: the sorted
// clients read, filtered and laid out in the table. The first iteration
// after the start reads every record from the store.
void BM_BuildList(benchmark::State &state)
{
    Therapist *therapist = startOnThePractice();
    therapist->settings()->setClientListSort(int(state.range(0)));
    for (auto _ : state) {
        ClientListModel model(therapist);
        ClientListFilterModel proxy(&model);
        QTableView table;
        table.setModel(&proxy);
        table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table.resize(300, 800);
        table.show();
        benchmark::DoNotOptimize(proxy.rowCount());
    }
}
BENCHMARK(BM_BuildList)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The whole pane as a page makes it, in each sort mode, on a fresh start
// (every record read from the store): one iteration each.
void BM_BuildPaneAfterStart(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Therapist *therapist = startOnThePractice();
        therapist->settings()->setClientListSort(int(state.range(0)));
        state.ResumeTiming();
        ClientListViewController pane;
        pane.resize(300, 800);
        pane.show();
        benchmark::DoNotOptimize(pane.clientsArrayController()->rowCount());
    }
}
BENCHMARK(BM_BuildPaneAfterStart)->DenseRange(0, 4)->Iterations(3)->Unit(benchmark::kMillisecond);

}
