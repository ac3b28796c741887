// The program's own templates, filled as a practitioner's first invoices are.

#include "DocumentsFixture.h"
#include "PackageCheck.h"

#include "documents/ExcelInvoiceExporter.h"

namespace {

// The parameter is the VAT switch: the one test below runs with false and with true, on the same
// three sessions.
class DefaultTemplatesTest : public DocumentsFixture, public ::testing::WithParamInterface<bool>
{
};

}

TEST_P(DefaultTemplatesTest, AThreeSessionBillFillsEveryPlaceholder)
{
    const bool vat = GetParam();
    Client *client = makeClient();
    QList<Session *> sessions;
    for (int day : {3, 10, 17})
        sessions << makeSession(client, 100, QDate(2024, 12, day), 50);
    // Three sessions at 100 and 30 for the drive make 330. With 20 % VAT on top, which is 66, the
    // gross is 396.
    AccElement *acc = makeTransaction(vat ? 396 : 330, QStringLiteral("E24001"));
    acc->setPaymentMethod(0);
    acc->setDriveCost(30);
    if (vat) {
        acc->setVatEnabledTransaction(true);
        acc->setTaxPercent(20);
        acc->setNet(330);
        acc->setTaxAmount(396);
    }
    InvoiceData bill = billOf(client, sessions, acc);
    bill.drivenKm = 24;
    bill.drivenKmCost = 30;
    bill.note = QStringLiteral("Vielen Dank für Ihr Vertrauen.");

    ExcelInvoiceExporter exporter(bill, QUrl::fromLocalFile(out), false);
    // An ASSERT further down, since the checks after it read the file behind this optional.
    const std::optional<QUrl> written = exporter.Save();
    ASSERT_TRUE(written);
    keepTestOutput(written->toLocalFile(), vat ? QStringLiteral("RechnungMwSt.xlsx") : QStringLiteral("Rechnung.xlsx"));
    expectSoundPackage(written->toLocalFile());
    EXPECT_TRUE(boxes.alerts.isEmpty());

    const OpenedWorkbook back(written->toLocalFile());
    // A brace left in a cell marks a placeholder that was not filled. The cell's reference goes
    // into the list so that a failure says where to look; returning true lets the walk go on to
    // the next cell.
    QStringList left;
    back.sheet->forEachCell([&](xlsx::CellRef cell, const QString &text) {
        if (text.contains(u'{'))
            left << xlsx::cellReference(cell) + QStringLiteral(": ") + text;
        return true;
    });
    EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral(", ")).toStdString();
    QStringList texts;
    back.sheet->forEachCell([&](xlsx::CellRef, const QString &text) {
        texts << text;
        return true;
    });
    EXPECT_TRUE(texts.contains(QStringLiteral("Rechnung E24001")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Mag. Max Mustermann")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Zahlbar bis 08.01.2025")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Zahlungsart: Unbar")));
    // The exemption clause belongs to the run without VAT and has to be absent from the other.
    EXPECT_EQ(texts.contains(QStringLiteral("§6 Abs. 1. Z. 19 UStG")), !vat);
    // An image part has to come through the export as well.
    EXPECT_TRUE(xlsx::Package::fromFile(written->toLocalFile(), nullptr)->contains(QStringLiteral("xl/media/image1.png")));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutVat, DefaultTemplatesTest, ::testing::Bool());
