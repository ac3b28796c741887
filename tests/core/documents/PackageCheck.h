/*
 * Reopens a saved workbook as a package and tests its structure, not its contents.
 * expectSoundPackage goes through the XML parts first, turning relationship targets into part
 * names with relsSource and resolvePart, then walks the cells of the first worksheet, and last
 * runs 7z, which must be installed. Its ASSERT checks end only the helper, so the calling test
 * goes on after them. rowHeights checks nothing and just returns what it reads.
 */
#pragma once
// Checks a written workbook the way a strict reader would: every part is
// well-formed XML, every relationship and content-type entry names a part
// that exists, rows and cells come in order, and 7-Zip tests the archive.

#include "documents/xlsx/CellReference.h"
#include "documents/xlsx/Package.h"
#include "WaitUntil.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

// Turns a relationship's target into a part name. From "xl/drawings/drawing1.xml" the target
// "../media/image1.png" becomes "xl/drawings/../media/image1.png" and, cleaned,
// "xl/media/image1.png". A target with a leading slash counts from the package root and only loses
// the slash, as part names have none.
inline QString resolvePart(const QString &source, const QString &target)
{
    const QString folder = source.contains(u'/') ? source.left(source.lastIndexOf(u'/')) : QString();
    QString path = target.startsWith(u'/') ? target.mid(1)
                                           : (folder.isEmpty() ? target : folder + QLatin1Char('/') + target);
    path = QDir::cleanPath(path);
    if (path.startsWith(QStringLiteral("./")))
        path = path.mid(2);
    return path;
}

inline QString relsSource(const QString &relsPart)
{
    // "xl/_rels/workbook.xml.rels" belongs to "xl/workbook.xml".
    QString folder = QFileInfo(relsPart).path();
    // For the package's own "_rels/.rels" both folder and file end up empty, so its targets are
    // resolved from the root.
    folder.chop(QStringLiteral("_rels").size());
    QString file = QFileInfo(relsPart).fileName();
    file.chop(QStringLiteral(".rels").size());
    return folder + file;
}

inline void expectSoundPackage(const QString &path)
{
    QString error;
    const std::optional<xlsx::Package> package = xlsx::Package::fromFile(path, &error);
    ASSERT_TRUE(package) << error.toStdString();
    const QStringList names = package->partNames();
    for (const QString &name : names) {
        // Pictures and other binary parts are no XML and would fail the parser.
        if (!name.endsWith(QStringLiteral(".xml")) && !name.endsWith(QStringLiteral(".rels")))
            continue;
        QXmlStreamReader xml(package->part(name));
        QStringList targets;
        QStringList overrides;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            // An external target, such as a web link, names nothing inside the package.
            if (xml.name() == QStringLiteral("Relationship")
                && xml.attributes().value(QStringLiteral("TargetMode")) != QStringLiteral("External"))
                targets << xml.attributes().value(QStringLiteral("Target")).toString();
            // Part names in the content types start with a slash, which has to go before the
            // lookup.
            if (xml.name() == QStringLiteral("Override"))
                overrides << xml.attributes().value(QStringLiteral("PartName")).toString().mid(1);
        }
        // The loop also ends at the first syntax error, so this has to be asked afterwards to tell
        // a broken part from a finished one.
        EXPECT_FALSE(xml.hasError()) << name.toStdString() << ": " << xml.errorString().toStdString();
        for (const QString &t : targets)
            EXPECT_TRUE(package->contains(resolvePart(relsSource(name), t)))
                << name.toStdString() << " names missing " << t.toStdString();
        for (const QString &o : overrides)
            EXPECT_TRUE(package->contains(o)) << "content type of missing part " << o.toStdString();
    }

    // Rows and cells in order, and no stored formula results left behind.
    QXmlStreamReader sheet(package->part(QStringLiteral("xl/worksheets/sheet1.xml")));
    // Rows and columns count from 1, so 0 lets the first of each pass. The comparisons are strict
    // and thus catch a row or cell written twice as well.
    int lastRow = 0;
    int lastColumn = 0;
    bool inFormulaCell = false;
    bool cellHasFormula = false;
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (sheet.isStartElement() && sheet.name() == QStringLiteral("row")) {
            const int row = sheet.attributes().value(QStringLiteral("r")).toInt();
            EXPECT_GT(row, lastRow);
            lastRow = row;
            // Columns start anew in each row; without this, A2 after C1 would count as out of
            // order.
            lastColumn = 0;
        } else if (sheet.isStartElement() && sheet.name() == QStringLiteral("c")) {
            const auto cell = xlsx::parseCellReference(sheet.attributes().value(QStringLiteral("r")).toString());
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->row, lastRow);
            EXPECT_GT(cell->column, lastColumn);
            lastColumn = cell->column;
            inFormulaCell = true;
            cellHasFormula = false;
        } else if (sheet.isStartElement() && sheet.name() == QStringLiteral("f")) {
            // Relies on a cell's formula being written before its value, so the flag is already
            // set when the value comes.
            cellHasFormula = true;
        } else if (sheet.isStartElement() && sheet.name() == QStringLiteral("v") && inFormulaCell) {
            EXPECT_FALSE(cellHasFormula) << "stored formula result at row " << lastRow;
        } else if (sheet.isEndElement() && sheet.name() == QStringLiteral("c")) {
            inFormulaCell = false;
        }
    }
    EXPECT_FALSE(sheet.hasError());

    QProcess sevenZip;
    sevenZip.start(QStringLiteral("7z"), {QStringLiteral("t"), path});
    // Also fails when 7z can't be started, so a missing program is not taken for a good archive.
    ASSERT_TRUE(sevenZip.waitForFinished(kGenerousWaitMs));
    EXPECT_EQ(sevenZip.exitCode(), 0) << sevenZip.readAllStandardOutput().toStdString();
}

// The stored heights of the first worksheet's rows that have one.
inline QMap<int, double> rowHeights(const QString &path)
{
    // Stays empty both when the file can't be opened and when no row has a height. The keys are
    // row numbers counted from 1, and a row without a stored height is left out instead of being
    // entered as 0.
    QMap<int, double> heights;
    const std::optional<xlsx::Package> package = xlsx::Package::fromFile(path, nullptr);
    if (!package)
        return heights;
    QXmlStreamReader sheet(package->part(QStringLiteral("xl/worksheets/sheet1.xml")));
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (sheet.isStartElement() && sheet.name() == QStringLiteral("row")
            && sheet.attributes().hasAttribute(QStringLiteral("ht")))
            heights[sheet.attributes().value(QStringLiteral("r")).toInt()] =
                sheet.attributes().value(QStringLiteral("ht")).toDouble();
    }
    return heights;
}
