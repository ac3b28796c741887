#pragma once
// Starts the built sorvalin-devserver as a child and reads the port it
// listens on. Tests that talk to the outside-service stand-ins use it.

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include "WaitUntil.h"

#include <gtest/gtest.h>

// Fills `origin` with "http://127.0.0.1:<port>"; a failure is a test failure.
inline void startDevServer(QProcess &process, QStringList arguments, QUrl &origin)
{
    arguments << QStringLiteral("--exit-with-parent");
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(SORVALIN_BIN_DIR "/sorvalin-devserver"), arguments);
    ASSERT_TRUE(process.waitForStarted(kGenerousWaitMs)) << "sorvalin-devserver did not start; build all targets first";
    QByteArray line;
    while (!line.contains('\n') && process.waitForReadyRead(kGenerousWaitMs))
        line += process.readAllStandardOutput();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)\n")).match(QString::fromUtf8(line));
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    origin = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(match.captured(1)));
}
