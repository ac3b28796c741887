/*
 * Checks the way from a payment to a QR code that can be scanned. EpcPaymentPayload builds the
 * payment text, taking the account from free bank data as FirstValidIban does, and gives nothing
 * if there is no amount or account to pay. ExcelExportBaseObj puts that text as a picture where a
 * template says {QRCode}, while QRCode also delivers a code as a JPEG data URL. Two tests read the
 * picture back with a scanner; without that program they are skipped at that point, after their
 * other checks have run.
 */
#include "DocumentsFixture.h"
#include "PackageCheck.h"
#include "QRScan.h"
#include "TestFiles.h"

#include "accounting/Money.h"
#include "documents/ExcelExportBaseObj.h"
#include "documents/QRCode.h"
#include "shell/Extensions.h"


namespace {

class QRCodeTest : public DocumentsFixture
{
protected:
    // Writes the book as a template, exports it with the given payload and returns the path of the
    // saved file. The code must be placed before Save(), which writes the result. Repeated calls
    // in one test use the same template path and the same out.
    QString placed(const TestWorkbook &book, const std::optional<QString> &payload)
    {
        const QString path = book.write(templatePath(QStringLiteral("qr.xlsx")));
        ExcelExportBaseObj e(QUrl::fromLocalFile(path), QUrl::fromLocalFile(out), std::nullopt, QStringLiteral("qr.xlsx"));
        e.PlaceQRCode(payload);
        const QString saved = e.Save()->toLocalFile();
        keepTestOutput(saved);
        return saved;
    }
};

const QString iban = QStringLiteral("AT611904300234573201");

}

TEST_F(QRCodeTest, ThePaymentTextFollowsTheGuidelineByteForByte)
{
    // Blanks inside the IBAN are dropped, and a whole amount still gets one decimal, EUR120.0. The
    // empty lines are fields left out; they must stay, as readers find each field by its line.
    EXPECT_EQ(EpcPaymentPayload(QStringLiteral("Erika Mustermann-Grün"), QStringLiteral("AT61 1904 3002 3457 3201"), 120,
                                QStringLiteral("E24001")),
              QStringLiteral("BCD\r\n002\r\n1\r\nSCT\r\n\r\nErika Mustermann-Grün\r\nAT611904300234573201\r\nEUR120.0\r\n\r\n"
                             "\r\nE24001"));
    // The sum has to print as 99.99, without the remainder that adding doubles can leave.
    const double total = Money::sum({33.33, 33.33, 33.33});
    EXPECT_TRUE(EpcPaymentPayload(QStringLiteral("E"), iban, total, QStringLiteral("R"))->contains(QStringLiteral("\r\nEUR99.99\r\n")));
    // Without a reference the text ends with the amount, no separator after it.
    EXPECT_EQ(EpcPaymentPayload(QStringLiteral("E"), iban, 390, QString()),
              QStringLiteral("BCD\r\n002\r\n1\r\nSCT\r\n\r\nE\r\nAT611904300234573201\r\nEUR390.0"));
    // A line break in the name would shift every later line.
    const QString twoLines = *EpcPaymentPayload(QStringLiteral("Praxis\nDr. Erika Muster"), iban, 1, QString(90, u'R'));
    EXPECT_EQ(twoLines.split(QStringLiteral("\r\n")).at(5), QStringLiteral("Praxis Dr. Erika Muster"));
    EXPECT_EQ(twoLines.split(QStringLiteral("\r\n")).at(10).size(), 90);
    // Remittance text is cut at 140 characters, and the name below at 70.
    EXPECT_EQ(EpcPaymentPayload(QStringLiteral("E"), iban, 1, QString(200, u'R'))->split(QStringLiteral("\r\n")).at(10).size(),
              140);
    EXPECT_EQ(EpcPaymentPayload(QString(100, u'N'), iban, 1, QString())->split(QStringLiteral("\r\n")).at(5).size(), 70);
    EXPECT_TRUE(EpcPaymentPayload(QStringLiteral("E"), iban, 999999999.99, QString()));
    // 0.004 rounds to no cents at all, and 1000000000.0 is one cent above the highest amount
    // accepted just before.
    for (const double nothingToPay : {0.0, -390.0, 0.004, 1000000000.0}) {
        SCOPED_TRACE(nothingToPay);
        EXPECT_FALSE(EpcPaymentPayload(QStringLiteral("E"), iban, nothingToPay, QStringLiteral("E24001")));
    }
}

TEST_F(QRCodeTest, AnInvoiceNumberIsRemittanceTextOnlyACreditorReferenceIsStructured)
{
    // Line 10 is for ISO 11649 references alone; banking apps drop or refuse
    // anything else there.
    struct Case
    {
        // A reference and where it must end up: one of the two lines is filled, the other empty. A
        // structured reference loses its blanks and is put in capitals; plain text stays as typed.
        const char *reference;
        const char *line10;
        const char *line11;
    };
    const Case cases[] = {
        {"E26001", "", "E26001"},
        {"R-2026/17", "", "R-2026/17"},
        {"RF18 5390 0754 7034", "RF18539007547034", ""},
        {"rf18539007547034", "RF18539007547034", ""},
        {"RF19 5390 0754 7034", "", "RF19 5390 0754 7034"}, // check digits do not hold
        {"RF18", "", "RF18"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reference);
        const QStringList lines =
            EpcPaymentPayload(QStringLiteral("E"), iban, 10, QString::fromUtf8(c.reference))->split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.value(9), QString::fromUtf8(c.line10));
        EXPECT_EQ(lines.value(10), QString::fromUtf8(c.line11));
        EXPECT_LE(lines.size(), 11);
    }
}

