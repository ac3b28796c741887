#pragma once
// Files the program wrote for other programs, opened as those would: a
// workbook as a ZIP package whose markers were all filled, a PDF with text.

#include "documents/xlsx/Package.h"

#include "TestOutput.h"

#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>

#include <gtest/gtest.h>

// The text of every cell of the workbook; a failure when it is no package or
// a marker ("{Name}") was left unfilled.
inline QString workbookText(const QString &path)
{
    SCOPED_TRACE(path.toStdString());
    keepTestOutput(path);
    QString error;
    const std::optional<xlsx::Package> package = xlsx::Package::fromFile(path, &error);
    EXPECT_TRUE(package) << error.toStdString();
    if (!package)
        return {};
    EXPECT_TRUE(package->contains(QStringLiteral("xl/workbook.xml")));
    static const QRegularExpression text(QStringLiteral("<t(?: [^>]*)?>([^<]*)</t>"));
    static const QRegularExpression marker(QStringLiteral("\\{[^{}\\s][^{}]*\\}"));
    QString all;
    for (const QString &part : package->partNames()) {
        if (part != QLatin1String("xl/sharedStrings.xml") && !part.startsWith(QLatin1String("xl/worksheets/sheet")))
            continue;
        const QString xml = QString::fromUtf8(package->part(part));
        for (auto it = text.globalMatch(xml); it.hasNext();)
            all += it.next().captured(1) + QLatin1Char('\n');
    }
    const QRegularExpressionMatch left = marker.match(all);
    EXPECT_FALSE(left.hasMatch()) << "a marker is left: " << left.captured().toStdString();
    return all;
}

inline void expectPdfWithText(const QString &path, const QString &expected)
{
    SCOPED_TRACE(path.toStdString());
    keepTestOutput(path);
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    ASSERT_GT(pdf.pageCount(), 0);
    QString all;
    for (int page = 0; page < pdf.pageCount(); ++page)
        all += pdf.getAllText(page).text() + QLatin1Char('\n');
    EXPECT_TRUE(all.contains(expected)) << all.toStdString();
}
