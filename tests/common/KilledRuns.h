#pragma once
// What a run killed in a child (KillPoints) leaves, and the store each start
// opens: the practice saved and closed as a quit leaves it, put back before
// every run, and opened again as the next start opens it. Temporary folders
// lie in the test's home meanwhile, so what the killed runs left there goes
// with it.

#include "model/CoreDataManager.h"
#include "model/TherapistManager.h"
#include "model/TherapistSteps.h"
#include "store/Context.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

class KilledRuns
{
public:
    explicit KilledRuns(const QString &home) : m_temporary(qgetenv("TMPDIR"))
    {
        const QString tmp = home + QStringLiteral("/tmp");
        EXPECT_TRUE(QDir().mkpath(tmp));
        qputenv("TMPDIR", tmp.toUtf8());
    }
    ~KilledRuns()
    {
        if (m_temporary.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_temporary);
    }
    KilledRuns(const KilledRuns &) = delete;
    KilledRuns &operator=(const KilledRuns &) = delete;

    // The saved practice, closed as a quit leaves it: what each start finds.
    bool closeStore()
    {
        if (CoreDataManager::shared().contextUserData()->save())
            return false;
        CoreDataManager::resetForTests();
        m_store = CoreDataManager::userDataStoreFile();
        QFile f(m_store);
        m_before = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        installTherapistSteps();
        return !m_before.isEmpty() && !QFileInfo::exists(m_store + QStringLiteral("-wal"));
    }
    // The store as closeStore left it, with nothing of a run open.
    bool putBack() const
    {
        CoreDataManager::resetForTests();
        TherapistManager::currentTherapist = nullptr;
        for (const char *suffix : {"-wal", "-shm"})
            QFile::remove(m_store + QString::fromLatin1(suffix));
        QFile back(m_store);
        return back.open(QIODevice::WriteOnly | QIODevice::Truncate) && back.write(m_before) == m_before.size();
    }
    // A start after the one before: the store opened anew, the steps of a
    // login run again.
    static bool startAgain()
    {
        CoreDataManager::resetForTests();
        TherapistManager::currentTherapist = nullptr;
        return TherapistManager::loadTherapist();
    }

private:
    QByteArray m_temporary;
    QString m_store;
    QByteArray m_before;
};
