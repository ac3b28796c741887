// The receipt layouts filled from a cash-register answer and printed to PDF,
// checked with poppler's text extraction, a rendered page scanned for the
// signature code, and QtPdf for the page size.

#include "DocumentsFixture.h"
#include "FileSizeLimit.h"
#include "QRScan.h"
#include "WaitUntil.h"

#include "brunnelhaven/ResponseRecords.h"
#include "documents/HtmlTemplateImporter.h"
#include "documents/PdfGeneratorBase.h"
#include "documents/TemplateTextReplacor.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {

// The amounts fit together: 1 × 100.00 plus 2 × 25.00 is the total of 150.00. The first item name
// holds <, >, & and quotes so that escaping is exercised, and the invoice number starts with zeros
// that must survive formatting. The tests below compare against these literals, so a change here
// has to be carried into their expectations.
const char *const receiptJson = R"({
  "invoice_id": "98765432109876543210",
  "invoice_number": "000123",
  "invoice_timestamp": "2024-03-05 14:30:00",
  "invoice_cashier": "Kasse 1",
  "invoice_payment": "Bar",
  "invoice_total": "150.00",
  "invoice_totalNet": "150.00",
  "invoice_totalTax": "0.00",
  "invoice_currency": "EUR",
  "company": {"name": "Praxis Kasse GmbH", "street": "Ring", "houseNumber": "7", "postalCode": "1010", "city": "Wien"},
  "items": [
    {"item_quantity": "1", "item_name": "Gutschein <Sommer> & \"Co\"", "item_price": "100.00", "item_total": "100.00", "item_taxRate": "0"},
    {"item_quantity": "2", "item_name": "Einzelsitzung", "item_price": "25.00", "item_total": "50.00", "item_taxRate": "0"}
  ],
  "signature": {"signature_code": "_R1-AT1_K1_000123_2024-03-05T14:30:00_150,00_0,00_0,00_0,00_0,00_abc_def_ghi"}
})";

// A small source of fixed values.
class MapValues : public KeyValueSource
{
public:
    // Takes the map by value and moves it in, so a test can hand over a temporary.
    explicit MapValues(QVariantMap values) : m_values(std::move(values)) {}
    // An unknown key yields nullopt, not an empty value; that is how a placeholder nobody answers
    // can be told from one filled with nothing. The path is looked up whole: "b.c" is a single key
    // of the map, with no descent into a nested one.
    std::optional<QVariant> ValueForKeyPath(const QString &keyPath) const override
    {
        if (!m_values.contains(keyPath))
            return std::nullopt;
        return m_values.value(keyPath);
    }

private:
    QVariantMap m_values;
};

// Adds to the shared fixture what the print tests need: a decoded receipt, a wait for the
// asynchronous print, and a runner for command-line tools.
class ReceiptPdfTest : public DocumentsFixture
{
protected:
    // Uses EXPECT because ASSERT cannot leave a function that returns a value. If decoding fails,
    // the failure is noted with its message and the record is returned as far as it was filled.
    static HelloCashCreateInvoiceResponseData receipt()
    {
        HelloCashCreateInvoiceResponseData record;
        QString error;
        EXPECT_TRUE(record.Decode(QJsonDocument::fromJson(receiptJson).object(), &error)) << error.toStdString();
        return record;
    }

    // Waits for the printing on the event loop; true when the completion ran.
    static bool waitFor(bool &done)
    {
        QEventLoop loop;
        // Upper bound of the wait: if the completion never runs, the loop ends here and the
        // function returns false instead of hanging the test run.
        QTimer::singleShot(kGenerousWaitMs, &loop, &QEventLoop::quit);
        // The flag is a plain bool without a signal, so a timer looks at it every 10 ms. Print and
        // completion get their turn inside exec().
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done)
                loop.quit();
        });
        poll.start(10);
        loop.exec();
        return done;
    }

    // Returns standard output as UTF-8. Only a timely finish is checked, not the exit code, so a
    // tool that fails shows up at the caller as missing text or a missing page.
    static QString run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(kGenerousWaitMs)) << program.toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }
};

}

