/*
 * Builds a one-sheet .xlsx file from a short description and reads such files back for checking. A
 * test fills the fields of TestWorkbook and calls write(), which first generates the sheet XML,
 * collecting the shared texts on the way, then the string table from those texts, and stores both
 * with fixed parts in a package. Sheet and table belong together: text cells hold positions in the
 * table, and style numbers point into the fixed styles part. OpenedWorkbook opens the path,
 * typically after the engine has worked on the file, and gives access by cell reference. Problems
 * are reported as test failures, not returned to the caller.
 */
#pragma once
// Small workbooks for the engine tests, written through the package layer:
// texts go to the shared strings, "=…" becomes a formula with a stored
// result, "#…" a number; `inlineCells` are written as inline strings.
// Cells named in `wrapped` get a style that wraps its text.

#include "documents/xlsx/CellReference.h"
#include "documents/xlsx/Package.h"
#include "documents/xlsx/Workbook.h"
#include "documents/xlsx/Worksheet.h"

#include <QList>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <utility>

// Readable failures for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Describes the sheet without holding any file; write() is const, so one description can be
// written several times.
struct TestWorkbook
{
    // Pairs of reference and content, in any order. If a reference occurs twice, the later entry
    // replaces the cell.
    QList<std::pair<QString, QString>> cells;
    QStringList merges;
    // Takes effect on text cells only, since formulas and numbers are written without a style.
    QStringList wrapped;
    // Row heights the template fixes, and column widths.
    QMap<int, double> fixedHeights;
    // Keyed by column number, counted from 1, not by letter.
    QMap<int, double> widths;
    // Extra XML put into <sheetData>'s place instead of the generated rows.
    QString rawSheetData;

    // The ampersand has to go first; otherwise "<" would become "&lt;" and then "&amp;lt;". Quotes
    // stay as they are, because the results are placed in element text, never in attributes.
    static QString escaped(QString text)
    {
        return text.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
    }

