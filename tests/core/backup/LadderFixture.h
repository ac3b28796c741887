/*
 * Sets up a test in which old records can be planted and then carried forward by VersionUpdater.
 * The program version is pinned to 3.0 and earlier alerts and log entries are dropped, so what a
 * test reads afterwards stems from its own steps. Helpers insert clients, sessions, items and
 * transactions straight into the live context; a test then calls runLadder() and checks the
 * records, the alerts or the raw store. TearDown() takes back the process-wide hooks and the
 * pinned version.
 */
#pragma once
// A logged-in practice whose records are made at low data versions, and the
// ladder run over them as after a program update.

#include "model/AccElement.h"
#include "backup/VersionUpdater.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"

#include "BackupFixture.h"
#include "StoreDump.h"

#include <sqlite3.h>

class LadderFixture : public BackupFixture
{
public:
    void SetUp() override
    {
        BackupFixture::SetUp();
        CoreDataManager::setProgramVersionForTests(QStringLiteral("3.0"));
        alerts.alerts.clear();
        LogManager::clearForTests();
    }
    void TearDown() override
    {
        // Both hooks are static and outlive the test; a lambda left here would run in the next one
        // with dangling captures.
        VersionUpdater::failStepSave = nullptr;
        VersionUpdater::failImageCopy = nullptr;
        CoreDataManager::setProgramVersionForTests(std::nullopt);
        BackupFixture::TearDown();
    }

    // As after an update from a version that did not record itself yet.
    void runLadder()
    {
        // Cleared on each call, so a second run in one test does not start from the 3.0 that a
        // finished run records.
        therapist()->setSavedCoredataVersion(QString());
        VersionUpdater().updateAll();
    }

    Client *oldClient(qint32 version, const QString &codeName = QString())
    {
        Client *c = Client::create();
        c->setVersion(version);
        // Tests for null, not empty: an empty but non-null name is set, which differs from never
        // setting one.
        if (!codeName.isNull())
            c->person()->setCodeName(codeName);
        therapist()->addClient(c);
        return c;
    }

    Session *session(Client *c, const QDateTime &at = QDateTime(QDate(2020, 3, 1), QTime(10, 0)))
    {
        Session *s = Session::create();
        s->setDateTime(at);
        c->addSession(s);
        return s;
    }

    ProtocolItem *item(const QString &header, const QString &content = QString())
    {
        auto *i = context()->insert<ProtocolItem>();
        i->setHeader(header);
        if (!content.isNull())
            i->setContent(content);
        return i;
    }

    AccElement *transaction(qint32 version, const QString &billCode, bool expense = false)
    {
        auto *a = context()->insert<AccElement>();
        a->setBillCode(billCode);
        a->setVersion(version);
        if (expense)
            therapist()->setAccElementsSpendings(therapist()->accElementsSpendings() << a);
        else
            therapist()->setAccElements(therapist()->accElements() << a);
        return a;
    }

    // Every row of every table of the store, as text.
    QStringList dump() const { return dumpStoreTables(CoreDataManager::shared().contextUserData()->database()); }

    // First column of the first row, byte for byte and without text decoding; a query without rows
    // gives a null array.
    QByteArray rawColumnText(const QString &sql) const
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(CoreDataManager::shared().contextUserData()->database(), sql.toUtf8().constData(), -1, &st, nullptr);
        QByteArray out;
        if (sqlite3_step(st) == SQLITE_ROW)
            out = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
        sqlite3_finalize(st);
        return out;
    }

    QStringList alertMessages() const
    {
        QStringList out;
        for (const AlertRequest &a : alerts.alerts)
            out << (a.messageText.isEmpty() ? a.informativeText : a.messageText);
        return out;
    }
};
