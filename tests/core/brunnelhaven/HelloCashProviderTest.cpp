// The HelloCash provider, its request builder and the cash-register driver,
// against sorvalin-devserver; and bills paid in cash at a HelloCash register.

#include "../finances/BillFixture.h"
#include "DevServer.h"
#include "EarlierEditionBills.h"
#include "KillPoints.h"
#include "KilledRuns.h"
#include "MountedDocumentImage.h"
#include "Screenshots.h"
#include "SqliteDiskFull.h"
#include "TestOutput.h"
#include "WithoutPermissionOverride.h"

#include "accounting/Accounting.h"
#include "accounting/CashRegisterBridge.h"
#include "accounting/CreateBillCode.h"
#include "accounting/Money.h"
#include "finances/CBird.h"
#include "finances/HelloCash.h"
#include "model/ExternalInvoice.h"
#include "shell/DesktopOpener.h"
#include "store/Context.h"

#include <brunnelhaven/RequestData.h>
#include <brunnelhaven/RequestRecords.h>
#include <brunnelhaven/ResponseRecords.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPdfDocument>
#include <QScopeGuard>

#include <csignal>

namespace {

const QString invoicesPath = QStringLiteral("/api/v1/invoices");

class HelloCashProviderTest : public BillFixture
{
protected:
    void SetUp() override
    {
        BillFixture::SetUp();
        DevServer::instance().reset();
    }
    void TearDown() override
    {
        // The register's way into the accounting rules, as a test installed it.
        CashRegisterBridge::cancelReceipt = {};
        CashRegisterBridge::getReceipt = {};
        CashRegisterBridge::showResponseError = {};
        BillFixture::TearDown();
    }
    void helloCash()
    {
        registerOf(1, QStringLiteral("Bearer ") + devServerToken);
        BrunnelhavenManager::Setup(therapist);
        ASSERT_TRUE(BrunnelhavenManager::activeBrunnelhavenObject);
    }
    // A cash bill of one session whose receipt the register issued, and the
    // bridge through which a Storno reaches the register.
    void cashBillOnTheRegister(AccElement *&bill)
    {
        helloCash();
        Config::UseCustomInvoices = true;
        BrunnelhavenManager::InstallBridge();
        creation->setCashPaid = true;
        creation->selectedSessions = sessions(1, 75);
        creation->CreateBill();
        ASSERT_TRUE(waitUntil([&] { return !creation->billLoading() && !opener.opened.isEmpty(); }));
        bill = therapist->prop_accElements().first();
        ASSERT_FALSE(bill->brunnelhavenInvoiceId().isEmpty());
    }
    static QList<DevServer::Received> posts()
    {
        QList<DevServer::Received> out;
        for (const auto &r : DevServer::instance().requests()) {
            if (r.method == QStringLiteral("POST") && r.path == invoicesPath)
                out.append(r);
        }
        return out;
    }
    static QString lineText(const std::shared_ptr<InvoiceRequestItem> &i)
    {
        return QStringLiteral("%1|%2|%3|%4|%5")
            .arg(i->item_name())
            .arg(i->item_quantity())
            .arg(i->item_price())
            .arg(i->item_taxRate())
            .arg(i->item_discount_unit() ? QStringLiteral("\"") + *i->item_discount_unit() + QStringLiteral("\"")
                                         : QStringLiteral("absent"));
    }
    // A cash bill on the register, in a practice saved and closed as killed
    // runs start from: the bill's number and its receipt's at the register.
    void cashBillForKilledRuns(KilledRuns &runs, QString &code, QString &invoiceId)
    {
        AccElement *made = nullptr;
        ASSERT_NO_FATAL_FAILURE(cashBillOnTheRegister(made));
        code = made->billCode();
        invoiceId = made->brunnelhavenInvoiceId();
        creation.reset();
        ASSERT_TRUE(runs.closeStore());
        boxes.defaultButton = AlertResponse::FirstButton;
    }
    // The cash bill numbered `code` of the practice as the last start loaded it.
    static AccElement *billNumbered(const QString &code)
    {
        for (AccElement *e : TherapistManager::currentTherapist->prop_accElements())
            if (e->billCode() == code)
                return e;
        return nullptr;
    }
    static int stornos()
    {
        int n = 0;
        for (const AccElement *e : TherapistManager::currentTherapist->prop_accElements())
            n += e->type() == QStringLiteral("Storno");
        return n;
    }
    // A start as the program makes it: the store opened anew, the register
    // set up, the cancellations a run before left settled.
    static bool startAgain()
    {
        if (!KilledRuns::startAgain())
            return false;
        BrunnelhavenManager::Setup(TherapistManager::currentTherapist);
        BrunnelhavenManager::SettleUnansweredCancellations();
        return true;
    }
    // "Stornieren" / "Ja" for the bill numbered `code` in a run of the
    // practice as it was put back, killed once the register has taken the
    // cancellation of its receipt, whose answer it holds.
    static void killedWhileTheRegisterAnswers(const QString &code, const QString &invoiceId)
    {
        const QString cancellation = invoicesPath + QStringLiteral("/") + invoiceId + QStringLiteral("/cancellation");
        const auto cancellationsSent = [&] {
            int n = 0;
            for (const auto &r : DevServer::instance().requests())
                n += r.method == QStringLiteral("POST") && r.path == cancellation;
            return n;
        };
        DevServer::instance().script(cancellation, 200, "{}", 30000, 1, QStringLiteral("POST"));
        const int sentBefore = cancellationsSent();
        // A forked child has none of this process's threads, among them the
        // one each client of the register sends through: it makes its own.
        qDeleteAll(QCoreApplication::instance()->findChildren<QNetworkAccessManager *>(Qt::FindDirectChildrenOnly));
        const killpoints::Run cut = killpoints::runKilledAt(
            [&] {
                if (!TherapistManager::loadTherapist() || !billNumbered(code))
                    return false;
                BrunnelhavenManager::Setup(TherapistManager::currentTherapist);
                Accounting::RequestStorno(billNumbered(code));
                if (waitUntil([&] { return cancellationsSent() > sentBefore; }))
                    ::raise(SIGKILL);
                return false;
            },
            0);
        ASSERT_TRUE(cut.killed) << "the cancellation never reached the register";
    }
    // Every answer of the register handled: no reply to its client is open.
    static bool registerAnswered()
    {
        for (const QNetworkAccessManager *m :
             QCoreApplication::instance()->findChildren<QNetworkAccessManager *>(Qt::FindDirectChildrenOnly))
            if (!m->findChildren<QNetworkReply *>().isEmpty())
                return false;
        return true;
    }
    RecordingDesktopOpener opener;
};

}

