// Writing and restoring backups of the large practice (LargePractice.h) with a
// 200 MB document image, in both containers, and the steps they are made of.
// Run pinned to one core: taskset -c 0 build/bench/bench_backup

#include "LargePractice.h"

#include "backup/BackupManager.h"
#include "backup/StoreCopy.h"
#include "backup/ZipArchive.h"
#include "diskimage/DmgStorageManager.h"
#include "model/Settings.h"
#include "model/TherapistSteps.h"
#include "shell/MessageBox.h"
#include "shell/Shell.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

// Used for writing both containers and for reading them back. importImageBackup() takes no
// password argument, so for the image it can come only through the answer to an alert.
const QString kPassword = QStringLiteral("Sicherung 2026!");
// 209,715,200 bytes, which the 5 MiB chunks in Setup split into 40 files.
constexpr qint64 kDocumentBytes = 200LL * 1024 * 1024;

// Answers every alert with its first button and the backup password.
class AnsweringPresenter : public MessageBoxPresenter
{
public:
    AlertResponse run(const AlertRequest &request) override
    {
        // Printed because the answer comes without anyone seeing the alert: a failure the program
        // reports this way would otherwise leave no trace in the output.
        std::fprintf(stderr, "alert: %s %s\n", qPrintable(request.messageText), qPrintable(request.informativeText));
        return AlertResponse{AlertResponse::FirstButton, kPassword};
    }
};

// Takes a file or a folder. A plain file is counted by the first line and has no entries to
// iterate, so it is not counted twice; a folder starts at 0 and adds up its files at any depth,
// hidden ones included.
qint64 sizeOf(const QString &path)
{
    qint64 total = QFileInfo(path).isFile() ? QFileInfo(path).size() : 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return total;
}

