/*
 * Fills a small invoice template with bills and reads the saved workbook back, cell by cell, to
 * check rows, running totals, VAT and payment code. A test first calls useTemplate, since fill
 * hands the exporter no template, then builds an InvoiceData either through billOf or straight
 * from a transaction. fill exports and saves it and returns the path, from which OpenedWorkbook
 * reads the cells and hasPicture or scanQRCode the image. Tests of rounding compare whole cents
 * through Money::toCents, so that no fraction of a double decides the result.
 */
#include "DocumentsFixture.h"
#include "EarlierEditionBills.h"
#include "QRScan.h"

#include "accounting/InvoiceDataDummy.h"
#include "accounting/Money.h"
#include "documents/ExcelInvoiceExporter.h"
#include "model/ProtocolItem.h"
#include "model/TemplateContainer.h"

namespace {

// Every invoice placeholder in a compact sheet: scalars in rows 1-3, the row
// markers in row 5.
TestWorkbook invoiceTemplate(bool withRows = true)
{
    TestWorkbook book;
    book.cells = {{"A1", "{RefNr}"},        {"B1", "{UstGesetz}"},      {"C1", "{DatumErwuenschteZahlung}"},
                  {"D1", "{Zahlungsartinformation}"}, {"E1", "{Zahlungsart}"}, {"F1", "{Notiz}"},
                  {"A2", "{GesamtKosten}"}, {"B2", "{GesamtDauer}"},    {"C2", "{SessionsGesamtKM}"},
                  {"D2", "{SessionsGesamtKMKosten}"}, {"E2", "{MwStProzent}"}, {"F2", "{MwStGesamt}"},
                  {"A3", "{QRCode}"}};
    // The markers stand in row 5 because a bill's first session is written over them and the next
    // ones go into rows 6, 7 and so on. Nothing else may stand below them in this sheet.
    if (withRows)
        book.cells += {{"A5", "{DatumStart}"},          {"B5", "{DauerStart}"},
                       {"C5", "{EinzelpreisStart}"},    {"D5", "{GesamtkostenStart}"},
                       {"E5", "{DienstleistungStart}"}, {"F5", "{SessionNummerStart}"},
                       {"G5", "{EinzelpreisNettoStart}"}, {"H5", "{EinzelpreisBruttoStart}"},
                       {"I5", "{MwStProzentStart}"},    {"J5", "{MwStStart}"},
                       {"K5", "{SessionProtokollStart.S1}"}, {"L5", "{SessionProtokollStart.S2}"}};
    return book;
}

class InvoiceWorkbookTest : public DocumentsFixture
{
protected:
    // Writes the workbook to disk and registers it as the therapist's invoice template. It has to
    // run before fill.
    void useTemplate(const TestWorkbook &book)
    {
        const QString path = book.write(templatePath(QStringLiteral("Rechnungsvorlage.xlsx")));
        therapist->templates()->setTemplateInvoice(QUrl::fromLocalFile(path));
    }
    // The filled workbook, saved.
    QString fill(const InvoiceData &bill)
    {
        // The exporter gets the bill and the output folder only; the template comes from what
        // useTemplate registered.
        ExcelInvoiceExporter exporter(bill, QUrl::fromLocalFile(out), true);
        const std::optional<QUrl> url = exporter.Save();
        EXPECT_TRUE(url);
        keepTestOutput(url->toLocalFile());
        return url->toLocalFile();
    }
    // The template holds nothing but text cells, so an image in the saved package can only be the
    // payment code.
    static bool hasPicture(const QString &path)
    {
        return xlsx::Package::fromFile(path, nullptr)->contains(QStringLiteral("xl/media/image1.png"));
    }
    // Fits three sessions of 100 with driving costs of 30: the net is 3 x 100 + 30 = 330, the VAT
    // is 20 % of the 300 for sessions, which is 60, and the gross is 390. The driving costs carry
    // no VAT.
    AccElement *vatTransaction()
    {
        AccElement *acc = makeTransaction(390, QStringLiteral("E24001"));
        acc->setVatEnabledTransaction(true);
        acc->setTaxPercent(20);
        // Takes the gross, not the tax: 390 here, with 330 as the net beside it. oldVatBill
        // follows the same rule with 199.99 and 166.66.
        acc->setTaxAmount(390);
        acc->setNet(330);
        acc->setDriveCost(30);
        return acc;
    }
    // Two sessions of 83,33 at 20 %, booked before VAT was counted row by
    // row: 20 % of the sum 166,66 is 33,33, where the rows' VAT of 16,67
    // each makes 33,34.
    AccElement *oldVatBill(Client *client)
    {
        Session *first = makeSession(client, 83.33, QDate(2024, 12, 3), 50);
        Session *second = makeSession(client, 83.33, QDate(2024, 12, 10), 50);
        // The booked amount is the gross: 166.66 + 33.33 = 199.99. Adding up rows rounded one by
        // one would give 200.00, a cent too much.
        AccElement *acc = makeTransaction(199.99, QStringLiteral("E24008"));
        acc->setVatEnabledTransaction(true);
        acc->setTaxPercent(20);
        acc->setNet(166.66);
        acc->setTaxAmount(199.99);
        acc->setBilledClient(client);
        // An InvoiceData built from the transaction alone finds its sessions through these ids;
        // without them it would become a dummy bill of one line.
        acc->setSessionCodes(QStringList{first->id(), second->id()});
        return acc;
    }
};

}