TEST_F(HelloCashProviderTest, RequestLinesOfSessionBillsAndOtherTransactions)
{
    const QList<Session *> three = sessions(3, 80);
    three[0]->setTypeOfService(QStringLiteral("Einzeltherapie"));
    three[1]->setDateTime(QDateTime(QDate(2024, 3, 7), QTime(10, 0)));
    three[2]->setDateTime(QDateTime());
    auto *bill = context()->insert<AccElement>();
    bill->setType(QStringLiteral("Sessiontransaktion"));
    bill->setBillCode(QStringLiteral("2024-001"));
    HelloCashRequestDataCreator creator;
    const std::optional<RequestData> request = creator.CreateRequestData(bill, three);
    ASSERT_TRUE(request);
    const auto *payload = dynamic_cast<const HelloCashCreateInvoiceRequestData *>(request->requestDataObject().get());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->cashier_id(), 1);
    EXPECT_EQ(payload->invoice_text(), QStringLiteral("Bar Bezahlung"));
    EXPECT_EQ(payload->invoice_reference(), QStringLiteral("2024-001"));
    EXPECT_EQ(payload->invoice_paymentMethod(), QStringLiteral("Bar"));
    EXPECT_EQ(payload->invoice_discount_percent(), 0);
    QStringList lines;
    for (const auto &i : payload->items())
        lines << lineText(i);
    EXPECT_EQ(lines, (QStringList{"Einzeltherapie|1|80|0|\"\"", "Einheit am 07.03.2024|1|80|0|\"\"", "Einheit|1|80|0|\"\""}));

    // With VAT: gross prices at the bill's rate, and the driving costs.
    bill->setVatEnabledTransaction(true);
    bill->setTaxPercent(19);
    bill->setDriveCost(12.5);
    lines.clear();
    for (const auto &i : creator.GetRequestItemsFromSessions({three[0]}, bill))
        lines << lineText(i);
    EXPECT_EQ(lines, (QStringList{"Einzeltherapie|1|95.2|19|\"\"", "Fahrtkosten|1|12.5|0|\"\""}));

    // Sessions gone: one line named as entered, and the driving costs.
    bill->setSessionCodeList({"a", "b", "c", "d"});
    bill->setCbt(300);
    boxes.answer(AlertResponse::FirstButton, QStringLiteral("Gruppentherapie"));
    lines.clear();
    for (const auto &i : creator.GetRequestItemsFromAccElementClientDeleted(bill))
        lines << lineText(i);
    EXPECT_EQ(lines, (QStringList{"Gruppentherapie|4|75|19|\"\"", "Fahrtkosten|1|12.5|0|\"\""}));
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Sessions gelöscht"));
    EXPECT_TRUE(creator.GetRequestItemsFromAccElementClientDeleted(bill).isEmpty()) << "cancelled";

    auto *rent = context()->insert<AccElement>();
    rent->setType(QStringLiteral("Miete"));
    rent->setCbt(-900);
    EXPECT_EQ(lineText(creator.GetRequestItemFromAccElement(rent).value(0)), QStringLiteral("Miete|1|-900|0|absent"));
    rent->setType(QString());
    EXPECT_EQ(creator.GetRequestItemFromAccElement(rent).value(0)->item_name(), QStringLiteral("Dienstleistung"));
}

// A receipt books what the books hold: every line at the transaction's booked
// rate, in whole cents, adding up to the booked gross and driving costs; the
// register and the cbird file get the same lines, and the register counts the
// booked VAT.
TEST_F(HelloCashProviderTest, ReceiptLinesCarryTheBookedRateAndAddUpToTheBookedGross)
{
    struct Case
    {
        const char *what;
        const char *type;
        double gross;
        double taxPercent; // 0: no VAT
        int sessionCodes;  // a session bill whose client was deleted
        double driveCost;
        QStringList lines;
        const char *registerTax;
    };
    const Case cases[] = {
        {"manual VAT earning", "Supervision", 120, 20, 0, 0, {"Supervision|1|120|20|absent"}, "20.00"},
        {"deleted client's VAT bill, uneven", "Sessiontransaktion", 100, 20, 3, 0,
         {"Einzeltherapie|2|33.33|20|\"\"", "Einzeltherapie|1|33.34|20|\"\""}, "16.67"},
        {"deleted client's bill, even", "Sessiontransaktion", 160, 0, 2, 0, {"Einzeltherapie|2|80|0|\"\""}, "0.00"},
        {"deleted client's bill with driving costs", "Sessiontransaktion", 160, 0, 2, 12.6,
         {"Einzeltherapie|2|80|0|\"\"", "Fahrtkosten|1|12.6|0|\"\""}, "0.00"},
        {"deleted client's VAT bill with driving costs", "Sessiontransaktion", 192, 20, 2, 12.6,
         {"Einzeltherapie|2|96|20|\"\"", "Fahrtkosten|1|12.6|0|\"\""}, "32.00"},
        {"earning without VAT", "Supervision", 120, 0, 0, 0, {"Supervision|1|120|0|absent"}, "0.00"},
    };
    helloCash();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *e = context()->insert<AccElement>();
        e->setType(QString::fromUtf8(c.type));
        e->setBillCode(QStringLiteral("E26001"));
        e->setCbt(c.gross);
        if (c.taxPercent > 0) {
            e->setVatEnabledTransaction(true);
            e->setTaxPercent(c.taxPercent);
            e->setTaxAmount(c.gross);
            e->setNet(c.gross / (c.taxPercent / 100 + 1));
        }
        QStringList codes;
        for (int i = 0; i < c.sessionCodes; ++i)
            codes << QString::number(i);
        e->setSessionCodeList(codes);
        if (c.driveCost > 0)
            e->setDriveCost(c.driveCost);
        if (c.sessionCodes > 0)
            boxes.answer(AlertResponse::FirstButton, QStringLiteral("Einzeltherapie"));

        HelloCashRequestDataCreator creator;
        const std::optional<RequestData> request = creator.CreateRequestData(e, {});
        ASSERT_TRUE(request);
        QStringList lines;
        qint64 cents = 0;
        for (const auto &i : HelloCashRequestDataCreator::ItemsOf(*request)) {
            lines << lineText(i);
            EXPECT_EQ(i->item_price(), Money::round(i->item_price())) << "a whole cent";
            cents += i->item_quantity() * Money::toCents(i->item_price());
        }
        EXPECT_EQ(lines.join(QStringLiteral(" / ")).toStdString(), c.lines.join(QStringLiteral(" / ")).toStdString());
        const qint64 booked = Money::toCents(e->totalCost());
        EXPECT_EQ(booked, Money::toCents(c.gross + c.driveCost));
        EXPECT_EQ(cents, booked);

        const auto *payload = dynamic_cast<const HelloCashCreateInvoiceRequestData *>(request->requestDataObject().get());
        ASSERT_TRUE(payload);
        const std::optional<CBirdInvoieObject> file = CBird::CreateCBirdInvoice(*payload, e);
        ASSERT_TRUE(file);
        qint64 fileCents = 0;
        for (const CBirdInvoiePositionen &p : file->positionen) {
            fileCents += p.menge.value_or(0) * p.einzelpreis.value_or(0);
            // The driving costs are booked without VAT.
            const bool driving = p.bezeichnung.startsWith(QStringLiteral("Fahrtkosten"));
            EXPECT_EQ(p.ust, driving ? 0 : qint64(c.taxPercent));
        }
        EXPECT_EQ(fileCents, booked);

        BrunnelhavenManager::Answer answer;
        bool answered = false;
        HelloCash::SendCreateRequest(*request, [&](BrunnelhavenManager::Answer a, ResponseType, const QString &) {
            answer = std::move(a);
            answered = true;
        });
        ASSERT_TRUE(waitUntil([&] { return answered; }));
        const auto *receipt = dynamic_cast<const InvoiceResponseRecord *>(answer.get());
        ASSERT_TRUE(receipt);
        EXPECT_EQ(receipt->invoice_total().value_or(QString()).toStdString(),
                  QString::number(c.gross + c.driveCost, 'f', 2).toStdString());
        EXPECT_EQ(receipt->invoice_totalTax().value_or(QString()).toStdString(), c.registerTax);
    }
}

