// Documents from Excel templates: an invoice of 12 sessions made from the
// default template (open, fill, payment code, save), a finance summary
// whose 12 columns receive 20,000 rows each, and on the large practice the
// finance summary of its 20,000 transactions and the short protocol of 100
// clients' 3,000 sessions (filling timed; saving reported as a counter).
// Adding a folder of 2,000 small files in the documents tab, with the
// longest stretch in which the interface handled no event.

#include "clients/ViewClientDocumentsTableViewController.h"
#include "model/AccElement.h"
#include "accounting/InvoiceData.h"
#include "documents/ExcelDocumentExporters.h"
#include "documents/ExcelExportBaseObj.h"
#include "documents/ExcelInvoiceExporter.h"
#include "documents/TemplateManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Person.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/TherapistRecordAccess.h"
#include "model/ValueTransformers.h"
#include "shell/AppState.h"
#include "shell/CountryLocalization.h"
#include "store/Context.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "LargePractice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Times Excel documents being filled and saved, and a folder being copied in the documents tab.
// The constructor below builds a small practice in a temporary folder, and the invoice and column
// benchmarks borrow it through practice(). The two large-practice benchmarks hand a factory to
// timeDocument, which closes that small store and opens the large one. This makes the order of
// registration matter: bill keeps pointers to records of the small store, so the invoice has to be
// measured before timeDocument first runs. Except for the invoice, saving happens with the clock
// stopped and is reported as a counter.
struct Practice
{
    QTemporaryDir dir;
    InvoiceData bill;

    Practice()
    {
        // HOME is redirected before anything looks up the home folder, so that paths derived from
        // it land in the temporary folder and not in the home of whoever runs the benchmark.
        qputenv("HOME", dir.path().toUtf8());
        CoreDataManager::setDataFolder(QDir(dir.path()).filePath(QStringLiteral("data")));
        registerValueTransformers();
        // The key, the login name and the record access are in place before loadOrCreate, the
        // first call here that reads or makes a record.
        AppState::dataKey = QStringLiteral("Bench-Datenpasswort 2024");
        AppState::loginUserName = QStringLiteral("bench");
        TherapistRecordAccess::install();
        Therapist *therapist = Therapist::loadOrCreate();
        TherapistManager::currentTherapist = therapist;
        therapist->setName(QStringLiteral("Erika Mustermann-Grün"));
        therapist->setBankData(QStringLiteral("Musterbank\nIBAN AT61 1904 3002 3457 3201 BIC XYZ"));
        therapist->setNumberOfDaysForPayment(14);
        SetLocalization(QStringLiteral("at"));

        Client *client = Client::create();
        client->person()->setCodeName(QStringLiteral("MaMu01"));
        client->person()->setFirstName(QStringLiteral("Max"));
        client->person()->setLastName(QStringLiteral("Mustermann"));
        client->setCostPerHour(100);
        therapist->addClient(client);
        store::Context *ctx = CoreDataManager::shared().contextUserData();
        // One session a week: i = 0 falls on 8 January 2024 and i = 11, 77 days later, on 25
        // March. Each goes both to the client and to the bill, in order of date.
        for (int i = 0; i < 12; ++i) {
            Session *s = ctx->insert<Session>();
            s->setId(QStringLiteral("S%1").arg(i));
            s->setDateTime(QDateTime(QDate(2024, 1, 8).addDays(7 * i), QTime(10, 0)));
            s->setDuration(50 * 60);
            s->setCost(100);
            s->setTypeOfService(QStringLiteral("Einzelsitzung"));
            client->addSession(s);
            bill.sessions.append(s);
        }
        auto *acc = ctx->insert<AccElement>();
        acc->setType(QStringLiteral("Sessiontransaktion"));
        acc->setBillCode(QStringLiteral("E24001"));
        // The sum of the twelve sessions above, 12 * 100. It has to follow when their number or
        // cost changes, or the invoice and its transaction disagree.
        acc->setCbt(1200);
        therapist->addAccElement(acc);
        bill.client = client;
        bill.accElement = acc;
        // Must be the same code as the one set on the transaction above.
        bill.billCode = QStringLiteral("E24001");
        bill.target = AccElementAnonymity::notAnonym;
    }
};

// Built on the first call and kept until the process exits, so the temporary folder outlives every
// benchmark that writes into it.
Practice &practice()
{
    static Practice p;
    return p;
}