    // Appends each text to `strings` and writes its position into the cell, so the caller must
    // start with an empty list and store the table in exactly this order.
    QByteArray sheetXml(QStringList &strings) const
    {
        // The nested maps sort by row and then by column number, because the format expects
        // ascending order; the test may list its cells as it likes.
        QMap<int, QMap<int, QString>> rows;
        for (const auto &[ref, value] : cells) {
            // Every reference in `cells` must be valid, since the parsed result is used without a
            // check.
            const auto cell = xlsx::parseCellReference(ref);
            // Positions in the cellXfs list that write() puts into the styles part, counted from
            // 0: entry 2 wraps its text, entry 1 is plain.
            const int style = wrapped.contains(ref) ? 2 : 1;
            QString xml;
            if (value.startsWith(u'='))
                xml = QStringLiteral("<c r=\"%1\"><f>%2</f><v>0</v></c>").arg(ref, escaped(value.mid(1)));
            else if (value.startsWith(u'#'))
                xml = QStringLiteral("<c r=\"%1\"><v>%2</v></c>").arg(ref, value.mid(1));
            else {
                // Appended before the position is taken, hence size - 1. For the contents "Name",
                // "#5", "Ort" the texts get positions 0 and 1, and the number takes none. Equal
                // texts are not merged; each gets its own entry.
                strings.append(value);
                xml = QStringLiteral("<c r=\"%1\" s=\"%2\" t=\"s\"><v>%3</v></c>").arg(ref).arg(style).arg(strings.size() - 1);
            }
            rows[cell->row][cell->column] = xml;
        }
        QString data;
        if (!rawSheetData.isEmpty()) {
            // The loop above has already collected the texts of `cells`, so raw XML can still
            // refer to them by position.
            data = rawSheetData;
        } else {
            for (auto r = rows.begin(); r != rows.end(); ++r) {
                // A fixed height needs customHeight beside the value to count as set by hand. Rows
                // without cells are not written, so a height given for one has no effect.
                data += fixedHeights.contains(r.key())
                    ? QStringLiteral("<row r=\"%1\" ht=\"%2\" customHeight=\"1\">").arg(r.key()).arg(fixedHeights[r.key()])
                    : QStringLiteral("<row r=\"%1\">").arg(r.key());
                for (const QString &c : r.value())
                    data += c;
                data += QStringLiteral("</row>");
            }
        }
        QString merged;
        // The element is left out when there is nothing to merge, because the schema does not
        // allow it without a child; the same goes for the column list below.
        if (!merges.isEmpty()) {
            merged = QStringLiteral("<mergeCells count=\"%1\">").arg(merges.size());
            for (const QString &m : merges)
                merged += QStringLiteral("<mergeCell ref=\"%1\"/>").arg(m);
            merged += QStringLiteral("</mergeCells>");
        }
        QString cols;
        // Each entry covers a single column, so min and max are the same number.
        for (auto w = widths.begin(); w != widths.end(); ++w)
            cols += QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"%2\" customWidth=\"1\"/>").arg(w.key()).arg(w.value());
        if (!cols.isEmpty())
            cols = QStringLiteral("<cols>") + cols + QStringLiteral("</cols>");
        // The schema fixes the order of these elements: column widths before the sheet data,
        // merged cells after it, page margins last. Spreadsheet programs may reject a sheet that
        // has them in another order.
        return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                               "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                               "<dimension ref=\"A1\"/><sheetFormatPr defaultRowHeight=\"13.2\"/>")
                + cols + QStringLiteral("<sheetData>") + data + QStringLiteral("</sheetData>") + merged
                + QStringLiteral("<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
                                 "footer=\"0.3\"/></worksheet>"))
            .toUtf8();
    }

    // Writes the workbook; its path.
    QString write(const QString &path) const
    {
        QStringList strings;
        // Has to run before the string table is built, as it is what fills `strings`.
        const QByteArray sheet = sheetXml(strings);
        QString sst = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                     "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">");
        // One entry per text in the collected order, since cells find theirs by position. The
        // space attribute keeps leading and trailing blanks.
        for (const QString &s : strings)
            sst += QStringLiteral("<si><t xml:space=\"preserve\">") + escaped(s) + QStringLiteral("</t></si>");
        sst += QStringLiteral("</sst>");
        // The parts are linked by name and id: the root relationships lead to the workbook, its
        // sheet entry names rId1, and the workbook's relationships resolve that to sheet1.xml.
        // Renaming a part means changing its content type entry and its relationship too.
        xlsx::Package package;
        package.setPart(QStringLiteral("[Content_Types].xml"),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                        "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                        "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
                        "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                        "</Types>");
        package.setPart(QStringLiteral("_rels/.rels"),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
                        "</Relationships>");
        package.setPart(QStringLiteral("xl/workbook.xml"),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                        "<sheets><sheet name=\"Tabelle1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
        package.setPart(QStringLiteral("xl/_rels/workbook.xml.rels"),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                        "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
                        "</Relationships>");
        package.setPart(QStringLiteral("xl/styles.xml"),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                        "<fonts count=\"1\"><font><sz val=\"10\"/><name val=\"Arial\"/></font></fonts>"
                        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
                        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                        "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                        "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                        "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\">"
                        "<alignment vertical=\"top\" wrapText=\"1\"/></xf></cellXfs>"
                        "</styleSheet>");
        package.setPart(QStringLiteral("xl/sharedStrings.xml"), sst.toUtf8());
        package.setPart(QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
        // An older file at this path is removed first, so a failed write cannot leave a previous
        // workbook to be read by mistake.
        QFile::remove(path);
        QString error;
        EXPECT_TRUE(package.writeTo(path, &error)) << error.toStdString();
        return path;
    }
};

// Opens a written workbook for reading back.
struct OpenedWorkbook
{
    // A constructor cannot use ASSERT, so a failed open is recorded and construction goes on with
    // `sheet` still null. The readers below need a sheet.
    explicit OpenedWorkbook(const QString &path_) : path(path_)
    {
        QString error;
        book = xlsx::Workbook::open(path, &error);
        EXPECT_TRUE(book) << error.toStdString();
        if (book)
            sheet = book->firstWorksheet();
        EXPECT_TRUE(sheet);
    }
    // The reference must be valid; the parsed result is used unchecked.
    xlsx::CellValue at(const QString &ref) const { return sheet->value(*xlsx::parseCellReference(ref)); }
    QString text(const QString &ref) const { return at(ref).text; }
    // A cell of another type is reported with its text, which helps when a formula or number was
    // stored as a string. The test continues with whatever number the cell value holds.
    double number(const QString &ref) const
    {
        const xlsx::CellValue v = at(ref);
        EXPECT_EQ(v.type, xlsx::CellValue::Type::Number) << ref.toStdString() << " holds " << v.text.toStdString();
        return v.number;
    }

    // The texts or numbers of `count` cells of a column, from row `from` down.
    QStringList texts(const QString &column, int from, int count) const
    {
        // Column "B" from row 3 with count 2 reads B3 and B4; a count of 0 gives an empty list.
        QStringList out;
        for (int row = from; row < from + count; ++row)
            out << text(column + QString::number(row));
        return out;
    }
    QList<double> numbers(const QString &column, int from, int count) const
    {
        QList<double> out;
        for (int row = from; row < from + count; ++row)
            out << number(column + QString::number(row));
        return out;
    }
    // "B3: {Marke}" for every cell still holding a brace.
    QStringList placeholdersLeft() const
    {
        // An empty result means every placeholder was filled. Any opening brace counts, including
        // one that arrived as part of a value.
        QStringList left;
        sheet->forEachCell([&](xlsx::CellRef cell, const QString &text) {
            if (text.contains(u'{'))
                left << xlsx::cellReference(cell) + QStringLiteral(": ") + text;
            return true;
        });
        return left;
    }

    QString path;
    // Owns the opened workbook and stays null if opening failed. It also makes this struct movable
    // but not copyable.
    std::unique_ptr<xlsx::Workbook> book;
    // Points into `book` and is not deleted here, so it is usable only as long as the workbook
    // lives.
    xlsx::Worksheet *sheet = nullptr;
};