TEST_F(HelloCashProviderTest, ProviderCallsAndReceiptFiles)
{
    helloCash();
    HelloCash provider;
    auto *bill = context()->insert<AccElement>();
    bill->setType(QStringLiteral("Miete"));
    bill->setCbt(50);
    bill->setBillCode(QStringLiteral("R-5"));

    // An answer without "invoice_id" hands on the empty text.
    DevServer::instance().script(invoicesPath, 200, R"({"invoice_total": "50.00"})", 0, 1, QStringLiteral("POST"));
    std::optional<QString> id;
    ASSERT_TRUE(provider.CreateInvoice(bill, [&](auto, ResponseType code, const QString &invoiceId) {
        EXPECT_EQ(code, ResponseType::Worked);
        id = invoiceId;
    }));
    ASSERT_TRUE(waitUntil([&] { return id.has_value(); }));
    EXPECT_EQ(*id, QStringLiteral(""));

    // The receipt as JSON with own layouts, else as the service's PDF.
    for (bool custom : {true, false}) {
        DevServer::instance().reset();
        Config::UseCustomInvoices = custom;
        bool done = false;
        provider.GetReceipt(QStringLiteral("9"), [&](auto, ResponseType) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        const auto received = DevServer::instance().requests();
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received[0].path, invoicesPath + (custom ? QStringLiteral("/9") : QStringLiteral("/9/pdf")));
    }

    // Undecodable Base64: no file, no completion, the error notice.
    auto pdf = std::make_shared<HelloCashGetPdfInvoicesResponseData>();
    QString error;
    ASSERT_TRUE(pdf->Decode(QJsonObject{{"pdf_base64_encoded", "***"}}, &error));
    bool finished = false;
    EXPECT_FALSE(provider.SavePdfInvoice(pdf, bill, BrunnelhavenManager::ReceiptLayoutPath(false),
                                         [&](const QString &) { finished = true; }));
    EXPECT_FALSE(finished);
    EXPECT_TRUE(notices().contains(QStringLiteral("Fehler aufgetreten | Beim Erstellen ist ein unbekannter Fehler aufgetreten")));

    // A missing layout: the same notice, no file.
    auto receipt = std::make_shared<HelloCashCreateInvoiceResponseData>();
    EXPECT_FALSE(provider.SavePdfInvoice(receipt, bill, QStringLiteral(":/templates/html/Fehlt.html"), {}));
}

TEST_F(HelloCashProviderTest, CashBillGetsItsReceiptAndIsPaidWithTheInvoiceId)
{
    // With its invoice: the receipt's notice mails both.
    const MountedDocumentImage image(therapist);
    helloCash();
    Config::UseCustomInvoices = true;
    creation->setCashPaid = true;
    creation->transactionCreationMode = TransactionCreationMode::LeaveBillOpen;
    const QList<Session *> chosen = sessions(2, 75);
    creation->selectedSessions = chosen;
    creation->CreateBill();
    ASSERT_TRUE(waitUntil([&] { return !therapist->prop_accElements().isEmpty() && !opener.opened.isEmpty()
                                    && !creation->billLoading() && !center.posted.isEmpty(); }))
        << notices().join(QLatin1Char('\n')).toStdString();

    AccElement *bill = therapist->prop_accElements().first();
    const QList<DevServer::Received> sent = posts();
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(sent[0].body).object();
    EXPECT_EQ(body.value("invoice_reference").toString(), bill->billCode());
    EXPECT_FALSE(bill->brunnelhavenInvoiceId().isEmpty());
    EXPECT_EQ(bill->paymentMethod(), qint64(1));
    EXPECT_TRUE(bill->paid());
    EXPECT_TRUE(chosen[0]->paid() && chosen[1]->paid());
    EXPECT_TRUE(notices().contains(QStringLiteral("Beleg erstellt | Der Beleg und die Rechnung")));

    // The receipt: "Zahlungsbeleg.pdf", readable, rendered for a look.
    const QString file = opener.opened.first().toLocalFile();
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("Zahlungsbeleg.pdf"));
    QPdfDocument document;
    ASSERT_EQ(document.load(file), QPdfDocument::Error::None);
    EXPECT_EQ(document.pageCount(), 1);
    keepTestOutput(file, QStringLiteral("hellocash-receipt.pdf"));
    const QImage page = document.render(0, QSize(595, 842));
    QDir().mkpath(screenshotFolder());
    EXPECT_TRUE(page.save(screenshotFolder() + QStringLiteral("/finances-receipt.png")));
}

// The register issues the receipt, the invoice folder refuses the invoice:
// the receipt is told without the mail of an invoice that is not there, then
// the bill, kept under its number, once.
// A receipted bill whose invoice files cannot both be written, none of them
// or the anonymous one after the named (its workbook refused once the named
// one is in, as a disk filling up between the two would): the bill is kept
// under its number without invoice files, and one notice tells the receipt
// and the bill; no mail offers an invoice.
TEST_F(HelloCashProviderTest, AReceiptedBillWhoseInvoiceCannotBeWrittenIsKept)
{
    const MountedDocumentImage image(therapist);
    helloCash();
    Config::UseCustomInvoices = true;
    creation->setCashPaid = true;
    creation->transactionCreationMode = TransactionCreationMode::LeaveBillOpen;
    const QString folder = image.mount + QStringLiteral("/Rechnungen");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto refuse = [&] { QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner); };
    const auto allow = [&] {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    for (const bool namedWritten : {false, true}) {
        SCOPED_TRACE(namedWritten ? "the anonymous one refused" : "both refused");
        center.posted.clear();
        const QList<Session *> chosen = sessions(1, 75);
        creation->selectedSessions = chosen;
        QMetaObject::Connection between;
        if (namedWritten) {
            between = QObject::connect(context(), &store::Context::objectChanged, context(),
                                       [&](store::ManagedObject *o, const QString &key) {
                                           auto *invoice = dynamic_cast<ExternalInvoice *>(o);
                                           if (!invoice || key != ExternalInvoice::Keys::filePath.name()
                                               || invoice->anonymity() != rawValue(AccElementAnonymity::notAnonym))
                                               return;
                                           // The workbooks' folders, the client's among them.
                                           QDirIterator folders(creation->exportPath.value_or(QString()),
                                                                QDir::Dirs | QDir::NoDotAndDotDot,
                                                                QDirIterator::Subdirectories);
                                           while (folders.hasNext())
                                               QFile::setPermissions(folders.next(),
                                                                     QFileDevice::ReadOwner | QFileDevice::ExeOwner);
                                       });
        } else {
            refuse();
        }
        {
            WithoutPermissionOverride asTheUser;
            creation->CreateBill();
            ASSERT_TRUE(waitUntil([&] { return !creation->billLoading() && !center.posted.isEmpty(); }));
            settle();
        }
        QObject::disconnect(between);
        allow();

        AccElement *bill = therapist->prop_accElements().last();
        EXPECT_EQ(bill->prop_billedSessions(), chosen);
        EXPECT_FALSE(bill->brunnelhavenInvoiceId().isEmpty());
        EXPECT_TRUE(chosen[0]->paid());
        EXPECT_TRUE(bill->ExternalInvoices().isEmpty());
        EXPECT_TRUE(QDir(folder).isEmpty()) << "no invoice file of a bill that has none";
        const QStringList said = notices();
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(said[0].startsWith(QStringLiteral("Rechnung ohne Rechnungsdateien | Der Beleg wurde erstellt. Die "
                                                      "Rechnung ")
                                       + bill->billCode() + QStringLiteral(" ist gebucht")))
            << said[0].toStdString();
        for (const NotificationRequest &n : center.posted)
            EXPECT_NE(n.categoryIdentifier, UserNotification::rawValue(UserNotification::categories::email))
                << n.title.toStdString();
    }
}

