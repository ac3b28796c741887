// Importing a backup of the Windows edition as large as the large practice
// (LargePractice.h: its clients with 30 sessions each, its transactions; no
// recordings) into the saved large practice, and deleting the finance data
// it brought. Run pinned to one core: taskset -c 0 build/bench/bench_windowsimport

#include "LargePractice.h"

#include "backup/DataDeletor.h"
#include "backup/WinToMacConverter.h"
#include "backup/WindowsExportDecoder.h"
#include "backup/ZipArchive.h"
#include "diskimage/DmgStorageManager.h"
#include "model/Settings.h"
#include "model/TherapistSteps.h"
#include "shell/MessageBox.h"
#include "shell/Shell.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

// Builds a synthetic backup once and times three things on it: decoding its JSON records from
// memory, importing the zipped archive, and deleting finance data together with the save that
// follows. transaction() and client() make the records, Setup keeps them both as bytes and as an
// archive, and setup() hands that one object to the benchmarks. They also share the open store, so
// an import leaves its data for whatever runs next. YesPresenter logs an alert and answers it with
// the first button, so that no import waits for a user.
class YesPresenter : public MessageBoxPresenter
{
public:
    AlertResponse run(const AlertRequest &request) override
    {
        std::fprintf(stderr, "alert: %s\n", qPrintable(request.messageText));
        return AlertResponse{AlertResponse::FirstButton, {}};
    }
};

// The values follow from i and the kind alone, so runs are repeatable. Days start again after 700,
// but i stands whole in the id and the reference number and keeps these distinct: i = 3 as a
// spending gives A1900003, i = 700 as an earning E1900700, both dated January 2019.
QJsonObject transaction(int i, bool spending)
{
    const QDate day = QDate(2019, 1, 1).addDays(i % 700);
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("T%1").arg(i, 7, 10, QLatin1Char('0'))},
        {QStringLiteral("billCode"), QStringLiteral("%1%2%3").arg(spending ? QLatin1Char('A') : QLatin1Char('E')).arg(day.year() % 100).arg(i, 5, 10, QLatin1Char('0'))},
        {QStringLiteral("dateTime"), day.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" 10:00")},
        {QStringLiteral("cbt"), spending ? -80.0 : 90.0},
        {QStringLiteral("netValue"), spending ? -80.0 : 90.0},
        {QStringLiteral("paid"), i % 2 == 0},
        {QStringLiteral("isCancelled"), false},
        {QStringLiteral("isVatEnabled"), false},
        {QStringLiteral("pTypeT"), spending ? 12 : 2},
        {QStringLiteral("eType"), spending ? QStringLiteral("Miete") : QStringLiteral("Sessiontransaktion")},
        {QStringLiteral("receiverName"), QStringLiteral("Klient %1").arg(i % 1000)},
        {QStringLiteral("sessionCodes"), QJsonArray{QStringLiteral("S%1").arg(i)}},
    };
}

// Sessions lie a week apart from 1 January 2019, so s = 2 falls on 15 January. The x in a
// session's id keeps session 11 of client 1 (S1x11) apart from session 1 of client 11 (S11x1).
QJsonObject client(int c)
{
    QJsonArray sessions;
    for (int s = 0; s < LargePractice::sessionsPerClient; ++s)
        sessions.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("S%1x%2").arg(c).arg(s)},
            {QStringLiteral("name"), QStringLiteral("Sitzung %1").arg(s + 1)},
            {QStringLiteral("dateTime"), QDate(2019, 1, 1).addDays(s * 7).toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" 14:30")},
            {QStringLiteral("duration"), QStringLiteral("0:50:00")},
            {QStringLiteral("cost"), 90.0},
            {QStringLiteral("paid"), true},
            {QStringLiteral("billWritten"), true},
            {QStringLiteral("note"), QStringLiteral("Notiz zur Sitzung %1 mit etwas Text, wie ihn Protokolle haben").arg(s)},
            {QStringLiteral("shortProtocoll"), QJsonArray{QStringLiteral("kurz")}},
            {QStringLiteral("longProtocoll"), QJsonArray{QStringLiteral("lang")}},
            {QStringLiteral("grades"), QJsonArray{3, 4, 5}},
            {QStringLiteral("strversion"), QStringLiteral("2.1")},
        });
    return QJsonObject{
        {QStringLiteral("_id"), QStringLiteral("K%1").arg(c, 7, 10, QLatin1Char('0'))},
        {QStringLiteral("_name"), QStringLiteral("Code%1").arg(c)},
        {QStringLiteral("_realName"), QStringLiteral("Vorname Nachname %1").arg(c)},
        {QStringLiteral("_costPerHour"), 90.0},
        {QStringLiteral("_birthDate"), QStringLiteral("1980-05-17")},
        {QStringLiteral("_sessions"), sessions},
        {QStringLiteral("_diagnostics"), QJsonArray{QJsonObject{{QStringLiteral("icd10Code"), QStringLiteral("F32.1")}}}},
        {QStringLiteral("_medics"), QJsonArray{QJsonObject{{QStringLiteral("MedicName"), QStringLiteral("Sertralin")}}}},
    };
}

// Constructing it reaches beyond its members: it installs the alert presenter and the save folder
// provider, loads the therapist and writes to the home folder.
struct Setup
{
    // Registered by address as the current presenter, so it has to outlive the benchmarks; the
    // static in setup() sees to that.
    YesPresenter alerts;
    QString archive;
    QList<QByteArray> records; // the therapist file, then every client file

