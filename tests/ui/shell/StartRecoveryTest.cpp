#include "TempHome.h"
#include "TestFiles.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

// Starts the built program on a data folder that a run killed in the middle
// of a swap left: before anything else, the swap is rolled back and every
// staging folder of the dead run is removed.
TEST(StartRecovery, ASwapCutOffIsRolledBackAndStagingFoldersGo)
{
    const QString binary = QStringLiteral(SORVALIN_BIN_DIR "/sorvalin");
    if (!QFileInfo::exists(binary))
        GTEST_SKIP() << "the program is not built";
    TempHome home;
    const QString data = home.dataFolder();
    // The program's save folder: a record naming any other is not rolled back.
    const QString save = home.path() + QStringLiteral("/.Sorvalin");
    const QString swap = data + QStringLiteral("/.Staging-1");
    const QString unpacked = data + QStringLiteral("/.Staging-2");
    // The import had saved its records and put its new image in place when
    // it died: the old image waits in the staging folder, the record says so.
    writeFile(save + QStringLiteral("/SV_Files.sparseimage"), "neues Image");
    writeFile(save + QStringLiteral("/.SV_Files.import.sparseimage"), "halb gebaut");
    writeFile(save + QStringLiteral("/SessionTemplate/Eigene.xml"), "Vorlage");
    writeFile(swap + QStringLiteral("/rollback/save/SV_Files.sparseimage"), "altes Image");
    QDir().mkpath(swap + QStringLiteral("/rollback/store"));
    writeFile(swap + QStringLiteral("/journal"),
              QStringLiteral("{\"phase\":\"movingIn\",\"dataFolder\":\"%1\",\"saveFolder\":\"%2\",\"storeFiles\":[],"
                             "\"saveEntries\":[\"SV_Files.sparseimage\",\"SessionTemplate\"],\"created\":\"1\"}")
                  .arg(data, save)
                  .toUtf8());
    writeFile(unpacked + QStringLiteral("/unpacked/Clients/K1/ClientData.data"), "{\"_realName\":\"Martin Berg\"}");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SORVALIN_ALERT_LOG"), home.path() + QStringLiteral("/alerts.txt"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(binary, {});
    ASSERT_TRUE(program.waitForStarted(kGenerousWaitMs));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(swap) && !QFileInfo::exists(unpacked); }));
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(kGenerousWaitMs));

    EXPECT_EQ(readAll(save + QStringLiteral("/SV_Files.sparseimage")), "altes Image");
    EXPECT_FALSE(QFileInfo::exists(save + QStringLiteral("/.SV_Files.import.sparseimage")));
    EXPECT_EQ(readAll(save + QStringLiteral("/SessionTemplate/Eigene.xml")), "Vorlage");
}
