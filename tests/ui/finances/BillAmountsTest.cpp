// A bill with VAT asks for one amount everywhere: the invoice's rows add up
// to its total, and that total, its VAT line and its payment code are what
// the panel showed, the books hold, the finance list shows and the booking
// files carry.

#include "../../core/documents/QRScan.h"
#include "../../core/documents/TestWorkbook.h"
#include "../clients/ClientPagesFixture.h"
#include "MountedDocumentImage.h"
#include "Screenshots.h"
#include "TestOutput.h"
#include "WaitUntil.h"

#include "accounting/Money.h"
#include "documents/xlsx/Package.h"
#include "exports/ExportBMDFinance.h"
#include "exports/ExportDATEVFinance.h"
#include "exports/GeneralExportConfig.h"
#include "finances/BillCreation.h"
#include "finances/BrunnelhavenManager.h"
#include "finances/CreateBillViewController.h"
#include "finances/TransactionListModel.h"
#include "model/AccElement.h"
#include "model/ExternalInvoice.h"
#include "shell/CountryLocalization.h"
#include "shell/DesktopOpener.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

qint64 cents(double amount)
{
    return Money::toCents(amount);
}

// An amount as a text of the program ("199,99 €", "199,99", "199.99").
qint64 cents(const QString &text)
{
    const std::optional<double> amount = Money::parse(text);
    EXPECT_TRUE(amount) << text.toStdString();
    return amount ? Money::toCents(*amount) : -1;
}

class BillAmountsTest : public ClientPagesFixture
{
protected:
    void SetUp() override
    {
        ClientPagesFixture::SetUp();
        therapist->setName(QStringLiteral("Dr. Berta Praxis"));
        therapist->setBankData(QStringLiteral("AT61 1904 3002 3457 3201"));
        BrunnelhavenManager::Setup(therapist);
        SetLocalization(QStringLiteral("at"));
        anna = client(QStringLiteral("anna"));
        ASSERT_TRUE(exportDir.isValid());
    }
    void TearDown() override
    {
        SetLocalization(std::nullopt);
        ClientPagesFixture::TearDown();
    }

    QList<Session *> sessions(int count, double fee)
    {
        QList<Session *> list;
        for (int i = 0; i < count; ++i) {
            Session *s = Session::create();
            s->setDateTime(QDateTime(QDate(2026, 3, 2).addDays(++day), QTime(9, 0)));
            s->setName(QStringLiteral("Sitzung %1").arg(day));
            s->setTypeOfService(QStringLiteral("Einzeltherapie"));
            s->setCost(fee);
            s->setDuration(3000);
            anna->addSession(s);
            list << s;
        }
        return list;
    }

    // The amount field of the one booking in each booking file.
    std::pair<QString, QString> bookingAmounts(AccElement *bill)
    {
        const QUrl base = QUrl::fromLocalFile(exportDir.path());
        const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
        const QDateTime end(QDate(2026, 12, 31), QTime(23, 59, 59));
        ExportDATEVFinance datev({bill}, std::make_shared<GeneralExportDatevConfig>(
                                             base, QStringLiteral("DATEVExport"),
                                             QStringLiteral("EXTF_DATEVExport.csv"), start, end));
        ExportBMDFinance bmd({bill}, GeneralExportBMDFinanceConfig(base, QStringLiteral("BMDExport"),
                                                                   QStringLiteral("BMDExport.csv"), start, end));
        const auto line = [](const std::optional<QUrl> &url, int index) {
            EXPECT_TRUE(url);
            QFile file(url ? url->toLocalFile() : QString());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = file.readAll().split('\n');
            return lines.size() > index ? QString::fromLatin1(lines[index].trimmed()).split(u';') : QStringList();
        };
        const QStringList datevBooking = line(datev.Export(), 2);
        const QStringList bmdBooking = line(bmd.Export(), 1);
        return {datevBooking.value(0), bmdBooking.value(9)};
    }

    RecordingMessageBox boxes;
    RecordingNotificationCenter center;
    RecordingDesktopOpener opener;
    QTemporaryDir exportDir;
    Client *anna = nullptr;
    int day = 0;
};

}

