// The autosave tick on a large practice: 1,000 clients with 30 sessions each
// and 12 protocol boxes per session, every box with its first history entry,
// all stored under the real attribute encryption. The tick must stay
// invisible when nothing changed.

#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/ProtocolChangeTracker.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/TherapistRecordAccess.h"
#include "model/ValueTransformers.h"
#include "shell/AppState.h"
#include "store/Context.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kClients = 1000;
constexpr int kSessionsPerClient = 30;
constexpr int kBoxesPerSession = 12;

void login()
{
    AppState::loginUserName = QStringLiteral("bench");
    TherapistManager::currentTherapist = Therapist::loadOrCreate();
}

// A fresh start of the program on the stored practice: stores opened,
// therapist logged in, autosave running.
void start()
{
    CoreDataManager::resetForTests();
    login();
    CoreDataManager::shared().startAutoSave();
}

struct Practice
{
    QTemporaryDir dir;
    Practice()
    {
        qputenv("HOME", dir.path().toUtf8());
        CoreDataManager::setDataFolder(QDir(dir.path()).filePath(QStringLiteral("data")));
        registerValueTransformers();
        AppState::dataKey = QStringLiteral("Bench-Datenpasswort 2024");
        TherapistRecordAccess::install();

        QElapsedTimer timer;
        timer.start();
        login();
        Therapist *therapist = TherapistManager::currentTherapist;
        store::Context *ctx = CoreDataManager::shared().contextUserData();
        const QDateTime now = QDateTime::currentDateTime();
        const QString text = QStringLiteral("Klientin berichtet über Schlafprobleme seit dem Umzug; Übung zur "
                                            "Entspannung besprochen, Tagebuch bis zur nächsten Sitzung. ");
        for (int c = 0; c < kClients; ++c) {
            Client *client = Client::create();
            client->setNameUnEdited(QStringLiteral("K%1").arg(c));
            client->setCostPerHour(90);
            therapist->addClient(client);
            for (int s = 0; s < kSessionsPerClient; ++s) {
                Session *session = Session::create();
                session->setDateTime(now.addDays(-7 * s));
                session->setDuration(3000);
                session->setCost(75);
                session->setClient(client);
                QList<ProtocolItem *> shortBoxes, longBoxes;
                for (int i = 0; i < kBoxesPerSession; ++i) {
                    auto *box = ctx->insert<ProtocolItem>();
                    box->setXmlElementId(QStringLiteral("ds_%1").arg(i));
                    box->setHeader(QStringLiteral("Verlauf"));
                    box->setContent(text + QString::number(i));
                    (i < 4 ? shortBoxes : longBoxes).append(box);
                }
                session->setProp_shortProtocols(shortBoxes);
                session->setProp_longProtocols(longBoxes);
            }
        }
        std::fprintf(stderr, "made the records in %lld ms\n", timer.restart());
        // The first tick gives every box its first history entry and saves.
        CoreDataManager::shared().startAutoSave();
        CoreDataManager::shared().autoSaveTick();
        std::fprintf(stderr, "first tick (360,000 first entries) and save in %lld ms\n", timer.elapsed());
        CoreDataManager::shared().stopAutoSave();
        CoreDataManager::resetForTests();
    }
};

Practice &practice()
{
    static Practice p;
    return p;
}

// Right after the start: looks once for stored boxes without history.
void BM_FirstTickAfterStart(benchmark::State &state)
{
    practice();
    for (auto _ : state) {
        state.PauseTiming();
        start();
        state.ResumeTiming();
        CoreDataManager::shared().autoSaveTick();
    }
}
BENCHMARK(BM_FirstTickAfterStart)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TickNothingChanged(benchmark::State &state)
{
    practice();
    start();
    CoreDataManager::shared().autoSaveTick();
    // Everything loaded, as after the user went through all the clients.
    for (Client *c : TherapistManager::currentTherapist->prop_clients())
        for (Session *s : c->prop_sessions())
            benchmark::DoNotOptimize(s->prop_longProtocols().size());
    for (auto _ : state)
        CoreDataManager::shared().autoSaveTick();
    state.counters["pending"] = ProtocolChangeTracker::shared().pendingCount();
}
BENCHMARK(BM_TickNothingChanged)->Unit(benchmark::kMicrosecond);

void BM_TickOneBoxChanged(benchmark::State &state)
{
    practice();
    start();
    CoreDataManager::shared().autoSaveTick();
    const QList<Client *> clients = TherapistManager::currentTherapist->prop_clients();
    ProtocolItem *box = clients.at(clients.size() / 2)->prop_sessions().last()->prop_longProtocols().first();
    const QString text = box->content();
    int n = 0;
    for (auto _ : state) {
        box->setContent(text + QStringLiteral(" Nachtrag %1").arg(++n));
        CoreDataManager::shared().autoSaveTick();
    }
    state.counters["entries"] = double(box->changes().size());
}
BENCHMARK(BM_TickOneBoxChanged)->Unit(benchmark::kMillisecond);

// For comparison: the pass that looks at every box of every client.
void BM_FullClientPassNothingChanged(benchmark::State &state)
{
    practice();
    start();
    CoreDataManager::shared().stopAutoSave();
    const QList<Client *> clients = TherapistManager::currentTherapist->prop_clients();
    QElapsedTimer timer;
    timer.start();
    for (Client *c : clients)
        c->RecordProtocolChanges();
    std::fprintf(stderr, "first full pass (loads and decrypts every box) in %lld ms\n", timer.elapsed());
    for (auto _ : state)
        for (Client *c : clients)
            c->RecordProtocolChanges();
}
BENCHMARK(BM_FullClientPassNothingChanged)->Unit(benchmark::kMillisecond);

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    practice();
    benchmark::RunSpecifiedBenchmarks();
    CoreDataManager::resetForTests();
    benchmark::Shutdown();
    return 0;
}
