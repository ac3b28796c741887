// A workbook made by LibreOffice (shared strings, rich text, merged cells, a
// logo) with a shared formula and a calculation chain as Excel writes them,
// filled and saved the way every document is.

#include "DocumentsFixture.h"
#include "PackageCheck.h"

#include "documents/ExcelExportBaseObj.h"
#include "documents/QRCode.h"

namespace {

// Adds nothing to DocumentsFixture; it only gives the test a suite name of its own.
class LibreOfficeFixtureTest : public DocumentsFixture
{
};

}

TEST_F(LibreOfficeFixtureTest, FilledAndSavedItStaysAWorkbookEveryReaderAccepts)
{
    // SORVALIN_FIXTURES_DIR has to be a string literal, since it is joined to the rest of the path
    // at compile time.
    const QUrl fixture = QUrl::fromLocalFile(QStringLiteral(SORVALIN_FIXTURES_DIR "/documents/libreoffice-invoice.xlsx"));
    // The last two arguments become the subfolder and the file name below the output folder, as
    // the check of the saved path shows.
    ExcelExportBaseObj e(fixture, QUrl::fromLocalFile(out), QStringLiteral("MaMu01"), QStringLiteral("Rechnung_E24001.xlsx"));
    ASSERT_TRUE(e.workSheet);
    e.ReplaceDateKeywords();
    e.ReplaceTherapistKeywords();
    // The placeholder is only a part of A1, whose text is made of two differently formatted runs.
    // The replacement has to leave both in place.
    e.ReplaceKeyword(QStringLiteral("{RefNr}"), QStringLiteral("E24001"), true, false);
    e.ReplaceKeyword(QStringLiteral("{Person1Name}"), QStringLiteral("Max Mustermann"), true, false);
    // Fills downwards from the marker's cell, so the three values land in A4 to A6.
    e.FillColumn(QStringLiteral("{DatumStart}"), {QStringLiteral("03.12.2024"), QStringLiteral("10.12.2024"),
                                                  QStringLiteral("17.12.2024")});
    // Prices are passed as text with a German decimal comma, yet have to arrive as numbers, or the
    // formulas in D and C7 could not count with them: "40,5" reads back as 40.5.
    e.FillColumn(QStringLiteral("{EinzelpreisStart}"), {QStringLiteral("100"), QStringLiteral("80"), QStringLiteral("40,5")});
    e.FillColumn(QStringLiteral("{DienstleistungStart}"), {QStringLiteral("Einzelsitzung")});
    // Part of the shared formula D4:D6.
    e.SetCellText(xlsx::CellRef{4, 5}, 0, QStringLiteral("manuell"));
    // Comes after the last cell is written, so that it sees the final values and the formula that
    // was overwritten.
    e.RefreshFormulas();
    // The amount is the sum of the three prices: 100 + 80 + 40.5 = 220.5.
    e.PlaceQRCode(EpcPaymentPayload(QStringLiteral("Erika Mustermann-Grün"), QStringLiteral("AT611904300234573201"),
                                    220.5, QStringLiteral("E24001")));
    const std::optional<QUrl> written = e.Save();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->toLocalFile(), out + QStringLiteral("/MaMu01/Rechnung_E24001.xlsx"));
    keepTestOutput(written->toLocalFile());

    const OpenedWorkbook back(written->toLocalFile());
    const xlsx::CellValue title = back.at(QStringLiteral("A1"));
    EXPECT_EQ(title.text, QStringLiteral("Rechnung E24001"));
    ASSERT_EQ(title.runs.size(), 2) << "the bold red run of the template stays";
    EXPECT_TRUE(title.runs[0].properties.contains("FFC00000"));
    EXPECT_EQ(back.text(QStringLiteral("B1")), QStringLiteral("Wien, am 25.12.2024"));
    EXPECT_EQ(back.text(QStringLiteral("A2")), QStringLiteral("Max Mustermann"));
    EXPECT_EQ(back.text(QStringLiteral("D2")), QStringLiteral("Erika Mustermann-Grün"));
    EXPECT_EQ(back.text(QStringLiteral("A3")), QStringLiteral("Datum"));
    EXPECT_EQ(back.text(QStringLiteral("A6")), QStringLiteral("17.12.2024"));
    EXPECT_EQ(back.number(QStringLiteral("C4")), 100);
    EXPECT_EQ(back.number(QStringLiteral("C6")), 40.5);
    // D4 and D6 need formulas of their own, each with its own row, now that the cell between them
    // holds text.
    EXPECT_EQ(back.at(QStringLiteral("D4")).formula, QStringLiteral("C4*2"));
    EXPECT_EQ(back.text(QStringLiteral("D5")), QStringLiteral("manuell"));
    EXPECT_EQ(back.at(QStringLiteral("D6")).formula, QStringLiteral("C6*2"));
    EXPECT_EQ(back.at(QStringLiteral("C7")).formula, QStringLiteral("SUM(C4:C6)"));
    // The number here and the boolean in E8 are not touched by the filling and have to keep their
    // types.
    EXPECT_EQ(back.number(QStringLiteral("D8")), 42);
    EXPECT_EQ(back.at(QStringLiteral("E8")).type, xlsx::CellValue::Type::Boolean);
    EXPECT_EQ(back.text(QStringLiteral("A8")), QStringLiteral("Zahlen mit QR: "));

    expectSoundPackage(written->toLocalFile());
    const xlsx::Package package = *xlsx::Package::fromFile(written->toLocalFile(), nullptr);
    // The chain lists the cells that hold formulas, which no longer fits once D5 is text. The
    // part, its relationship and its content type have to go together, because an entry naming a
    // missing part makes the package unsound.
    EXPECT_FALSE(package.contains(QStringLiteral("xl/calcChain.xml")));
    EXPECT_FALSE(package.part(QStringLiteral("xl/_rels/workbook.xml.rels")).contains("calcChain"));
    EXPECT_FALSE(package.part(QStringLiteral("[Content_Types].xml")).contains("calcChain"));
    // No formula keeps a stored result, so the program that opens the file has to be told to
    // calculate them all.
    EXPECT_TRUE(package.part(QStringLiteral("xl/workbook.xml")).contains("fullCalcOnLoad=\"1\""));
    // Positions in a drawing count from 0, so column 3 and row 15 in the check below mean D16.
    const QByteArray drawing = package.part(QStringLiteral("xl/drawings/drawing1.xml"));
    EXPECT_EQ(drawing.count("<xdr:pic>"), 2) << "the logo and the payment code";
    EXPECT_TRUE(package.contains(QStringLiteral("xl/media/image1.png")));
    EXPECT_TRUE(package.contains(QStringLiteral("xl/media/image2.png")));
    // The code covers the merged A8:C15 up to the corner of D16.
    EXPECT_TRUE(drawing.contains("<xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>15</xdr:row>"));
    // A worksheet may refer to one drawing only, so the code has to join the logo's drawing and
    // not bring a second one.
    EXPECT_EQ(package.part(QStringLiteral("xl/worksheets/sheet1.xml")).count("<drawing "), 1);
}
