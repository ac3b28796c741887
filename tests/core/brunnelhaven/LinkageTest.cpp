/*
 * Runs ldd on the built application and searches its listing. A library that was opened later with
 * dlopen would not be listed there.
 */
#include "WaitUntil.h"

#include <QProcess>

#include <gtest/gtest.h>

// The application must load the cash-register library at start, not later.
TEST(BrunnelhavenLinkage, ApplicationLoadsTheLibrary)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(SORVALIN_BIN_DIR "/sorvalin")});
    ASSERT_TRUE(ldd.waitForFinished(kGenerousWaitMs));
    const QString output = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    ASSERT_EQ(0, ldd.exitCode()) << QString::fromLocal8Bit(ldd.readAllStandardError()).toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("libbrunnelhaven.so"))) << output.toStdString();
    // ldd prints this for a dependency it cannot locate.
    EXPECT_FALSE(output.contains(QLatin1String("not found"))) << output.toStdString();
}