TEST_F(QRCodeTest, TheAccountIsTheFirstIbanWhoseCheckDigitsHold)
{
    // The number must end by itself after 20 characters, although "BIC" follows with just a blank
    // between, like the blanks inside the IBAN.
    EXPECT_EQ(FirstValidIban(QStringLiteral("Musterbank\nIBAN AT61 1904 3002 3457 3201 BIC XYZ")), iban);
    EXPECT_EQ(FirstValidIban(QStringLiteral("IBAN: de89 3704 0044 0532 0130 00, BIC COBADEFFXXX")),
              QStringLiteral("DE89370400440532013000"));
    // The first number fails its check digits, so the search must go on to the second.
    EXPECT_EQ(FirstValidIban(QStringLiteral("alt AT62 1904 3002 3457 3201, neu AT611904300234573201")), iban);
    EXPECT_FALSE(FirstValidIban(QStringLiteral("Musterbank\nIBAN AT62 1904 3002 3457 3201 BIC XYZ")));
    EXPECT_FALSE(FirstValidIban(QStringLiteral("AT00 1234 5678 9012 3456")));
    EXPECT_FALSE(FirstValidIban(QString()));
    EXPECT_FALSE(EpcPaymentPayload(QStringLiteral("E"), QStringLiteral("Konto 12345 bei der Musterbank"), 120, QString()));
}

TEST_F(QRCodeTest, TheCodeInTheSavedWorkbookScansToThePaymentText)
{
    TestWorkbook book;
    book.cells = {{"F40", "{QRCode}"}, {"A50", "Zahlen mit QR: {QRCode}"}};
    book.merges = {"F40:H47"};
    const QString payload = *EpcPaymentPayload(therapist->name(), therapist->bankData(), 390, QStringLiteral("E24001"));
    EXPECT_TRUE(payload.contains(iban));
    const QString path = placed(book, payload);
    expectSoundPackage(path);
    const xlsx::Package package = *xlsx::Package::fromFile(path, nullptr);
    const QByteArray drawing = package.part(QStringLiteral("xl/drawings/drawing1.xml"));
    // Anchored at F40 (the first in row order) over the merged block up to I48.
    EXPECT_TRUE(drawing.contains("<xdr:from><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>39</xdr:row>"));
    EXPECT_TRUE(drawing.contains("<xdr:to><xdr:col>8</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>47</xdr:row>"));
    // Two cells ask for the code, but one picture is placed; in A50 the placeholder is just
    // removed.
    EXPECT_EQ(drawing.count("<xdr:pic>"), 1);
    const OpenedWorkbook back(path);
    EXPECT_EQ(back.text("A50"), QStringLiteral("Zahlen mit QR: "));
    EXPECT_EQ(back.at("F40").type, xlsx::CellValue::Type::Empty);

    const std::optional<QByteArray> text = scanQRCode(package.part(QStringLiteral("xl/media/image1.png")));
    if (!text)
        GTEST_SKIP() << "zbarimg is not installed";
    EXPECT_EQ(*text, payload.toUtf8());
}

TEST_F(QRCodeTest, AnUnmergedCellGetsAFourCentimetreCodeAndNoPayloadNoCode)
{
    TestWorkbook book;
    book.cells = {{"F40", "{QRCode}"}};
    const xlsx::Package package = *xlsx::Package::fromFile(placed(book, *EpcPaymentPayload(QStringLiteral("E"), iban, 5, QStringLiteral("R"))), nullptr);
    const QByteArray drawing = package.part(QStringLiteral("xl/drawings/drawing1.xml"));
    EXPECT_TRUE(drawing.contains("<xdr:oneCellAnchor><xdr:from><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>39</xdr:row>"));
    // 1440000 EMU are 4 cm, at 360000 to the centimetre.
    EXPECT_TRUE(drawing.contains("<xdr:ext cx=\"1440000\" cy=\"1440000\"/>"));

    // Without a payload the placeholder must still vanish from the cell.
    const QString without = placed(book, std::nullopt);
    EXPECT_FALSE(xlsx::Package::fromFile(without, nullptr)->contains(QStringLiteral("xl/media/image1.png")));
    EXPECT_EQ(OpenedWorkbook(without).at("F40").type, xlsx::CellValue::Type::Empty);
}

TEST_F(QRCodeTest, TheDataUrlIsASharpJpeg)
{
    const QRCode code(QStringLiteral("Signatur _R1-AT1_Kasse_123"));
    const std::optional<QString> url = code.GetDataUrl();
    ASSERT_TRUE(url);
    ASSERT_TRUE(url->startsWith(QStringLiteral("data:image/jpeg;base64,")));
    // 23 is the length of the prefix checked above; the rest is Base64 in lines of at most 64
    // characters.
    const QStringList lines = url->mid(23).split(QStringLiteral("\r\n"));
    for (const QString &line : lines)
        EXPECT_LE(line.size(), 64);
    const QImage image = QImage::fromData(QByteArray::fromBase64(lines.join(QString()).toLatin1()), "JPEG");
    const QImage modules = *code.GetImage(1, 1);
    EXPECT_EQ(image.width(), modules.width() * 4) << "four pixels per module, quiet zone included";
    // The corner is white only if the quiet zone is there; the code itself has a dark module in
    // that corner.
    EXPECT_EQ(modules.pixelColor(0, 0), QColor(Qt::white));
    const std::optional<QByteArray> text = scanQRCode(*imageData(image, "png"));
    if (!text)
        GTEST_SKIP() << "zbarimg is not installed";
    EXPECT_EQ(*text, code.string.toUtf8());
}
