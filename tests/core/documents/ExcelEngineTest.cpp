/*
 * Exercises the filling of Excel templates from opening to the saved package. A typical test
 * describes a small workbook with TestWorkbook, opens it as an exporter, changes cells in memory,
 * saves, and reads the file back through OpenedWorkbook, so what counts is the stored result and
 * not the state in memory. Where reading back would hide a detail, such as escapes or shared
 * formulas, the sheet's XML is searched directly. Errors on opening, file naming and the free
 * helper functions are covered as well.
 */
#include "DocumentsFixture.h"
#include "PackageCheck.h"

#include "documents/ExcelError.h"
#include "documents/ExcelExportBaseObj.h"
#include "documents/ExcelExporter.h"
#include "documents/xlsx/CellText.h"
#include "documents/xlsx/FormulaShift.h"
#include "model/RichText.h"
#include "shell/Extensions.h"

#include "TestFiles.h"

#include <QFileInfo>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {

class ExcelEngineTest : public DocumentsFixture
{
protected:
    // The template goes to the same path on every call, so a second call in one test overwrites
    // the first one's file. The exporter targets the folder out under fileName.
    std::unique_ptr<ExcelExportBaseObj> open(const TestWorkbook &book, const QString &fileName = QStringLiteral("name.xlsx"))
    {
        const QString path = book.write(templatePath(QStringLiteral("template.xlsx")));
        return std::make_unique<ExcelExportBaseObj>(QUrl::fromLocalFile(path), QUrl::fromLocalFile(out), std::nullopt,
                                                    fileName);
    }
    // Saves and returns the local path, or an empty string after a recorded failure. Tests that
    // expect Save to give nothing call it directly instead.
    QString saved(ExcelExportBaseObj &e)
    {
        const std::optional<QUrl> url = e.Save();
        EXPECT_TRUE(url);
        if (!url)
            return {};
        keepTestOutput(url->toLocalFile());
        return url->toLocalFile();
    }
    // The constructor reports a bad template by throwing ExcelError. An empty result means that
    // nothing was thrown, which then fails the comparison with the expected text.
    QString openError(const QString &path)
    {
        try {
            ExcelExportBaseObj e(QUrl::fromLocalFile(path), QUrl::fromLocalFile(out), std::nullopt,
                                 QStringLiteral("x.xlsx"));
        } catch (const ExcelError &error) {
            return error.text();
        }
        return {};
    }
};

}

TEST_F(ExcelEngineTest, WholeTextsThatSpellNumbersBecomeNumbersAndTheRestStaysText)
{
    // An empty number means the cell has to stay text, character for character.
    struct Case
    {
        const char *text;
        std::optional<double> number;
    };
    // The comma is the decimal sign, so "3.5" and "1.234,56" stay text. A leading zero keeps
    // "0043" and "01067" as text, while "0" and "0,5" are numbers. A blank, a unit or a missing
    // digit after the comma also rules a number out, and so do the sixteen digits near the end.
    // 131072 is 2 to the 17th, where single-precision values lie 1/64 apart, so this case shows up
    // a detour through float.
    const Case cases[] = {
        {"12,50", 12.5},      {"-3", -3},          {"+43", 43},         {"0043", std::nullopt},
        {"01067", std::nullopt}, {"0,5", 0.5},     {"3.5", std::nullopt}, {" 12", std::nullopt},
        {"0", 0},             {"1234010180", 1234010180.0}, {"131072,01", 131072.01},
        {"0664 1234567", std::nullopt}, {"12,5 €", std::nullopt}, {"1.234,56", std::nullopt},
        {"01.02.2024", std::nullopt}, {"1234567890123456", std::nullopt}, {"3,", std::nullopt},
    };
    TestWorkbook book;
    // Case i sits in row i + 1 under its own marker: "01067" is case 4, so it is {V4} in A5. The
    // closing brace keeps {V1} from matching inside {V10}.
    for (int i = 0; i < int(std::size(cases)); ++i)
        book.cells.append({QStringLiteral("A%1").arg(i + 1), QStringLiteral("{V%1}").arg(i)});
    auto e = open(book);
    // The marker fills its whole cell, which is what lets the value become a number. The texts are
    // decoded as UTF-8 because of the euro sign.
    for (int i = 0; i < int(std::size(cases)); ++i)
        e->ReplaceKeyword(QStringLiteral("{V%1}").arg(i), QString::fromUtf8(cases[i].text), true, false);
    const OpenedWorkbook back(saved(*e));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Names the input in a failure message, since the loop checks share the same source lines.
        SCOPED_TRACE(cases[i].text);
        const xlsx::CellValue v = back.at(QStringLiteral("A%1").arg(i + 1));
        if (cases[i].number) {
            ASSERT_EQ(v.type, xlsx::CellValue::Type::Number);
            // Written as doubles: 131,072.01 must not turn into 131,072.015625.
            EXPECT_EQ(v.number, *cases[i].number);
        } else {
            EXPECT_EQ(v.type, xlsx::CellValue::Type::Text);
            EXPECT_EQ(v.text, QString::fromUtf8(cases[i].text));
        }
    }
}