void BM_InvoiceOfTwelveSessions(benchmark::State &state)
{
    Practice &p = practice();
    const QUrl out = QUrl::fromLocalFile(QDir(p.dir.path()).filePath(QStringLiteral("Rechnungen")));
    for (auto _ : state) {
        // The exporter is constructed on the clock, unlike the workbook of the column benchmark
        // below, so the figure covers the whole way from the bill to the written file.
        ExcelInvoiceExporter exporter(p.bill, out, true);
        const std::optional<QUrl> written = exporter.Save();
        if (!written)
            state.SkipWithError("the invoice was not written");
        state.PauseTiming();
        QFile::remove(written->toLocalFile());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InvoiceOfTwelveSessions)->Unit(benchmark::kMillisecond);

void BM_FillColumnTwelveByTwentyThousand(benchmark::State &state)
{
    Practice &p = practice();
    const QStringList columns{QStringLiteral("{RefNr}"),           QStringLiteral("{DatumDienstleistung}"),
                              QStringLiteral("{Betrag}"),          QStringLiteral("{BetragNetto}"),
                              QStringLiteral("{BetragMwSt}"),      QStringLiteral("{DatumBezahlung}"),
                              QStringLiteral("{HerkunftNamen}"),   QStringLiteral("{EmpfaengerNamen}"),
                              QStringLiteral("{Dienstleistung}"),  QStringLiteral("{Status}"),
                              QStringLiteral("{Zahlungsart}"),     QStringLiteral("{Notiz}")};
    // Twelve empty lists, one for each placeholder and in the same order: values[c] is written
    // under columns[c]. A new placeholder needs its own append in the loop below.
    QList<QList<std::optional<QString>>> values(columns.size());
    for (int row = 0; row < 20000; ++row) {
        // The row number is padded to five digits, so row 42 gives E2400042 and row 19999 gives
        // E2419999; each reference is distinct and equally long.
        values[0].append(QStringLiteral("E24%1").arg(row, 5, 10, QLatin1Char('0')));
        values[1].append(QStringLiteral("03.12.2024"));
        values[2].append(QStringLiteral("120,5"));
        values[3].append(QStringLiteral("100,42"));
        values[4].append(QStringLiteral("20,08"));
        values[5].append(QStringLiteral("10.12.2024"));
        values[6].append(QStringLiteral("MaMu01"));
        values[7].append(QStringLiteral("Erika Mustermann-Grün"));
        values[8].append(QStringLiteral("Einzelsitzung"));
        values[9].append(QStringLiteral("bezahlt"));
        values[10].append(QStringLiteral("Unbar"));
        values[11].append(QStringLiteral("Rechnung per Post"));
    }
    const QUrl templateUrl = TemplateManager::DefaultTemplateUrl(ExcelExportType::Finance, true);
    const QUrl out = QUrl::fromLocalFile(QDir(p.dir.path()).filePath(QStringLiteral("Finanzen")));
    qint64 saveMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Filling changes the workbook, so each iteration starts from a new one. It is made with
        // the clock stopped, which leaves only the FillColumn calls to be timed.
        ExcelExportBaseObj e(templateUrl, out, std::nullopt, QStringLiteral("Finanzzusammenfassung.xlsx"));
        state.ResumeTiming();
        // 12 calls with 20,000 values each, 240,000 values per iteration.
        for (qsizetype c = 0; c < columns.size(); ++c)
            e.FillColumn(columns.at(c), values.at(c));
        state.PauseTiming();
        QElapsedTimer timer;
        timer.start();
        const std::optional<QUrl> written = e.Save();
        saveMs = timer.elapsed();
        if (written)
            QFile::remove(written->toLocalFile());
        // The clock runs again before the closing brace, so destroying the workbook counts towards
        // the time.
        state.ResumeTiming();
    }
    // saveMs is overwritten in each iteration, so the counter shows the last save in whole
    // milliseconds, not a mean.
    state.counters["save_ms"] = double(saveMs);
}
BENCHMARK(BM_FillColumnTwelveByTwentyThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

// The documents tab adds a folder of 2,000 files of 2 KB into the folder it
// shows. A timer of 5 ms measures the longest stretch in which the
// interface thread handled no event: it fires only when the thread does.
void BM_AddAFolderOfTwoThousandFiles(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("Quelle/Akten"));
    QDir().mkpath(source);
    for (int i = 0; i < 2000; ++i) {
        QFile f(source + QStringLiteral("/Seite %1.txt").arg(i));
        if (!f.open(QIODevice::WriteOnly))
            state.SkipWithError("the folder was not made");
        f.write(QByteArray(2048, 'x'));
    }
    ViewClientDocumentsTableViewController table;
    table.resize(800, 600);
    table.show();
    qint64 longest = 0;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new, empty client folder for each run, so the copy never meets an earlier one and the
        // listing check below can expect exactly one entry.
        const QString client = dir.filePath(QStringLiteral("Klient %1").arg(++run));
        QDir().mkpath(client);
        table.representedObject = QUrl::fromLocalFile(client);
        table.reloadListing();
        QElapsedTimer sinceEvent;
        qint64 stretch = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        // restart() returns the time since the previous tick and begins the next stretch. Ticks at
        // 5, 10 and 48 ms give stretches of 5, 5 and 38, and 38 is kept.
        QObject::connect(&tick, &QTimer::timeout, [&] { stretch = std::max(stretch, sinceEvent.restart()); });
        state.ResumeTiming();
        // Started before the timer, because the first tick already calls restart() on it.
        sinceEvent.start();
        tick.start();
        // The ticks can fire during the copy only if copyItem lets events through while it works.
        if (!table.copyItem(QUrl::fromLocalFile(source), QUrl::fromLocalFile(client + QStringLiteral("/Akten"))))
            state.SkipWithError("the folder was not added");
        // The stretch after the last tick has no tick to record it. If none fired at all, this
        // makes the whole copy count as one stretch.
        stretch = std::max(stretch, sinceEvent.elapsed());
        state.PauseTiming();
        tick.stop();
        longest = std::max(longest, stretch);
        // The copied folder is one entry, however many files it holds.
        if (table.directoryItems().size() != 1)
            state.SkipWithError("the folder is not listed");
        QDir(client).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["longest_interface_stretch_ms"] = double(longest);
}
// Wall time is reported, because time spent waiting for the disk matters to the user but would not
// show as CPU time.
BENCHMARK(BM_AddAFolderOfTwoThousandFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Runs last: the large practice takes over the data folder.
template<typename Make>
void timeDocument(benchmark::State &state, Make make)
{
    // The small practice's stores close first, so the large one is built
    // into its own folder.
    CoreDataManager::resetForTests();
    LargePractice::shared();
    LargePractice::reopen();
    // Reading the records from the store is not part of the filling.
    make();
    qint64 saveMs = 0;
    for (auto _ : state) {
        // make() constructs the exporter, and with it the filled document, on the clock. The
        // factory may return a pointer to a derived exporter, which converts to the base pointer
        // here.
        std::unique_ptr<ExcelExportBaseObj> document = make();
        state.PauseTiming();
        QElapsedTimer timer;
        timer.start();
        const std::optional<QUrl> written = document->Save();
        saveMs = timer.elapsed();
        if (!written)
            state.SkipWithError("the workbook was not written");
        else
            QFile::remove(written->toLocalFile());
        state.ResumeTiming();
    }
    state.counters["save_ms"] = double(saveMs);
}

void BM_FinanceSummaryOfTheLargePractice(benchmark::State &state)
{
    const QDateTime to = QDateTime::currentDateTime().addDays(30);
    // The three years are counted back from the end of the period, which lies 30 days ahead, so
    // the period starts 30 days later than three years ago.
    const QDateTime from = to.addYears(-3);
    const QUrl out = QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/sorvalin-bench-finance"));
    // Capturing by reference works because timeDocument calls the lambda only before it returns.
    timeDocument(state, [&] { return std::make_unique<ExcelFinanceExporter>(from, to, out); });
}
BENCHMARK(BM_FinanceSummaryOfTheLargePractice)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShortProtocolOfAHundredClients(benchmark::State &state)
{
    const QDateTime to = QDateTime::currentDateTime().addDays(1);
    const QDateTime from = to.addYears(-3);
    const QUrl out = QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/sorvalin-bench-protocol"));
    timeDocument(state, [&] {
        // The clients are fetched inside the lambda, after timeDocument has reopened the practice.
        // A list taken outside would hold records of the store that it closes.
        const QList<Client *> clients = TherapistManager::currentTherapist->clients().mid(0, 100);
        auto exporter = std::make_unique<ExcelShortprotocolExporter>(clients, from, to, out);
        // A shortfall is only printed, and the benchmark goes on; its time then stands for fewer
        // sessions than the name suggests.
        if (exporter->sessions.size() != clients.size() * LargePractice::sessionsPerClient)
            std::fprintf(stderr, "only %lld sessions\n", qint64(exporter->sessions.size()));
        return exporter;
    });
}
BENCHMARK(BM_ShortProtocolOfAHundredClients)->Unit(benchmark::kMillisecond)->Iterations(3);

}

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which chooses its platform plugin then. A
    // value from the environment wins, so the table can be watched on a real display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Built here so that the setup does not fall into the first benchmark that asks for it.
    practice();
    benchmark::RunSpecifiedBenchmarks();
    // The stores are closed while the application object still exists and before the static
    // practice removes its folder at exit.
    CoreDataManager::resetForTests();
    benchmark::Shutdown();
    return 0;
}
