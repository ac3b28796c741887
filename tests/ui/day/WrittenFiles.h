#pragma once
// Files the program wrote for other programs, opened as those would: a
// workbook as a ZIP package whose markers were all filled, a PDF with text.

#include "documents/xlsx/Package.h"

#include "TestOutput.h"

#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

// The texts of the shared-string table, one per entry.
inline QStringList sharedStrings(const QByteArray &xml)
{
    QStringList out;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == QLatin1String("si"))
            out.append(QString());
        else if (reader.name() == QLatin1String("t") && !out.isEmpty())
            out.last() += reader.readElementText();
    }
    return out;
}

// The text of every cell of the workbook, and of its page headers and
// footers, one per line; a failure when it is no package or a marker
// ("{Name}") was left unfilled where a reader sees it.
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
    const QStringList strings = sharedStrings(package->part(QStringLiteral("xl/sharedStrings.xml")));
    QString all;
    for (const QString &part : package->partNames()) {
        if (!part.startsWith(QLatin1String("xl/worksheets/sheet")))
            continue;
        QXmlStreamReader reader(package->part(part));
        QString type;
        while (!reader.atEnd()) {
            reader.readNext();
            if (!reader.isStartElement())
                continue;
            const auto name = reader.name();
            if (name == QLatin1String("c")) {
                type = reader.attributes().value(QLatin1String("t")).toString();
            } else if (name == QLatin1String("v") && type == QLatin1String("s")) {
                all += strings.value(reader.readElementText().toInt()) + QLatin1Char('\n');
            } else if (name == QLatin1String("v") || name == QLatin1String("t") || name == QLatin1String("oddHeader")
                       || name == QLatin1String("oddFooter")) {
                all += reader.readElementText() + QLatin1Char('\n');
            }
        }
    }
    static const QRegularExpression marker(QStringLiteral("\\{[^{}\\s][^{}]*\\}"));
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