TEST_F(ReceiptPdfTest, FormatValueKeepsIdsAndShortensNumbers)
{
    // Only plain decimal text counts as a number: it is rounded to two places, trailing zeros go
    // and the comma separates, so "12.345" gives "12,35" and "12.50" gives "12,5". Leading zeros
    // mark an id, and the 20-digit one exceeds 64 bits, so a trip through a number would change
    // it. A leading space or a hex prefix also leaves the text as it is, while a timestamp is
    // turned into day.month.year.
    const QList<std::pair<QVariant, QString>> cases = {
        {QStringLiteral("000123"), QStringLiteral("000123")},
        {QStringLiteral("98765432109876543210"), QStringLiteral("98765432109876543210")},
        {QStringLiteral("12.345"), QStringLiteral("12,35")},
        {QStringLiteral("12.50"), QStringLiteral("12,5")},
        {QStringLiteral("-5"), QStringLiteral("-5")},
        {QStringLiteral("2024-03-05 14:30:00"), QStringLiteral("05.03.2024 14:30:00")},
        {QStringLiteral("Bar"), QStringLiteral("Bar")},
        {QStringLiteral(" 12.5"), QStringLiteral(" 12.5")},
        {QStringLiteral("0x10"), QStringLiteral("0x10")},
        {QVariant(3.0), QStringLiteral("3")},
        {QVariant(true), QStringLiteral("1")},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(TemplateTextReplacor::FormatValue(value), expected) << value.toString().toStdString();
}

TEST_F(ReceiptPdfTest, PlaceholdersItemBlocksAndLeftovers)
{
    const MapValues values(QVariantMap{{"a", "x<y & \"z\""}, {"b.c", QStringLiteral("B")}});
    // The key ends at the first space: {b.c rest} looks up "b.c" and keeps " rest" behind the
    // value. Unanswered {q} stays for a later step, and "{ color }" is no placeholder because a
    // space follows the brace.
    EXPECT_EQ(TemplateTextReplacor::ReplaceKeywords(QStringLiteral("{a}|{b.c rest}|{a}|{q}|p { color }"), values),
              QStringLiteral("x&lt;y &amp; &quot;z&quot;|B rest|x&lt;y &amp; &quot;z&quot;|{q}|p { color }"));

    const MapValues one(QVariantMap{{"n", "1"}});
    const MapValues two(QVariantMap{{"n", "2"}});
    // Two blocks in one text, each repeated for the sources in order: [{n}] with n = 1 and n = 2
    // becomes [1][2]. Without sources a block vanishes together with its markers.
    const QString blocks = QStringLiteral("<{BelegElemente{[{n}]}BelegElemente}|{BelegElemente{({n})}BelegElemente}>");
    EXPECT_EQ(TemplateTextReplacor::ReplaceItemBlocks(blocks, {&one, &two}), QStringLiteral("<[1][2]|(1)(2)>"));
    EXPECT_EQ(TemplateTextReplacor::ReplaceItemBlocks(blocks, {}), QStringLiteral("<|>"));

    // The style rule "{ y }" must survive the cleanup, and the space after its brace is what
    // protects it. {x} goes and leaves two spaces behind; {unknown.key and more} goes with all its
    // words.
    TemplateTextReplacor replacor(QStringLiteral("<style>p {x} q { y }</style>{unknown.key and more}!"));
    testing::internal::CaptureStdout();
    replacor.RemoveUnusedKeywords();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a leftover removed is no trace of its own";
    EXPECT_EQ(replacor.text, QStringLiteral("<style>p  q { y }</style>!"));
}

TEST_F(ReceiptPdfTest, ReceiptPrintsNumberItemsTotalsAndSignatureCode)
{
    // An empty layout would make the later checks fail for a misleading reason, so its presence is
    // settled first.
    ASSERT_FALSE(HtmlTemplateImporter::Read(QStringLiteral("Receipt")).isEmpty());
    const HtmlTemplateImporter importer;
    EXPECT_FALSE(importer.invoicePath) << "layouts that are not shipped have no path";

    const HelloCashCreateInvoiceResponseData record = receipt();
    TemplateTextReplacor replacor(HtmlTemplateImporter::Read(QStringLiteral("Receipt")));
    const TherapistValues practice(therapist);
    // The practitioner is passed as a further source for keys the receipt does not know, such as
    // the name expected in the printed text below.
    replacor.FillReceipt(record, {&practice});
    EXPECT_FALSE(replacor.text.contains(QStringLiteral("{item_"))) << "the item block is expanded";

    const QString path = QDir(folder.path()).filePath(QStringLiteral("Zahlungsbeleg.pdf"));
    bool done = false;
    // The completion writes to a local variable by reference, so the test has to wait for it
    // before leaving this scope.
    replacor.CreatePdf(QUrl::fromLocalFile(path), [&] { done = true; });
    EXPECT_FALSE(done) << "printed on the next turn of the event loop";
    ASSERT_TRUE(waitFor(done));
    // The completion also runs after a failed print, so its having run says nothing about the
    // file; the file is checked on its own.
    ASSERT_TRUE(QFileInfo::exists(path));
    keepTestOutput(path);
    EXPECT_TRUE(center.posted.isEmpty());

    // From here on outside tools are needed. Without them the test skips, but the checks on the
    // filled text and the created file have already run.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    // The "-" sends the extracted text to standard output, which run() returns.
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // The item name is expected with its real < and &: escaped once for the HTML, it must read
    // normally on the page. "150 EUR" shows the total "150.00" after number formatting.
    for (const char *expected : {"Zahlungsbeleg Nr. 000123", "05.03.2024 14:30:00", "Gutschein <Sommer> & \"Co\"",
                                 "Einzelsitzung", "Erika Mustermann-Grün", "Praxis Kasse GmbH", "150 EUR", "Bar"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();

    QTemporaryDir pages;
    // Renders just the first page, at 200 dpi, as input for the code scanner.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"),
                                     QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                     QStringLiteral("1"), path, pages.filePath(QStringLiteral("page"))});
    // The tool appends a page number whose padding depends on the page count, hence the pattern
    // instead of a fixed name.
    const QStringList rendered = QDir(pages.path()).entryList({QStringLiteral("page*.png")});
    ASSERT_EQ(rendered.size(), 1);
    QFile png(pages.filePath(rendered.first()));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const std::optional<QByteArray> scanned = scanQRCode(png.readAll());
    if (!scanned)
        GTEST_SKIP() << "zbarimg is not installed";
    // The code must carry the signature byte for byte; escaping or number formatting on the way
    // into the picture would show here.
    EXPECT_EQ(*scanned, record.signature()->signature_code()->toUtf8());
}

TEST_F(ReceiptPdfTest, ValuesAreFilledOnceAsTextNeverReadAsPlaceholdersOrMarkup)
{
    // Qt's JSON types are values, so the changed item has to be put back into the array and the
    // array back into the object.
    QJsonObject json = QJsonDocument::fromJson(receiptJson).object();
    QJsonArray items = json.value(QStringLiteral("items")).toArray();
    QJsonObject item = items.at(0).toObject();
    // Text that looks like a known placeholder. If filled values were searched again, the line
    // would read "Gutschein 000123".
    item.insert(QStringLiteral("item_name"), QStringLiteral("Gutschein {invoice_number} & {Sommer}"));
    items.replace(0, item);
    json.insert(QStringLiteral("items"), items);
    json.insert(QStringLiteral("invoice_cashier"), QStringLiteral("<b>{BelegElemente{x}BelegElemente}</b>"));
    HelloCashCreateInvoiceResponseData record;
    QString error;
    ASSERT_TRUE(record.Decode(json, &error)) << error.toStdString();

    // A line answers inside its block before the receipt; the practitioner
    // answers what neither knows; nobody answers {unknown}.
    TemplateTextReplacor replacor(QStringLiteral("<h1>{invoice_number}</h1>{BelegElemente{<li>{item_name} {name}</li>}BelegElemente}"
                                                 "<p>{invoice_cashier}</p><p>{name} {unknown rest}</p>"));
    const TherapistValues practice(therapist);
    replacor.FillReceipt(record, {&practice});
    // Braces that came in with a value are still there, those of the layout are gone: {unknown
    // rest} was removed, which leaves the space before the closing tag.
    EXPECT_EQ(replacor.text,
              QStringLiteral("<h1>000123</h1><li>Gutschein {invoice_number} &amp; {Sommer} Erika Mustermann-Grün</li>"
                             "<li>Einzelsitzung Erika Mustermann-Grün</li>"
                             "<p>&lt;b&gt;{BelegElemente{x}BelegElemente}&lt;/b&gt;</p><p>Erika Mustermann-Grün </p>"));
}

TEST_F(ReceiptPdfTest, CancellationReceiptNamesTheCancelledReceipt)
{
    HelloCashCancelInvoiceResponseData record;
    QJsonObject json = QJsonDocument::fromJson(receiptJson).object();
    // Differs from the receipt's own number 000123, so the check below cannot be met by printing
    // the wrong one.
    json.insert(QStringLiteral("invoice_cancellation"), QStringLiteral("000122"));
    QString error;
    ASSERT_TRUE(record.Decode(json, &error)) << error.toStdString();
    TemplateTextReplacor replacor(HtmlTemplateImporter::Read(QStringLiteral("ReceiptCancel")));
    replacor.ReplaceReceipt(record);
    EXPECT_TRUE(replacor.text.contains(QStringLiteral("Storno zu Beleg Nr. 000122")));
    // The picture sits in the HTML itself as a data URL, so printing needs no image file beside
    // it.
    EXPECT_TRUE(replacor.text.contains(QStringLiteral("src=\"data:image/jpeg;base64,")));
}

TEST_F(ReceiptPdfTest, LandscapeGeneratorPrintsSwappedPages)
{
    ExportReceipt generator(QStringLiteral("<p>Quer</p>"), QStringLiteral("Quer.pdf"), true, QStringLiteral("Belege"));
    // The subfolder has to exist before printing, since a print into a missing folder fails.
    generator.CreateSubdir(QUrl::fromLocalFile(folder.path()));
    const QString path = folder.filePath(QStringLiteral("Belege/Quer.pdf"));
    bool done = false;
    generator.CreatePdf(QUrl::fromLocalFile(path), [&] { done = true; });
    ASSERT_TRUE(waitFor(done));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 1);
    // A4 in points: 297 mm / 25.4 × 72 is about 841.9 and 210 mm about 595.3. Landscape has the
    // long side as width, and the tolerance absorbs rounding to whole units.
    EXPECT_NEAR(pdf.pagePointSize(0).width(), 841.85, 0.5);
    EXPECT_NEAR(pdf.pagePointSize(0).height(), 595.22, 0.5);

    QPdfDocument portrait;
    // Without the last two arguments the page is upright. PdfData() hands back the bytes, so this
    // half needs no file.
    QByteArray data = ExportReceipt(QStringLiteral("<p>Hoch</p>"), QStringLiteral("Hoch.pdf")).PdfData();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    portrait.load(&buffer);
    ASSERT_EQ(portrait.pageCount(), 1);
    EXPECT_NEAR(portrait.pagePointSize(0).width(), 595.22, 0.5);
}