TEST_F(InvoiceWorkbookTest, RowsRunningTotalsAndVatOfASessionBill)
{
    useTemplate(invoiceTemplate());
    Client *client = makeClient();
    // Stands for sessions held before the first one recorded; they count when the session number
    // is worked out.
    client->setNrOfSessionsOffset(4);
    // This session is not added to the list below, so it is not billed, yet it still moves the
    // numbers of the later ones up by one.
    makeSession(client, 100, QDate(2024, 11, 28), 50, QStringLiteral("Vorgespräch"));
    QList<Session *> sessions;
    for (int day : {3, 10, 17})
        sessions << makeSession(client, 100, QDate(2024, 12, day), 50);
    AccElement *acc = vatTransaction();
    // Method 1 reads back as "Bar", once with its label in D1 and once alone in E1.
    acc->setPaymentMethod(1);
    InvoiceData bill = billOf(client, sessions, acc);
    bill.drivenKm = 12.5;
    bill.drivenKmCost = 30;
    bill.note = QStringLiteral("Danke!");

    const QString path = fill(bill);
    const OpenedWorkbook back(path);
    EXPECT_EQ(back.text("A1"), QStringLiteral("E24001"));
    EXPECT_EQ(back.text("B1"), QStringLiteral("§6 Abs. 1. Z. 19 UStG"));
    // Fourteen days after 25.12.2024, the date a bill made with makeTransaction shows in the test
    // without sessions.
    EXPECT_EQ(back.text("C1"), QStringLiteral("08.01.2025"));
    EXPECT_EQ(back.text("D1"), QStringLiteral("Zahlungsart: Bar"));
    EXPECT_EQ(back.text("E1"), QStringLiteral("Bar"));
    EXPECT_EQ(back.text("F1"), QStringLiteral("Danke!"));
    for (int i = 0; i < 3; ++i) {
        const QString row = QString::number(5 + i);
        SCOPED_TRACE(row.toStdString());
        // The day is padded to two digits, which gives 03, 10 and 17.
        EXPECT_EQ(back.text("A" + row), QStringLiteral("%1.12.2024").arg(3 + 7 * i, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(back.text("B" + row), QStringLiteral("00:50"));
        EXPECT_EQ(back.number("C" + row), 100);
        // The driving costs of 30 enter the running total with the first row: 120 + 30 = 150, then
        // 270, then 390. The last row therefore equals the invoice total in A2.
        EXPECT_EQ(back.number("D" + row), 150 + 120 * i);
        EXPECT_EQ(back.text("E" + row), QStringLiteral("Einzelsitzung"));
        // The fifth, sixth and seventh session of the client.
        EXPECT_EQ(back.number("F" + row), 6 + i);
        // Net, gross and VAT of one row belong together: 100 + 20 = 120. The running total above
        // adds up the gross, not the net.
        EXPECT_EQ(back.number("G" + row), 100);
        EXPECT_EQ(back.number("H" + row), 120);
        EXPECT_EQ(back.text("I" + row), QStringLiteral("20 %"));
        EXPECT_EQ(back.number("J" + row), 20);
    }
    EXPECT_EQ(back.number("A2"), 390);
    // Three sessions of 50 minutes make 150 minutes, written as hours and minutes.
    EXPECT_EQ(back.text("B2"), QStringLiteral("02:30"));
    EXPECT_EQ(back.number("C2"), 12.5);
    EXPECT_EQ(back.number("D2"), 30);
    EXPECT_EQ(back.text("E2"), QStringLiteral("20 %"));
    // Three rows with 20 each; the driving costs add nothing to the VAT.
    EXPECT_EQ(back.number("F2"), 60);
    // The placeholder's text has to go even though the code itself is a picture lying over the
    // sheet, not a cell value.
    EXPECT_EQ(back.at("A3").type, xlsx::CellValue::Type::Empty);
    ASSERT_TRUE(hasPicture(path));
    const std::optional<QByteArray> code =
        scanQRCode(xlsx::Package::fromFile(path, nullptr)->part(QStringLiteral("xl/media/image1.png")));
    ASSERT_TRUE(code) << kNoScanner;
    // Two empty lines stand between the amount and the bill code. Were one of them dropped, the
    // code would move up into another field of the payment data.
    EXPECT_TRUE(code->endsWith("\r\nEUR390.0\r\n\r\n\r\nE24001")) << code->constData(); // line 11
}

// Each row's VAT is 16.666, rounded to 16.67, and two of them make 33.34 where 33.33 was booked.
// The first row gives up the cent, so the rows, the totals and the payment code all meet the
// booked 199.99.
TEST_F(InvoiceWorkbookTest, AnOldBillMadeAgainAsksForItsBookedAmount)
{
    useTemplate(invoiceTemplate());
    const InvoiceData bill(oldVatBill(makeClient()), AccElementAnonymity::notAnonym);
    // A dummy bill would have a single line, and the checks of row 6 below would have nothing to
    // read.
    ASSERT_FALSE(bill.dummyBill);
    const QString path = fill(bill);
    const OpenedWorkbook back(path);
    const auto cents = [&](const char *cell) { return Money::toCents(back.number(QString::fromLatin1(cell))); };
    EXPECT_EQ(cents("J5"), 1666) << "the first of equal rows gives the cent the booking lacks";
    EXPECT_EQ(cents("J6"), 1667);
    // The second row keeps its full VAT: 83.33 + 16.67 = 100.00. The first comes to 99.99, and
    // both together to 199.99.
    EXPECT_EQ(cents("H6"), 10000);
    EXPECT_EQ(cents("D6"), 19999);
    EXPECT_EQ(cents("A2"), 19999);
    EXPECT_EQ(cents("F2"), 3333);
    const std::optional<QByteArray> code =
        scanQRCode(xlsx::Package::fromFile(path, nullptr)->part(QStringLiteral("xl/media/image1.png")));
    ASSERT_TRUE(code) << kNoScanner;
    EXPECT_TRUE(code->contains("\r\nEUR199.99\r\n")) << code->constData();
}

// A bill booked as the plain sum of costs finer than a cent: its rows add up
// to the booking, and the cents their rounding misses are spread a cent a
// row, so every row stays within a cent of its session's cost (a free
// session at nothing), every row's VAT within a cent of its rate and every
// row's gross its session's to the cent; running totals, total, VAT and
// payment code agree with the booking. A bill of this edition keeps each
// session's cost and VAT.
TEST_F(InvoiceWorkbookTest, AnEarlierEditionsBillSpreadsItsRoundingOverItsRows)
{
    useTemplate(invoiceTemplate());
    int number = 0;
    for (const EarlierEditionBill &c : earlierEditionBills) {
        SCOPED_TRACE(c.name);
        // Each case gets a client and, further down, a bill code of its own, because all cases run
        // in one test and share its data.
        Client *client = makeClient(QStringLiteral("KL%1").arg(++number));
        QStringList codes;
        QList<Session *> sessions;
        for (qsizetype i = 0; i < c.costs.size(); ++i) {
            // One session a day in the order of the costs, so that row 5 + i belongs to costs[i]
            // in the checks below.
            sessions << makeSession(client, c.costs[i], QDate(2024, 12, 2).addDays(i), 50);
            codes << sessions.last()->id();
        }
        const QString billCode = QStringLiteral("E24%1").arg(100 + number);
        // The amount of 0 is only a start; c.book has to run before the bill is built from the
        // transaction.
        AccElement *acc = makeTransaction(0, billCode);
        c.book(acc);
        acc->setBilledClient(client);
        acc->setSessionCodes(codes);
        const InvoiceData bill(acc, AccElementAnonymity::notAnonym);
        ASSERT_FALSE(bill.dummyBill);
        const QString path = fill(bill);
        const OpenedWorkbook back(path);
        const auto cents = [&](const QString &cell) { return Money::toCents(back.number(cell)); };
        qint64 nets = 0;
        qint64 vats = 0;
        qint64 running = 0;
        for (qsizetype i = 0; i < c.costs.size(); ++i) {
            const QString row = QString::number(5 + i);
            SCOPED_TRACE(row.toStdString());
            // Kept as a double with its fraction of a cent, since the tolerances below measure
            // from the unrounded cost: 83.335 becomes 8333.5, not 8334.
            const double cost = c.costs[i] * 100;
            const qint64 net = cents(QStringLiteral("G") + row);
            const qint64 vat = cents(QStringLiteral("J") + row);
            EXPECT_EQ(cents(QStringLiteral("C") + row), net);
            // Here no cent may be moved between rows: net and VAT have to be exactly the session's
            // own rounded figures, not merely close to them.
            if (c.thisEdition) {
                EXPECT_EQ(net, Money::toCents(c.costs[i])) << "the session's cost";
                EXPECT_EQ(vat, Money::toCents(Money::lineVat(c.costs[i], c.rate))) << "its VAT";
            }
            EXPECT_LE(std::abs(double(net) - cost), 1.0) << "within a cent of the session's cost " << c.costs[i];
            EXPECT_GE(net, 0);
            if (c.costs[i] == 0)
                EXPECT_EQ(net, 0) << "a free session";
            // Measured from the row's net as written, after any cent was moved, not from the
            // session's cost.
            EXPECT_LE(std::abs(double(vat) - double(net) * c.rate / 100.0), 1.0) << "within a cent of the row's VAT";
            EXPECT_EQ(cents(QStringLiteral("H") + row), net + vat);
            // The cost in euros times (100 + rate) is the gross in cents: 83.33 at 20 % gives
            // 9999.6. The limit is strict, so only the whole cents next to it pass, here 9999 and
            // 10000.
            EXPECT_LT(std::abs(double(net + vat) - c.costs[i] * (100 + c.rate)), 1.0)
                << "the row's gross is its session's, to the cent";
            // Summed from the cells just read, so column D is held against the sheet's own rows;
            // the checks after the loop then hold the sum against the booking.
            running += net + vat;
            EXPECT_EQ(cents(QStringLiteral("D") + row), running) << "the running total";
            nets += net;
            vats += vat;
        }
        // A moved cent has to be made up for in another row, so the sums are compared exactly
        // while single rows have their tolerance.
        EXPECT_EQ(nets, c.bookedNet);
        EXPECT_EQ(vats, c.bookedGross - c.bookedNet);
        EXPECT_EQ(running, c.bookedGross);
        EXPECT_EQ(cents(QStringLiteral("A2")), c.bookedGross) << "{GesamtKosten}";
        EXPECT_EQ(cents(QStringLiteral("F2")), c.bookedGross - c.bookedNet) << "{MwStGesamt}";
        const std::optional<QByteArray> code =
            scanQRCode(xlsx::Package::fromFile(path, nullptr)->part(QStringLiteral("xl/media/image1.png")));
        if (code) {
            EXPECT_TRUE(code->contains("\r\nEUR" + Money::amountText(Money::fromCents(c.bookedGross)).toUtf8() + "\r\n"))
                << code->constData();
        }
    }
}

TEST_F(InvoiceWorkbookTest, AnOldStornoOfAVatBillMadeAgainAsksForWhatItBooked)
{
    // Cancelled before a Storno took over the VAT of the bill it cancels: it
    // booked the bill's gross negated and holds no VAT of its own.
    useTemplate(invoiceTemplate());
    AccElement *cancelled = oldVatBill(makeClient());
    // No VAT rate, net or gross is set on the Storno. The 20 % and the split into net and VAT
    // expected below have to come from the bill it cancels.
    AccElement *storno = makeTransaction(-199.99, QStringLiteral("E24009"), QStringLiteral("Storno"));
    storno->setOldType(QStringLiteral("Sessiontransaktion"));
    storno->setBilledClient(cancelled->billedClient());
    storno->setSessionCodes(cancelled->sessionCodes());
    // The link is kept on the cancelled bill and points to the Storno, not the other way round.
    // Without it the Storno could neither name E24008 nor take over its rate.
    cancelled->setCancelAccElementId(storno->id());
    cancelled->setCancelAccElementBillCode(storno->billCode());

    const InvoiceData bill(storno, AccElementAnonymity::notAnonym);
    ASSERT_FALSE(bill.dummyBill);
    const QString path = fill(bill);
    const OpenedWorkbook back(path);
    const auto cents = [&](const char *cell) { return Money::toCents(back.number(QString::fromLatin1(cell))); };
    EXPECT_EQ(back.text("E5"), QStringLiteral("Storno von E24008"));
    EXPECT_EQ(back.text("I5"), QStringLiteral("20 %"));
    // The sessions' costs are positive; the sign comes from the Storno. Every figure mirrors the
    // old bill, including the moved cent in the first row: -1666 and -1667 make -3333.
    EXPECT_EQ(cents("G5"), -8333);
    EXPECT_EQ(cents("J5"), -1666) << "the first of equal rows gives the cent the booking lacks";
    EXPECT_EQ(cents("J6"), -1667);
    EXPECT_EQ(cents("H6"), -10000);
    EXPECT_EQ(cents("D6"), -19999);
    EXPECT_EQ(cents("A2"), -19999) << "what the Storno booked";
    EXPECT_EQ(cents("F2"), -3333);
    // A negative sum can't be asked for, so no code is drawn.
    EXPECT_FALSE(hasPicture(path));
}

// Also covers durations that pass the hour: 90 and 45 minutes read 01:30 and 00:45, and their sum
// of 135 minutes 02:15.
TEST_F(InvoiceWorkbookTest, WithoutVatTheRowsCarryNoTax)
{
    useTemplate(invoiceTemplate());
    Client *client = makeClient();
    const QList<Session *> sessions{makeSession(client, 100, QDate(2024, 12, 3), 90),
                                    makeSession(client, 100, QDate(2024, 12, 10), 45)};
    AccElement *acc = makeTransaction(200, QStringLiteral("E24002"));
    const OpenedWorkbook back(fill(billOf(client, sessions, acc, QStringLiteral("E24002"))));
    EXPECT_EQ(back.text("I5"), QStringLiteral("0 %"));
    EXPECT_EQ(back.number("J5"), 0);
    // With a rate of 0 the gross is the net, and the running total in D6 is simply 100 + 100.
    EXPECT_EQ(back.number("H5"), 100);
    EXPECT_EQ(back.text("B5"), QStringLiteral("01:30"));
    EXPECT_EQ(back.text("B6"), QStringLiteral("00:45"));
    EXPECT_EQ(back.text("B2"), QStringLiteral("02:15"));
    EXPECT_EQ(back.number("D6"), 200);
    // No payment method: both payment placeholders disappear; no km: empty.
    EXPECT_EQ(back.at("D1").type, xlsx::CellValue::Type::Empty);
    EXPECT_EQ(back.at("E1").type, xlsx::CellValue::Type::Empty);
    EXPECT_EQ(back.at("C2").type, xlsx::CellValue::Type::Empty);
    // The VAT total is written as the number 0, whereas the missing kilometres in C2 leave an
    // empty cell.
    EXPECT_EQ(back.number("F2"), 0);
}

TEST_F(InvoiceWorkbookTest, ACancellationInvoiceIsNegativeNamesTheCancelledInvoiceAndHasNoPaymentCode)
{
    useTemplate(invoiceTemplate());
    Client *client = makeClient();
    const QList<Session *> sessions{makeSession(client, 100, QDate(2024, 12, 3), 50),
                                    makeSession(client, 80, QDate(2024, 12, 10), 50)};
    AccElement *cancelled = makeTransaction(180, QStringLiteral("E24007"));
    AccElement *storno = makeTransaction(-180, QStringLiteral("S24001"), QStringLiteral("Storno"));
    storno->setOldType(QStringLiteral("Sessiontransaktion"));
    // Only the bill code is set here, not the id; it is enough for the service text to name the
    // cancelled invoice.
    cancelled->setCancelAccElementBillCode(QStringLiteral("S24001"));

    const QString path = fill(billOf(client, sessions, storno, QStringLiteral("S24001")));
    const OpenedWorkbook back(path);
    EXPECT_EQ(back.text("E5"), QStringLiteral("Storno von E24007"));
    EXPECT_EQ(back.number("C5"), -100);
    EXPECT_EQ(back.number("D5"), -100);
    // The running total goes down with each row: -100, then -100 - 80 = -180, the amount booked.
    EXPECT_EQ(back.number("D6"), -180);
    EXPECT_EQ(back.number("A2"), -180);
    EXPECT_EQ(back.at("A3").type, xlsx::CellValue::Type::Empty);
    EXPECT_FALSE(hasPicture(path)) << "a code asking to pay a negative sum";

    // With the link taken away the same Storno has no bill to name, and the text falls back to the
    // bare word.
    cancelled->setCancelAccElementBillCode(QString());
    const OpenedWorkbook plain(fill(billOf(client, sessions, storno, QStringLiteral("S24001"))));
    EXPECT_EQ(plain.text("E5"), QStringLiteral("Storno"));
}

TEST_F(InvoiceWorkbookTest, UnitModeBillsUnitsAndSumsThem)
{
    useTemplate(invoiceTemplate());
    Client *client = makeClient();
    client->setUseUnitsAsDuration(true);
    // In seconds: 2700 is 45 minutes. 90 minutes are then 2 units and 50 minutes 1.11, rounded to
    // two places.
    client->setUnitDuration(2700);
    const QList<Session *> sessions{makeSession(client, 100, QDate(2024, 12, 3), 90),
                                    makeSession(client, 100, QDate(2024, 12, 10), 50)};
    const OpenedWorkbook back(fill(billOf(client, sessions, makeTransaction(200, QStringLiteral("E24003")),
                                          QStringLiteral("E24003"))));
    EXPECT_EQ(back.number("B5"), 2);
    EXPECT_EQ(back.number("B6"), 1.11);
    // "3,11" under the German locale, which the number test reads as 3.11.
    EXPECT_EQ(back.number("B2"), 3.11);
}

// The part of the marker after the dot picks the protocol item by its XML element id. The item S1
// fills column K; no item has the id S2, so the marker in L is cleared and not left standing.
TEST_F(InvoiceWorkbookTest, ProtocolColumnsTakeTheBoxOfTheirId)
{
    useTemplate(invoiceTemplate());
    Client *client = makeClient();
    Session *s = makeSession(client, 100, QDate(2024, 12, 3), 50);
    auto *item = context()->insert<ProtocolItem>();
    item->setXmlElementId(QStringLiteral("S1"));
    item->setAttributedContent(RichText::fromPlainText(QStringLiteral("Anliegen besprochen")));
    s->setShortProtocols({item});
    const OpenedWorkbook back(fill(billOf(client, {s}, makeTransaction(100, QStringLiteral("E24004")),
                                          QStringLiteral("E24004"))));
    EXPECT_EQ(back.text("K5"), QStringLiteral("Anliegen besprochen"));
    EXPECT_EQ(back.at("L5").type, xlsx::CellValue::Type::Empty);
}

// With no session codes set, the bill is a dummy whose one line comes from the transaction itself:
// its date, its type and its amount.
TEST_F(InvoiceWorkbookTest, ATransactionWithoutSessionsIsOneLine)
{
    useTemplate(invoiceTemplate());
    AccElement *acc = makeTransaction(80, QStringLiteral("E24005"), QStringLiteral("Fortbildung"));
    acc->setDriveCost(20);
    acc->setSourceName(QStringLiteral("Klara Zahler"));
    const InvoiceData bill(acc, AccElementAnonymity::notAnonym);
    ASSERT_TRUE(bill.dummyBill);
    const QString path = fill(bill);
    const OpenedWorkbook back(path);
    // The invoice total adds the driving costs, 80 + 20 = 100, while the line's running total in
    // D5 stays at 80. On a session bill the first row's running total includes them.
    EXPECT_EQ(back.number("A2"), 100);
    EXPECT_EQ(back.number("C5"), 80);
    EXPECT_EQ(back.number("D5"), 80);
    EXPECT_EQ(back.text("E5"), QStringLiteral("Fortbildung"));
    EXPECT_EQ(back.text("A5"), QStringLiteral("25.12.2024"));
    // A transaction has no duration, so both the row's and the total's cell are emptied and don't
    // show 00:00.
    EXPECT_EQ(back.at("B5").type, xlsx::CellValue::Type::Empty);
    EXPECT_EQ(back.at("B2").type, xlsx::CellValue::Type::Empty);
    EXPECT_TRUE(hasPicture(path));
    EXPECT_TRUE(back.placeholdersLeft().isEmpty()) << back.placeholdersLeft().join(u',').toStdString()
                                                    << ": no session columns, no VAT of their own";
}

// A bill of three sessions at 20 % whose client was deleted, and its Storno:
// each is one line, and every column holds what the transaction booked, the
// line's total its gross as on every session row.
TEST_F(InvoiceWorkbookTest, AVatBillWhoseSessionsAreGoneIsOneLineOfWhatItBooked)
{
    useTemplate(invoiceTemplate());
    AccElement *cancelled = makeTransaction(240, QStringLiteral("E26003"));
    cancelled->setVatEnabledTransaction(true);
    cancelled->setTaxPercent(20);
    cancelled->setNet(200);
    cancelled->setTaxAmount(240);
    // No sessions with these ids are made in this test. The bill holds codes but finds nothing
    // behind them, which makes it a dummy bill too.
    cancelled->setSessionCodes(QStringList{QStringLiteral("S901"), QStringLiteral("S902"), QStringLiteral("S903")});
    cancelled->setDriveCost(12.6);
    AccElement *storno = makeTransaction(-240, QStringLiteral("E26004"), QStringLiteral("Storno"));
    storno->setOldType(QStringLiteral("Sessiontransaktion"));
    storno->setDriveCost(-12.6);
    storno->setSessionCodes(cancelled->sessionCodes());
    // The Storno holds no VAT fields of its own; through this link it gets the rate and the split
    // that the loop expects with the sign turned.
    cancelled->setCancelAccElementId(storno->id());
    cancelled->setCancelAccElementBillCode(storno->billCode());

    // Both bills run through the same checks, the Storno's figures being the bill's times -1.
    for (const auto &[acc, sign] : {std::pair{cancelled, 1}, std::pair{storno, -1}}) {
        SCOPED_TRACE(acc->billCode().toStdString());
        const InvoiceData bill(acc, AccElementAnonymity::anonym);
        ASSERT_TRUE(bill.dummyBill);
        const OpenedWorkbook back(fill(bill));
        const auto cents = [&](const char *cell) { return Money::toCents(back.number(QString::fromLatin1(cell))); };
        EXPECT_EQ(cents("G5"), sign * 20000) << "net";
        EXPECT_EQ(back.text("I5"), QStringLiteral("20 %"));
        EXPECT_EQ(cents("J5"), sign * 4000) << "VAT";
        EXPECT_EQ(cents("H5"), sign * 24000) << "gross";
        // Here the price is the gross, unlike on a session row, where column C holds the net: 100
        // beside a gross of 120 in the first test.
        EXPECT_EQ(cents("C5"), sign * 24000) << "the line's price";
        EXPECT_EQ(cents("D5"), sign * 24000) << "the line's total";
        EXPECT_EQ(cents("D2"), sign * 1260) << "the driving costs";
        // Gross and driving costs together: 240 + 12.60 = 252.60. The driving costs raise neither
        // the VAT nor the line's total.
        EXPECT_EQ(cents("A2"), sign * 25260) << "the invoice's total, as booked and as its payment code asks";
        EXPECT_EQ(cents("F2"), sign * 4000) << "the invoice's VAT";
    }
}

// The user is told once, and the workbook is still saved. The bill code is filled in, but the
// total and the payment code keep their placeholders, so the sheet can't pass for a finished
// invoice.
TEST_F(InvoiceWorkbookTest, ATemplateWithoutRowMarkersIsReportedAndKeepsItsTotals)
{
    useTemplate(invoiceTemplate(false));
    Client *client = makeClient();
    const QString path = fill(billOf(client, {makeSession(client, 100, QDate(2024, 12, 3), 50)},
                                     makeTransaction(100, QStringLiteral("E24006")), QStringLiteral("E24006")));
    // Asserted, not just expected, because the next check reads the first alert.
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText,
              QStringLiteral("Sie haben in dem aktiven Template keine Start Zellen für die Sessions definiert! Dieses "
                             "Template kann nicht vollständig zu einer gültigen Rechnung ausgefüllt werden!"));
    const OpenedWorkbook back(path);
    EXPECT_EQ(back.text("A1"), QStringLiteral("E24006"));
    EXPECT_EQ(back.text("A2"), QStringLiteral("{GesamtKosten}"));
    EXPECT_EQ(back.text("A3"), QStringLiteral("{QRCode}"));
}
