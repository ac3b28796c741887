#pragma once
// Keeps a copy of a file a test wrote for other programs (a workbook, a PDF,
// a booking file, a calendar file) when SORVALIN_TEST_OUTPUT is set, in
// <that folder>/<suite>.<test>/, so anyone can open the real output.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

inline void keepTestOutput(const QString &path, const QString &asName = {})
{
    const QString root = qEnvironmentVariable("SORVALIN_TEST_OUTPUT");
    if (root.isEmpty())
        return;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString folder = root;
    if (info)
        folder += QLatin1Char('/') + QString::fromUtf8(info->test_suite_name()).replace(QLatin1Char('/'), QLatin1Char('_'))
            + QLatin1Char('.') + QString::fromUtf8(info->name()).replace(QLatin1Char('/'), QLatin1Char('_'));
    QDir().mkpath(folder);
    const QString target = folder + QLatin1Char('/') + (asName.isEmpty() ? QFileInfo(path).fileName() : asName);
    QFile::remove(target);
    QFile::copy(path, target);
}