// The receipt of a bill booked as the plain sum of costs finer than a cent,
// as the register takes it: a line a session at the bill's rate, none below
// nothing and a free session at nothing, each its session's gross to the
// cent, adding up to the booking. A bill of this edition keeps each
// session's own.
TEST_F(HelloCashProviderTest, AnEarlierEditionsReceiptSpreadsItsRoundingOverItsLines)
{
    helloCash();
    int number = 0;
    for (const EarlierEditionBill &c : earlierEditionBills) {
        SCOPED_TRACE(c.name);
        const QList<Session *> chosen = sessions(int(c.costs.size()));
        QStringList codes;
        for (qsizetype i = 0; i < chosen.size(); ++i) {
            chosen[i]->setCost(c.costs[i]);
            codes << chosen[i]->id();
        }
        auto *bill = context()->insert<AccElement>();
        bill->setType(QStringLiteral("Sessiontransaktion"));
        bill->setBillCode(QStringLiteral("E26%1").arg(++number, 3, 10, QLatin1Char('0')));
        bill->setBilledClient(client);
        bill->setSessionCodeList(codes);
        bill->setBilledSessions(chosen);
        c.book(bill);

        const qsizetype sent = posts().size();
        bool answered = false;
        ASSERT_TRUE(BrunnelhavenManager::activeBrunnelhavenObject->CreateInvoice(
            bill, [&](const BrunnelhavenManager::Answer &, ResponseType, const QString &) { answered = true; }));
        ASSERT_TRUE(waitUntil([&] { return answered; }));
        ASSERT_EQ(posts().size(), sent + 1);
        const QJsonArray lines = QJsonDocument::fromJson(posts().last().body).object().value(QStringLiteral("items")).toArray();
        ASSERT_EQ(lines.size(), c.costs.size());
        qint64 total = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            const QJsonObject line = lines[i].toObject();
            EXPECT_EQ(line.value(QStringLiteral("item_quantity")).toInt(), 1);
            EXPECT_EQ(line.value(QStringLiteral("item_taxRate")).toInt(), c.rate);
            const double price = line.value(QStringLiteral("item_price")).toDouble();
            const qint64 cents = Money::toCents(price);
            EXPECT_EQ(price, Money::fromCents(cents)) << "a whole cent";
            EXPECT_GE(cents, 0);
            if (c.costs[i] == 0)
                EXPECT_EQ(cents, 0) << "a free session";
            if (c.thisEdition)
                EXPECT_EQ(cents, Money::toCents(c.costs[i]) + Money::toCents(Money::lineVat(c.costs[i], c.rate)));
            EXPECT_LT(std::abs(double(cents) - c.costs[i] * (100 + c.rate)), 1.0)
                << "its session's gross to the cent, a session of " << c.costs[i];
            total += cents;
        }
        EXPECT_EQ(total, c.bookedGross);
    }
}

TEST_F(HelloCashProviderTest, AnInvoiceIdIsStoredAndTestModeWarns)
{
    helloCash();
    Config::TestMode = true;
    therapist->settings()->setBrunnelhavenTestmode(true);
    DevServer::instance().script(invoicesPath, 200, R"({"invoice_id": "17"})", 0, 1, QStringLiteral("POST"));
    DevServer::instance().script(invoicesPath + "/17/pdf", 404, R"({"error": "not found"})");
    creation->setCashPaid = true;
    const QList<Session *> chosen = sessions(1, 75);
    creation->selectedSessions = chosen;
    creation->CreateBill();
    ASSERT_TRUE(waitUntil([&] { return !creation->billLoading(); }));
    AccElement *bill = therapist->prop_accElements().first();
    EXPECT_EQ(bill->brunnelhavenInvoiceId(), QStringLiteral("17"));
    EXPECT_TRUE(bill->cashPaid());
    EXPECT_TRUE(bill->brunnelhavenTestModeCreated());
    EXPECT_TRUE(chosen[0]->paid());
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Warnung"));
    // The receipt the register does not give is told; nothing of it is left
    // for the next test.
    EXPECT_TRUE(waitUntil([&] { return notices().contains(QStringLiteral("Fehler | Es ist ein unbekannter Fehler aufgetreten")); }));
}

TEST_F(HelloCashProviderTest, NoInternetUndoesTheBillAndFreesItsNumber)
{
    helloCash();
    creation->setCashPaid = true;
    const QList<Session *> chosen = sessions(1, 75);
    creation->selectedSessions = chosen;
    DevServer::instance().suspend();
    creation->CreateBill();
    const bool undone = waitUntil([&] { return !creation->billLoading(); });
    DevServer::instance().resume();
    ASSERT_TRUE(undone);
    settle();
    EXPECT_TRUE(therapist->prop_accElements().isEmpty());
    EXPECT_FALSE(chosen[0]->billWritten());
    EXPECT_FALSE(chosen[0]->paid());
    const QString number = QStringLiteral("E") + QString::number(QDate::currentDate().year() % 100) + QStringLiteral("001");
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Keine Rechnung erstellt | Keine Internetverbindung: Für diese "
                                                    "Aktion wird eine Internetverbindung benötigt\n\nDie "
                                                    "Registrierkasse hat keinen Beleg ausgestellt, daher wurde die "
                                                    "Rechnung %1 nicht erstellt. Ihre Sessions sind wieder "
                                                    "unverrechnet und können erneut verrechnet werden.")
                                         .arg(number)})
        << "one message";
    const std::optional<QString> again = therapist->billCodePrinter()->GetNextBillCode(QDateTime::currentDateTime(),
                                                                                       AccElementDirection::Earning);
    EXPECT_EQ(again, number) << "the number is handed out again";
}

