// The booking files and the export page on the large practice
// (LargePractice.h): the DATEV and the BMD file of all paid transactions
// (about 10,000; rows, header, encoding, file; no invoice files attached)
// each within 1 s, and the page's counters with every client selected
// recomputed within a frame (16 ms) after a change.
// Run on one core: taskset -c 0 build/bench/bench_exports

#include "LargePractice.h"

#include "exports/ExportBMDFinance.h"
#include "exports/ExportDATEVFinance.h"
#include "exports/ExportSubViewController.h"
#include "exports/GeneralExportConfig.h"

#include <QFileInfo>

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

void BM_CountersAllClients(benchmark::State &state)
{
    Therapist *therapist = LargePractice::reopen();
    ExportSubViewController page;
    page.setActiveClients(therapist->clients());
    page.setFlag(ExportSubViewController::exportShortProtocol, true);
    page.setFlag(ExportSubViewController::exportLongProtocol, true);
    page.setFlag(ExportSubViewController::exportSessionRecordings, true);
    page.setFlag(ExportSubViewController::exportSessionDocuments, true);
    bool on = false;
    for (auto _ : state) {
        on = !on;
        page.setFlag(ExportSubViewController::exportBillsClient, on);
    }
}
BENCHMARK(BM_CountersAllClients)->Unit(benchmark::kMillisecond)->Iterations(20);

// A change of the selection or the period counts everything again.
void BM_CountersNewSelection(benchmark::State &state)
{
    Therapist *therapist = LargePractice::reopen();
    ExportSubViewController page;
    for (int f = 0; f < ExportSubViewController::FlagCount; ++f)
        page.setFlag(ExportSubViewController::Flag(f), true);
    const QList<Client *> all = therapist->clients();
    for (auto _ : state)
        page.setActiveClients(all);
}
BENCHMARK(BM_CountersNewSelection)->Unit(benchmark::kMillisecond)->Iterations(10);

}