double mb(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// The state the benchmarks share. MessageBoxPresenter keeps a pointer to `alerts`, so this object
// has to live as long as that presenter is the current one.
struct Setup
{
    AnsweringPresenter alerts;
    QString backups;
    // The practice's temporary HOME.
    QString home;

    Setup()
    {
        // Has to come first: building the practice sets HOME and the data folder, and homePath()
        // below reads that HOME.
        LargePractice::shared();
        CoreDataManager::resetForTests();
        home = QDir::homePath();
        // Relative to the benchmark's own binary: for build/bench/bench_backup this is build/bin.
        Shell::setToolFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
        MessageBoxPresenter::setCurrent(&alerts);
        installTherapistSteps();
        backups = home + QStringLiteral("/Sicherungen");
        QDir().mkpath(backups);
        // The user name under which LargePractice made its therapist; loadTherapist() follows it.
        AppState::loginUserName = QStringLiteral("bench");
        TherapistManager::loadTherapist();
        // 200 MB of documents in 40 files.
        const StorageImage image = TherapistManager::currentTherapist->storageImage();
        // The documents are written below the mount point, so the image must be attached before
        // the loop and detached before its file is measured.
        DmgStorageManager::attach(image);
        QByteArray chunk(5 * 1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < int(kDocumentBytes / chunk.size()); ++i) {
            // Fills the whole buffer, 1,310,720 words of 4 bytes, which is why it may start
            // uninitialized. New random bytes for each file keep compression from shrinking the
            // documents.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            // Spreads the files over eight folders, five in each: file 9 becomes
            // SV_1/Dokument9.pdf.
            QDir().mkpath(image.mountUrl.toLocalFile() + QStringLiteral("/Clients/SV_%1").arg(i % 8));
            QFile f(image.mountUrl.toLocalFile() + QStringLiteral("/Clients/SV_%1/Dokument%2.pdf").arg(i % 8).arg(i));
            f.open(QIODevice::WriteOnly);
            f.write(chunk);
        }
        DmgStorageManager::detach(image);
        std::fprintf(stderr, "store %.1f MB, document image %.1f MB\n",
                     mb(QFileInfo(CoreDataManager::dataFolder() + QStringLiteral("/Sorvalin.sqlite")).size()),
                     mb(QFileInfo(image.fileUrl.toLocalFile()).size()));
    }
};

// Built on the first call, which main() makes before the benchmarks run, so that none of them pays
// for it. Later calls just return the same object.
Setup &setup()
{
    static Setup s;
    return s;
}

// Runs `f` timed and prints the time of each step the operation reports.
template<class F>
void timed(benchmark::State &state, const char *name, F &&f)
{
    for (auto _ : state) {
        QElapsedTimer t;
        qint64 last = 0;
        QString steps;
        // The hook gets the time since the previous step: steps reported at 120 ms and 200 ms
        // print as 120 and 80. It holds references to this round's locals and must be cleared
        // before they go out of scope.
        BackupManager::testHooks().stepDone = [&](const QString &step) {
            const qint64 now = t.elapsed();
            steps += QStringLiteral("  %1 %2 ms").arg(step).arg(now - last);
            last = now;
        };
        t.start();
        f();
        // Read before the hook is cleared and the line printed, so neither counts. The library
        // uses this value only for benchmarks registered with UseManualTime(), which every caller
        // of timed() therefore needs.
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        BackupManager::testHooks().stepDone = nullptr;
        // "rest" is the time after the last reported step; an operation that reports none shows
        // its whole time here.
        std::fprintf(stderr, "%s:%s  rest %lld ms\n", name, qPrintable(steps), t.elapsed() - last);
    }
}

// Path of the image written last, empty until one succeeds. BM_WriteImage sets it and
// BM_RestoreImage reads it through imageToRestore().
QString &lastImage()
{
    static QString path;
    return path;
}
QString &lastArchive()
{
    static QString path;
    return path;
}

// What a benchmark takes from an earlier one, made here when it runs alone.
QString imageToRestore()
{
    // A failed backup leaves the path empty, so the next call tries again.
    if (lastImage().isEmpty())
        if (const auto url = BackupManager::createBackupDmg(QUrl::fromLocalFile(setup().backups), kPassword, false))
            lastImage() = url->toLocalFile();
    return lastImage();
}
QString archiveToRestore()
{
    if (lastArchive().isEmpty())
        if (const auto url = BackupManager::createBackup(QUrl::fromLocalFile(setup().backups), kPassword, false))
            lastArchive() = url->toLocalFile();
    return lastArchive();
}
// Shares its path with BM_StepStoreCopy and takes the file that one left; a copy is made only when
// none exists.
QString storeCopy()
{
    const QString path = setup().home + QStringLiteral("/kopie.sqlite");
    if (!QFileInfo::exists(path))
        StoreCopy::copy(CoreDataManager::dataFolder() + QStringLiteral("/Sorvalin.sqlite"), path);
    return path;
}
// Works like storeCopy(), sharing its path with BM_StepDocumentImageRekey.
QString rekeyedImage()
{
    const QString path = setup().home + QStringLiteral("/SV_Files.sparseimage");
    if (!QFileInfo::exists(path)) {
        StorageImage image = TherapistManager::currentTherapist->storageImage();
        DmgStorageManager::ChangePass(image, QString(), QUrl::fromLocalFile(path));
    }
    return path;
}

void BM_WriteImage(benchmark::State &state)
{
    setup();
    timed(state, "write image", [&] {
        const auto url = BackupManager::createBackupDmg(QUrl::fromLocalFile(setup().backups), kPassword, false);
        if (!url)
            state.SkipWithError("the backup image failed");
        else
            lastImage() = url->toLocalFile();
    });
    state.counters["MB"] = mb(sizeOf(lastImage()));
}
// Manual time comes from timed(). The fixed count keeps the library from choosing its own number
// of rounds, each of which writes a full backup.
BENCHMARK(BM_WriteImage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_WriteArchive(benchmark::State &state)
{
    setup();
    timed(state, "write archive", [&] {
        const auto url = BackupManager::createBackup(QUrl::fromLocalFile(setup().backups), kPassword, false);
        if (!url)
            state.SkipWithError("the backup archive failed");
        else
            lastArchive() = url->toLocalFile();
    });
    state.counters["MB"] = mb(sizeOf(lastArchive()));
}
BENCHMARK(BM_WriteArchive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// The restore includes its safety backup (an archive of the current state).
void BM_RestoreImage(benchmark::State &state)
{
    setup();
    timed(state, "restore image", [&] {
        if (!BackupManager::importImageBackup(QUrl::fromLocalFile(imageToRestore())))
            state.SkipWithError("the restore of the image failed");
    });
}
BENCHMARK(BM_RestoreImage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_RestoreArchive(benchmark::State &state)
{
    setup();
    timed(state, "restore archive", [&] {
        if (!BackupManager::unzipAndImportBackup(QUrl::fromLocalFile(archiveToRestore()), kPassword))
            state.SkipWithError("the restore of the archive failed");
    });
}
BENCHMARK(BM_RestoreArchive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// The steps on their own.
void BM_StepStoreCopy(benchmark::State &state)
{
    setup();
    const QString target = setup().home + QStringLiteral("/kopie.sqlite");
    timed(state, "store copy", [&] {
        QFile::remove(target);
        StoreCopy::copy(CoreDataManager::dataFolder() + QStringLiteral("/Sorvalin.sqlite"), target);
    });
    state.counters["MB"] = mb(QFileInfo(target).size());
}
BENCHMARK(BM_StepStoreCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The copy of the day's automatic backup, which the first login of a day waits for.
void BM_StepAutoBackupCopy(benchmark::State &state)
{
    setup();
    // A name of its own, so that storeCopy() does not pick up this file.
    const QString target = setup().home + QStringLiteral("/tageskopie.sqlite");
    timed(state, "automatic backup copy", [&] {
        QFile::remove(target);
        // A result that tests true means failure here, the reverse of the backup and restore calls
        // above.
        if (StoreCopy::copyForAutoBackup(CoreDataManager::dataFolder() + QStringLiteral("/Sorvalin.sqlite"), target))
            state.SkipWithError("the copy failed");
    });
    state.counters["MB"] = mb(QFileInfo(target).size());
}
BENCHMARK(BM_StepAutoBackupCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_StepCheckRestoredStore(benchmark::State &state)
{
    setup();
    const QString source = storeCopy();
    const QString target = setup().home + QStringLiteral("/geprueft.sqlite");
    const auto model = CoreDataManager::shared().persistentContainerUserData().model;
    for (auto _ : state) {
        // QFile::copy() does not overwrite, so the old target has to go first. Both calls run
        // before the timer starts, leaving only the check in the measured time.
        QFile::remove(target);
        QFile::copy(source, target);
        QElapsedTimer t;
        t.start();
        if (StoreCopy::checkRestoredStore(target, model))
            state.SkipWithError("the store was refused");
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_StepCheckRestoredStore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_StepDocumentImageRekey(benchmark::State &state)
{
    setup();
    const QString target = setup().home + QStringLiteral("/SV_Files.sparseimage");
    timed(state, "image re-key", [&] {
        QFile::remove(target);
        StorageImage image = TherapistManager::currentTherapist->storageImage();
        DmgStorageManager::ChangePass(image, QString(), QUrl::fromLocalFile(target));
    });
}
BENCHMARK(BM_StepDocumentImageRekey)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_StepZipAndUnzip(benchmark::State &state)
{
    setup();
    // The folder to be packed, holding the store copy and the re-keyed image. It is put together
    // before the loop and stays out of the times.
    const QString layout = setup().home + QStringLiteral("/layout");
    QDir().mkpath(layout + QStringLiteral("/SV_CoreData"));
    QFile::copy(storeCopy(), layout + QStringLiteral("/SV_CoreData/Sorvalin.sqlite"));
    QFile::copy(rekeyedImage(), layout + QStringLiteral("/SV_Files.sparseimage"));
    const QString archive = setup().home + QStringLiteral("/schritt.svbackup");
    const QString out = setup().home + QStringLiteral("/entpackt");
    qint64 zipNs = 0, unzipNs = 0;
    for (auto _ : state) {
        // Every round starts without an archive and with an empty output folder, so nothing is
        // left from the round before.
        QFile::remove(archive);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        QElapsedTimer t;
        t.start();
        ZipArchive::createFromFolder(archive, layout, kPassword);
        zipNs = t.nsecsElapsed();
        ZipArchive::Error error;
        auto zip = ZipArchive::open(archive, {}, error);
        // Restarted after the archive is opened: opening falls between the two measurements and
        // belongs to neither.
        t.restart();
        zip->extract(zip->entries(), out, kPassword);
        unzipNs = t.nsecsElapsed();
        state.SetIterationTime(double(zipNs + unzipNs) / 1e9);
    }
    // Both values are overwritten in each round, so the counters show the last one, while the
    // benchmark's time is taken over all rounds. 2,500,000 ns show as 2.5.
    state.counters["zip_ms"] = double(zipNs) / 1e6;
    state.counters["unzip_ms"] = double(unzipNs) / 1e6;
}
BENCHMARK(BM_StepZipAndUnzip)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Needs the application object above, since Setup asks for applicationDirPath().
    setup();
    benchmark::RunSpecifiedBenchmarks();
    // The presenter lives in the static Setup, which is destroyed after main() returns; the
    // pointer to it is dropped before that.
    MessageBoxPresenter::setCurrent(nullptr);
    // Done before the statics go, because a practice in a temporary folder loses that folder when
    // LargePractice is destroyed.
    CoreDataManager::resetForTests();
    benchmark::Shutdown();
    return 0;
}
