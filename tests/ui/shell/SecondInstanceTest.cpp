#include "shell/SingleInstance.h"

#include "TempHome.h"
#include "WaitUntil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace {

// Two starts of the built program for one user, the first answering at the
// screen: the environment they share, the first's start and the alerts shown.
class SecondInstance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(binary))
            GTEST_SKIP() << "the program is not built";
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("SORVALIN_ALERT_LOG"), alerts);
    }
    void TearDown() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(-1);
        }
    }

    // Polls until `done` holds; generous, for a loaded machine.
    bool waitFor(const std::function<bool()> &done)
    {
        QDeadlineTimer deadline(kGenerousWaitMs);
        while (!done() && !deadline.hasExpired() && first.state() == QProcess::Running)
            first.waitForReadyRead(50);
        return done();
    }

    // The first instance, once it listens (its socket exists).
    void startFirst()
    {
        first.setProcessEnvironment(env);
        first.start(binary, {});
        ASSERT_TRUE(first.waitForStarted(-1));
        const QString socket = home.path() + QStringLiteral("/runtime/Sorvalin/instance");
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(socket); }));
        ASSERT_EQ(first.state(), QProcess::Running);
    }

    // Runs a second start to its end; the alerts it showed.
    QString secondStart(const QProcessEnvironment &environment)
    {
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(binary, {});
        EXPECT_TRUE(second.waitForFinished(-1));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        QFile log(alerts);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // Starts the program as the user, to its refusal; the alerts it showed.
    // Run as root, it starts without root's override of file permissions,
    // which would open and make any file, nor of ownership, which would let
    // it change the rights of another user's folder.
    QString refusedStart()
    {
        QFile::remove(alerts);
        QProcess start;
        start.setProcessEnvironment(env);
        if (::getuid() == 0)
            start.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--inh-caps=-dac_override,-dac_read_search,-fowner"),
                         QStringLiteral("--bounding-set=-dac_override,-dac_read_search,-fowner"), QStringLiteral("--"),
                         binary});
        else
            start.start(binary, {});
        if (!start.waitForFinished(kGenerousWaitMs)) {
            start.kill();
            start.waitForFinished(-1);
            ADD_FAILURE() << "the program started unguarded";
            return QString();
        }
        EXPECT_EQ(start.exitCode(), 1);
        QFile log(alerts);
        EXPECT_TRUE(log.open(QIODevice::ReadOnly));
        return QString::fromUtf8(log.readAll());
    }

    QString dataFolder() const { return home.path() + QStringLiteral("/data/Sorvalin"); }
    void expectRefusedForTheFolder(const QString &refusing);

    const QString binary = QStringLiteral(SORVALIN_BIN_DIR "/sorvalin");
    TempHome home;
    const QString alerts = home.path() + QStringLiteral("/alerts.txt");
    QProcessEnvironment env;
    QProcess first;
};

}

// The second start shows the alert, brings the first to the front and ends;
// the first keeps running.
TEST_F(SecondInstance, EndsAfterTheAlert)
{
    startFirst();
    const QString shown = secondStart(env);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Das Programm Sorvalin ist bereits geöffnet.\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("\nOK\n")));

    QByteArray firstOutput;
    EXPECT_TRUE(waitFor([&] {
        firstOutput += first.readAllStandardOutput();
        return firstOutput.contains("Activation requested");
    })) << "the first instance was asked to come to the front";
    // Developer notes of a normal start (no notification service here) stay
    // off the terminal.
    EXPECT_FALSE(firstOutput.contains("Permission")) << firstOutput.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running) << "the running instance is not disturbed";

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(-1));
    EXPECT_EQ(first.exitCode(), 0) << "a termination signal quits the normal way";
}

// Another runtime folder and another data folder (another session's
// environment, another XDG_DATA_HOME) on the same home: the save folder of
// the documents is the same, and its lock refuses the second copy.
TEST_F(SecondInstance, ASecondCopyWithAnotherRuntimeAndDataFolderIsRefused)
{
    startFirst();
    const QString otherRuntime = home.path() + QStringLiteral("/runtime-2");
    ASSERT_TRUE(QDir().mkpath(otherRuntime));
    ASSERT_TRUE(QFile::setPermissions(otherRuntime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcessEnvironment other = env;
    other.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime);
    other.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data-2"));

    const QString shown = secondStart(other);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Das Programm Sorvalin ist bereits geöffnet.\n"))) << shown.toStdString();
    EXPECT_FALSE(QFileInfo::exists(otherRuntime + QStringLiteral("/Sorvalin/instance"))) << "the second never listened";
    EXPECT_EQ(first.state(), QProcess::Running);
}

// A lock path that cannot hold a lock (a folder, a file another user owns,
// as a start under sudo leaves it): the start is refused with a message that
// names it and says why, instead of running unguarded.
TEST_F(SecondInstance, ALockPathThatCannotHoldALockRefusesTheStart)
{
    const QString lock = home.path() + QStringLiteral("/.Sorvalin/.Sorvalin.lock");
    struct Case
    {
        std::function<bool()> place;
        QString why;
    };
    const QList<Case> cases = {
        {[&] { return QDir().mkpath(lock); }, QStringLiteral("ist keine gewöhnliche Datei")},
        {[&] {
             QFile file(lock);
             return QDir().mkpath(QFileInfo(lock).path()) && file.open(QIODevice::WriteOnly)
                 && file.setPermissions(QFileDevice::Permissions());
         },
         QStringLiteral("lässt sich nicht öffnen")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why.toStdString());
        ASSERT_TRUE(c.place());
        const QString shown = refusedStart();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Sorvalin kann nicht gestartet werden.\n"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("Die Sperrdatei \"") + lock + QStringLiteral("\" ") + c.why))
            << shown.toStdString();
        QDir(lock).removeRecursively();
        QFile::remove(lock);
    }
}

