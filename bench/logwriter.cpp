// The log writer: what one line costs on its way to the log, without a path,
// with a path marked where the line is composed, and with one in a file's
// error text as Qt gives it; and a whole entry with its call stack and the
// system log.

#include "shell/GermanLocale.h"
#include "shell/LogManager.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

namespace {

const QString kPlain = QStringLiteral("SQLite statement failed: database is locked (5)");
const QString kMarkedPath = QStringLiteral("A calendar file is skipped (Die Kalenderdatei ist zu groß): ")
    + logName(QStringLiteral("Praxis Wacholder/Termin Anna Wacholder.ics"));
const QString kQtFileError =
    QStringLiteral("Cannot open /home/anna/Kalender/Praxis Wacholder/Termin Anna Wacholder.ics for input");

void lineOnly(benchmark::State &state, const QString &text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LogManager::withoutUserNames(text));
}

// The log only grows; it is emptied now and then so that a long run does not
// measure the memory it takes.
void wholeEntry(benchmark::State &state, const QString &text)
{
    LogManager::clearForTests();
    int n = 0;
    for (auto _ : state) {
        LOG_ERROR_E(text);
        if (++n % 4096 == 0) {
            state.PauseTiming();
            LogManager::clearForTests();
            state.ResumeTiming();
        }
    }
    LogManager::clearForTests();
}

void BM_LineWithoutPath(benchmark::State &state) { lineOnly(state, kPlain); }
void BM_LineWithMarkedPath(benchmark::State &state) { lineOnly(state, kMarkedPath); }
void BM_LineWithQtFileError(benchmark::State &state) { lineOnly(state, kQtFileError); }
void BM_EntryWithoutPath(benchmark::State &state) { wholeEntry(state, kPlain); }
void BM_EntryWithMarkedPath(benchmark::State &state) { wholeEntry(state, kMarkedPath); }
void BM_EntryWithQtFileError(benchmark::State &state) { wholeEntry(state, kQtFileError); }

}

BENCHMARK(BM_LineWithoutPath);
BENCHMARK(BM_LineWithMarkedPath);
BENCHMARK(BM_LineWithQtFileError);
BENCHMARK(BM_EntryWithoutPath);
BENCHMARK(BM_EntryWithMarkedPath);
BENCHMARK(BM_EntryWithQtFileError);

// As in the program: an application object with Qt's German texts.
int main(int argc, char **argv)
{
    GermanLocale::use();
    QCoreApplication app(argc, argv);
    GermanLocale::installQtTranslations();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
