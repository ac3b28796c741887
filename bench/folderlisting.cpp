// A client's document folder of 2,000 files: read and sorted for the folder
// view, then shown in the documents tab's table (under 100 ms), and sorted
// again by another column without reading the folder (under 16 ms, one
// frame). The listing alone is measured as well.

#include "clients/Directory.h"
#include "clients/ViewClientDocumentsTableViewController.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kFiles = 2000;

const QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    static const bool filled = [] {
        for (int i = 0; i < kFiles; ++i) {
            QFile f(dir.filePath(QStringLiteral("Befund %1.pdf").arg(i * 7919 % kFiles)));
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(QByteArray(i % 97, 'x'));
        }
        return true;
    }();
    (void)filled;
    return dir;
}

void BM_ReadAndSortFolder(benchmark::State &state)
{
    const QUrl url = QUrl::fromLocalFile(folder().path());
    for (auto _ : state) {
        const Directory d(url);
        benchmark::DoNotOptimize(d.sortedFiles(Directory::FileOrder::Name, true));
    }
}

void BM_ResortByDate(benchmark::State &state)
{
    const Directory d(QUrl::fromLocalFile(folder().path()));
    for (auto _ : state)
        benchmark::DoNotOptimize(d.sortedFiles(Directory::FileOrder::Date, false));
}

// The table as the documents tab shows it, painted after each change.
struct ShownTable
{
    ViewClientDocumentsTableViewController view;
    ShownTable()
    {
        view.resize(900, 600);
        view.representedObject = QUrl::fromLocalFile(folder().path());
        view.show();
        QApplication::processEvents();
    }
};

void BM_ReadAndShowFolder(benchmark::State &state)
{
    ShownTable table;
    for (auto _ : state) {
        table.view.reloadListing();
        table.view.viewport()->repaint();
    }
    if (table.view.model()->rowCount() != kFiles)
        state.SkipWithError("not every file is listed");
}

void BM_ResortShownFolderByDate(benchmark::State &state)
{
    ShownTable table;
    table.view.reloadListing();
    bool descending = true;
    for (auto _ : state) {
        table.view.sortByColumn(1, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        table.view.viewport()->repaint();
        descending = !descending;
    }
}

}

BENCHMARK(BM_ReadAndShowFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResortShownFolderByDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndSortFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResortByDate)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
