// The dashboard on the large practice (LargePractice.h), the first page
// after login: its first display in a fresh process (the activity of 20
// days, the client and session groups and the totals counted), and a later
// appearance of the page, whose steps must each stay within a frame.

#include "LargePractice.h"
#include "common/BenchSteps.h"
#include "common/FirstDisplay.h"

#include "shell/DashboardViewController.h"

#include <QLabel>

#include <benchmark/benchmark.h>

namespace {

bool counted(QWidget *page)
{
    auto *dashboard = static_cast<DashboardViewController *>(page);
    return dashboard->totalNumberOfSessionsLabel->text() != QStringLiteral("…");
}

const bool firstDisplay = registerFirstDisplay(
    "BM_DashboardFirstDisplay",
    {{}, {}, [](Therapist *) -> QWidget * { return new DashboardViewController; }, counted});

// The page shown again (another page was shown in between): every count
// made again or taken from what is kept.
void BM_DashboardAppearance(benchmark::State &state)
{
    LargePractice::reopen();
    DashboardViewController page;
    page.resize(1280, 800);
    page.show();
    stepsOf([] {}, [&page] { return counted(&page); });
    StepFigures longest;
    for (auto _ : state) {
        page.hide();
        longest.add(stepsOf([&page] { page.show(); }, [&page] { return counted(&page); }));
    }
    reportSteps(state, longest);
}
BENCHMARK(BM_DashboardAppearance)->Unit(benchmark::kMillisecond);

}
