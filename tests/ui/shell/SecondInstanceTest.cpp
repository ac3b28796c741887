#include "TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

// Starts the built program twice for one user: the second start shows the
// alert, brings the first to the front and ends; the first keeps running.
TEST(SecondInstance, EndsAfterTheAlert)
{
    const QString binary = QStringLiteral(SORVALIN_BIN_DIR "/sorvalin");
    if (!QFileInfo::exists(binary))
        GTEST_SKIP() << "the program is not built";
    TempHome home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const QString alerts = home.path() + QStringLiteral("/alerts.txt");
    env.insert(QStringLiteral("SORVALIN_ALERT_LOG"), alerts);

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(binary, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first instance listens once its socket exists.
    const QString socket = home.path() + QStringLiteral("/runtime/Sorvalin/instance");
    for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i)
        first.waitForFinished(100);
    ASSERT_TRUE(QFileInfo::exists(socket));
    ASSERT_EQ(first.state(), QProcess::Running);

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(binary, {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    QFile log(alerts);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString shown = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Das Programm Sorvalin ist bereits geöffnet.\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("\nOK\n")));

    QByteArray firstOutput = first.readAllStandardOutput();
    for (int i = 0; i < 50 && !firstOutput.contains("Activation requested"); ++i) {
        first.waitForReadyRead(100);
        firstOutput += first.readAllStandardOutput();
    }
    EXPECT_TRUE(firstOutput.contains("Activation requested")) << "the first instance was asked to come to the front";
    // Developer notes of a normal start (no notification service here) stay
    // off the terminal.
    EXPECT_FALSE(firstOutput.contains("Permission")) << firstOutput.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running) << "the running instance is not disturbed";

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0) << "a termination signal quits the normal way";
}