TEST_F(BillAmountsTest, EveryFigureOfAVatBillIsTheSumOfItsRows)
{
    struct Case
    {
        double fee;
        int rate;
        int sessions;
    };
    // Fees whose VAT falls between cents, half a cent (57,50 at 13 %) among them.
    const QList<Case> cases = {
        {83.33, 20, 2}, {83.33, 19, 2}, {83.33, 10, 3}, {83.33, 13, 3},
        {57.5, 13, 10}, {45.55, 19, 7}, {66.67, 10, 4}, {100, 20, 1},
    };
    const MountedDocumentImage image(therapist);
    CreateBillViewController page;
    page.resize(1200, 640);
    page.show();
    CreateBillSubViewController *panel = page.billSection();
    panel->setActiveClient(anna);
    panel->vatBox()->click();
    ASSERT_TRUE(panel->creation().applyVat);

    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 € at %2 %, %3 sessions").arg(c.fee).arg(c.rate).arg(c.sessions).toStdString());
        // Each row's VAT, rounded to the cent, halves up.
        const qint64 fee = cents(c.fee);
        const qint64 vat = (fee * c.rate + 50) / 100;
        const qint64 gross = c.sessions * (fee + vat);

        panel->creation().currentTaxValue = c.rate;
        panel->setSelectedSessions(sessions(c.sessions, c.fee));
        const QStringList shown = panel->TotalValue().split(u'\n');
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(cents(shown[0].chopped(int(QStringLiteral(" netto").size()))), c.sessions * fee);
        EXPECT_TRUE(shown[1].endsWith(QStringLiteral(" brutto")));
        EXPECT_EQ(cents(shown[1].chopped(int(QStringLiteral(" brutto").size()))), gross) << "the panel";
        if (&c == &cases.first())
            saveScreenshot(&page, QStringLiteral("finances-create-bill-vat"));

        const qsizetype before = therapist->prop_accElements().size();
        QTest::mouseClick(panel->createButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] {
            return therapist->prop_accElements().size() > before && !panel->creation().billLoading();
        }));
        AccElement *bill = therapist->prop_accElements().last();
        EXPECT_EQ(cents(bill->net()), c.sessions * fee);
        EXPECT_EQ(cents(bill->cbt()), gross) << "the booking";
        EXPECT_EQ(cents(bill->taxAmount()), gross);

        ExternalInvoice *invoice = bill->GetExternalInvoice(AccElementAnonymity::notAnonym);
        ASSERT_TRUE(invoice);
        const QString path = invoice->filePath().toLocalFile();
        keepTestOutput(path, QStringLiteral("Rechnung_%1_%2.xlsx").arg(c.fee).arg(c.rate));
        const OpenedWorkbook back(path);
        // The rows of the built-in VAT invoice: net, VAT, gross, running total.
        for (int i = 0; i < c.sessions; ++i) {
            const QString row = QString::number(28 + i);
            SCOPED_TRACE(row.toStdString());
            EXPECT_EQ(cents(back.number(QStringLiteral("E") + row)), fee);
            EXPECT_EQ(cents(back.number(QStringLiteral("G") + row)), vat);
            EXPECT_EQ(cents(back.number(QStringLiteral("H") + row)), fee + vat);
            EXPECT_EQ(cents(back.number(QStringLiteral("I") + row)), (i + 1) * (fee + vat));
        }
        EXPECT_EQ(cents(back.number(QStringLiteral("C18"))), c.sessions * vat) << "{MwStGesamt}";
        EXPECT_EQ(cents(back.number(QStringLiteral("C19"))), gross) << "{GesamtKosten}";
        const std::optional<QByteArray> code = scanQRCode(
            xlsx::Package::fromFile(path, nullptr)->part(QStringLiteral("xl/media/image1.png")));
        if (code) {
            const QList<QByteArray> lines = code->split('\n');
            ASSERT_GE(lines.size(), 8) << code->constData();
            const QString amountLine = QString::fromUtf8(lines[7].trimmed());
            ASSERT_TRUE(amountLine.startsWith(QStringLiteral("EUR"))) << code->constData();
            EXPECT_EQ(cents(amountLine.mid(3)), gross) << "the payment code";
        }

        TransactionListModel list(therapist, false);
        ASSERT_TRUE(waitUntil([&] { return !list.isFilling(); }));
        const int row = list.rowOf(bill);
        ASSERT_GE(row, 0);
        EXPECT_EQ(cents(list.index(row, TransactionListModel::AmountColumn).data().toString()), gross)
            << "the finance list";

        bill->setPaid(true);
        bill->setPaidAtDate(QDateTime(QDate(2026, 3, 31), QTime(12, 0)));
        const auto [datev, bmd] = bookingAmounts(bill);
        EXPECT_EQ(cents(datev), gross) << "DATEV";
        EXPECT_EQ(cents(bmd), gross) << "BMD";
    }
}
