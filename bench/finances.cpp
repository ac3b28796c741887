// The finances page on the large practice (LargePractice.h), offscreen:
// opening it (models, both charts, summary) and each re-filter (a search,
// the unpaid switch, a period change with both charts) within 100 ms; a
// later search keystroke and marking one transaction paid within a frame
// (16 ms); the unbilled-sessions report over 30,000 sessions within 100 ms.
// The page's first display in a fresh process (FirstDisplay.h); the first
// search after a start and a period change as steps of the interface
// thread, each within a frame.
// Run on one core: taskset -c 0 build/bench/bench_finances

#include "LargePractice.h"
#include "common/BenchSteps.h"
#include "common/FirstDisplay.h"

#include "finances/FinanceChartData.h"
#include "finances/FinanceSummary.h"
#include "finances/FinancesViewController.h"
#include "finances/TransactionListModel.h"
#include "finances/TransactionFilterModel.h"
#include "finances/UnbilledSessions.h"
#include "model/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTabWidget>

#include <benchmark/benchmark.h>

namespace {

// The period of two years up to today, as the page shows it.
void setPeriod(Therapist *therapist)
{
    Settings *s = therapist->settings();
    s->setFinancesFilterDateStart(QDate::currentDate().addYears(-2).startOfDay());
    s->setFinancesFilterDateEnd(QDateTime(QDate::currentDate(), QTime(23, 59, 59)));
    s->setFinancesFilterValue(1);
}

// Charts drawn, lists read and filtered.
bool filled(QWidget *widget)
{
    auto *page = static_cast<FinancesViewController *>(widget);
    return page->figuresReady() && !page->accElementsArrayController->transactions()->isFilling()
        && !page->accElementsArrayController->isFiltering() && !page->accElementsSpendingsArrayController->isFiltering();
}

const bool firstDisplay = registerFirstDisplay(
    "BM_FinancesFirstDisplay",
    {{}, setPeriod, [](Therapist *) -> QWidget * { return new FinancesViewController; }, filled});

Therapist *practiceWithPeriod()
{
    // A benchmark that opened the practice anew (BM_FirstSearch) left none
    // of the records of before.
    static int preparedAt = -1;
    if (preparedAt != LargePractice::openings()) {
        setPeriod(LargePractice::reopen());
        // The records are read from the store once, as the program's start does.
        FinancesViewController warm;
        warm.show();
        preparedAt = LargePractice::openings();
    }
    return TherapistManager::currentTherapist;
}

void BM_OpenPage(benchmark::State &state)
{
    practiceWithPeriod();
    for (auto _ : state) {
        FinancesViewController page;
        page.resize(1280, 800);
        page.show();
        benchmark::DoNotOptimize(page.accElementsArrayController->rowCount());
    }
}
BENCHMARK(BM_OpenPage)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first search after a start, on the page as it opened, filled: the
// keystroke and the steps until its rows are shown.
void BM_FirstSearch(benchmark::State &state)
{
    StepFigures steps;
    for (auto _ : state) {
        state.PauseTiming();
        setPeriod(LargePractice::reopen());
        FinancesViewController page;
        page.resize(1280, 800);
        page.show();
        page.tut_tabview->setCurrentIndex(FinancesViewController::TakingsTab);
        stepsOf([] {}, [&page] { return filled(&page); });
        state.ResumeTiming();
        steps.add(stepsOf([&page] { page.takingsSearch->setText(QStringLiteral("K12")); },
                          [&page] { return filled(&page); }));
        benchmark::DoNotOptimize(page.accElementsArrayController->rowCount());
    }
    reportSteps(state, steps);
}
BENCHMARK(BM_FirstSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same once the list's search texts were built while the user looked at
// the list, and the longest of those building steps.
void BM_FirstSearchPrepared(benchmark::State &state)
{
    practiceWithPeriod();
    double longestStep = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FinancesViewController page;
        page.show();
        page.tut_tabview->setCurrentIndex(FinancesViewController::TakingsTab);
        auto *model = page.accElementsArrayController->transactions();
        stepsOf([] {}, [&page] { return filled(&page); });
        // Asked for here as well: the page asks when its tab is chosen, which
        // may be before the list is filled.
        model->prepareSearch();
        const StepFigures preparing = stepsOf([] {}, [model] { return model->searchPrepared(); });
        if (!model->searchPrepared()) {
            state.SkipWithError("the search texts were not prepared");
            break;
        }
        longestStep = qMax(longestStep, preparing.longestWallMs);
        state.ResumeTiming();
        page.takingsSearch->setText(QStringLiteral("K12"));
        benchmark::DoNotOptimize(page.accElementsArrayController->rowCount());
    }
    state.counters["longest_step_ms"] = longestStep;
}
BENCHMARK(BM_FirstSearchPrepared)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchKeystroke(benchmark::State &state)
{
    practiceWithPeriod();
    FinancesViewController page;
    page.resize(1280, 800);
    page.show();
    page.tut_tabview->setCurrentIndex(FinancesViewController::TakingsTab);
    page.takingsSearch->setText(QStringLiteral("K"));
    const QStringList typed = {QStringLiteral("K1"), QStringLiteral("K12"), QStringLiteral("K123"),
                               QStringLiteral("K12")};
    int i = 0;
    int rows = 0;
    StepFigures steps;
    for (auto _ : state) {
        steps.add(stepsOf([&] { page.takingsSearch->setText(typed.at(i++ % typed.size())); },
                          [&page] { return filled(&page); }));
        rows = page.accElementsArrayController->rowCount();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
    reportSteps(state, steps);
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_TogglePaid(benchmark::State &state)
{
    practiceWithPeriod();
    FinancesViewController page;
    page.resize(1280, 800);
    page.show();
    page.tut_tabview->setCurrentIndex(FinancesViewController::TakingsTab);
    StepFigures steps;
    for (auto _ : state) {
        steps.add(stepsOf([&] { page.cbPaid->toggle(); }, [&page] { return filled(&page); }));
        benchmark::DoNotOptimize(page.accElementsArrayController->rowCount());
    }
    reportSteps(state, steps);
}
BENCHMARK(BM_TogglePaid)->Unit(benchmark::kMillisecond);

// A new start of the period: both charts drawn again, the lists filtered
// again; the change and the steps until the page shows it.
void BM_PeriodChange(benchmark::State &state)
{
    practiceWithPeriod();
    FinancesViewController page;
    page.resize(1280, 800);
    page.show();
    stepsOf([] {}, [&page] { return filled(&page); });
    const QDate start = QDate::currentDate().addYears(-2);
    int i = 0;
    StepFigures steps;
    for (auto _ : state) {
        steps.add(stepsOf([&] { page.periodStart->setDate(start.addDays(i++ % 2)); },
                          [&page] { return filled(&page); }));
        benchmark::DoNotOptimize(page.bars().size());
    }
    state.counters["bars"] = double(page.bars().size());
    reportSteps(state, steps);
}
BENCHMARK(BM_PeriodChange)->Unit(benchmark::kMillisecond);

void BM_MarkOnePaid(benchmark::State &state)
{
    Therapist *therapist = practiceWithPeriod();
    FinancesViewController page;
    page.resize(1280, 800);
    page.show();
    page.tut_tabview->setCurrentIndex(FinancesViewController::TakingsTab);
    AccElement *e = therapist->accElements().value(1);
    StepFigures steps;
    for (auto _ : state)
        steps.add(stepsOf([&] { e->setPaid(!e->paid()); }, [&page] { return filled(&page); }));
    reportSteps(state, steps);
}
BENCHMARK(BM_MarkOnePaid)->Unit(benchmark::kMillisecond);

// The parts of opening the page, for finding where the time goes.
void BM_PartsOfOpening(benchmark::State &state)
{
    Therapist *therapist = practiceWithPeriod();
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(FinanceChartData::dayBars(*therapist));
            break;
        case 1:
            benchmark::DoNotOptimize(FinanceChartData::paidAndUnpaid(*therapist));
            break;
        case 2:
            benchmark::DoNotOptimize(FinanceSummary::compute(*therapist, QDate::currentDate()));
            break;
        case 3: {
            TransactionListModel model(therapist, false);
            TransactionFilterModel proxy(&model);
            benchmark::DoNotOptimize(proxy.rowCount());
            break;
        }
        case 4: {
            TransactionListModel model(therapist, false);
            benchmark::DoNotOptimize(model.rowCount());
            break;
        }
        case 5:
            benchmark::DoNotOptimize(therapist->accElements());
            break;
        }
    }
}
BENCHMARK(BM_PartsOfOpening)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_UnbilledSessions(benchmark::State &state)
{
    Therapist *therapist = practiceWithPeriod();
    QString text;
    for (auto _ : state) {
        text = unbilledSessionsText(*therapist);
        benchmark::DoNotOptimize(text);
    }
    state.counters["lines"] = double(text.count(QLatin1Char('\n')));
}
BENCHMARK(BM_UnbilledSessions)->Unit(benchmark::kMillisecond);

}
