// Reading encrypted texts through the transformers, the re-encryption of the
// large practice (LargePractice.h, the real records), and a whole password
// change of that practice with an 800 MB document image (store re-encrypted,
// image re-keyed by the hdiutil tool). Run on one core:
//   SORVALIN_BENCH_SCALE=3 taskset -c 0 build/bench/bench_encryption

#include "LargePractice.h"

#include "account/PasswordChange.h"
#include "account/PendingDataKeyChange.h"
#include "crypto/AttributeCipher.h"
#include "diskimage/DiskImage.h"
#include "diskimage/DmgStorageManager.h"
#include "model/CoreDataManager.h"
#include "model/EncryptedTransformers.h"
#include "model/ValueTransformers.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "store/Context.h"
#include "store/ManagedObject.h"
#include "store/ModelDescription.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace store;
using crypto::AttributeCipher;

namespace {

// Measures what a change of password costs at three levels: decrypting single texts, re-encrypting
// the whole store, and the complete change including the document image. The benchmarks share one
// large practice, whose password is practiceKey, and AppState::dataKey tells the transformers
// which key applies. Whichever benchmark moves the store to another password must bring it back,
// because the next one expects practiceKey again. The store benchmark sets its CPU time against
// rawReencryption, which does the same rewrite with SQLite and the cipher alone.
LargePractice &practice()
{
    return LargePractice::shared();
}

// Has to be the password the large practice is encrypted with: rawReencryption decrypts with it
// and aborts on the first value that does not open.
const QString practiceKey = QStringLiteral("Bench-Datenpasswort 2024");

void writeDocument(const std::string &path, size_t size, char seed)
{
    std::vector<char> data(size);
    // The multiplication repeats every 256 bytes, and i >> 12 adds one for each 4 KB. With seed 0,
    // byte 0 is 0, byte 1 is 31 and byte 4096 is 1, so neighbouring 4 KB blocks differ and the
    // file is not one run of equal bytes.
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>(seed + i * 31 + (i >> 12));
    QFile file(QString::fromStdString(path));
    // A short write counts as a failure too. Aborting prevents a measurement on an image that is
    // smaller than intended.
    if (!file.open(QIODevice::WriteOnly) || file.write(data.data(), qint64(size)) != qint64(size))
        std::abort();
}

// The document image of 200 documents of 1 MB and 20 recordings of 30 MB.
void makeDocumentImage(const QString &path, const QString &volumes, const std::string &password)
{
    using diskimage::DiskImage;
    std::string error, mount;
    // Made anew: another benchmark may have left the practice's own image there.
    if (!DiskImage::create(path.toStdString(), "SV_Files", diskimage::ImageKind::Sparse, password, true, error)
        || !DiskImage::attach(path.toStdString(), password, volumes.toStdString(), mount, error))
        std::abort();
    QDir().mkpath(QString::fromStdString(mount) + QStringLiteral("/Clients/SV_AB123456"));
    for (int i = 0; i < 200; ++i)
        writeDocument(mount + "/Clients/SV_AB123456/Dokument" + std::to_string(i) + ".pdf", 1 << 20, char(i));
    // 30 << 20 is 31,457,280 bytes; 20 of these make 600 MB, which with the 200 documents above
    // gives the 800 MB of the image.
    for (int i = 0; i < 20; ++i)
        writeDocument(mount + "/Clients/SV_AB123456/Aufnahme" + std::to_string(i) + ".m4a", 30 << 20, char(i));
    // Detached again, so that the password change starts with an image that is not mounted.
    if (!DiskImage::detach(mount, volumes.toStdString(), error))
        std::abort();
}

void BM_PasswordChangeLargePractice(benchmark::State &state)
{
    practice();
    const QString home = QDir::homePath();
    const QString volumes = home + QStringLiteral("/Volumes");
    QDir().mkpath(volumes);
    QFile::setPermissions(volumes, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    DmgStorageManager::setVolumesRoot(volumes);
    // Taken relative to the executable: run as build/bench/bench_encryption, the tools are looked
    // for in build/bin.
    Shell::setToolFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    // FinishPending is given no path, so the image has to lie where the program itself looks for
    // it.
    const QString image = home + QStringLiteral("/.Sorvalin/SV_Files.sparseimage");
    QDir().mkpath(home + QStringLiteral("/.Sorvalin"));
    makeDocumentImage(image, volumes, practiceKey.toStdString());

    // The direction of the next change. It also tells which key applies now: practiceKey while
    // true, the other one while false.
    bool toNew = true;
    for (auto _ : state) {
        state.PauseTiming();
        const QString from = toNew ? practiceKey : QStringLiteral("neu");
        const QString to = toNew ? QStringLiteral("neu") : practiceKey;
        QString error;
        // The record carries the old key over to FinishPending, which receives only the new one.
        // The login password given here must be the same as in that call.
        if (!PendingDataKeyChange::write(QStringLiteral("praxis"), from, QStringLiteral("Passwort-") + to, error)) {
            state.SkipWithError("no pending record");
            break;
        }
        CoreDataManager::resetForTests(); // a fresh login: nothing decoded yet
        // The new key is set although the store is still encrypted under the old one; closing that
        // gap is what FinishPending is timed for.
        AppState::dataKey = to;
        state.ResumeTiming();
        const auto outcome = PasswordChange::FinishPending(QStringLiteral("praxis"), QStringLiteral("Passwort-") + to, to);
        // Flipped after each change, so after the loop the flag again names the key in use. After
        // two iterations it is true, which means practiceKey.
        toNew = !toNew;
        if (outcome != PasswordChange::PendingOutcome::Finished) {
            state.SkipWithError("the change did not finish");
            break;
        }
    }
    std::string error;
    // Checks that the image was really re-keyed, and not only the store.
    if (!diskimage::DiskImage::verifyPassword(image.toStdString(), (toNew ? practiceKey : QStringLiteral("neu")).toStdString(), error))
        state.SkipWithError("the image does not open with the new key");
    AppState::dataKey = toNew ? practiceKey : QStringLiteral("neu");
    CoreDataManager::resetForTests();
    QFile::remove(image);
}
// The number of iterations has to stay even: the first change leads away from practiceKey and the
// second back to it, where the benchmarks below need the store to be.
BENCHMARK(BM_PasswordChangeLargePractice)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_DecryptShortTexts(benchmark::State &state)
{
    // The texts are encrypted before the timed loop under the key in AppState, which must not
    // change until they are read back.
    auto t = ValueTransformerRegistry::valueTransformer(EncryptedTransformerNames::string);
    std::vector<QVariant> stored;
    for (int i = 0; i < 10000; ++i)
        stored.push_back(*t->transformedValue(QStringLiteral("Verlauf der Sitzung %1").arg(i)));
    for (auto _ : state)
        for (const QVariant &v : stored)
            benchmark::DoNotOptimize(t->reverseTransformedValue(v));
    // The time is that of one pass over all texts, so 1 ms means 100 ns for each.
    state.SetLabel("per 10,000 texts");
}
BENCHMARK(BM_DecryptShortTexts)->Unit(benchmark::kMillisecond);

// CPU time of the whole process, all threads together, since it started. Only differences between
// two calls are of use: 2 s and 500,000,000 ns come out as 2500.
double cpuMs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The floor of a re-encryption: every encrypted value of the store read,
// decrypted, encrypted under the other password and written back, with
// SQLite and the cipher alone, in batches of rows and one transaction.
// Returns the values rewritten.
qint64 rawReencryption(const QString &from, const QString &to)
{
    sqlite3 *db = CoreDataManager::shared().contextUserData()->database();
    // The same batch size as the re-encryption it is compared with, so that the two differ in
    // their work and not in their batching.
    const int rowsPerBatch = CoreDataManager::reencryptionRowsPerBatch;
    qint64 values = 0;
    // Takes the write lock at the start, not at the first UPDATE.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return -1;
    for (const auto &entity : CoreDataManager::shared().persistentContainerUserData().model->entities()) {
        QStringList columns, sets;
        for (const auto &a : entity->attributes)
            if (EncryptedTransformerNames::isEncrypted(a.transformerName)) {
                columns << QStringLiteral("\"%1\"").arg(a.name);
                // The parameters are numbered in the order of the columns: two columns give ?1 and
                // ?2, and the key of the row follows as ?3, which is the width + 1 below.
                sets << columns.last() + QStringLiteral(" = ?%1").arg(sets.size() + 1);
            }
        if (columns.isEmpty())
            continue;
        const int width = int(columns.size());
        // Pages by key and not by offset, so each batch starts right after the last key and does
        // not step over the rows already done.
        const QByteArray select = QStringLiteral("SELECT z_pk, %1 FROM \"%2\" WHERE z_pk > ?1 ORDER BY z_pk LIMIT ?2")
                                      .arg(columns.join(QStringLiteral(", ")), entity->tableName()).toUtf8();
        const QByteArray update = QStringLiteral("UPDATE \"%1\" SET %2 WHERE z_pk = ?%3")
                                      .arg(entity->tableName(), sets.join(QStringLiteral(", "))).arg(width + 1).toUtf8();
        sqlite3_stmt *read = nullptr;
        sqlite3_stmt *write = nullptr;
        sqlite3_prepare_v2(db, select.constData(), -1, &read, nullptr);
        sqlite3_prepare_v2(db, update.constData(), -1, &write, nullptr);
        std::vector<qint64> keys;
        // One flat list, row after row. With a width of 3, column 1 of row 2 is at 2 * 3 + 1 = 7.
        std::vector<QByteArray> batch;
        // Starts below the first key; a row with a key of 0 or less would not be read.
        for (qint64 after = 0;;) {
            keys.clear();
            batch.clear();
            sqlite3_bind_int64(read, 1, after);
            sqlite3_bind_int64(read, 2, rowsPerBatch);
            while (sqlite3_step(read) == SQLITE_ROW) {
                keys.push_back(sqlite3_column_int64(read, 0));
                // The bytes are copied, because SQLite's pointer is valid only until the next
                // step. NULL becomes a null array, which the steps below pass over and write back
                // as NULL.
                for (int c = 1; c <= width; ++c)
                    batch.push_back(sqlite3_column_type(read, c) == SQLITE_NULL
                                        ? QByteArray()
                                        : QByteArray(static_cast<const char *>(sqlite3_column_blob(read, c)),
                                                     sqlite3_column_bytes(read, c)));
            }
            // Ends the SELECT before the same table is updated, and allows new values to be bound
            // for the next batch.
            sqlite3_reset(read);
            if (keys.empty())
                break;
            for (QByteArray &value : batch) {
                if (value.isNull())
                    continue;
                const auto plain = AttributeCipher::decrypt(value, from);
                const auto stored = plain ? AttributeCipher::encrypt(*plain, to) : plain;
                // A value that cannot be decrypted or encrypted ends the process with the
                // transaction still open, so SQLite keeps none of the changes.
                if (!stored)
                    std::abort();
                value = *stored;
                ++values;
            }
            // SQLITE_STATIC makes SQLite use the batch's own memory, so the batch must stay
            // untouched until the step is done. It is cleared only when the next round begins, and
            // each row binds every parameter anew.
            for (size_t row = 0; row < keys.size(); ++row) {
                for (int c = 0; c < width; ++c) {
                    const QByteArray &value = batch[row * size_t(width) + size_t(c)];
                    if (value.isNull())
                        sqlite3_bind_null(write, c + 1);
                    else
                        sqlite3_bind_blob(write, c + 1, value.constData(), int(value.size()), SQLITE_STATIC);
                }
                sqlite3_bind_int64(write, width + 1, keys[row]);
                if (sqlite3_step(write) != SQLITE_DONE)
                    std::abort();
                sqlite3_reset(write);
            }
            // The next batch begins after this key. A batch with keys 1, 2 and 5 continues from 5,
            // and the round that finds no row ends the loop.
            after = keys.back();
        }
        sqlite3_finalize(read);
        sqlite3_finalize(write);
    }
    // The -1 of a failed commit cannot equal a count of rewritten values, so the caller's
    // comparison catches it.
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? values : -1;
}

// The re-encryption alone, from a fresh start (nothing decoded yet), with
// the peak resident memory it reached; and, in the same run, the raw
// rewrite of the same values above ("raw CPU ms", "x raw": the
// re-encryption's CPU time over it).
void BM_ReencryptLargePractice(benchmark::State &state)
{
    practice();
    const QString other = QStringLiteral("neu");
    double peak = 0, base = 0, raw = 0, ratio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CoreDataManager::resetForTests();
        LargePractice::login();
        // The raw rewrite takes the practice to the other password, the
        // re-encryption back.
        const double rawStart = cpuMs();
        const qint64 rawValues = rawReencryption(practiceKey, other);
        raw = cpuMs() - rawStart;
        // Starts over once more, so that nothing the raw rewrite left in memory helps the
        // re-encryption or counts in its memory figures.
        CoreDataManager::resetForTests();
        LargePractice::login();
        // Set after the login, because the raw rewrite has just moved the store to the other
        // password.
        AppState::dataKey = other;
        base = LargePractice::rssMB();
        // The peak is reset after the raw rewrite, so its batches do not appear in the figure of
        // the re-encryption.
        LargePractice::resetPeakRss();
        const double start = cpuMs();
        state.ResumeTiming();
        qint64 reports = 0;
        // The new password comes first and the present one second: this leads back to practiceKey.
        auto r = CoreDataManager::shared().updateAllProperertiesEncyptionKey(practiceKey, other, [&](const QString &) { ++reports; });
        state.PauseTiming();
        // Both sides are CPU time of the process. With 400 ms for the raw rewrite and 1000 ms
        // here, the ratio is 2.5.
        ratio = (cpuMs() - start) / raw;
        peak = LargePractice::peakRssMB();
        state.ResumeTiming();
        AppState::dataKey = practiceKey;
        // The ratio means something only if both passes rewrote the same number of values.
        if (!r.ok || r.rewrittenValues != rawValues) {
            state.SkipWithError(!r.ok ? "re-encryption failed" : "the raw rewrite took other values");
            break;
        }
        state.counters["values"] = r.rewrittenValues;
        state.counters["progress reports"] = double(reports);
    }
    state.counters["peak RSS MB"] = peak;
    state.counters["RSS before MB"] = base;
    state.counters["raw CPU ms"] = raw;
    state.counters["x raw"] = ratio;
    CoreDataManager::resetForTests();
}
// Each iteration goes to the other password and back, so the number of iterations may be odd here.
BENCHMARK(BM_ReencryptLargePractice)->Unit(benchmark::kMillisecond)->Iterations(2);

}

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, since the tool folder is derived from
    // applicationDirPath().
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    practice();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