// The data folder on a disk mounted read-only (for the program's process
// alone, where the tests may mount): the start is refused with the folder
// named and the write protection to lift, not with a lock file to remove,
// which no one could.
TEST_F(SecondInstance, AStartOnAReadOnlyDiskSaysSo)
{
    const QString data = dataFolder();
    ASSERT_TRUE(QDir().mkpath(data));
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "the tests may not make a mount namespace; a real read-only disk is not tried";
    QProcess start;
    start.setProcessEnvironment(env);
    start.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount --make-rprivate / && mount --bind \"$1\" \"$1\" "
                                "&& mount -o remount,bind,ro \"$1\" || exit 77; exec \"$0\""),
                 binary, data});
    if (!start.waitForFinished(kGenerousWaitMs)) {
        start.kill();
        start.waitForFinished(-1);
        FAIL() << "the program started on the read-only disk";
    }
    if (start.exitCode() == 77)
        GTEST_SKIP() << "the tests may not mount; a real read-only disk is not tried";
    EXPECT_EQ(start.exitCode(), 1);
    QFile log(alerts);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).toStdString(),
              QStringLiteral("Sorvalin kann nicht gestartet werden.\nDer Ordner „%1“ liegt auf einem schreibgeschützten "
                             "Datenträger. Bitte heben Sie den Schreibschutz des Datenträgers auf. Starten Sie "
                             "Sorvalin dann erneut; Ihre Daten bleiben unverändert.\nOK\n")
                  .arg(data)
                  .toStdString());
}

// The start refused for a folder the user may not write, `refusing`: the
// message names it and the right that is missing, with no lock file to
// remove, and no lock file is made in the data folder.
void SecondInstance::expectRefusedForTheFolder(const QString &refusing)
{
    const QString shown = refusedStart();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Sorvalin kann nicht gestartet werden.\nSorvalin darf im Ordner „")
                                 + refusing + QStringLiteral("“ nicht schreiben (")))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(". Bitte geben Sie Ihrem Benutzerkonto im Dateimanager (unter "
                                              "„Eigenschaften“ › „Berechtigungen“) das Recht, in diesem Ordner zu "
                                              "schreiben. Starten Sie Sorvalin dann erneut; Ihre Daten bleiben "
                                              "unverändert.\nOK\n")))
        << shown.toStdString();
    EXPECT_FALSE(QFileInfo::exists(SingleInstance::lockFilePath(dataFolder())));
}

// The data folder belongs to another user, as a start under sudo leaves it.
// Only root can give a folder away; the user's own folder the program would
// open up again for itself.
TEST_F(SecondInstance, AStartWhoseDataFolderIsAnotherUsersNamesTheFolderAndTheRight)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can give the data folder to another user";
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    ASSERT_EQ(::chown(QFile::encodeName(dataFolder()).constData(), 65534, 65534), 0);
    ASSERT_TRUE(QFile::setPermissions(dataFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                        | QFileDevice::ExeOther));
    expectRefusedForTheFolder(dataFolder());
}

// Another user's data folder that the user may not read or enter either:
// every right that is missing is named, in the refusal and in what to give.
TEST_F(SecondInstance, AStartWhoseDataFolderItMayNotReadOrEnterNamesEveryMissingRight)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can give the data folder to another user";
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    ASSERT_EQ(::chown(QFile::encodeName(dataFolder()).constData(), 65534, 65534), 0);
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const struct
    {
        QFileDevice::Permissions others;
        const char *refused;
        const char *toGive;
    } cases[] = {
        {{}, "nicht lesen, nicht öffnen und nicht darin schreiben",
         "die Rechte, diesen Ordner zu lesen, zu öffnen und darin zu schreiben"},
        {QFileDevice::ReadOther, "nicht öffnen und nicht darin schreiben",
         "die Rechte, diesen Ordner zu öffnen und darin zu schreiben"},
        {QFileDevice::WriteOther, "nicht lesen und nicht öffnen", "die Rechte, diesen Ordner zu lesen und zu öffnen"},
        {QFileDevice::ReadOther | QFileDevice::WriteOther, "nicht öffnen", "das Recht, diesen Ordner zu öffnen"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refused);
        ASSERT_TRUE(QFile::setPermissions(dataFolder(), owner | c.others));
        const QString shown = refusedStart();
        const QString refusal = QStringLiteral("Sorvalin darf den Ordner „") + dataFolder() + QStringLiteral("“ ")
            + QString::fromUtf8(c.refused) + QStringLiteral(" (");
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Sorvalin kann nicht gestartet werden.\n") + refusal))
            << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral(". Bitte geben Sie Ihrem Benutzerkonto im Dateimanager (unter "
                                                  "„Eigenschaften“ › „Berechtigungen“) ")
                                   + QString::fromUtf8(c.toGive)
                                   + QStringLiteral(". Starten Sie Sorvalin dann erneut; Ihre Daten bleiben "
                                                    "unverändert.\nOK\n")))
            << shown.toStdString();
    }
}

// The data folder is missing, and the folder it is to be made in may not be
// written: that folder is named.
TEST_F(SecondInstance, AStartWhoseDataFolderCannotBeMadeNamesTheFolderAboveAndTheRight)
{
    const QString parent = QFileInfo(dataFolder()).path();
    ASSERT_TRUE(QDir().mkpath(parent));
    ASSERT_TRUE(QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    expectRefusedForTheFolder(parent);
    QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