TEST_F(HelloCashProviderTest, AStornoTheRegisterRefusesIsToldOnceAndBookedOnlyWhenAgreed)
{
    AccElement *bill = nullptr;
    ASSERT_NO_FATAL_FAILURE(cashBillOnTheRegister(bill));
    const auto storno = [&](std::initializer_list<int> answers) {
        center.posted.clear();
        boxes.alerts.clear();
        for (int answer : answers)
            boxes.answer(answer);
        Accounting::RequestStorno(bill);
    };
    // Each answer handled, a start has nothing to ask the register nor tell.
    const auto nothingLeftForAStart = [&] {
        const QStringList before = notices();
        const qsizetype sent = DevServer::instance().requests().size();
        BrunnelhavenManager::SettleUnansweredCancellations();
        settle();
        EXPECT_EQ(notices(), before);
        EXPECT_EQ(DevServer::instance().requests().size(), sent);
    };

    // Refused while the register holds the receipt valid: told as not cancelled.
    DevServer::instance().script(invoicesPath + QStringLiteral("/") + bill->brunnelhavenInvoiceId()
                                     + QStringLiteral("/cancellation"),
                                 500, R"({"message": "kaputt"})", 0, 1);
    storno({AlertResponse::FirstButton});
    ASSERT_TRUE(waitUntil([&] { return !center.posted.isEmpty(); }));
    settle();
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Storno nicht gebucht | Fehler: Es ist ein unbekannter Fehler "
                                                    "aufgetreten\n\nDie Registrierkasse hat den Beleg zur Transaktion "
                                                    "%1 nicht storniert, daher bleibt auch die Transaktion unverändert. "
                                                    "Bitte versuchen Sie es später erneut.")
                                         .arg(bill->billCode())});
    EXPECT_FALSE(bill->isCancelled());
    nothingLeftForAStart();

    // Unreachable: one notice, nothing booked; the user can try again, and
    // the next start asks the register, which came back without the
    // receipt: told once more, with the way to cancel.
    DevServer::instance().suspend();
    storno({AlertResponse::FirstButton});
    const bool told = waitUntil([&] { return !center.posted.isEmpty(); });
    DevServer::instance().resume();
    ASSERT_TRUE(told);
    settle();
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Storno nicht gebucht | Keine Internetverbindung: Für diese Aktion "
                                                    "wird eine Internetverbindung benötigt\n\nOb die Registrierkasse "
                                                    "den Beleg zur Transaktion %1 storniert hat, konnte nicht "
                                                    "festgestellt werden, daher bleibt die Transaktion vorerst "
                                                    "unverändert. Sorvalin fragt die Registrierkasse bei jedem Start "
                                                    "erneut, bis sie Auskunft gibt, und bucht dann den Storno oder "
                                                    "sagt Ihnen Bescheid. Sie können es auch später selbst erneut "
                                                    "versuchen: Hat die Registrierkasse den Beleg bereits storniert, "
                                                    "wird dann nur noch der Storno in Sorvalin gebucht.")
                                         .arg(bill->billCode())});
    EXPECT_FALSE(bill->isCancelled());
    center.posted.clear();
    BrunnelhavenManager::SettleUnansweredCancellations();
    ASSERT_TRUE(waitUntil([&] { return !center.posted.isEmpty(); }));
    settle();
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Storno nicht gebucht | Ob die Registrierkasse den Beleg zur "
                                                    "Transaktion %1 storniert hat, konnte zuletzt nicht festgestellt "
                                                    "werden. Die Registrierkasse kennt den Beleg nicht (mehr), daher "
                                                    "ist die Transaktion in Sorvalin nicht storniert. Bitte prüfen Sie "
                                                    "in HelloCash, ob der Beleg dort storniert wurde, und stornieren "
                                                    "Sie die Transaktion dann unter „Finanzen“ mit einem Rechtsklick "
                                                    "auf die Transaktion und „Stornieren“: Sorvalin fragt dabei, ob "
                                                    "sie nur in Sorvalin storniert werden soll.")
                                         .arg(bill->billCode())})
        << notices().join(u'\n').toStdString();
    EXPECT_FALSE(bill->isCancelled());
    nothingLeftForAStart();

    // The register no longer knows the receipt: asked once, booked only on "Ja".
    DevServer::instance().reset();
    for (const int answer : {AlertResponse::SecondButton, AlertResponse::FirstButton}) {
        storno({AlertResponse::FirstButton, answer});
        ASSERT_TRUE(waitUntil([&] { return boxes.alerts.size() == 2; }));
        settle();
        EXPECT_EQ(boxes.alerts[1].messageText, QStringLiteral("Beleg der Registrierkasse nicht gefunden"));
        EXPECT_TRUE(boxes.alerts[1].informativeText.contains(bill->billCode()));
        EXPECT_EQ(boxes.alerts.size(), 2);
        if (answer == AlertResponse::SecondButton) {
            EXPECT_TRUE(center.posted.isEmpty()) << notices().join(u'|').toStdString();
            EXPECT_FALSE(bill->isCancelled());
            nothingLeftForAStart();
        }
    }
    EXPECT_TRUE(waitUntil([&] { return bill->isCancelled(); }));
    nothingLeftForAStart();
    EXPECT_FALSE(notices().join(u'|').contains(QStringLiteral("Fehler"))) << notices().join(u'|').toStdString();
    CashRegisterBridge::cancelReceipt = {};
    CashRegisterBridge::getReceipt = {};
    CashRegisterBridge::showResponseError = {};
}

// A cancellation is recorded in the store before it leaves for the register.
// A store that cannot take the record gets no request sent: the receipt
// stays valid, the bill as it was, and the user is told why and what to do;
// once the store takes it again, "Stornieren" cancels as ever.
TEST_F(HelloCashProviderTest, ACancellationWhoseRecordTheStoreRefusesIsNotSent)
{
    AccElement *bill = nullptr;
    ASSERT_NO_FATAL_FAILURE(cashBillOnTheRegister(bill));
    const auto cleanUp = qScopeGuard([] {
        CashRegisterBridge::cancelReceipt = {};
        CashRegisterBridge::getReceipt = {};
        CashRegisterBridge::showResponseError = {};
    });
    boxes.defaultButton = AlertResponse::FirstButton;
    center.posted.clear();
    {
        const SqliteDiskFull full(0);
        Accounting::RequestStorno(bill);
        settle();
    }
    ASSERT_EQ(notices().size(), 1) << notices().join(u'\n').toStdString();
    const QString told = notices().first();
    EXPECT_TRUE(told.startsWith(QStringLiteral("Storno nicht gebucht | Die Transaktion %1 wurde nicht storniert, weil "
                                               "Sorvalin die Daten nicht speichern konnte: ")
                                    .arg(bill->billCode())))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral(" Die Registrierkasse wurde daher nicht gefragt, ihr Beleg bleibt "
                                             "gültig.\n\nIhre übrigen Änderungen bleiben erhalten")))
        << told.toStdString();
    EXPECT_TRUE(told.endsWith(QStringLiteral(" Danach stornieren Sie die Transaktion erneut."))) << told.toStdString();
    saveAlertScreenshot({AlertRequest::Style::Warning, center.posted[0].title, center.posted[0].body},
                        QStringLiteral("cancellation-record-not-saved"));
    EXPECT_FALSE(Accounting::StornoPending(bill));
    EXPECT_FALSE(bill->isCancelled());
    for (const auto &r : DevServer::instance().requests())
        EXPECT_FALSE(r.path.endsWith(QStringLiteral("/cancellation"))) << "no cancellation without its record";

    center.posted.clear();
    Accounting::RequestStorno(bill);
    EXPECT_TRUE(waitUntil([&] { return bill->isCancelled(); }));
}

// A start books the Storno of a receipt the register cancelled, but the
// store cannot take it: the user is not told it is booked and kept, and the
// record stays until the Storno is saved, so nothing is lost either way.
TEST_F(HelloCashProviderTest, AStornoBookedAtAStartThatTheStoreRefusesIsNotToldAsKept)
{
    AccElement *bill = nullptr;
    ASSERT_NO_FATAL_FAILURE(cashBillOnTheRegister(bill));
    bill->setPendingBillSteps(AccElement::RegisterCancellationPending);
    ASSERT_FALSE(context()->save());
    DevServer::instance().cancelAtTheRegister(bill->brunnelhavenInvoiceId());
    boxes.defaultButton = AlertResponse::FirstButton;
    center.posted.clear();
    {
        const SqliteDiskFull full(0);
        BrunnelhavenManager::SettleUnansweredCancellations();
        ASSERT_TRUE(waitUntil([&] { return bill->isCancelled(); }));
        settle();
    }
    const QString told = notices().join(u'\n');
    EXPECT_FALSE(told.contains(QStringLiteral("Storno nachgebucht"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Storno noch nicht gespeichert | Sorvalin wurde beim letzten Mal beendet, "
                                             "bevor die Antwort der Registrierkasse auf die Stornierung der "
                                             "Transaktion %1 verbucht war. Die Registrierkasse hat den Beleg "
                                             "storniert; der Storno ist in Sorvalin unter der Nummer %2 gebucht, aber "
                                             "noch nicht gespeichert.")
                                  .arg(bill->billCode(), bill->cancelAccElementBillCode())))
        << told.toStdString();
    for (const auto &posted : center.posted)
        if (posted.title == QStringLiteral("Storno noch nicht gespeichert"))
            saveAlertScreenshot({AlertRequest::Style::Warning, posted.title, posted.body},
                                QStringLiteral("cancellation-booked-not-saved"));

    // Saved once the store takes it; a start then has nothing to ask.
    CoreDataManager::shared().SaveData();
    ASSERT_FALSE(context()->hasChanges());
    EXPECT_EQ(bill->pendingBillSteps(), 0);
    center.posted.clear();
    const qsizetype sent = DevServer::instance().requests().size();
    BrunnelhavenManager::SettleUnansweredCancellations();
    settle();
    EXPECT_TRUE(notices().isEmpty()) << notices().join(u'\n').toStdString();
    EXPECT_EQ(DevServer::instance().requests().size(), sent);
}