    Setup()
    {
        // Comes first because its client and transaction counts set the size of the backup below.
        LargePractice &practice = LargePractice::shared();
        CoreDataManager::resetForTests();
        Shell::setToolFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
        MessageBoxPresenter::setCurrent(&alerts);
        installTherapistSteps();
        // Looks up the current therapist at each call instead of capturing one, so it follows a
        // later login; without a therapist or settings there is no folder.
        DmgStorageManager::setSaveFolderProvider([]() -> std::optional<QString> {
            const Therapist *t = TherapistManager::currentTherapist;
            if (!t || !t->settings())
                return std::nullopt;
            return t->settings()->savePath().toLocalFile();
        });
        AppState::loginUserName = QStringLiteral("bench");
        TherapistManager::loadTherapist();

        const QString folder = QDir::homePath() + QStringLiteral("/WindowsBackup");
        // Client folders left by an interrupted, larger run would otherwise end up in the archive.
        QDir(folder).removeRecursively();
        QJsonArray earnings, spendings;
        // One transaction in four is a spending: of 0 to 7 these are 3 and 7. Their numbers are
        // odd, so transaction() marks them unpaid. The conditional yields a reference to one of
        // the two arrays, so append fills that array and not a copy.
        for (int i = 0; i < practice.transactions; ++i)
            (i % 4 == 3 ? spendings : earnings).append(transaction(i, i % 4 == 3));
        const QJsonObject therapist{
            {QStringLiteral("name"), QStringLiteral("Dr. Bench")},
            {QStringLiteral("_acc"), QJsonObject{{QStringLiteral("_accElements"), earnings},
                                                 {QStringLiteral("_accElementsSpendings"), spendings}}},
        };
        records << QJsonDocument(therapist).toJson(QJsonDocument::Compact);
        // Client c lands at index c + 1, behind the therapist; the loop that writes the files
        // relies on it.
        for (int c = 0; c < practice.clients; ++c)
            records << QJsonDocument(client(c)).toJson(QJsonDocument::Compact);
        auto write = [](const QString &path, const QByteArray &bytes) {
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        };
        write(folder + QStringLiteral("/Therapist.data"), records.at(0));
        // The folder carries the same zero-padded code as the client's _id: client 12 goes to
        // Clients/K0000012.
        for (int c = 0; c < practice.clients; ++c)
            write(folder + QStringLiteral("/Clients/K%1/ClientData.data").arg(c, 7, 10, QLatin1Char('0')), records.at(c + 1));
        archive = QDir::homePath() + QStringLiteral("/Praxis.sv");
        QFile::remove(archive);
        ZipArchive::createFromFolder(archive, folder, std::nullopt);
        QDir(folder).removeRecursively();
        std::fprintf(stderr, "backup of %d clients and %d transactions: %.1f MB\n", practice.clients,
                     practice.transactions, double(QFileInfo(archive).size()) / (1024.0 * 1024.0));
    }
};

Setup &setup()
{
    // Built at the first call, which the benchmarks make ahead of their loops, so the cost stays
    // out of their figures.
    static Setup s;
    return s;
}

// Works on the bytes in memory, so neither unzipping nor file access is counted. After a failure
// the && skips the remaining client decodes, so the time of such a round means nothing and the
// benchmark is reported as failed.
void BM_DecodeRecords(benchmark::State &state)
{
    const Setup &s = setup();
    for (auto _ : state) {
        bool ok = bool(WindowsExport::decodeTherapist(s.records.at(0)));
        for (qsizetype i = 1; i < s.records.size(); ++i)
            ok = ok && bool(WindowsExport::decodeClient(s.records.at(i)));
        if (!ok)
            state.SkipWithError("a record failed");
    }
}
BENCHMARK(BM_DecodeRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

// The two iterations are not alike: the second imports the same archive into a store that already
// took the first import, and the reported time is the mean of both.
void BM_ImportIntoTheSavedStore(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        const WinToMacConverter::Outcome outcome = WinToMacConverter().ImportArchive(s.archive);
        if (!outcome.therapistRead || !outcome.allClientsImported)
            state.SkipWithError("the import failed");
    }
    state.counters["clients"] = double(TherapistManager::currentTherapist->prop_clientsUnfiltered().size());
}
BENCHMARK(BM_ImportIntoTheSavedStore)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_DeleteFinanceData(benchmark::State &state)
{
    setup();
    for (auto _ : state) {
        state.PauseTiming();
        // Brings in finance data untimed, so there is something to delete even when a filter runs
        // this benchmark alone.
        WinToMacConverter().ImportArchive(setup().archive);
        state.ResumeTiming();
        DataDeletor::DeleteFinanceData();
        // Timed on purpose along with the deletion: the figure includes saving the result.
        CoreDataManager::shared().SaveData();
    }
    // What is left after the deletion, not how many were deleted.
    state.counters["transactions"] = double(TherapistManager::currentTherapist->prop_accElements().size());
}
BENCHMARK(BM_DeleteFinanceData)->Unit(benchmark::kMillisecond)->Iterations(1);

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Goes before the reset, while the save folder provider from Setup still has a therapist to
    // ask.
    DmgStorageManager::detachAllMountedDevices();
    CoreDataManager::resetForTests();
    return 0;
}
