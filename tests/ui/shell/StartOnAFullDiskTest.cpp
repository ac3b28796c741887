// The built program started with its data folder on a full disk (a small
// disk of this thread's own; skipped where the tests may not mount one): it
// says in German that the disk of that folder has no room left and to make
// room and start again, and ends. The data stay as they were, and once room
// is made the next start opens them.

#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Person.h"
#include "model/Therapist.h"

#include "ModelFixture.h"
#include "PrivateMount.h"
#include "TestFiles.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

class StartOnAFullDisk : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        if (!QFileInfo::exists(binary))
            GTEST_SKIP() << "the program is not built";
    }
    // The program's start, to its end; the alerts it showed, each as their
    // message, informative text and buttons on lines of their own.
    QString start()
    {
        const QString alerts = home.path() + QStringLiteral("/alerts.txt");
        QFile::remove(alerts);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("SORVALIN_ALERT_LOG"), alerts);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(binary, {});
        EXPECT_TRUE(program.waitForStarted(kGenerousWaitMs));
        // A start that got past its stores waits at the login window.
        if (!program.waitForFinished(kGenerousWaitMs)) {
            ADD_FAILURE() << "the program did not end";
            program.kill();
            program.waitForFinished(-1);
        }
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        return QString::fromUtf8(readAll(alerts));
    }
    // The files of the stores in the data folder, with their sizes.
    std::string storeFiles() const
    {
        QStringList out;
        for (const QFileInfo &f : QDir(home.dataFolder()).entryInfoList({QStringLiteral("*.sqlite*")}, QDir::Files, QDir::Name))
            out << f.fileName() + QLatin1Char(' ') + QString::number(f.size());
        return out.join(QLatin1Char('|')).toStdString();
    }
    QString told() const
    {
        return QStringLiteral("Die gespeicherten Daten konnten nicht geöffnet werden. Sorvalin wird beendet; die Daten "
                              "bleiben unverändert.\nAuf dem Datenträger des Ordners „%1“ ist nicht genug Platz. Bitte "
                              "schaffen Sie Platz auf dem Datenträger und starten Sie Sorvalin dann erneut.\nOK\n")
            .arg(home.dataFolder());
    }

    const QString binary = QStringLiteral(SORVALIN_BIN_DIR "/sorvalin");
};

// A practice stored before, then the disk full: SQLite meets it making the
// store's index of its log ("disk I/O error"). The stores keep every byte;
// once room is made, the practice opens whole.
TEST_F(StartOnAFullDisk, WithAPracticeStoredBeforeItSaysToMakeRoom)
{
    ASSERT_TRUE(QDir().mkpath(home.dataFolder()));
    PrivateMount disk(home.dataFolder(), PrivateMount::Disk::full, 6 << 20, 8 << 20);
    if (!disk.available())
        GTEST_SKIP() << disk.why().toStdString();
    Therapist *therapist = login();
    Client *client = Client::create();
    client->person()->setCodeName(QStringLiteral("KL-07"));
    therapist->addClient(client);
    ASSERT_NO_FATAL_FAILURE(saveAndRestart());
    const QString user = home.dataFolder() + QStringLiteral("/Sorvalin.sqlite");
    const QString general = home.dataFolder() + QStringLiteral("/SorvalinGeneralData.sqlite");
    const QByteArray userBytes = readAll(user);
    const QByteArray generalBytes = readAll(general);
    ASSERT_TRUE(disk.fill());

    EXPECT_EQ(start().toStdString(), told().toStdString());
    EXPECT_EQ(readAll(user), userBytes);
    EXPECT_EQ(readAll(general), generalBytes);

    ASSERT_TRUE(QFile::remove(home.dataFolder() + QStringLiteral("/.filler")));
    CoreDataManager::resetForTests();
    const auto closeOnTheDisk = qScopeGuard([] { CoreDataManager::resetForTests(); });
    const auto therapists = CoreDataManager::shared().contextUserData()->fetch<Therapist>();
    ASSERT_TRUE(therapists);
    ASSERT_EQ(therapists->size(), 1);
    ASSERT_EQ(therapists->first()->prop_clients().size(), 1);
    EXPECT_EQ(therapists->first()->prop_clients().first()->person()->codeName(), QStringLiteral("KL-07"));
}

// A first start on a full disk ("WAL mode not available: database or disk is
// full"), and one with a little room, in which the new stores do not fit
// (their schema fails without the system's errno): both told as the full
// disk they meet, and no store is left behind that the next start would
// read (an empty or half-written one). Once room is made, the next start
// makes its stores.
TEST_F(StartOnAFullDisk, AFirstStartSaysToMakeRoomAndLeavesNoStoreBehind)
{
    for (const off_t roomLeft : {off_t(0), off_t(48 << 10)}) {
        SCOPED_TRACE(roomLeft);
        QDir(home.dataFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home.dataFolder()));
        PrivateMount disk(home.dataFolder(), PrivateMount::Disk::full, roomLeft, 1 << 20);
        if (!disk.available())
            GTEST_SKIP() << disk.why().toStdString();

        EXPECT_EQ(start().toStdString(), told().toStdString());
        EXPECT_EQ(storeFiles(), "");

        ASSERT_TRUE(QFile::remove(home.dataFolder() + QStringLiteral("/.filler")));
        CoreDataManager::resetForTests();
        login();
        ASSERT_NO_FATAL_FAILURE(saveAndRestart());
        EXPECT_EQ(CoreDataManager::shared().contextUserData()->fetch<Therapist>()->size(), 1);
        CoreDataManager::resetForTests();
    }
}

}