// "Stornieren" twice before the register has answered the first: the receipt
// is cancelled at the register once, and one Storno is booked.
TEST_F(HelloCashProviderTest, ASecondStornoWhileTheRegisterAnswersSendsNoSecondCancellation)
{
    AccElement *bill = nullptr;
    ASSERT_NO_FATAL_FAILURE(cashBillOnTheRegister(bill));
    const auto cancellations = [] {
        int n = 0;
        for (const auto &r : DevServer::instance().requests())
            n += r.path.endsWith(QStringLiteral("/cancellation"));
        return n;
    };
    boxes.defaultButton = AlertResponse::FirstButton;
    center.posted.clear();

    // No event loop runs between the two: the first answer is outstanding.
    Accounting::RequestStorno(bill);
    Accounting::RequestStorno(bill);
    ASSERT_TRUE(waitUntil([&] { return bill->isCancelled(); }));
    settle();
    EXPECT_EQ(cancellations(), 1);
    int counters = 0;
    for (const AccElement *e : therapist->prop_accElements())
        counters += e->type() == QStringLiteral("Storno");
    EXPECT_EQ(counters, 1);
    EXPECT_FALSE(Accounting::StornoPending(bill));
    EXPECT_FALSE(notices().join(u'|').contains(QStringLiteral("Storno nicht gebucht"))) << notices().join(u'|').toStdString();
    CashRegisterBridge::cancelReceipt = {};
    CashRegisterBridge::getReceipt = {};
    CashRegisterBridge::showResponseError = {};
}

// The register holds the receipt as cancelled, but its answer to the
// program's cancellation is lost; the parameter: it is lost to the request's
// time-out, and so is the answer to the question what the register holds.
// The receipt gets its one Storno, at once when the register answers that
// question, else at the next "Stornieren", which it refuses as cancelled
// already.
class LostCancellationAnswerTest : public HelloCashProviderTest, public ::testing::WithParamInterface<bool>
{
protected:
    void TearDown() override
    {
        Config::RequestTimeoutMs = savedTimeout;
        CashRegisterBridge::cancelReceipt = {};
        CashRegisterBridge::getReceipt = {};
        CashRegisterBridge::showResponseError = {};
        HelloCashProviderTest::TearDown();
    }
    const int savedTimeout = Config::RequestTimeoutMs;
};

TEST_P(LostCancellationAnswerTest, AReceiptTheRegisterCancelledGetsItsOneStorno)
{
    const bool lookupLost = GetParam();
    AccElement *bill = nullptr;
    ASSERT_NO_FATAL_FAILURE(cashBillOnTheRegister(bill));
    const QString invoice = invoicesPath + QStringLiteral("/") + bill->brunnelhavenInvoiceId();
    const auto cancellations = [&] {
        int n = 0;
        for (const auto &r : DevServer::instance().requests())
            n += r.path == invoice + QStringLiteral("/cancellation");
        return n;
    };
    const auto stornos = [&] {
        int n = 0;
        for (const AccElement *e : therapist->prop_accElements())
            n += e->type() == QStringLiteral("Storno");
        return n;
    };
    const auto storno = [&] {
        center.posted.clear();
        opener.opened.clear();
        Accounting::RequestStorno(bill);
        ASSERT_TRUE(waitUntil([&] { return !Accounting::StornoPending(bill); }));
        settle();
    };
    boxes.defaultButton = AlertResponse::FirstButton;
    // Cancelled at the register itself, so that no race of a time-out with
    // the register's work decides what it holds.
    DevServer::instance().cancelAtTheRegister(bill->brunnelhavenInvoiceId());
    if (lookupLost) {
        // Only the answers that must be lost wait on the short time-out.
        Config::RequestTimeoutMs = 300;
        DevServer::instance().script(invoice + QStringLiteral("/cancellation"), 200, "{}", 30000, 1,
                                     QStringLiteral("POST"));
        DevServer::instance().script(invoice, 200, "{}", 30000, 1, QStringLiteral("GET"));
        ASSERT_NO_FATAL_FAILURE(storno());
        EXPECT_FALSE(bill->isCancelled());
        EXPECT_EQ(notices().join(u'|').toStdString(),
                  QStringLiteral("Storno nicht gebucht | Keine Internetverbindung: Für diese Aktion wird eine "
                                 "Internetverbindung benötigt\n\nOb die Registrierkasse den Beleg zur Transaktion %1 "
                                 "storniert hat, konnte nicht festgestellt werden, daher bleibt die Transaktion "
                                 "vorerst unverändert. Sorvalin fragt die Registrierkasse bei jedem Start erneut, bis "
                                 "sie Auskunft gibt, und bucht dann den Storno oder sagt Ihnen Bescheid. Sie können es "
                                 "auch später selbst erneut versuchen: Hat die Registrierkasse den Beleg bereits "
                                 "storniert, wird dann nur noch der Storno in Sorvalin gebucht.")
                      .arg(bill->billCode())
                      .toStdString());
        Config::RequestTimeoutMs = savedTimeout;
    } else {
        // A gateway on the way gave up waiting for the register's answer.
        DevServer::instance().script(invoice + QStringLiteral("/cancellation"), 504, "Gateway Timeout", 0, 1,
                                     QStringLiteral("POST"));
    }
    ASSERT_NO_FATAL_FAILURE(storno());
    ASSERT_TRUE(bill->isCancelled()) << notices().join(u'|').toStdString();
    EXPECT_EQ(stornos(), 1);
    // The register's own and one from each "Stornieren": none sent again
    // unasked (the lost one is counted whenever the register reads it).
    EXPECT_TRUE(waitUntil([&] { return cancellations() == (lookupLost ? 3 : 2); })) << cancellations();
    EXPECT_TRUE(waitUntil([&] { return opener.opened.size() == 1; })) << "the cancellation receipt";
    const QString told = notices().join(u'|');
    EXPECT_FALSE(told.contains(QStringLiteral("Storno nicht gebucht")) || told.contains(QStringLiteral("Fehler")))
        << told.toStdString();
}

INSTANTIATE_TEST_SUITE_P(HelloCashProviderTest, LostCancellationAnswerTest, ::testing::Bool());