TEST_F(ReceiptPdfTest, AFailedPrintIsReportedAndTheCompletionStillRuns)
{
    // The folder "fehlt" is never created, which makes the print fail.
    const QString path = folder.filePath(QStringLiteral("fehlt/Zahlungsbeleg.pdf"));
    bool done = false;
    // The object is a temporary and gone at the end of this statement, while the print runs on a
    // later turn of the loop; the pending work must not depend on it.
    TemplateTextReplacor(QStringLiteral("<p>x</p>")).CreatePdf(QUrl::fromLocalFile(path), [&] { done = true; });
    ASSERT_TRUE(waitFor(done));
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted.first().title, QStringLiteral("Fehler"));
    EXPECT_EQ(center.posted.first().body, QStringLiteral("Das PDF-Dokument konnte nicht erstellt werden."));
}

TEST_F(ReceiptPdfTest, APdfThatDoesNotFitKeepsTheOlderFileWhole)
{
    const QString path = folder.filePath(QStringLiteral("Zahlungsbeleg.pdf"));
    {
        // The inner scope closes the file, so its bytes are on disk before the print is tried.
        QFile older(path);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("%PDF older");
    }
    {
        // As on a full disk: the first bytes fit, the rest does not.
        const FileSizeLimit limit(200);
        // Unlike CreatePdf, this call prints at once and reports the outcome as its return value,
        // so no waiting is needed.
        EXPECT_FALSE(PdfGeneratorBase::PrintToFile(QStringLiteral("<p>Ein Beleg mit etwas Text.</p>"), path, false));
    }
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("%PDF older"));
    // Hidden files are listed too, so a leftover with a leading dot would not go unnoticed.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Zahlungsbeleg.pdf")})
        << "no part file is left";
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted.first().body, QStringLiteral("Das PDF-Dokument konnte nicht erstellt werden."));
}