TEST_F(ExcelEngineTest, DatesFillTextsButNeverFormulas)
{
    TestWorkbook book;
    // The four cells cover a date inside a sentence, the longer marker that begins with the same
    // word, a marker inside a formula's string, and one marker used twice in a cell.
    book.cells = {{QStringLiteral("A1"), QStringLiteral("Wien, am {Datum}")},
                  {QStringLiteral("A2"), QStringLiteral("{DatumUndZeit}")},
                  {QStringLiteral("A3"), QStringLiteral("=\"{Datum}\"")},
                  {QStringLiteral("A4"), QStringLiteral("{Datum} und {Datum}")}};
    auto e = open(book);
    e->ReplaceDateKeywords();
    e->RefreshFormulas();
    const OpenedWorkbook back(saved(*e));
    EXPECT_EQ(back.text(QStringLiteral("A1")), QStringLiteral("Wien, am 25.12.2024"));
    // 14:05 stays 14:05, not a bare 02:05.
    EXPECT_EQ(back.text(QStringLiteral("A2")), QStringLiteral("25.12.2024 14:05"));
    // The leading "=" marks a formula in the test workbook and is not part of the formula read
    // back. The marker inside is still there, although the same marker was replaced in A1 and A4.
    EXPECT_EQ(back.at(QStringLiteral("A3")).formula, QStringLiteral("\"{Datum}\""));
    // Without a stored result, a spreadsheet program has to calculate the formula when it opens
    // the file.
    EXPECT_FALSE(back.at(QStringLiteral("A3")).hasStoredResult);
    EXPECT_EQ(back.text(QStringLiteral("A4")), QStringLiteral("25.12.2024 und 25.12.2024"));
}

TEST_F(ExcelEngineTest, FillColumnWritesDownwardsFromTheMarkerOnly)
{
    TestWorkbook book;
    // B5 stands right below the last of three values from B2, and C3 beside the column, so writing
    // one row too far or into the wrong column would show. No cells are given for B3 and B4, so
    // they have to be created.
    book.cells = {{QStringLiteral("B2"), QStringLiteral("{Betrag}")}, {QStringLiteral("B5"), QStringLiteral("bleibt")},
                  {QStringLiteral("C3"), QStringLiteral("Nachbar")}, {QStringLiteral("D2"), QStringLiteral("{Leer}")},
                  {QStringLiteral("E2"), QStringLiteral("{Fehlt}")}};
    auto e = open(book);
    e->FillColumn(QStringLiteral("{Betrag}"), {QStringLiteral("12,5"), QStringLiteral("Text"), QStringLiteral("7")});
    // An empty list still uses up the marker: D2 ends up empty instead of showing {Leer} in the
    // finished document.
    e->FillColumn(QStringLiteral("{Leer}"), {});
    // A missing value skips its row without touching it, so E2 keeps the marker text and "x" lands
    // in E3.
    e->FillColumn(QStringLiteral("{Fehlt}"), {std::nullopt, QStringLiteral("x")});
    // A marker the template lacks is no error; templates may leave fields out.
    e->FillColumn(QStringLiteral("{GibtEsNicht}"), {QStringLiteral("x")});
    const OpenedWorkbook back(saved(*e));
    EXPECT_EQ(back.number(QStringLiteral("B2")), 12.5);
    EXPECT_EQ(back.text(QStringLiteral("B3")), QStringLiteral("Text"));
    EXPECT_EQ(back.number(QStringLiteral("B4")), 7);
    EXPECT_EQ(back.text(QStringLiteral("B5")), QStringLiteral("bleibt"));
    EXPECT_EQ(back.text(QStringLiteral("C3")), QStringLiteral("Nachbar"));
    EXPECT_EQ(back.at(QStringLiteral("D2")).type, xlsx::CellValue::Type::Empty);
    EXPECT_EQ(back.text(QStringLiteral("E2")), QStringLiteral("{Fehlt}"));
    EXPECT_EQ(back.text(QStringLiteral("E3")), QStringLiteral("x"));
    // Created cells take the marker's style.
    EXPECT_EQ(back.at(QStringLiteral("B3")).style, 1);
}

