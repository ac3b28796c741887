// Reading encrypted texts through the transformers, the re-encryption of the
// large practice (LargePractice.h, the real records), and a whole password
// change of that practice with an 800 MB document image (store re-encrypted,
// image re-keyed by the hdiutil tool). Run on one core:
//   SORVALIN_BENCH_SCALE=3 taskset -c 0 build/bench/bench_encryption

#include "LargePractice.h"

#include "account/PasswordChange.h"
#include "account/PendingDataKeyChange.h"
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

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace store;

namespace {

LargePractice &practice()
{
    return LargePractice::shared();
}

const QString practiceKey = QStringLiteral("Bench-Datenpasswort 2024");

void writeDocument(const std::string &path, size_t size, char seed)
{
    std::vector<char> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>(seed + i * 31 + (i >> 12));
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(data.data(), qint64(size)) != qint64(size))
        std::abort();
}

// The document image of 200 documents of 1 MB and 20 recordings of 30 MB.
void makeDocumentImage(const QString &path, const QString &volumes, const std::string &password)
{
    using diskimage::DiskImage;
    std::string error, mount;
    if (!DiskImage::create(path.toStdString(), "SV_Files", diskimage::ImageKind::Sparse, password, false, error)
        || !DiskImage::attach(path.toStdString(), password, volumes.toStdString(), mount, error))
        std::abort();
    QDir().mkpath(QString::fromStdString(mount) + QStringLiteral("/Clients/SV_AB123456"));
    for (int i = 0; i < 200; ++i)
        writeDocument(mount + "/Clients/SV_AB123456/Dokument" + std::to_string(i) + ".pdf", 1 << 20, char(i));
    for (int i = 0; i < 20; ++i)
        writeDocument(mount + "/Clients/SV_AB123456/Aufnahme" + std::to_string(i) + ".m4a", 30 << 20, char(i));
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
    Shell::setToolFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    const QString image = home + QStringLiteral("/.Sorvalin/SV_Files.sparseimage");
    QDir().mkpath(home + QStringLiteral("/.Sorvalin"));
    makeDocumentImage(image, volumes, practiceKey.toStdString());

    bool toNew = true;
    for (auto _ : state) {
        state.PauseTiming();
        const QString from = toNew ? practiceKey : QStringLiteral("neu");
        const QString to = toNew ? QStringLiteral("neu") : practiceKey;
        QString error;
        if (!PendingDataKeyChange::write(QStringLiteral("praxis"), from, QStringLiteral("Passwort-") + to, error))
            state.SkipWithError("no pending record");
        CoreDataManager::resetForTests(); // a fresh login: nothing decoded yet
        AppState::dataKey = to;
        state.ResumeTiming();
        const auto outcome = PasswordChange::FinishPending(QStringLiteral("praxis"), QStringLiteral("Passwort-") + to, to);
        if (outcome != PasswordChange::PendingOutcome::Finished)
            state.SkipWithError("the change did not finish");
        toNew = !toNew;
    }
    std::string error;
    if (!diskimage::DiskImage::verifyPassword(image.toStdString(), (toNew ? practiceKey : QStringLiteral("neu")).toStdString(), error))
        state.SkipWithError("the image does not open with the new key");
    AppState::dataKey = toNew ? practiceKey : QStringLiteral("neu");
    CoreDataManager::resetForTests();
    QFile::remove(image);
}
BENCHMARK(BM_PasswordChangeLargePractice)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_DecryptShortTexts(benchmark::State &state)
{
    auto t = ValueTransformerRegistry::valueTransformer(EncryptedTransformerNames::string);
    std::vector<QVariant> stored;
    for (int i = 0; i < 10000; ++i)
        stored.push_back(*t->transformedValue(QStringLiteral("Verlauf der Sitzung %1").arg(i)));
    for (auto _ : state)
        for (const QVariant &v : stored)
            benchmark::DoNotOptimize(t->reverseTransformedValue(v));
    state.SetLabel("per 10,000 texts");
}
BENCHMARK(BM_DecryptShortTexts)->Unit(benchmark::kMillisecond);

// The re-encryption alone, from a fresh start (nothing decoded yet), with
// the peak resident memory it reached.
void BM_ReencryptLargePractice(benchmark::State &state)
{
    practice();
    bool toNew = AppState::dataKey == practiceKey;
    double peak = 0, base = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CoreDataManager::resetForTests();
        LargePractice::login();
        const QString from = toNew ? practiceKey : QStringLiteral("neu");
        const QString to = toNew ? QStringLiteral("neu") : practiceKey;
        AppState::dataKey = from;
        base = LargePractice::rssMB();
        LargePractice::resetPeakRss();
        state.ResumeTiming();
        qint64 reports = 0;
        auto r = CoreDataManager::shared().updateAllProperertiesEncyptionKey(to, from, [&](const QString &) { ++reports; });
        state.PauseTiming();
        peak = LargePractice::peakRssMB();
        state.ResumeTiming();
        if (!r.ok)
            state.SkipWithError("re-encryption failed");
        AppState::dataKey = to;
        toNew = !toNew;
        state.counters["values"] = r.rewrittenValues;
        state.counters["progress reports"] = double(reports);
    }
    state.counters["peak RSS MB"] = peak;
    state.counters["RSS before MB"] = base;
    CoreDataManager::resetForTests();
}
BENCHMARK(BM_ReencryptLargePractice)->Unit(benchmark::kMillisecond)->Iterations(2);

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    practice();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
