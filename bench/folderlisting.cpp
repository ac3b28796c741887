// A client's document folder of 2,000 files: read and sorted for the folder
// view (well under 100 ms), and sorted again by another column without
// reading the folder (under 16 ms, one frame).

#include "clients/Directory.h"

#include <QFile>
#include <QGuiApplication>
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

}

BENCHMARK(BM_ReadAndSortFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResortByDate)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Icons come from the desktop's theme, which needs the GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