// "Stornieren" / "Ja" for a cash bill, and the program killed while the
// register holds its answer; then the next start, which asks the register
// what it holds. A receipt it cancelled gets its Storno now, with its
// cancellation receipt, and the user is told; a receipt it kept valid or no
// longer knows leaves the bill open and paid as it was, and the user is told,
// naming the bill, how to cancel it. Each once: the start after says nothing.
TEST_F(HelloCashProviderTest, ACancellationKilledWhileTheRegisterAnswersIsBookedOrToldAtTheNextStart)
{
    KilledRuns runs(home.path());
    QString code;
    QString invoiceId;
    ASSERT_NO_FATAL_FAILURE(cashBillForKilledRuns(runs, code, invoiceId));
    const QString lead = QStringLiteral("Sorvalin wurde beim letzten Mal beendet, bevor die Antwort der "
                                        "Registrierkasse auf die Stornierung der Transaktion %1 verbucht war. ")
                             .arg(code);
    const QString how = QStringLiteral("unter „Finanzen“ mit einem Rechtsklick auf die Transaktion und „Stornieren“");

    enum class Register { keptValid, cancelled, forgot };
    struct Case {
        const char *name;
        Register meanwhile;
        QStringList told;
        const char *picture;
    };
    // What the register holds changes for good in the later cases: it
    // cancels the receipt itself, then forgets it as it restarts or resets.
    const Case cases[] = {
        {"the register kept the receipt valid", Register::keptValid,
         {QStringLiteral("Storno nicht gebucht | ") + lead
          + QStringLiteral("Die Registrierkasse hat den Beleg nicht storniert, daher ist auch die Transaktion nicht "
                           "storniert. Soll sie storniert werden, stornieren Sie sie bitte erneut %1.")
                .arg(how)},
         "cancellation-killed-kept-valid"},
        {"the register cancelled the receipt", Register::cancelled, {}, "cancellation-killed-booked"},
        {"the register no longer knows the receipt", Register::forgot,
         {QStringLiteral("Storno nicht gebucht | ") + lead
          + QStringLiteral("Die Registrierkasse kennt den Beleg nicht (mehr), daher ist die Transaktion in Sorvalin "
                           "nicht storniert. Bitte prüfen Sie in HelloCash, ob der Beleg dort storniert wurde, und "
                           "stornieren Sie die Transaktion dann %1: Sorvalin fragt dabei, ob sie nur in Sorvalin "
                           "storniert werden soll.")
                .arg(how)},
         "cancellation-killed-unknown-receipt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runs.putBack());
        ASSERT_NO_FATAL_FAILURE(killedWhileTheRegisterAnswers(code, invoiceId));

        center.posted.clear();
        opener.opened.clear();
        if (c.meanwhile == Register::cancelled)
            DevServer::instance().cancelAtTheRegister(invoiceId);
        else if (c.meanwhile == Register::forgot)
            DevServer::instance().reset();
        ASSERT_TRUE(startAgain());
        ASSERT_TRUE(waitUntil([&] { return !center.posted.isEmpty(); })) << notices().join(u'\n').toStdString();
        settle();
        AccElement *bill = billNumbered(code);
        ASSERT_TRUE(bill);
        const QList<Session *> sessionsOfBill = bill->billedClient()->prop_sessions();
        ASSERT_EQ(sessionsOfBill.size(), 1);
        if (c.told.isEmpty()) {
            EXPECT_TRUE(bill->isCancelled());
            EXPECT_EQ(stornos(), 1);
            EXPECT_FALSE(sessionsOfBill.first()->billWritten());
            EXPECT_EQ(notices(), QStringList{QStringLiteral("Storno nachgebucht | ") + lead
                                             + QStringLiteral("Die Registrierkasse hat den Beleg storniert; der Storno "
                                                              "ist jetzt auch in Sorvalin gebucht, unter der Nummer %1. "
                                                              "Die Sessions der Transaktion sind wieder für neue "
                                                              "Transaktionen verfügbar.")
                                                   .arg(bill->cancelAccElementBillCode())})
                << notices().join(u'\n').toStdString();
            EXPECT_TRUE(waitUntil([&] { return opener.opened.size() == 1; })) << "the cancellation receipt";
        } else {
            EXPECT_FALSE(bill->isCancelled());
            EXPECT_EQ(stornos(), 0);
            EXPECT_TRUE(bill->paid());
            EXPECT_EQ(bill->paymentMethodAsText(), QStringLiteral("Bar Reg.Kasse"));
            EXPECT_TRUE(sessionsOfBill.first()->billWritten());
            EXPECT_EQ(notices(), c.told) << notices().join(u'\n').toStdString();
        }
        saveAlertScreenshot({AlertRequest::Style::Warning, center.posted.last().title, center.posted.last().body},
                            QString::fromLatin1(c.picture));

        // Told once; the next start asks the register nothing.
        center.posted.clear();
        const int requestsBefore = int(DevServer::instance().requests().size());
        ASSERT_TRUE(startAgain());
        settle();
        EXPECT_TRUE(notices().isEmpty()) << notices().join(u'\n').toStdString();
        EXPECT_EQ(DevServer::instance().requests().size(), requestsBefore);
        EXPECT_EQ(stornos(), c.told.isEmpty() ? 1 : 0);
        if (HasFailure())
            return;
    }
}

// The same kill, and the register then cancels the receipt; but the starts
// after cannot learn it: the register is out of reach, then refuses the
// token, then is not set up. The cancellation stays on record, told once,
// and each start asks again. The start that reaches the register books the
// Storno once: the window asking for its number names the bill, the notice
// tells, and only then the cancellation receipt opens. The start after asks
// nothing.
TEST_F(HelloCashProviderTest, ACancellationTheRegisterCouldNotConfirmIsAskedAgainAtEachStartUntilItCan)
{
    KilledRuns runs(home.path());
    QString code;
    QString invoiceId;
    ASSERT_NO_FATAL_FAILURE(cashBillForKilledRuns(runs, code, invoiceId));
    ASSERT_TRUE(runs.putBack());
    ASSERT_NO_FATAL_FAILURE(killedWhileTheRegisterAnswers(code, invoiceId));
    DevServer::instance().cancelAtTheRegister(invoiceId);

    const QString invoice = invoicesPath + QStringLiteral("/") + invoiceId;
    const auto lookups = [&] {
        int n = 0;
        for (const auto &r : DevServer::instance().requests())
            n += r.method == QStringLiteral("GET") && r.path == invoice;
        return n;
    };
    const auto stillOnRecord = [&] {
        const AccElement *bill = billNumbered(code);
        return bill && !bill->isCancelled() && stornos() == 0
            && (bill->pendingBillSteps() & AccElement::RegisterCancellationPending);
    };
    // What the next start finds as the register's credential.
    const auto credential = [](const QString &text) {
        TherapistManager::currentTherapist->brunnelhavenAuthentication()->setHelloCashAuthenticationString(text);
        return !CoreDataManager::shared().contextUserData()->save();
    };

    // Out of reach: stopped where it stands, the register keeps what it
    // holds, and the start's question waits out the client's time limit.
    // Told once, with the way on.
    center.posted.clear();
    {
        const int timeout = Config::RequestTimeoutMs;
        const auto runOn = qScopeGuard([timeout] {
            Config::RequestTimeoutMs = timeout;
            DevServer::instance().thaw();
        });
        const int asked = lookups();
        ASSERT_NO_FATAL_FAILURE(DevServer::instance().freeze());
        Config::RequestTimeoutMs = 300;
        ASSERT_TRUE(startAgain());
        ASSERT_TRUE(waitUntil([&] { return !center.posted.isEmpty(); }));
        DevServer::instance().thaw();
        // The question it took while stopped, answered to nobody now.
        ASSERT_TRUE(waitUntil([&] { return lookups() == asked + 1; }));
    }
    settle();
    EXPECT_EQ(notices(),
              QStringList{QStringLiteral(
                              "Storno nicht gebucht | Keine Internetverbindung: Für diese Aktion wird eine "
                              "Internetverbindung benötigt\n\nSorvalin wurde beim letzten Mal beendet, bevor die "
                              "Antwort der Registrierkasse auf die Stornierung der Transaktion %1 verbucht war. Ob "
                              "die Registrierkasse den Beleg storniert hat, konnte nicht festgestellt werden; in "
                              "Sorvalin ist die Transaktion vorerst nicht storniert. Sorvalin fragt die "
                              "Registrierkasse bei jedem Start erneut, bis sie Auskunft gibt, und bucht dann den "
                              "Storno oder sagt Ihnen Bescheid. Sie können die Transaktion auch selbst erneut "
                              "stornieren unter „Finanzen“ mit einem Rechtsklick auf die Transaktion und "
                              "„Stornieren“: Hat die Registrierkasse den Beleg bereits storniert, wird dann nur noch "
                              "der Storno in Sorvalin gebucht.")
                              .arg(code)})
        << notices().join(u'\n').toStdString();
    saveAlertScreenshot({AlertRequest::Style::Warning, center.posted.last().title, center.posted.last().body},
                        QStringLiteral("cancellation-killed-unreachable"));
    EXPECT_TRUE(stillOnRecord());

    // The token refused, then no register set up: asked again where it can
    // be, told nothing more.
    center.posted.clear();
    ASSERT_TRUE(credential(QStringLiteral("Bearer abgelaufen")));
    int asked = lookups();
    ASSERT_TRUE(startAgain());
    EXPECT_TRUE(waitUntil([&] { return lookups() == asked + 1 && registerAnswered(); }));
    settle();
    EXPECT_TRUE(notices().isEmpty()) << notices().join(u'\n').toStdString();
    EXPECT_TRUE(stillOnRecord());
    ASSERT_TRUE(credential(QString()));
    asked = lookups();
    ASSERT_TRUE(startAgain());
    settle();
    EXPECT_FALSE(BrunnelhavenManager::activeBrunnelhavenObject) << "no register to ask";
    EXPECT_EQ(lookups(), asked);
    EXPECT_TRUE(notices().isEmpty()) << notices().join(u'\n').toStdString();
    EXPECT_TRUE(stillOnRecord());
    if (HasFailure())
        return;

    // Reached: the Storno booked once. The window asking for its number,
    // open as long as a modal window runs its events, names the bill before
    // anything else is shown.
    QString reason;
    qsizetype shownBefore = -1;
    BillCodeRequest::pickByHand = [&](bool) -> std::optional<QString> {
        settle();
        reason = BillCodeRequest::reason;
        shownBefore = center.posted.size() + opener.opened.size();
        return std::nullopt;
    };
    ASSERT_TRUE(credential(QStringLiteral("Bearer ") + devServerToken));
    opener.opened.clear();
    ASSERT_TRUE(startAgain());
    ASSERT_TRUE(waitUntil([&] { return !center.posted.isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return opener.opened.size() == 1; })) << "the cancellation receipt";
    settle();
    AccElement *bill = billNumbered(code);
    ASSERT_TRUE(bill);
    EXPECT_TRUE(bill->isCancelled());
    EXPECT_EQ(stornos(), 1);
    EXPECT_EQ(reason, QStringLiteral("Storno der Transaktion %1: Die Registrierkasse hat ihren Beleg storniert, der "
                                     "Storno wird jetzt in Sorvalin nachgebucht.")
                          .arg(code));
    EXPECT_EQ(shownBefore, 0) << "nothing shown before the window";
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Storno nachgebucht | Ob die Registrierkasse den Beleg zur "
                                                    "Transaktion %1 storniert hat, konnte zuletzt nicht festgestellt "
                                                    "werden. Die Registrierkasse hat den Beleg storniert; der Storno "
                                                    "ist jetzt auch in Sorvalin gebucht, unter der Nummer %2. Die "
                                                    "Sessions der Transaktion sind wieder für neue Transaktionen "
                                                    "verfügbar.")
                                         .arg(code, bill->cancelAccElementBillCode())})
        << notices().join(u'\n').toStdString();
    saveAlertScreenshot({AlertRequest::Style::Warning, center.posted.last().title, center.posted.last().body},
                        QStringLiteral("cancellation-unknown-then-booked"));
    EXPECT_EQ(bill->pendingBillSteps(), 0);

    // Nothing left to ask.
    center.posted.clear();
    asked = int(DevServer::instance().requests().size());
    ASSERT_TRUE(startAgain());
    settle();
    EXPECT_TRUE(notices().isEmpty()) << notices().join(u'\n').toStdString();
    EXPECT_EQ(DevServer::instance().requests().size(), asked);
    EXPECT_EQ(stornos(), 1);
}

