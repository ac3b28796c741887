// The booking files and the export page on the large practice
// (LargePractice.h): the DATEV and the BMD file of all paid transactions
// (about 10,000; rows, header, encoding, file; no invoice files attached)
// each within 1 s, and the page's counters with every client selected
// shown within a frame (16 ms) after a change; the first count after
// opening the page runs in steps, none of them longer than a frame, also as
// the page's first display in a fresh process (FirstDisplay.h).
// Run on one core: taskset -c 0 build/bench/bench_exports

#include "LargePractice.h"
#include "common/FirstDisplay.h"

#include "exports/ExportBMDFinance.h"
#include "exports/ExportDATEVFinance.h"
#include "exports/ExportSubViewController.h"
#include "exports/GeneralExportConfig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

namespace {

QList<AccElement *> transactions()
{
    Therapist *therapist = LargePractice::reopen();
    return therapist->accElements() + therapist->accElementsSpendings();
}

const QDateTime from = QDate::currentDate().addYears(-3).startOfDay();
const QDateTime until = QDateTime(QDate::currentDate().addYears(1), QTime(23, 59, 59));

void BM_DatevExport(benchmark::State &state)
{
    const QList<AccElement *> all = transactions();
    QTemporaryDir dir;
    qint64 bytes = 0;
    int rows = 0;
    for (auto _ : state) {
        auto config = std::make_shared<GeneralExportDatevConfig>(QUrl::fromLocalFile(dir.path()), QStringLiteral("DATEVExport"),
                                                                 QStringLiteral("EXTF_DATEVExport.csv"), from, until);
        ExportDATEVFinance exporter(all, config);
        const auto file = exporter.Export();
        rows = int(exporter.datevExportElements.size());
        bytes = QFileInfo(file->toLocalFile()).size();
    }
    state.counters["rows"] = rows;
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_DatevExport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BmdExport(benchmark::State &state)
{
    const QList<AccElement *> all = transactions();
    QTemporaryDir dir;
    int rows = 0;
    for (auto _ : state) {
        const GeneralExportBMDFinanceConfig config(QUrl::fromLocalFile(dir.path()), QStringLiteral("BMDExport"),
                                                   QStringLiteral("BMDExport.csv"), from, until);
        ExportBMDFinance exporter(all, config);
        exporter.Export();
        rows = int(exporter.bmdExportElements.size());
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_BmdExport)->Unit(benchmark::kMillisecond)->Iterations(3);

// Turns of the event loop until the counters show figures rather than "…";
// the longest turn and the number of turns go to `steps`.
struct Steps
{
    double longestMs = 0;
    int count = 0;
};
Steps settle(ExportSubViewController &page)
{
    Steps steps;
    QElapsedTimer total;
    total.start();
    const auto counting = [&page] {
        return std::any_of(page.counterLabels.cbegin(), page.counterLabels.cend(),
                           [](const QPointer<QLabel> &l) { return l && l->text() == QStringLiteral("…"); });
    };
    while (counting()) {
        if (total.elapsed() > 60000) {
            std::fprintf(stderr, "the counters did not settle within a minute\n");
            std::abort();
        }
        QElapsedTimer step;
        step.start();
        QCoreApplication::processEvents();
        steps.longestMs = std::max(steps.longestMs, double(step.nsecsElapsed()) / 1e6);
        ++steps.count;
    }
    return steps;
}

// The records as the running program has them: the dashboard reads every
// client's sessions and the transactions at login.
Therapist *loggedIn()
{
    Therapist *therapist = LargePractice::reopen();
    for (const Client *client : therapist->clients())
        client->sessions();
    therapist->accElements();
    return therapist;
}

void setAllFlags(ExportSubViewController &page)
{
    for (int f = 0; f < ExportSubViewController::FlagCount; ++f)
        page.setFlag(ExportSubViewController::Flag(f), true);
}

// Ticking a box with every client selected and the figures counted.
void BM_CountersAllClients(benchmark::State &state)
{
    Therapist *therapist = loggedIn();
    ExportSubViewController page;
    page.setActiveClients(therapist->clients());
    page.setFlag(ExportSubViewController::exportShortProtocol, true);
    page.setFlag(ExportSubViewController::exportLongProtocol, true);
    page.setFlag(ExportSubViewController::exportSessionRecordings, true);
    page.setFlag(ExportSubViewController::exportSessionDocuments, true);
    page.setFlag(ExportSubViewController::exportBillsClient, true);
    settle(page);
    bool on = true;
    for (auto _ : state) {
        on = !on;
        page.setFlag(ExportSubViewController::exportBillsClient, on);
    }
    if (settle(page).count)
        state.SkipWithError("a tick left the counters unfinished");
}
BENCHMARK(BM_CountersAllClients)->Unit(benchmark::kMillisecond)->Iterations(20);

// A change of the selection (all clients, then all but one) or of the
// period, every counter on, after the page has counted once: each change
// must show its figures at once.
void BM_CountersNewSelection(benchmark::State &state)
{
    Therapist *therapist = loggedIn();
    ExportSubViewController page;
    setAllFlags(page);
    const QList<Client *> all = therapist->clients();
    const QList<Client *> allButOne = all.mid(1);
    page.setActiveClients(all);
    settle(page);
    const QDate from = page.dtExportFromDatePicker();
    int i = 0;
    for (auto _ : state) {
        if (i % 2)
            page.setDtExportFromDatePicker(from.addDays(-7 * i));
        else
            page.setActiveClients(i % 4 ? all : allButOne);
        ++i;
    }
    if (settle(page).count)
        state.SkipWithError("a change left the counters unfinished");
    state.counters["sessions_in_range"] = double(page.NumberOfLongProtocols());
}
BENCHMARK(BM_CountersNewSelection)->Unit(benchmark::kMillisecond)->Iterations(20);

QList<Client *> &selectedClients()
{
    static QList<Client *> clients;
    return clients;
}

// The panel opened with every client selected and every counter on.
const bool firstDisplay = registerFirstDisplay(
    "BM_ExportCountsFirstDisplay",
    {{},
     // The pane's selection: the clients read before.
     [](Therapist *t) { selectedClients() = t->prop_clients(); },
     [](Therapist *) -> QWidget * {
         auto *page = new ExportSubViewController;
         setAllFlags(*page);
         page->setActiveClients(selectedClients());
         return page;
     },
     [](QWidget *page) {
         const auto &labels = static_cast<ExportSubViewController *>(page)->counterLabels;
         return std::none_of(labels.cbegin(), labels.cend(),
                             [](const QPointer<QLabel> &l) { return l && l->text() == QStringLiteral("…"); });
     }});

// The first count after opening the page with every client selected, in
// steps between events: the longest step (interface thread) and how many.
// Argument 1: the records are loaded as at login; 0: nothing loaded yet.
void BM_CountersFirstCount(benchmark::State &state)
{
    Steps steps;
    for (auto _ : state) {
        state.PauseTiming();
        Therapist *therapist = state.range(0) ? loggedIn() : LargePractice::reopen();
        auto page = std::make_unique<ExportSubViewController>();
        setAllFlags(*page);
        const QList<Client *> all = therapist->clients();
        state.ResumeTiming();
        QElapsedTimer first;
        first.start();
        page->setActiveClients(all);
        const double firstMs = double(first.nsecsElapsed()) / 1e6;
        steps = settle(*page);
        steps.longestMs = std::max(steps.longestMs, firstMs);
        ++steps.count;
    }
    state.counters["longest_step_ms"] = steps.longestMs;
    state.counters["steps"] = steps.count;
}
BENCHMARK(BM_CountersFirstCount)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}
