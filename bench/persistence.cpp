// Figures of the object store on a large practice: 1,000 clients with 30
// sessions each, 12 protocol items per session, and 20,000 transactions.

#include "store/Context.h"
#include "store/ManagedObject.h"
#include "store/ModelDescription.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace store;

namespace {

std::shared_ptr<const Model> practiceModel()
{
    static auto model = [] {
        Model m(QStringLiteral("Bench"), 1);
        m.addEntity(EntityBuilder(QStringLiteral("Therapist"))
                        .attribute(QStringLiteral("name"), AttributeType::String)
                        .toMany(QStringLiteral("clients"), QStringLiteral("Client"), QStringLiteral("therapist"), DeleteRule::Cascade)
                        .toMany(QStringLiteral("accElements"), QStringLiteral("AccElement"), QStringLiteral("therapist"), DeleteRule::Cascade)
                        .build());
        m.addEntity(EntityBuilder(QStringLiteral("Client"))
                        .attribute(QStringLiteral("id"), AttributeType::String)
                        .attribute(QStringLiteral("codeName"), AttributeType::String)
                        .attribute(QStringLiteral("note"), AttributeType::Binary)
                        .attribute(QStringLiteral("costPerHour"), AttributeType::Double)
                        .attribute(QStringLiteral("active"), AttributeType::Boolean, true)
                        .toOne(QStringLiteral("therapist"), QStringLiteral("Therapist"), QStringLiteral("clients"))
                        .toMany(QStringLiteral("sessions"), QStringLiteral("Session"), QStringLiteral("client"), DeleteRule::Cascade)
                        .build());
        m.addEntity(EntityBuilder(QStringLiteral("Session"))
                        .attribute(QStringLiteral("id"), AttributeType::String)
                        .attribute(QStringLiteral("dateTime"), AttributeType::Date)
                        .attribute(QStringLiteral("duration"), AttributeType::Double)
                        .attribute(QStringLiteral("cost"), AttributeType::Double)
                        .attribute(QStringLiteral("paid"), AttributeType::Boolean)
                        .toOne(QStringLiteral("client"), QStringLiteral("Client"), QStringLiteral("sessions"))
                        .toMany(QStringLiteral("shortProtocol"), QStringLiteral("ProtocolItem"), QStringLiteral("shortProtocolSession"), DeleteRule::Cascade, true)
                        .build());
        m.addEntity(EntityBuilder(QStringLiteral("ProtocolItem"))
                        .attribute(QStringLiteral("content"), AttributeType::Binary)
                        .attribute(QStringLiteral("header"), AttributeType::String)
                        .toOne(QStringLiteral("shortProtocolSession"), QStringLiteral("Session"), QStringLiteral("shortProtocol"))
                        .build());
        m.addEntity(EntityBuilder(QStringLiteral("AccElement"))
                        .attribute(QStringLiteral("billCode"), AttributeType::String)
                        .attribute(QStringLiteral("cbt"), AttributeType::Double)
                        .attribute(QStringLiteral("dateTime"), AttributeType::Date)
                        .toOne(QStringLiteral("therapist"), QStringLiteral("Therapist"), QStringLiteral("accElements"))
                        .build());
        m.finish();
        return std::make_shared<const Model>(std::move(m));
    }();
    return model;
}

struct Practice
{
    QTemporaryDir dir;
    QString path;
    Practice()
    {
        path = dir.filePath(QStringLiteral("Sorvalin.sqlite"));
        QElapsedTimer t;
        t.start();
        auto ctx = std::move(Context::open(practiceModel(), path).value());
        auto *therapist = ctx->insert(QStringLiteral("Therapist"));
        const QByteArray blob(48, 'x'); // the size of an encrypted short text
        const QDateTime now = QDateTime::currentDateTime();
        for (int c = 0; c < 1000; ++c) {
            auto *client = ctx->insert(QStringLiteral("Client"));
            client->setValue(QStringLiteral("id"), QStringLiteral("C%1").arg(c));
            client->setValue(QStringLiteral("codeName"), QStringLiteral("K%1").arg(c));
            client->setValue(QStringLiteral("note"), blob);
            client->setValue(QStringLiteral("costPerHour"), 90.0);
            therapist->addToMany(QStringLiteral("clients"), client);
            for (int s = 0; s < 30; ++s) {
                auto *session = ctx->insert(QStringLiteral("Session"));
                session->setValue(QStringLiteral("id"), QStringLiteral("S%1-%2").arg(c).arg(s));
                session->setValue(QStringLiteral("dateTime"), now.addDays(-s));
                session->setValue(QStringLiteral("duration"), 3000.0);
                session->setValue(QStringLiteral("cost"), 75.0);
                client->addToMany(QStringLiteral("sessions"), session);
                for (int i = 0; i < 12; ++i) {
                    auto *item = ctx->insert(QStringLiteral("ProtocolItem"));
                    item->setValue(QStringLiteral("content"), blob);
                    item->setValue(QStringLiteral("header"), QStringLiteral("Verlauf"));
                    session->addToMany(QStringLiteral("shortProtocol"), item);
                }
            }
        }
        for (int a = 0; a < 20000; ++a) {
            auto *acc = ctx->insert(QStringLiteral("AccElement"));
            acc->setValue(QStringLiteral("billCode"), QStringLiteral("E24%1").arg(a, 3, 10, QLatin1Char('0')));
            acc->setValue(QStringLiteral("cbt"), 75.0);
            acc->setValue(QStringLiteral("dateTime"), now);
            therapist->addToMany(QStringLiteral("accElements"), acc);
        }
        if (auto err = ctx->save())
            std::fprintf(stderr, "generation failed: %s\n", qPrintable(err->description));
        std::fprintf(stderr, "generated the practice in %lld ms\n", t.elapsed());
    }
};

Practice &practice()
{
    static Practice p;
    return p;
}

void BM_OpenAndFetchAllClients(benchmark::State &state)
{
    const QString path = practice().path;
    for (auto _ : state) {
        auto ctx = std::move(Context::open(practiceModel(), path).value());
        auto clients = ctx->fetch(QStringLiteral("Client"));
        benchmark::DoNotOptimize(clients->size());
    }
}
BENCHMARK(BM_OpenAndFetchAllClients)->Unit(benchmark::kMillisecond);

void BM_FetchOneClientsSessions(benchmark::State &state)
{
    const QString path = practice().path;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto ctx = std::move(Context::open(practiceModel(), path).value());
        auto *client = ctx->objectWithID(QStringLiteral("Client"), 1 + (n++ % 1000));
        state.ResumeTiming();
        auto sessions = client->toMany(QStringLiteral("sessions"));
        benchmark::DoNotOptimize(sessions.size());
        state.PauseTiming();
        ctx.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FetchOneClientsSessions)->Unit(benchmark::kMicrosecond);

void BM_SaveAfterOneChange(benchmark::State &state)
{
    auto ctx = std::move(Context::open(practiceModel(), practice().path).value());
    auto clients = ctx->fetch(QStringLiteral("Client")).value();
    int n = 0;
    for (auto _ : state) {
        clients[n % clients.size()]->setValue(QStringLiteral("codeName"), QStringLiteral("N%1").arg(n));
        ++n;
        ctx->save();
    }
}
BENCHMARK(BM_SaveAfterOneChange)->Unit(benchmark::kMillisecond);

void BM_IdleSave(benchmark::State &state)
{
    auto ctx = std::move(Context::open(practiceModel(), practice().path).value());
    auto clients = ctx->fetch(QStringLiteral("Client")).value();
    for (auto *c : clients)
        benchmark::DoNotOptimize(c->toMany(QStringLiteral("sessions")).size());
    for (auto _ : state)
        ctx->save();
}
BENCHMARK(BM_IdleSave)->Unit(benchmark::kMicrosecond);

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