TEST_F(ExcelEngineTest, ASecondDocumentOfTheSameNameIsNumbered)
{
    TestWorkbook book;
    book.cells = {{QStringLiteral("A1"), QStringLiteral("x")}};
    // Both are opened before either is saved, when no name.xlsx exists yet. The second can
    // therefore learn of the clash only when it comes to be saved.
    auto first = open(book);
    auto second = open(book);
    EXPECT_EQ(first->Save()->fileName(), QStringLiteral("name.xlsx"));
    EXPECT_EQ(second->Save()->fileName(), QStringLiteral("name(1).xlsx"));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/name.xlsx")));
    // Nothing half-written is left beside them.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(ExcelEngineTest, TemplatesThatCannotBeOpenedGiveTheirErrorTexts)
{
    // A missing file and one that is no ZIP archive give the same message, so the text alone does
    // not tell the two apart.
    EXPECT_EQ(openError(templatePath(QStringLiteral("fehlt.xlsx"))),
              QStringLiteral("ExcelPackage cannot be null. Template was not found, or importing failed"));
    writeFile(templatePath(QStringLiteral("kaputt.xlsx")), "kein ZIP");
    EXPECT_EQ(openError(templatePath(QStringLiteral("kaputt.xlsx"))),
              QStringLiteral("ExcelPackage cannot be null. Template was not found, or importing failed"));

    // A workbook without sheets, and one whose first sheet is a chart sheet.
    TestWorkbook book;
    book.cells = {{QStringLiteral("A1"), QStringLiteral("x")}};
    const QString path = book.write(templatePath(QStringLiteral("ohne.xlsx")));
    // Starts from a valid package and swaps the workbook part, and the relationships if given, so
    // that the change under test is the one difference from a template that opens. Returns the
    // target path for openError.
    auto rewrite = [&](const QString &target, const QByteArray &workbook, const QByteArray &rels) {
        xlsx::Package p = *xlsx::Package::fromFile(path, nullptr);
        p.setPart(QStringLiteral("xl/workbook.xml"), workbook);
        if (!rels.isEmpty())
            p.setPart(QStringLiteral("xl/_rels/workbook.xml.rels"), rels);
        QFile::remove(target);
        EXPECT_TRUE(p.writeTo(target, nullptr));
        return target;
    };
    // The sheet list is present but empty, and the relationships stay as they were.
    const QByteArray noSheets = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>";
    EXPECT_EQ(openError(rewrite(templatePath(QStringLiteral("leer.xlsx")), noSheets, {})),
              QStringLiteral("No Worksheets found"));
    // The sheet is listed properly and leads through rId9 to a relationship of type chartsheet.
    // rewrite adds no chart sheet part; the relationship's type is what says that the first sheet
    // has no cells to fill.
    const QByteArray chart = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                             "<sheet name=\"Diagramm\" sheetId=\"1\" r:id=\"rId9\"/></sheets></workbook>";
    const QByteArray chartRels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                 "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                 "relationships/chartsheet\" Target=\"chartsheets/sheet1.xml\"/></Relationships>";
    EXPECT_EQ(openError(rewrite(templatePath(QStringLiteral("diagramm.xlsx")), chart, chartRels)),
              QStringLiteral("ExcelWorkSheet cannot be nil. Template was found, but there was no [0] workSheet"));
}

TEST_F(ExcelEngineTest, TheRefusedFileNameOffersTheTicketPageAndWritesNothing)
{
    TestWorkbook book;
    book.cells = {{QStringLiteral("A1"), QStringLiteral("{Datum}")}};
    // The answer has to be set before open, since the alert already appears while the exporter is
    // being constructed. The first button is "Ticket erstellen", hence the opened page.
    boxes.answer(AlertResponse::FirstButton);
    auto e = open(book, QStringLiteral("Rechnung_QuarVo.xlsx"));
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Unbekannter Fehler (8317)"));
    EXPECT_EQ(boxes.alerts[0].informativeText,
              QStringLiteral("Es ist ein Fehler aufgetreten. Bitte kontaktieren sie unseren Support (Fehlercode 8317)"));
    EXPECT_EQ(boxes.alerts[0].buttons, (QStringList{QStringLiteral("Ticket erstellen"), QStringLiteral("Abbrechen")}));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_TRUE(opener.opened[0].toString().endsWith(QStringLiteral("/support/tickets/new")));
    // A refused name does not throw, unlike a bad template. The exporter exists without a sheet,
    // and the calls that follow have to cope with that: replacing does nothing and Save returns no
    // URL.
    EXPECT_EQ(e->workSheet, nullptr);
    e->ReplaceDateKeywords();
    EXPECT_FALSE(e->Save());

    // In a batch it is no failure either.
    ExcelExporter runner;
    runner.exporterList.push_back(std::move(e));
    EXPECT_TRUE(runner.CreateAll(false, true).isEmpty());
    // Still the one alert from opening: the batch neither lists a document nor reports a failure.
    EXPECT_EQ(boxes.alerts.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(ExcelEngineTest, TextsKeepTheirFormattingAndAreStoredSafely)
{
    TestWorkbook book;
    // A1 consists of two runs, a bold one and a plain one holding the marker. Replacing the marker
    // must not merge them into one run, or the bold would be lost or spread.
    book.rawSheetData = QStringLiteral(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>Rechnung </t></r><r><t>{RefNr}</t></r></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t>{Text}</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>{Lang}</t></is></c></row>");
    auto e = open(book);
    e->ReplaceKeyword(QStringLiteral("{RefNr}"), QStringLiteral("E24001"), true, false);
    // Holds three things that plain XML text would not bring back: a carriage return, which XML
    // parsers turn into a line feed; the control character U+0001, which XML 1.0 forbids; and the
    // literal text _x0041_, which a reader would take for an escaped "A".
    const QString awkward = QStringLiteral("Zeile 1\r\nZeile 2\x01 _x0041_ Ende");
    e->ReplaceKeyword(QStringLiteral("{Text}"), awkward, true, false);
    // Longer than a cell may be. The text is cut at maxCellTextLength instead of making the file
    // unreadable.
    e->ReplaceKeyword(QStringLiteral("{Lang}"), QString(40000, u'x'), true, false);
    RichText rich = RichText::fromPlainText(QStringLiteral("fett normal"));
    QTextDocument document;
    rich.toDocument(document);
    QTextCursor cursor(&document);
    // Sets the anchor at 0 and then moves the position to 4, which selects "fett", the part that
    // becomes bold.
    cursor.setPosition(0);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(bold);
    // CellRef takes the column first, then the row. The second argument moves down by that many
    // rows, so A1 and 2 give A3, a cell the template does not have.
    e->SetCellAttributedText(xlsx::CellRef{1, 1}, 2, RichText::fromDocument(document));
    const QString path = saved(*e);

    const OpenedWorkbook back(path);
    const xlsx::CellValue title = back.at(QStringLiteral("A1"));
    EXPECT_EQ(title.text, QStringLiteral("Rechnung E24001"));
    ASSERT_EQ(title.runs.size(), 2);
    EXPECT_TRUE(title.runs[0].properties.contains("<b"));
    EXPECT_EQ(back.text(QStringLiteral("B1")), awkward);
    EXPECT_EQ(back.text(QStringLiteral("C1")).size(), xlsx::maxCellTextLength);
    const xlsx::CellValue formatted = back.at(QStringLiteral("A3"));
    EXPECT_EQ(formatted.text, QStringLiteral("fett normal"));
    ASSERT_FALSE(formatted.runs.isEmpty());
    EXPECT_TRUE(formatted.runs[0].properties.contains("<b/>"));

    // OpenedWorkbook has already undone the escapes, so the stored form is visible only in the
    // bytes of the part. In _x005F_x0041_ the leading underscore itself is escaped, which makes a
    // reader give back the literal _x0041_.
    const QByteArray sheet = xlsx::Package::fromFile(path, nullptr)->part(QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(sheet.contains("_x000D_")) << "a carriage return would be lost on reading";
    EXPECT_TRUE(sheet.contains("_x0001_"));
    EXPECT_TRUE(sheet.contains("_x005F_x0041_"));
}

TEST_F(ExcelEngineTest, OverwritingACellOfASharedFormulaKeepsTheOthersFormulas)
{
    TestWorkbook book;
    // B1 carries the text of the shared formula and its range; B2 and B3 refer to it by si="0" and
    // have no text of their own. Their formulas must be worked out from B1.
    book.rawSheetData = QStringLiteral(
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" si=\"0\">A1*2+$A$1</f><v>3</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>5</v></c></row>"
        "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>7</v></c></row>"
        "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>{X}</t></is></c></row>");
    auto e = open(book);
    e->FillColumn(QStringLiteral("{X}"), {QStringLiteral("a")});
    // Takes the middle cell out of the group.
    e->SetCellText(xlsx::CellRef{2, 2}, 0, QStringLiteral("überschrieben"));
    e->RefreshFormulas();
    const QString path = saved(*e);
    const OpenedWorkbook back(path);
    EXPECT_EQ(back.at(QStringLiteral("B1")).formula, QStringLiteral("A1*2+$A$1"));
    EXPECT_EQ(back.text(QStringLiteral("B2")), QStringLiteral("überschrieben"));
    // B3 lies two rows below B1, so the relative A1 becomes A3 while the absolute $A$1 stays.
    EXPECT_EQ(back.at(QStringLiteral("B3")).formula, QStringLiteral("A3*2+$A$1"));
    const QByteArray sheet = xlsx::Package::fromFile(path, nullptr)->part(QStringLiteral("xl/worksheets/sheet1.xml"));
    // The group has been dissolved: the remaining cells each store their formula in full.
    EXPECT_FALSE(sheet.contains("shared"));
    // Shifts by 2 rows and 1 column: B2 becomes C4 and C3 becomes D5, also behind a sheet name.
    // LOG10 looks like a cell reference but is a function, 'Tab 1' is a sheet name and "A1" in
    // quotes is text, so these three stay.
    EXPECT_EQ(xlsx::shiftFormula(QStringLiteral("SUM(B2:B9)+'Tab 1'!C3+LOG10(A1)&\"A1\""), 2, 1),
              QStringLiteral("SUM(C4:C11)+'Tab 1'!D5+LOG10(B3)&\"A1\""));
}

TEST_F(ExcelEngineTest, RowsAndCellsWithoutPositionFollowTheOneBefore)
{
    TestWorkbook book;
    // The r attribute is optional in the format. The first row's cells therefore count as A1 and
    // B1, the second row is row 2, and the cell after the explicit C2 is D2.
    book.rawSheetData = QStringLiteral(
        "<row><c t=\"inlineStr\"><is><t>erste</t></is></c><c t=\"inlineStr\"><is><t>{Marke}</t></is></c></row>"
        "<row><c r=\"C2\" t=\"inlineStr\"><is><t>C2</t></is></c><c t=\"inlineStr\"><is><t>D2</t></is></c></row>");
    auto e = open(book);
    const auto marker = e->FindCell(QStringLiteral("{Marke}"));
    ASSERT_TRUE(marker);
    EXPECT_EQ(*marker, (xlsx::CellRef{2, 1}));
    // Row 2 already holds C2 and D2 but no B2, so the value has to go in front of them without
    // moving either.
    e->FillColumn(QStringLiteral("{Marke}"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    const OpenedWorkbook back(saved(*e));
    EXPECT_EQ(back.text(QStringLiteral("A1")), QStringLiteral("erste"));
    EXPECT_EQ(back.number(QStringLiteral("B2")), 2);
    EXPECT_EQ(back.text(QStringLiteral("C2")), QStringLiteral("C2"));
    EXPECT_EQ(back.text(QStringLiteral("D2")), QStringLiteral("D2"));
    EXPECT_EQ(back.number(QStringLiteral("B3")), 3);
}

TEST_F(ExcelEngineTest, SharedHelpers)
{
    // Column names count in 26 letters without a zero: after Z comes AA, after AZ comes BA, and a
    // name made up of Z alone grows by one letter.
    EXPECT_EQ(NextColumnName(QString()), QStringLiteral("A"));
    EXPECT_EQ(NextColumnName(QStringLiteral("A")), QStringLiteral("B"));
    EXPECT_EQ(NextColumnName(QStringLiteral("Z")), QStringLiteral("AA"));
    EXPECT_EQ(NextColumnName(QStringLiteral("AZ")), QStringLiteral("BA"));
    EXPECT_EQ(NextColumnName(QStringLiteral("ZZ")), QStringLiteral("AAA"));
    // Takes seconds. Hours run past 24 instead of wrapping into days, 90000 giving 25:00, and a
    // begun minute is dropped: 3599.9 gives 00:59, not 01:00.
    EXPECT_EQ(FormatHoursMinutes(5400), QStringLiteral("01:30"));
    EXPECT_EQ(FormatHoursMinutes(90000), QStringLiteral("25:00"));
    EXPECT_EQ(FormatHoursMinutes(3599.9), QStringLiteral("00:59"));
    const QStringList fields{QStringLiteral("Max"), QStringLiteral("Straße"), QStringLiteral("Ort")};
    EXPECT_EQ(MaskFields(false, fields, QStringLiteral("MM")), fields);
    // When masking, the given name replaces the first field and the rest turn into seven dashes
    // whatever their length, so the number of fields stays the same.
    EXPECT_EQ(MaskFields(true, fields, QStringLiteral("MM")),
              (QStringList{QStringLiteral("MM"), QStringLiteral("-------"), QStringLiteral("-------")}));
    // Separators become underscores, which leaves one path component. "." and ".." are replaced
    // entirely because as whole names they mean folders, while the dots in ".._x" are ordinary
    // characters.
    EXPECT_EQ(safePathComponent(QStringLiteral("../x")), QStringLiteral(".._x"));
    EXPECT_EQ(safePathComponent(QStringLiteral("a/b")), QStringLiteral("a_b"));
    EXPECT_EQ(safePathComponent(QStringLiteral("..")), QStringLiteral("_"));
    EXPECT_EQ(safePathComponent(QStringLiteral(".")), QStringLiteral("_"));
    EXPECT_EQ(safePathComponent(QStringLiteral("a") + QChar(0) + QStringLiteral("b")), QStringLiteral("a_b"));
    EXPECT_EQ(safePathComponent(QStringLiteral("Max Müller")), QStringLiteral("Max Müller"));
}

TEST_F(ExcelEngineTest, RowsGrowForTheLinesOfAWrappedText)
{
    // Spreadsheet programs show a row at its stored height, whatever it holds.
    const QString sixtyCharacters = QStringLiteral("Schlafstörungen seit der Übersiedlung, Grübeln am Abend.");
    // Eighty words of ten characters need far more lines in a column 20 wide than the highest row
    // can show.
    QStringList words;
    for (int i = 0; i < 80; ++i)
        words << QStringLiteral("Zehnzeich.");
    struct Case
    {
        const char *ref;
        QString text;
        bool wraps;
        std::optional<double> height;
    };
    // A missing height means the row must not get a stored one. A2 needs three lines. A3 has the
    // same text but does not wrap. A4 has no line break, yet fills as many lines as A2 at this
    // column width. A5 has a fixed height and keeps it. A6 stops at 409, the greatest row height
    // Excel allows.
    const Case cases[] = {
        {"A1", QStringLiteral("kurz"), true, std::nullopt},
        {"A2", QStringLiteral("Eins\nZwei\nDrei"), true, 40.5},
        {"A3", QStringLiteral("Eins\nZwei\nDrei"), false, std::nullopt},
        {"A4", sixtyCharacters, true, 40.5},
        {"A5", QStringLiteral("Eins\nZwei\nDrei"), true, 20.0},
        {"A6", words.join(u' '), true, 409.0},
        // Four lines over two rows: the second one grows.
        {"A7", QStringLiteral("Eins\nZwei\nDrei\nVier"), true, std::nullopt},
    };
    TestWorkbook book;
    book.widths = {{1, 20}};
    book.fixedHeights = {{5, 20}};
    // A7 covers rows 7 and 8, so its text has the height of both rows to use.
    book.merges = {QStringLiteral("A7:B8")};
    for (const Case &c : cases) {
        book.cells.append({QLatin1String(c.ref), QStringLiteral("{Marke}")});
        if (c.wraps)
            book.wrapped << QLatin1String(c.ref);
    }
    auto e = open(book);
    // Written through SetCellText because the height is fitted to the text put in, not to the
    // short marker in the template.
    for (const Case &c : cases)
        e->SetCellText(*xlsx::parseCellReference(QString::fromLatin1(c.ref)), 0, c.text);
    const QMap<int, double> heights = rowHeights(saved(*e));
    for (const Case &c : cases) {
        const int row = xlsx::parseCellReference(QString::fromLatin1(c.ref))->row;
        SCOPED_TRACE(c.ref);
        if (c.height) {
            // The default of -1 makes a row without a stored height fail here instead of passing
            // as zero.
            EXPECT_DOUBLE_EQ(heights.value(row, -1), *c.height);
        } else {
            EXPECT_FALSE(heights.contains(row));
        }
    }
    // Four lines need 53.5 and row 7 already gives 13.2, so row 8 has to be 40.3 high. Row 7
    // itself stays without a stored height, as the table demands.
    EXPECT_DOUBLE_EQ(heights.value(8), 53.5 - 13.2) << "the merged range's last row takes what the first lacks";
}
