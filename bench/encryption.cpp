// Reading encrypted texts through the transformers, the re-encryption of a
// large practice (1,000 clients, 30,000 sessions with 12 protocol items each),
// and a whole password change of that practice with an 800 MB document image
// (store re-encrypted, image re-keyed by the hdiutil tool). Run the last one on
// one core: taskset -c 0 build/bench/bench_encryption --benchmark_filter=PasswordChange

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

std::shared_ptr<const Model> encryptedPracticeModel()
{
    Model m(QStringLiteral("Sorvalin"), 1);
    m.addEntity(EntityBuilder(QStringLiteral("Client"))
                    .transformable(QStringLiteral("codeName"), EncryptedTransformerNames::string)
                    .transformable(QStringLiteral("note"), EncryptedTransformerNames::string)
                    .toMany(QStringLiteral("sessions"), QStringLiteral("Session"), QStringLiteral("client"), DeleteRule::Cascade)
                    .build());
    m.addEntity(EntityBuilder(QStringLiteral("Session"))
                    .transformable(QStringLiteral("cost"), EncryptedTransformerNames::number)
                    .toOne(QStringLiteral("client"), QStringLiteral("Client"), QStringLiteral("sessions"))
                    .toMany(QStringLiteral("items"), QStringLiteral("ProtocolItem"), QStringLiteral("session"), DeleteRule::Cascade, true)
                    .build());
    m.addEntity(EntityBuilder(QStringLiteral("ProtocolItem"))
                    .transformable(QStringLiteral("content"), EncryptedTransformerNames::string)
                    .toOne(QStringLiteral("session"), QStringLiteral("Session"), QStringLiteral("items"))
                    .build());
    m.finish();
    return std::make_shared<const Model>(std::move(m));
}

void fillLargePractice(const QString &dataFolder)
{
    CoreDataManager::setDataFolder(dataFolder);
    CoreDataManager::setUserDataModelForTests(encryptedPracticeModel());
    AppState::dataKey = QStringLiteral("alt");
    QElapsedTimer t;
    t.start();
    Context *ctx = CoreDataManager::shared().contextUserData();
    for (int c = 0; c < 1000; ++c) {
        auto *client = ctx->insert(QStringLiteral("Client"));
        client->setValue(QStringLiteral("codeName"), QStringLiteral("K%1").arg(c));
        client->setValue(QStringLiteral("note"), QStringLiteral("Notiz zu Klient %1").arg(c));
        for (int s = 0; s < 30; ++s) {
            auto *session = ctx->insert(QStringLiteral("Session"));
            session->setValue(QStringLiteral("cost"), 75.5);
            client->addToMany(QStringLiteral("sessions"), session);
            for (int i = 0; i < 12; ++i) {
                auto *item = ctx->insert(QStringLiteral("ProtocolItem"));
                item->setValue(QStringLiteral("content"), QStringLiteral("Protokolltext %1").arg(i));
                session->addToMany(QStringLiteral("items"), item);
            }
        }
    }
    ctx->save();
    std::fprintf(stderr, "generated the encrypted practice in %lld ms\n", t.elapsed());
}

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
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    const QString volumes = home.path() + QStringLiteral("/Volumes");
    QDir().mkpath(volumes);
    QFile::setPermissions(volumes, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    DmgStorageManager::setVolumesRoot(volumes);
    Shell::setToolFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    fillLargePractice(home.path() + QStringLiteral("/data"));
    const QString image = home.path() + QStringLiteral("/.Sorvalin/SV_Files.sparseimage");
    QDir().mkpath(home.path() + QStringLiteral("/.Sorvalin"));
    makeDocumentImage(image, volumes, "alt");

    bool toNew = true;
    for (auto _ : state) {
        state.PauseTiming();
        const QString from = toNew ? QStringLiteral("alt") : QStringLiteral("neu");
        const QString to = toNew ? QStringLiteral("neu") : QStringLiteral("alt");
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
    if (!diskimage::DiskImage::verifyPassword(image.toStdString(), std::string(toNew ? "alt" : "neu"), error))
        state.SkipWithError("the image does not open with the new key");
    CoreDataManager::resetForTests();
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

void BM_ReencryptLargePractice(benchmark::State &state)
{
    QTemporaryDir dir;
    fillLargePractice(dir.path());
    bool toNew = true;
    for (auto _ : state) {
        state.PauseTiming();
        CoreDataManager::resetForTests(); // a fresh start: nothing decoded yet
        state.ResumeTiming();
        const QString from = toNew ? QStringLiteral("alt") : QStringLiteral("neu");
        const QString to = toNew ? QStringLiteral("neu") : QStringLiteral("alt");
        AppState::dataKey = from;
        qint64 reports = 0;
        auto r = CoreDataManager::shared().updateAllProperertiesEncyptionKey(to, from, [&](const QString &) { ++reports; });
        if (!r.ok)
            state.SkipWithError("re-encryption failed");
        AppState::dataKey = to;
        toNew = !toNew;
        state.counters["values"] = r.rewrittenValues;
        state.counters["progress reports"] = double(reports);
    }
    CoreDataManager::resetForTests();
}
BENCHMARK(BM_ReencryptLargePractice)->Unit(benchmark::kMillisecond)->Iterations(2);

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerValueTransformers();
    AppState::dataKey = QStringLiteral("alt");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
