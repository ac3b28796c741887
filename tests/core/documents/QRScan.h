#pragma once
// Reads a QR code picture the way a banking app's scanner does (zbarimg,
// bytes as encoded); none when zbarimg is not installed.

#include "WaitUntil.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

// What a test that needs the code says when there is none: the scanner is
// part of the setup.
inline constexpr const char *kNoScanner =
    "no code read: zbarimg (zbar-tools, which scripts/bootstrap installs) is missing";

inline std::optional<QByteArray> scanQRCode(const QByteArray &png)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        return std::nullopt;
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("code.png"));
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(png);
    out.close();
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), file});
    EXPECT_TRUE(zbar.waitForFinished(kGenerousWaitMs));
    QByteArray data = zbar.readAllStandardOutput();
    if (data.endsWith('\n'))
        data.chop(1);
    return data;
}
