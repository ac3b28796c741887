#pragma once
// The large practice the benchmarks measure: 1,000 clients with 30 sessions
// each and 12 protocol boxes per session, every box with its first history
// entry, and 20,000 transactions with reference numbers over two years, half
// of them paid; everything stored under the real attribute encryption.
// SORVALIN_BENCH_SCALE (default 1) multiplies the clients and transactions.

#include "accounting/AccElement.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/TherapistRecordAccess.h"
#include "model/ValueTransformers.h"
#include "shell/AppState.h"
#include "store/Context.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>

namespace LargePractice {

inline constexpr int kClients = 1000;
inline constexpr int kSessionsPerClient = 30;
inline constexpr int kBoxesPerSession = 12;
inline constexpr int kTransactions = 20000;

inline int scale()
{
    const int s = qEnvironmentVariableIntValue("SORVALIN_BENCH_SCALE");
    return s > 0 ? s : 1;
}

inline const QString &dataKey()
{
    static const QString key = QStringLiteral("Bench-Datenpasswort 2024");
    return key;
}

inline void login()
{
    AppState::loginUserName = QStringLiteral("bench");
    TherapistManager::currentTherapist = Therapist::loadOrCreate();
}

// A fresh HOME with the practice stored in its data folder; the stores are
// closed again when it returns.
struct Practice
{
    QTemporaryDir dir;

    Practice()
    {
        qputenv("HOME", dir.path().toUtf8());
        CoreDataManager::setDataFolder(QDir(dir.path()).filePath(QStringLiteral("data")));
        registerValueTransformers();
        AppState::dataKey = dataKey();
        TherapistRecordAccess::install();

        QElapsedTimer timer;
        timer.start();
        login();
        Therapist *therapist = TherapistManager::currentTherapist;
        store::Context *ctx = CoreDataManager::shared().contextUserData();
        const QDateTime now = QDateTime::currentDateTime();
        const QString text = QStringLiteral("Klientin berichtet über Schlafprobleme seit dem Umzug; Übung zur "
                                            "Entspannung besprochen, Tagebuch bis zur nächsten Sitzung. ");
        const int clients = kClients * scale();
        for (int c = 0; c < clients; ++c) {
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
        QList<AccElement *> earnings;
        const int transactions = kTransactions * scale();
        for (int t = 0; t < transactions; ++t) {
            auto *e = ctx->insert<AccElement>();
            const QDateTime date = now.addDays(-(t % 730));
            e->setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
            e->setType(QStringLiteral("Sessiontransaktion"));
            e->setBillCode(QStringLiteral("%1-%2").arg(date.date().year()).arg(t, 5, 10, QLatin1Char('0')));
            e->setDateTime(date);
            e->setDateTimeCreated(date);
            e->setCbt(75);
            e->setReceiverName(QStringLiteral("Praxis"));
            e->setSourceName(QStringLiteral("K%1").arg(t % clients));
            e->setPaid(t % 2 == 0);
            if (t % 2 == 0)
                e->setPaidAtDate(date);
            earnings.append(e);
        }
        therapist->setAccElements(earnings);
        std::fprintf(stderr, "made the records in %lld ms\n", timer.restart());
        // The first tick gives every box its first history entry and saves.
        CoreDataManager::shared().startAutoSave();
        CoreDataManager::shared().autoSaveTick();
        std::fprintf(stderr, "first tick and save in %lld ms\n", timer.elapsed());
        CoreDataManager::shared().stopAutoSave();
        CoreDataManager::resetForTests();
    }

    QString saveFolder() const { return QDir(dir.path()).filePath(QStringLiteral(".Sorvalin")); }
};

}