TEST_F(HelloCashProviderTest, TwentyFiveSessionsSendThreeRequestsAtOnce)
{
    helloCash();
    // The first answer comes last.
    DevServer::instance().script(invoicesPath, 500, R"({"error": "kaputt"})", 600, 1, QStringLiteral("POST"));
    creation->setCashPaid = true;
    const QList<Session *> chosen = sessions(25, 75);
    creation->selectedSessions = chosen;
    boxes.answer(AlertResponse::FirstButton);
    creation->CreateBill();
    const auto unbilled = [&] {
        return std::count_if(chosen.begin(), chosen.end(), [](Session *s) { return !s->billWritten(); });
    };
    ASSERT_TRUE(waitUntil([&] { return therapist->prop_accElements().size() == 2 && unbilled() > 0; }));
    settle();
    EXPECT_EQ(posts().size(), 3);
    EXPECT_EQ(therapist->prop_accElements().size(), 2) << "each bill finishes on its own";
    EXPECT_TRUE(unbilled() == 10 || unbilled() == 5) << unbilled();
    for (AccElement *bill : therapist->prop_accElements())
        EXPECT_TRUE(bill->paid());
}

TEST_F(HelloCashProviderTest, DriverSetupCancellationAndNotices)
{
    // A login without a register drops the previous one's provider and token.
    helloCash();
    therapist->brunnelhavenAuthentication()->setHelloCashAuthenticationString(QString());
    therapist->settings()->setBrunnelhavenUseCustomInvoices(true);
    BrunnelhavenManager::Setup(therapist);
    EXPECT_FALSE(BrunnelhavenManager::activeBrunnelhavenObject);
    EXPECT_FALSE(Config::AuthenticaterToken);
    EXPECT_TRUE(Config::UseCustomInvoices);

    // Cash without a receipt: the Storno is booked at once; a receipt without
    // a provider cannot be cancelled.
    auto *paid = context()->insert<AccElement>();
    QList<ResponseType> outcomes;
    BrunnelhavenManager::CancelReceipt(paid, [&](ResponseType r) { outcomes << r; });
    EXPECT_EQ(outcomes, QList<ResponseType>{ResponseType::Worked});
    paid->setBrunnelhavenInvoiceId(QStringLiteral("17"));
    BrunnelhavenManager::CancelReceipt(paid, [&](ResponseType r) { outcomes << r; });
    EXPECT_EQ(outcomes.size(), 1);

    // cbird: asked, then "Nicht Unterstützt" whatever the answer.
    therapist->brunnelhavenAuthentication()->setActiveBrunnelhavenType(2);
    boxes.answer(AlertResponse::SecondButton);
    BrunnelhavenManager::CancelReceipt(paid, [&](ResponseType r) { outcomes << r; });
    EXPECT_EQ(outcomes.mid(1), QList<ResponseType>{ResponseType::NotSupported});
    settle();

    const QList<std::pair<ResponseType, QString>> table = {
        {ResponseType::AuthenticationError, "Authentifizierung fehlgeschlagen | Hellocash API Token ungültig"},
        {ResponseType::NoInternet, "Keine Internetverbindung | Für diese Aktion wird eine Internetverbindung benötigt"},
        {ResponseType::APInotActivated, "Registrierkasse in Demo | Sie müssen zuerst auf der HelloCash-Website einen "
                                        "Regiystrierkassentyp auswählen."},
        {ResponseType::NotSupported, "Nicht Unterstützt | Diese Funktion wird bei dieser Registierkasse leider nicht "
                                     "unterstützt."},
        {ResponseType::InvoiceNotFound, "Fehler | Es ist ein unbekannter Fehler aufgetreten"},
        {ResponseType::JsonParseError, "Fehler | Es ist ein unbekannter Fehler aufgetreten"},
        {ResponseType::UnkownError, "Fehler | Es ist ein unbekannter Fehler aufgetreten"},
    };
    for (const auto &[code, text] : table) {
        center.posted.clear();
        BrunnelhavenManager::ShowResponseError(code);
        EXPECT_TRUE(center.posted.isEmpty()) << "posted from the main queue";
        settle();
        EXPECT_EQ(notices(), QStringList{text});
    }
    center.posted.clear();
    BrunnelhavenManager::ShowResponseError(ResponseType::Worked);
    settle();
    EXPECT_TRUE(center.posted.isEmpty());
}
