// Reading encrypted texts through the transformers, and the re-encryption of
// a large practice (1,000 clients, 30,000 sessions with 12 protocol items each).

#include "model/CoreDataManager.h"
#include "model/EncryptedTransformers.h"
#include "model/ValueTransformers.h"
#include "shell/AppState.h"
#include "store/Context.h"
#include "store/ManagedObject.h"
#include "store/ModelDescription.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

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
    CoreDataManager::setDataFolder(dir.path());
    CoreDataManager::setUserDataModelForTests(encryptedPracticeModel());
    AppState::dataKey = QStringLiteral("alt");
    {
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
