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

#include "accounting/Accounting.h"
#include "accounting/Money.h"
#include "documents/xlsx/Package.h"
#include "exports/ExportBMDFinance.h"
#include "exports/ExportDATEVFinance.h"
#include "exports/GeneralExportConfig.h"
#include "finances/BillCreation.h"
#include "finances/BrunnelhavenManager.h"
#include "finances/HelloCash.h"
#include "controls/ClickableTableView.h"
#include "controls/DistanceField.h"
#include "finances/CreateBillViewController.h"
#include "finances/DrivingLogListModel.h"
#include "finances/FinancesViewController.h"
#include "finances/TransactionCommands.h"
#include "finances/TransactionListModel.h"
#include "model/AccElement.h"
#include "model/DrivingLog.h"
#include "model/BrunnelhavenAuthentication.h"
#include "model/ExternalInvoice.h"
#include "protocols/AddSessionSubViewController.h"
#include "protocols/AddSessionViewController.h"
#include "protocols/ViewSessionSubViewController.h"
#include "protocols/ViewSessionViewController.h"
#include "shell/CountryLocalization.h"
#include "shell/DesktopOpener.h"

#include <brunnelhaven/RequestData.h>
#include <brunnelhaven/RequestRecords.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Amounts are compared as whole cents rather than doubles, so that an expectation is exact and a
// figure such as 99.999 counts as the 100,00 it is shown as.
qint64 cents(double amount)
{
    return Money::toCents(amount);
}

// An amount as a text of the program ("199,99 €", "199,99", "199.99").
qint64 cents(const QString &text)
{
    // A text that cannot be read as an amount fails the test with the text in the message and
    // yields -1 instead of stopping. An amount line or cell that is missing therefore fails twice:
    // here, and in the comparison with the positive figure expected.
    const std::optional<double> amount = Money::parse(text);
    EXPECT_TRUE(amount) << text.toStdString();
    return amount ? Money::toCents(*amount) : -1;
}

// The amount a workbook cell shows; none for an empty cell or a text that is
// no amount.
std::optional<qint64> figure(const OpenedWorkbook &book, const QString &cell)
{
    // A cell may hold its amount as a number or as formatted text, and both end up in cents, so
    // the two forms can be compared with each other. Unlike cents(), an unreadable cell is no
    // failure here, because callers also run this over headings, dates and empty cells.
    const xlsx::CellValue v = book.at(cell);
    if (v.type == xlsx::CellValue::Type::Number)
        return Money::toCents(v.number);
    const std::optional<double> amount = Money::parse(v.text);
    return amount ? std::optional<qint64>(Money::toCents(*amount)) : std::nullopt;
}

// A trip typed into a session page's trip form.
void typeTrip(QLineEdit *from, QLineEdit *to, QLineEdit *km, QLineEdit *reason, QCheckBox *retour,
              const QString &destination, const QString &kilometres, bool back)
{
    // Keys are typed at the end of whatever the field holds, so these fields must be empty
    // beforehand. Only the distance is selected first, which makes the typed number replace the
    // one already there.
    QTest::keyClicks(from, QStringLiteral("Praxis"));
    QTest::keyClicks(to, destination);
    km->selectAll();
    QTest::keyClicks(km, kilometres);
    QTest::keyClicks(reason, QStringLiteral("Hausbesuch"));
    // The box is clicked only when its state differs from the one wanted, since a click toggles
    // it. The point 8 pixels from the left edge lies on the box itself; the centre of a wide
    // widget may fall beyond its label, where a check box ignores the click.
    if (back != retour->isChecked())
        QTest::mouseClick(retour, Qt::LeftButton, {}, QPoint(8, retour->height() / 2));
}

std::optional<qint64> negated(const std::optional<qint64> &cents)
{
    // An empty cell stays empty when negated, so a Storno must leave blank what its bill leaves
    // blank. The parameter hides the function cents() inside this body.
    return cents ? std::optional<qint64>(-*cents) : std::nullopt;
}

// The shared ground of the tests: a therapist with a name and bank account, the client Anna,
// Austrian settings and a temporary folder for the booking files. The tests drive the real bill
// page through openPanel(), make their sessions with sessions(), and read the booking files back
// with bookings(). The recorders for message boxes, notifications and opened files let them check
// what the user was told.
class BillAmountsTest : public ClientPagesFixture
{
protected:
    // The base class goes first, because the therapist and client() used below come from it.
    // Should the last assertion fail, GoogleTest skips the test body but still runs TearDown().
    void SetUp() override
    {
        ClientPagesFixture::SetUp();
        therapist->setName(QStringLiteral("Dr. Berta Praxis"));
        therapist->setBankData(QStringLiteral("AT61 1904 3002 3457 3201"));
        // Runs after the therapist is filled in. A test that gives the therapist another
        // authentication has to call this again, as the cash bill below does.
        BrunnelhavenManager::Setup(therapist);
        // Fixes the country for the test, whatever the machine is set to; TearDown() takes the
        // override back so that the next test does not inherit it.
        SetLocalization(QStringLiteral("at"));
        anna = client(QStringLiteral("anna"));
        ASSERT_TRUE(exportDir.isValid());
    }
    void TearDown() override
    {
        // The page goes before the image it was opened over, the reverse of openPanel(), and both
        // go before the base class clears up what they work on.
        page.reset();
        image.reset();
        SetLocalization(std::nullopt);
        ClientPagesFixture::TearDown();
    }

    // The bill page over a document image, with Anna chosen.
    CreateBillSubViewController *openPanel()
    {
        // The image has to be in place before the page is made, since the page is opened over it.
        // Both are kept in the fixture, so the panel returned is good until TearDown() or another
        // call of openPanel() replaces the page.
        image = std::make_unique<MountedDocumentImage>(therapist);
        page = std::make_unique<CreateBillViewController>();
        page->resize(1200, 640);
        page->show();
        CreateBillSubViewController *panel = page->billSection();
        panel->setActiveClient(anna);
        return panel;
    }

    // The bill the panel books of `chosen`, once it is done.
    AccElement *billOf(CreateBillSubViewController *panel, const QList<Session *> &chosen)
    {
        // The list as it was before the click is what tells the new booking apart, so the result
        // does not depend on where in the list the booking is put.
        const QList<AccElement *> before = therapist->prop_accElements();
        panel->setSelectedSessions(chosen);
        QTest::mouseClick(panel->createButton(), Qt::LeftButton);
        // Waits for two things: the booking in the therapist's list, and the end of the bill's
        // loading. Checking the list alone could let a test go on while the bill is still being
        // made.
        EXPECT_TRUE(waitUntil([&] {
            return therapist->prop_accElements().size() > before.size() && !panel->creation().billLoading();
        }));
        for (AccElement *e : therapist->prop_accElements())
            if (!before.contains(e))
                return e;
        // Reached when nothing was booked in time. The wait has then already recorded a failure,
        // but the test goes on, so callers must assert the result before using it.
        return nullptr;
    }

    // The Storno that cancelled `bill`.
    AccElement *stornoOf(const AccElement *bill) const
    {
        // The bill carries the id of the booking that cancelled it, and the match is made on that
        // id. For a bill without a matching booking the result is null.
        for (AccElement *e : therapist->prop_accElements())
            if (e->id() == bill->cancelAccElementId())
                return e;
        return nullptr;
    }

    // "Session hinzufügen" with Anna, at 80,00 € an hour, chosen; the
    // finances of every year counted.
    AddSessionSubViewController *openAddSession(AddSessionViewController &add)
    {
        // Set before any figure is read, because the finances count only what this filter lets
        // through.
        therapist->settings()->setFinancesFilterValue(2);
        anna->setCostPerHour_(80);
        add.resize(1280, 800);
        add.show();
        // Chooses the first client of the list, which makes the page's session section work for
        // that client. The section belongs to `add`, so the caller has to keep `add` alive as long
        // as it uses the result.
        selectRow(*add.clientList(), 0);
        return add.sessionSection();
    }

    // Each with a trip there and back of `km` in all when km is given.
    QList<Session *> sessions(int count, double fee, double km = 0)
    {
        QList<Session *> list;
        for (int i = 0; i < count; ++i) {
            Session *s = Session::create();
            // The counter lives in the fixture and goes up before use, so no two sessions of a
            // test share a date or a name, even across several calls: the first is 3 March 2026,
            // \"Sitzung 1\".
            s->setDateTime(QDateTime(QDate(2026, 3, 2).addDays(++day), QTime(9, 0)));
            s->setName(QStringLiteral("Sitzung %1").arg(day));
            s->setTypeOfService(QStringLiteral("Einzeltherapie"));
            s->setCost(fee);
            s->setDuration(3000);
            // The distance is split evenly over two trips: 30 km become 15 there and 15 back. With
            // 0 the session gets no trip at all, which is not the same as a trip of no length.
            if (km > 0) {
                DrivingLog *there = DrivingLog::CreateDrivingLog();
                DrivingLog *back = DrivingLog::CreateDrivingLog();
                there->setDistance(km / 2);
                back->setDistance(km / 2);
                // The return trip hangs on the outward one, and the session is given the outward
                // trip only. Without this link the way back would not be reached from the session.
                there->setRetourDrivingLog(back);
                s->setDrivingLog(there);
            }
            anna->addSession(s);
            list << s;
        }
        return list;
    }

    // The fields of the one booking in each booking file: DATEV's, BMD's.
    std::pair<QStringList, QStringList> bookings(AccElement *e)
    {
        const QUrl base = QUrl::fromLocalFile(exportDir.path());
        // A range of a century, so that the export's date limits do not keep out the one booking
        // handed over.
        const QDateTime start(QDate(2000, 1, 1), QTime(0, 0));
        const QDateTime end(QDate(2099, 12, 31), QTime(23, 59, 59));
        ExportDATEVFinance datev({e}, std::make_shared<GeneralExportDatevConfig>(
                                          base, QStringLiteral("DATEVExport"), QStringLiteral("EXTF_DATEVExport.csv"),
                                          start, end));
        ExportBMDFinance bmd({e}, GeneralExportBMDFinanceConfig(base, QStringLiteral("BMDExport"),
                                                                QStringLiteral("BMDExport.csv"), start, end));
        // Picks one line of a written file and splits it at the semicolons. A missing file or a
        // file that is too short gives an empty list, and value() on that gives an empty text, so
        // a caller's check fails instead of reading out of bounds.
        const auto line = [](const std::optional<QUrl> &url, int index) {
            EXPECT_TRUE(url);
            QFile file(url ? url->toLocalFile() : QString());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = file.readAll().split('\n');
            // Trimming removes the carriage return that splitting at the line feed alone leaves on
            // the last field. The bytes are read as Latin-1, so a character outside that set does
            // not come back as itself.
            return lines.size() > index ? QString::fromLatin1(lines[index].trimmed()).split(u';') : QStringList();
        };
        // The booking is the third line of DATEV's file and the second of BMD's; the lines before
        // it are passed over. The fields are copied out before returning, so a later export into
        // the same folder does not change them.
        return {line(datev.Export(), 2), line(bmd.Export(), 1)};
    }

    // Takes the place of the message boxes: it keeps the alerts shown and gives the answers a test
    // has prepared.
    RecordingMessageBox boxes;
    // Keeps the notifications posted, the last one at the end, which is how the tests see that an
    // action was refused.
    RecordingNotificationCenter center;
    // Notes the files the program asks the desktop to open.
    RecordingDesktopOpener opener;
    QTemporaryDir exportDir;
    Client *anna = nullptr;
    std::unique_ptr<MountedDocumentImage> image;
    // Declared after the image, so that it would be destroyed before it even without TearDown().
    std::unique_ptr<CreateBillViewController> page;
    // Days handed out so far by sessions(), counted after 2 March 2026.
    int day = 0;
};

}

// Works out each case's net, VAT and gross in whole cents on its own, then bills the sessions
// through the panel and holds that one gross against each place that shows it. The cases run on
// one therapist and one panel, so bookings pile up and each case must find its own.
TEST_F(BillAmountsTest, EveryFigureOfAVatBillIsTheSumOfItsRows)
{
    struct Case
    {
        // Net, for one session.
        double fee;
        int rate;
        int sessions;
    };
    // Fees whose VAT falls between cents, half a cent (57,50 at 13 %) among them.
    const QList<Case> cases = {
        {83.33, 20, 2}, {83.33, 19, 2}, {83.33, 10, 3}, {83.33, 13, 3},
        {57.5, 13, 10}, {45.55, 19, 7}, {66.67, 10, 4}, {100, 20, 1},
    };
    CreateBillSubViewController *panel = openPanel();
    // Clicked once for all cases; only the rate changes from case to case.
    panel->vatBox()->click();
    ASSERT_TRUE(panel->creation().applyVat);

    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 € at %2 %, %3 sessions").arg(c.fee).arg(c.rate).arg(c.sessions).toStdString());
        // Each row's VAT, rounded to the cent, halves up.
        const qint64 fee = cents(c.fee);
        // Whole-number arithmetic, so no binary fraction can tip a half cent: 5750 * 13 = 74750,
        // plus 50 is 74800, divided by 100 gives 748. The exact VAT is 7,475, and the half goes up
        // to 7,48.
        const qint64 vat = (fee * c.rate + 50) / 100;
        // The total is the sum of rounded rows, not the rounded VAT of the net total. Two sessions
        // of 83,33 at 19 % give 2 * (8333 + 1583) = 19832 cents, while 19 % on 166,66 at once
        // would give 198,33, a cent more than the rows show.
        const qint64 gross = c.sessions * (fee + vat);

        // The rate goes in before the sessions are chosen, because the panel's total is read
        // straight after the choice.
        panel->creation().currentTaxValue = c.rate;
        panel->setSelectedSessions(sessions(c.sessions, c.fee));
        const QStringList shown = panel->TotalValue().split(u'\n');
        // Asserted, since the two lines are reached by index below: net first, gross second.
        ASSERT_EQ(shown.size(), 2);
        // The word after the amount is cut off by its own length, leaving a text such as \"166,66
        // €\" to be parsed.
        EXPECT_EQ(cents(shown[0].chopped(int(QStringLiteral(" netto").size()))), c.sessions * fee);
        EXPECT_TRUE(shown[1].endsWith(QStringLiteral(" brutto")));
        EXPECT_EQ(cents(shown[1].chopped(int(QStringLiteral(" brutto").size()))), gross) << "the panel";
        // Compares addresses, which works because the loop variable refers to the element in the
        // list and is no copy. One picture is enough for all cases.
        if (&c == &cases.first())
            saveScreenshot(page.get(), QStringLiteral("finances-create-bill-vat"));

        const qsizetype before = therapist->prop_accElements().size();
        QTest::mouseClick(panel->createButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] {
            return therapist->prop_accElements().size() > before && !panel->creation().billLoading();
        }));
        // New bookings are expected at the end of the list, and earlier cases have left theirs
        // before it.
        AccElement *bill = therapist->prop_accElements().last();
        EXPECT_EQ(cents(bill->net()), c.sessions * fee);
        EXPECT_EQ(cents(bill->cbt()), gross) << "the booking";
        // Despite its name this figure is expected to be the whole gross, not the VAT alone.
        EXPECT_EQ(cents(bill->taxAmount()), gross);

        ExternalInvoice *invoice = bill->GetExternalInvoice(AccElementAnonymity::notAnonym);
        ASSERT_TRUE(invoice);
        const QString path = invoice->filePath().toLocalFile();
        // The file name carries fee and rate, so the cases do not overwrite one another's kept
        // copies.
        keepTestOutput(path, QStringLiteral("Rechnung_%1_%2.xlsx").arg(c.fee).arg(c.rate));
        const OpenedWorkbook back(path);
        // The rows of the built-in VAT invoice: net, VAT, gross, running total.
        for (int i = 0; i < c.sessions; ++i) {
            // Session rows start at row 28, one for each session, so the third session is in row
            // 30.
            const QString row = QString::number(28 + i);
            SCOPED_TRACE(row.toStdString());
            EXPECT_EQ(cents(back.number(QStringLiteral("E") + row)), fee);
            EXPECT_EQ(cents(back.number(QStringLiteral("G") + row)), vat);
            EXPECT_EQ(cents(back.number(QStringLiteral("H") + row)), fee + vat);
            // The running total adds rounded row amounts, which is why its last value has to equal
            // the bill's total exactly.
            EXPECT_EQ(cents(back.number(QStringLiteral("I") + row)), (i + 1) * (fee + vat));
        }
        // Three sessions of 83,33 at 13 % have 10,83 VAT each, so 32,49 is expected here: the sum
        // of the VAT column, not a rate applied to the total.
        EXPECT_EQ(cents(back.number(QStringLiteral("C18"))), c.sessions * vat) << "{MwStGesamt}";
        EXPECT_EQ(cents(back.number(QStringLiteral("C19"))), gross) << "{GesamtKosten}";
        const std::optional<QByteArray> code = scanQRCode(
            xlsx::Package::fromFile(path, nullptr)->part(QStringLiteral("xl/media/image1.png")));
        // The code is read from the picture in the workbook as a payer's phone would read it.
        // Without a reader nothing can be said about it, and the message tells that apart from a
        // wrong amount.
        ASSERT_TRUE(code) << kNoScanner;
        const QList<QByteArray> lines = code->split('\n');
        ASSERT_GE(lines.size(), 8) << code->constData();
        // In the payment code each line has a fixed meaning, and the eighth holds currency and
        // amount joined together, as in \"EUR199.98\". The three letters have to go before the
        // amount can be parsed.
        const QString amountLine = QString::fromUtf8(lines[7].trimmed());
        ASSERT_TRUE(amountLine.startsWith(QStringLiteral("EUR"))) << code->constData();
        EXPECT_EQ(cents(amountLine.mid(3)), gross) << "the payment code";

        TransactionListModel list(therapist, false);
        // The list fills itself in the background, so looking for the bill's row before it is done
        // could miss it.
        ASSERT_TRUE(waitUntil([&] { return !list.isFilling(); }));
        const int row = list.rowOf(bill);
        ASSERT_GE(row, 0);
        EXPECT_EQ(cents(list.index(row, TransactionListModel::AmountColumn).data().toString()), gross)
            << "the finance list";

        // The bill gets a payment date before it is exported, and that date lies within the range
        // bookings() asks for.
        bill->setPaid(true);
        bill->setPaidAtDate(QDateTime(QDate(2026, 3, 31), QTime(12, 0)));
        const auto [datev, bmd] = bookings(bill);
        // Both files are read by position: the amount is the first field of DATEV's line and the
        // tenth of BMD's.
        EXPECT_EQ(cents(datev.value(0)), gross) << "DATEV";
        EXPECT_EQ(cents(bmd.value(9)), gross) << "BMD";
    }
}

// Bills each case, cancels it, and compares bill and Storno place by place: booking, invoice,
// finance list, earnings and booking files. Most places turn the sign; the kilometres, the tax
// rate and DATEV's amount stay as they are. The last case has no VAT, which moves the invoice's
// columns and totals.
TEST_F(BillAmountsTest, AStornoBooksAndInvoicesTheMirrorOfTheBillItCancels)
{
    struct Case
    {
        double fee;
        int rate; // 0: a bill without VAT
        int sessions;
        double km; // driven per session, there and back
    };
    const QList<Case> cases = {
        {83.33, 20, 2, 0}, {83.33, 19, 2, 30}, {57.5, 13, 3, 0}, {66.67, 10, 2, 25}, {100, 0, 2, 40},
    };
    // Set here so that the trips of the cases have a price: two sessions with 30 km each are 60
    // km, or 25,20 €.
    therapist->settings()->setCostPerKmCustom(0.42);
    // The earnings of every date.
    therapist->settings()->setFinancesFilterValue(2);
    CreateBillSubViewController *panel = openPanel();

    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 € at %2 %, %3 sessions, %4 km each")
                         .arg(c.fee)
                         .arg(c.rate)
                         .arg(c.sessions)
                         .arg(c.km)
                         .toStdString());
        // Set rather than clicked, because the state must follow the case whatever the one before
        // left behind: the last case turns the VAT off again.
        panel->vatBox()->setChecked(c.rate != 0);
        panel->creation().currentTaxValue = c.rate;
        panel->setSelectedSessions(sessions(c.sessions, c.fee, c.km));
        const QList<AccElement *> before = therapist->prop_accElements();
        QTest::mouseClick(panel->createButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] {
            return therapist->prop_accElements().size() > before.size() && !panel->creation().billLoading();
        }));
        AccElement *bill = nullptr;
        for (AccElement *e : therapist->prop_accElements())
            if (!before.contains(e))
                bill = e;
        ASSERT_TRUE(bill);
        // These two make sure the case is what it claims to be. A bill that had lost its VAT or
        // its driving costs would still be mirrored neatly by its Storno and would prove nothing.
        ASSERT_EQ(bill->vatEnabledTransaction(), c.rate != 0);
        ASSERT_EQ(Money::isPositive(bill->driveCost().value_or(0.0)), c.km > 0);

        // Cancels through the accounting itself. Afterwards the bill is marked as cancelled and
        // names the booking that mirrors it, which stornoOf() looks up.
        Accounting::Storno(bill);
        ASSERT_TRUE(bill->isCancelled());
        AccElement *storno = stornoOf(bill);
        ASSERT_TRUE(storno);
        EXPECT_EQ(cents(storno->cbt()), -cents(bill->cbt())) << "the booking";
        // Checked apart from the line above because cbt() holds the sessions' amount alone and
        // totalCost() adds the driving. A Storno could turn one and forget the other.
        EXPECT_EQ(cents(storno->totalCost()), -cents(bill->totalCost())) << "the booking with the driving costs";

        // The Storno's invoice is the bill's, every amount negated.
        TransactionCommands::openInvoice(storno, false);
        // EXPECT and an empty path are used because GoogleTest's ASSERT returns without a value
        // and cannot stand in a function that has to return one.
        const auto pathOf = [](AccElement *e) {
            const ExternalInvoice *invoice = e->GetExternalInvoice(AccElementAnonymity::notAnonym);
            EXPECT_TRUE(invoice);
            return invoice ? invoice->filePath().toLocalFile() : QString();
        };
        const QString billPath = pathOf(bill);
        const QString stornoPath = pathOf(storno);
        const QString name = QStringLiteral("_%1_%2_%3km.xlsx").arg(c.fee).arg(c.rate).arg(c.km);
        keepTestOutput(billPath, QStringLiteral("Rechnung") + name);
        keepTestOutput(stornoPath, QStringLiteral("Storno") + name);
        const OpenedWorkbook billBook(billPath);
        const OpenedWorkbook stornoBook(stornoPath);
        // The built-in invoices: the rows from 28, the totals in column C.
        const QString total = c.rate ? QStringLiteral("C19") : QStringLiteral("C17");
        // C16 holds the driving costs in both kinds of invoice. The total stands in C17 without
        // VAT and in C19 with it, where C18 holds the VAT.
        QStringList amounts = {QStringLiteral("C16"), total};
        // With VAT the columns are net, VAT, gross and running total. Column F is left out there
        // because it holds the rate, which a Storno does not negate. Without VAT, E is the amount
        // and F the running total.
        const QStringList rowColumns = c.rate ? QStringList{"E", "G", "H", "I"} : QStringList{"E", "F"};
        for (int row = 28; row < 28 + c.sessions; ++row)
            for (const QString &column : rowColumns)
                amounts << column + QString::number(row);
        if (c.rate)
            amounts << QStringLiteral("C18");
        // Two empty cells count as equal here, so a figure missing from both invoices would pass.
        // The two checks after the loop tie the totals to the bookings for that reason.
        for (const QString &cell : std::as_const(amounts))
            EXPECT_EQ(figure(stornoBook, cell), negated(figure(billBook, cell))) << cell.toStdString();
        EXPECT_EQ(figure(billBook, total), cents(bill->totalCost())) << "the bill's {GesamtKosten}";
        EXPECT_EQ(figure(stornoBook, total), cents(storno->totalCost())) << "the Storno's {GesamtKosten}";
        // The distance is compared as text and unchanged: a Storno takes back the money, not the
        // kilometres driven.
        EXPECT_EQ(stornoBook.text(QStringLiteral("C15")), billBook.text(QStringLiteral("C15"))) << "the km";
        if (c.rate) {
            EXPECT_EQ(stornoBook.text(QStringLiteral("F28")), billBook.text(QStringLiteral("F28"))) << "the rate";
        }
        const std::optional<QByteArray> code = scanQRCode(
            xlsx::Package::fromFile(billPath, nullptr)->part(QStringLiteral("xl/media/image1.png")));
        ASSERT_TRUE(code) << kNoScanner;
        const QList<QByteArray> lines = code->split('\n');
        ASSERT_GE(lines.size(), 8) << code->constData();
        // The payer is asked for the sessions and the driving together, so the code is held
        // against totalCost() and not cbt().
        EXPECT_EQ(cents(QString::fromUtf8(lines[7].trimmed().mid(3))), cents(bill->totalCost()))
            << "the bill's payment code";
        EXPECT_FALSE(xlsx::Package::fromFile(stornoPath, nullptr)->contains(QStringLiteral("xl/media/image1.png")))
            << "no payment code asks for a negative sum";

        TransactionListModel list(therapist, false);
        ASSERT_TRUE(waitUntil([&] { return !list.isFilling(); }));
        // Reads the amount as the user sees it in the list, so that the sign written in the text
        // is part of the check.
        const auto shown = [&](AccElement *e) {
            const int row = list.rowOf(e);
            EXPECT_GE(row, 0);
            return cents(list.index(row, TransactionListModel::AmountColumn).data().toString());
        };
        EXPECT_EQ(shown(storno), -shown(bill)) << "the finance list";
        // Holds after each case and not just at the end, since every bill made so far has its
        // Storno. A cent left over by an earlier case would show up here too.
        EXPECT_EQ(cents(therapist->totalTurnover()), 0) << "bills and their Stornos cancel out in the earnings";

        const auto [billDatev, billBmd] = bookings(bill);
        const auto [stornoDatev, stornoBmd] = bookings(storno);
        // DATEV's amount has no sign. The next field gives the direction: S for a debit (Soll), H
        // for a credit (Haben), and that letter is all that turns the booking round.
        EXPECT_EQ(stornoDatev.value(0), billDatev.value(0)) << "DATEV's amount";
        EXPECT_EQ(billDatev.value(1), QStringLiteral("S"));
        EXPECT_EQ(stornoDatev.value(1), QStringLiteral("H"));
        // The key depends on the rate alone: 9 for 19 and 20 %, 8 for 10 %. At 13 % and without
        // VAT the field is expected to be empty, and an empty QString equals the empty field read
        // from the file.
        const QString key = c.rate == 20 || c.rate == 19 ? QStringLiteral("9")
                            : c.rate == 10               ? QStringLiteral("8")
                                                         : QString();
        EXPECT_EQ(billDatev.value(8), key) << "the bill's DATEV tax key";
        EXPECT_EQ(stornoDatev.value(8), key) << "the Storno's DATEV tax key";
        // BMD's file has no such letter in play here: the amount itself changes its sign.
        EXPECT_EQ(cents(stornoBmd.value(9)), -cents(billBmd.value(9))) << "BMD's amount";
    }
}

// Trips typed on the session pages reach the bills: one there and back on
// "Session hinzufügen", one way on "Session bearbeiten", at the practice's
// rate of 0,42 € per kilometre.
TEST_F(BillAmountsTest, TripsTypedOnTheSessionPagesReachTheBills)
{
    // The test sets no rate of its own, so the amounts below, such as 12,60 for 30 km, rest on
    // this default.
    ASSERT_EQ(therapist->settings()->costPerKmCustom(), 0.42) << "the rate until changed";
    AddSessionViewController add;
    AddSessionSubViewController *form = openAddSession(add);
    ASSERT_EQ(form->activeClient(), anna);
    // 15 km typed with the return trip ticked make 30 km for the session.
    typeTrip(form->tripFrom(), form->tripTo(), form->tripDistance(), form->tripReason(), form->tripRetour(),
             QStringLiteral("Hausbesuch"), QStringLiteral("15"), true);
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(form->tripRetour()->isChecked()) << "the next trip starts afresh";
    // Two more sessions are saved without typing a trip. The second has to stay without one, and
    // the third gets its trip on the other page.
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    const QList<Session *> saved = anna->prop_sessions();
    ASSERT_EQ(saved.size(), 3);
    add.hide();

    ViewSessionViewController view;
    view.resize(1280, 800);
    view.show();
    // The page follows the selection shared by the whole program. The client is chosen before the
    // session that belongs to it, and the assertion below confirms that the page has taken it up.
    globalSelectedClient().setValue(anna);
    globalSelectedSession().setValue(saved[2]);
    ViewSessionSubViewController *section = view.sessionSection();
    ASSERT_EQ(section->activeSession(), saved[2]);
    typeTrip(section->tripFrom(), section->tripTo(), section->tripDistance(), section->tripReason(),
             section->tripRetour(), QStringLiteral("Klinik"), QStringLiteral("15"), false);
    // Saves the trip to the session already chosen; the session's own data is not touched.
    QTest::mouseClick(section->addTripButton(), Qt::LeftButton);
    // 15 km and back for the first session; the second shows that the form did not carry the trip
    // over to the next save.
    EXPECT_DOUBLE_EQ(saved[0]->roundTripDistance(), 30);
    EXPECT_DOUBLE_EQ(saved[1]->roundTripDistance(), 0);
    EXPECT_DOUBLE_EQ(saved[2]->roundTripDistance(), 15) << "a trip one way counts one way";

    // The first two sessions on one bill, with documents.
    CreateBillSubViewController *panel = openPanel();
    AccElement *bill = billOf(panel, {saved[0], saved[1]});
    ASSERT_TRUE(bill);
    EXPECT_DOUBLE_EQ(bill->driveDist().value_or(0), 30);
    // 30 km * 0,42 € = 12,60 €.
    EXPECT_EQ(cents(bill->driveCost().value_or(0)), 1260);
    // Two sessions of 80,00 € and 12,60 € for the driving: 172,60 €.
    EXPECT_EQ(cents(bill->totalCost()), 17260);
    // The sentence about the driving comes last in the note, set off by an empty line. It writes
    // the distance with a point and the amount with a comma, and the wording is checked as it
    // stands.
    EXPECT_TRUE(bill->note().endsWith(QStringLiteral("\n\n30.0 km gefahren und mit 12,60 € verrechnet.")))
        << bill->note().toStdString();
    const ExternalInvoice *invoice = bill->GetExternalInvoice(AccElementAnonymity::notAnonym);
    ASSERT_TRUE(invoice);
    keepTestOutput(invoice->filePath().toLocalFile(), QStringLiteral("Rechnung_mit_Fahrt.xlsx"));
    const OpenedWorkbook book(invoice->filePath().toLocalFile());
    // figure() returns hundredths of whatever a cell shows, kilometres too, so 30.0 has to go
    // through cents() to become 3000 as well.
    EXPECT_EQ(figure(book, QStringLiteral("C15")), cents(30.0)) << "Kilometer";
    EXPECT_EQ(figure(book, QStringLiteral("C16")), 1260) << "Fahrtkosten";
    EXPECT_EQ(figure(book, QStringLiteral("C17")), 17260) << "the total";

    TransactionListModel list(therapist, false);
    ASSERT_TRUE(waitUntil([&] { return !list.isFilling(); }));
    ASSERT_GE(list.rowOf(bill), 0);
    EXPECT_TRUE(list.index(list.rowOf(bill), TransactionListModel::NoteColumn)
                    .data()
                    .toString()
                    .contains(QStringLiteral("30.0 km gefahren und mit 12,60 € verrechnet.")))
        << "the finance list";
    bill->setPaid(true);
    bill->setPaidAtDate(QDateTime(QDate(2026, 3, 31), QTime(12, 0)));
    const auto [datev, bmd] = bookings(bill);
    EXPECT_EQ(cents(datev.value(0)), 17260) << "DATEV";
    // BMD's amount is the sessions' alone; its text carries the driving.
    EXPECT_EQ(cents(bmd.value(9)), 16000) << "BMD";
    // The empty line in the note arrives as two bars, since a line break would end the record. The
    // expected text stops before the euro sign, which Latin-1 does not have and bookings()
    // therefore could not read back.
    EXPECT_TRUE(bmd.value(12).contains(QStringLiteral("||30.0 km gefahren und mit 12,60 ")))
        << bmd.value(12).toStdString();

    // The third, paid in cash at cbird: its receipt asks for the driving.
    auto *cbird = context()->insert<BrunnelhavenAuthentication>();
    cbird->setActiveBrunnelhavenType(2);
    // The same text is the last part of the folder in which the receipt is looked for below.
    cbird->setHelloCashAuthenticationString(QStringLiteral("K1"));
    therapist->setBrunnelhavenAuthentication(cbird);
    // Called a second time because the manager was set up in SetUp(), before this authentication
    // existed.
    BrunnelhavenManager::Setup(therapist);
    panel->cashBox()->setChecked(true);
    // Only the third session, so the receipt must hold one session and its 15 km one way: 15 *
    // 0,42 € = 6,30 €.
    AccElement *cash = billOf(panel, {saved[2]});
    ASSERT_TRUE(cash);
    EXPECT_EQ(cents(cash->driveCost().value_or(0)), 630);
    EXPECT_TRUE(cash->note().endsWith(QStringLiteral("\n\n15.0 km gefahren und mit 6,30 € verrechnet.")));
    const QDir watched(QDir::home().filePath(QStringLiteral("cbirdWatch/K1")));
    const QStringList files = watched.entryList({QStringLiteral("*.json")}, QDir::Files);
    // Exactly one: the earlier bill was not paid in cash and must not have left a receipt here.
    ASSERT_EQ(files.size(), 1);
    QFile file(watched.filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines;
    // Each position becomes a text such as \"Fahrtkosten…|630\". The price is a whole number of
    // cents, so 6,30 € is written as 630.
    for (const QJsonValue &line : QJsonDocument::fromJson(file.readAll()).object().value("positionen").toArray())
        lines << QStringLiteral("%1|%2").arg(line[QStringLiteral("bezeichnung")].toString())
                     .arg(line[QStringLiteral("einzelpreis")].toInteger());
    // One position for the session and one for the driving, in that order.
    ASSERT_EQ(lines.size(), 2) << lines.join(u',').toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Fahrtkosten")) && lines[1].endsWith(QStringLiteral("|630")))
        << lines[1].toStdString();
    // The active object is static and outlives the test. Letting it go keeps the cash register
    // chosen here from being used by the next one.
    BrunnelhavenManager::activeBrunnelhavenObject.reset();
}

// A session's trip on "Session bearbeiten" is the session's own: shown,
// changed in place with its return trip, locked while the session is billed
// (on the page and in the driving log, the return trip too) and freed by the
// Storno.
TEST_F(BillAmountsTest, ABilledSessionsTripStaysAsBilledUntilItsStorno)
{
    therapist->settings()->setUseDrivingLog(true);
    AddSessionViewController add;
    AddSessionSubViewController *form = openAddSession(add);
    // The distance is written with the locale's own decimal sign, because the field reads what a
    // user would type. The form is later expected to show \"12,5\".
    typeTrip(form->tripFrom(), form->tripTo(), form->tripDistance(), form->tripReason(), form->tripRetour(),
             QStringLiteral("Lindengasse 5"), QLocale().toString(12.5), true);
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_EQ(anna->prop_sessions().size(), 1);
    Session *saved = anna->prop_sessions().first();
    DrivingLog *there = saved->drivingLog();
    // Both trips are needed as objects, since the test follows these two from here to the end and
    // checks that they are changed and never replaced.
    ASSERT_TRUE(there && there->retourDrivingLog());
    DrivingLog *back = there->retourDrivingLog();
    add.hide();

    ViewSessionViewController view;
    view.resize(1280, 800);
    view.show();
    globalSelectedClient().setValue(anna);
    globalSelectedSession().setValue(saved);
    ViewSessionSubViewController *section = view.sessionSection();
    // The trip form as a list of five texts, read afresh on each call. The last is empty when the
    // return trip is not ticked.
    const auto shown = [&] {
        return QStringList{section->tripFrom()->text(), section->tripTo()->text(),
                           section->tripDistance()->text(), section->tripReason()->text(),
                           section->tripRetour()->isChecked() ? QStringLiteral("Rückfahrt") : QString()};
    };
    EXPECT_EQ(shown(), (QStringList{"Praxis", "Lindengasse 5", "12,5", "Hausbesuch", "Rückfahrt"}));
    // The caption shows that the page knows the session has a trip, so the button changes that
    // trip and does not add a second one.
    EXPECT_EQ(section->addTripButton()->text(), QStringLiteral("Fahrt ändern"));
    saveScreenshot(&view, QStringLiteral("view-session-trip-of-the-session"));

    // Changed in place: the same trip and return trip, nothing left over.
    section->tripDistance()->selectAll();
    QTest::keyClicks(section->tripDistance(), QStringLiteral("3"));
    QTest::mouseClick(section->addTripButton(), Qt::LeftButton);
    // The pointers are compared, not the contents: a new trip with the right distance would fail
    // here.
    EXPECT_EQ(saved->drivingLog(), there);
    EXPECT_EQ(there->retourDrivingLog(), back);
    // Twice 3 km, because the new distance has to reach the return trip as well.
    EXPECT_DOUBLE_EQ(saved->roundTripDistance(), 6);
    // The therapist's log holds these two trips and nothing else, the outward one first.
    EXPECT_EQ(therapist->prop_drivingLog(), (QList<DrivingLog *>{there, back}));

    CreateBillSubViewController *panel = openPanel();
    panel->setSelectedSessions({saved});
    QTest::mouseClick(panel->createButton(), Qt::LeftButton);
    // The therapist had no bookings before this click, so any booking at all is the new bill.
    ASSERT_TRUE(waitUntil([&] { return !therapist->prop_accElements().isEmpty() && !panel->creation().billLoading(); }));
    AccElement *bill = therapist->prop_accElements().first();
    EXPECT_DOUBLE_EQ(bill->driveDist().value_or(0), 6);
    // Billing marks both trips as paid, and that state is what locks them on the page and in the
    // log.
    EXPECT_TRUE(there->paid() && back->paid());

    // Billed: the page shows the trip as billed and keeps it.
    globalSelectedSession().setValue(saved);
    EXPECT_EQ(section->tripStatus()->text(), QStringLiteral("Verbucht"));
    EXPECT_TRUE(section->tripTo()->isReadOnly());
    // Counted before the attempt, so that exactly one new notification can be asked for.
    const int told = int(center.posted.size());
    // The distance is put in through the field's own setter, not by typing, so the changed value
    // is there when the button is clicked and the refusal is put to the test.
    section->tripDistance()->setDistance(50);
    QTest::mouseClick(section->addTripButton(), Qt::LeftButton);
    ASSERT_EQ(center.posted.size(), told + 1);
    EXPECT_EQ(center.posted.last().title, QStringLiteral("Ungültige Aktion"));
    EXPECT_TRUE(center.posted.last().body.startsWith(
        QStringLiteral("Diese Aktion ist für bereits verrechnete Sessions ungültig.")));
    EXPECT_DOUBLE_EQ(saved->roundTripDistance(), 6);
    // 3 km is the one-way distance the form shows; the 6 km above count both ways. The refused 50
    // must be gone from the field, not just kept out of the session.
    EXPECT_EQ(section->tripDistance()->distance(), 3.0) << "the page shows the trip as it stays";
    saveScreenshot(&view, QStringLiteral("view-session-trip-billed"));

    // The driving log shows both as booked and removes neither.
    FinancesViewController finances;
    finances.show();
    // The log's tab is brought to the front, since the rows are selected and the button clicked as
    // a user would.
    finances.tut_tabview->setCurrentIndex(FinancesViewController::DrivingLogTab);
    DrivingLogListModel *log = finances.drivingLogsController;
    ASSERT_EQ(log->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(log->trip(row), row == 0 ? there : back) << "the outward trip first";
        EXPECT_EQ(log->index(row, DrivingLogListModel::StatusColumn).data().toString(), QStringLiteral("Verbucht"));
        finances.drivingLogTable->selectRow(row);
        // The answer is laid ready before the click, because a question would be asked and
        // answered within it.
        boxes.answer(AlertResponse::FirstButton);
        // The button is found by its object name, so renaming it in the window breaks this test.
        QTest::mouseClick(finances.findChild<QPushButton *>(QStringLiteral("drivingLogDelete")), Qt::LeftButton);
        EXPECT_EQ(center.posted.last().title, QStringLiteral("Ungültige Aktion"));
    }
    // The notification alone does not show that the trips are still there; the log's size and the
    // session's distance do.
    EXPECT_EQ(therapist->prop_drivingLog().size(), 2);
    EXPECT_DOUBLE_EQ(saved->roundTripDistance(), 6);
    finances.resize(1030, 750);
    saveScreenshot(&finances, QStringLiteral("driving-log-billed"));

    // The Storno frees the session, and with it its trip.
    Accounting::Storno(bill);
    ASSERT_FALSE(saved->billWritten());
    EXPECT_FALSE(there->paid() || back->paid());
    // The log and the page were both open during the Storno and are not selected again here, so
    // they have to take up the change by themselves.
    EXPECT_EQ(log->index(0, DrivingLogListModel::StatusColumn).data().toString(), QStringLiteral("nicht Verbucht"));
    EXPECT_FALSE(section->tripTo()->isReadOnly());
    EXPECT_EQ(section->tripStatus()->text(), QStringLiteral("nicht Verbucht"));
    section->tripDistance()->setDistance(8);
    QTest::mouseClick(section->addTripButton(), Qt::LeftButton);
    // 8 km and back: once freed, the trip can be changed in place again, with its return trip
    // following.
    EXPECT_DOUBLE_EQ(saved->roundTripDistance(), 16);
}

// An invoice says what was booked. A session changed after it was billed, as
// an older version allowed, or set free by the Storno and billed again at
// another cost, no longer adds up to the amount booked: an invoice made from
// it then, of the Storno or of a bill booked with "Nur Transaktion
// erstellen", shows the booking alone (its amount, date, number and payer,
// no session rows of today's figures), and the user is told once which and
// why. The invoice written when the bill was booked still opens, and the new
// bill of the changed session shows its new cost.
TEST_F(BillAmountsTest, AnInvoiceMadeLaterShowsTheBookingWhereItsSessionsChangedSince)
{
    therapist->settings()->setFinancesFilterValue(2);
    CreateBillSubViewController *panel = openPanel();
    // An empty path is an ordinary answer here and no failure, since a bill booked without
    // documents has no invoice until someone opens it.
    const auto invoiceOf = [](AccElement *e) {
        const ExternalInvoice *invoice = e->GetExternalInvoice(AccElementAnonymity::notAnonym);
        return invoice ? invoice->filePath().toLocalFile() : QString();
    };
    const auto told = [this] {
        QStringList out;
        for (const auto &a : boxes.alerts)
            out << a.messageText + QStringLiteral(" / ") + a.informativeText;
        return out;
    };
    // The exact words the user has to see, with the bill's number in them, so a message about the
    // wrong bill does not pass.
    const auto bookingOnly = [](const AccElement *e) {
        return QStringLiteral("Rechnung ohne Sessions / Die Rechnung %1 weist nur den gebuchten Betrag aus, ohne die "
                              "einzelnen Sessions: Ihre Sessions wurden geändert, seit sie gebucht wurde, und ergeben "
                              "nicht mehr den gebuchten Betrag. Eine Rechnung weist nur aus, was gebucht ist.")
            .arg(e->billCode());
    };
    // "Rechnung öffnen": what the user was told, every amount the invoice
    // opened shows, and its total ({GesamtKosten}).
    struct Opened
    {
        QStringList told;
        // Every cell that reads as a number, in hundredths, not only the money. It serves to show
        // that a figure is absent, not to add anything up.
        QList<qint64> amounts;
        std::optional<qint64> total;
    };
    // Clears both recorders before it opens the invoice, so that the result tells of this one
    // opening. The invoice is made on the way if there is none yet, which is why its path is read
    // only afterwards.
    const auto open = [&](AccElement *e, const QString &name) {
        boxes.alerts.clear();
        opener.opened.clear();
        TransactionCommands::openInvoice(e, false);
        Opened opened{told(), {}, {}};
        const QString path = invoiceOf(e);
        EXPECT_FALSE(path.isEmpty()) << "an invoice is made";
        if (path.isEmpty())
            return opened;
        // One file opened, and it is the one the booking points to: neither a second file nor an
        // older one.
        EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        keepTestOutput(path, name);
        const OpenedWorkbook book(path);
        book.sheet->forEachCell([&](xlsx::CellRef cell, const QString &) {
            if (const std::optional<qint64> amount = figure(book, xlsx::cellReference(cell)))
                opened.amounts << *amount;
            return true;
        });
        // None of the bills in this test has VAT, so the total stands in C17.
        opened.total = figure(book, QStringLiteral("C17"));
        return opened;
    };

    // Billed with its invoice at 75,00, changed since by an older version,
    // cancelled: the bill's own invoice opens as it was written, the
    // Storno's shows -75,00.
    Session *billed = sessions(1, 75).first();
    AccElement *bill = billOf(panel, {billed});
    ASSERT_TRUE(bill);
    // Kept to show at the end that neither the change nor the Storno replaced the invoice written
    // at booking.
    const QString billInvoice = invoiceOf(bill);
    ASSERT_FALSE(billInvoice.isEmpty());
    // Set on the session directly, because the pages refuse to change a billed session. The odd
    // amount cannot be mistaken for any other figure on the invoice.
    billed->setCost(1234.5);
    Accounting::Storno(bill);
    AccElement *storno = stornoOf(bill);
    ASSERT_TRUE(storno);
    ASSERT_EQ(cents(storno->cbt()), -7500);
    Opened opened = open(storno, QStringLiteral("Storno_der_geaenderten_Session.xlsx"));
    EXPECT_EQ(opened.told, QStringList{bookingOnly(storno)});
    EXPECT_EQ(opened.total, -7500);
    // Looked for with either sign, because a Storno would show the changed cost negated.
    EXPECT_FALSE(opened.amounts.contains(123450) || opened.amounts.contains(-123450)) << "no figure that was not booked";
    // Opening the one invoice has made the anonymous one too, yet the list above holds a single
    // message.
    EXPECT_TRUE(storno->GetExternalInvoice(AccElementAnonymity::anonym)) << "both kinds, told once";
    // The second opening finds the invoice already made, so nothing is made again and nothing
    // needs to be said again.
    EXPECT_TRUE(open(storno, {}).told.isEmpty()) << "the invoice made opens again";
    EXPECT_TRUE(open(bill, {}).told.isEmpty());
    EXPECT_EQ(invoiceOf(bill), billInvoice);

    // Booked with "Nur Transaktion erstellen" at 75,00, cancelled, its
    // session set free and billed again at 80,00: the bill and its Storno
    // show their 75,00, the new bill its 80,00.
    QTest::mouseClick(panel->billModeButton(2), Qt::LeftButton);
    Session *freed = sessions(1, 75).first();
    AccElement *onlyBooked = billOf(panel, {freed});
    ASSERT_TRUE(onlyBooked);
    // Makes sure the invoice opened later is made then, from a session that has changed in
    // between.
    ASSERT_TRUE(invoiceOf(onlyBooked).isEmpty());
    Accounting::Storno(onlyBooked);
    AccElement *cancellation = stornoOf(onlyBooked);
    ASSERT_TRUE(cancellation);
    // Only a session that the Storno has set free can be billed a second time.
    ASSERT_FALSE(freed->billWritten());
    freed->setCost(80);
    AccElement *again = billOf(panel, {freed});
    ASSERT_TRUE(again);
    // The new booking takes the new cost. From now on the session matches this bill and no longer
    // the first one or its Storno.
    ASSERT_EQ(cents(again->cbt()), 8000);
    // The Storno is opened before the bill it cancels, each with the amount it was booked at.
    for (const auto &[e, booked] : {std::pair{cancellation, qint64(-7500)}, std::pair{onlyBooked, qint64(7500)}}) {
        SCOPED_TRACE(e->billCode().toStdString());
        opened = open(e, QStringLiteral("Rechnung_%1.xlsx").arg(e->billCode()));
        EXPECT_EQ(opened.told, QStringList{bookingOnly(e)});
        EXPECT_EQ(opened.total, booked);
        EXPECT_FALSE(opened.amounts.contains(8000) || opened.amounts.contains(-8000)) << "no 80,00 in it";
    }
    // This invoice too is made only now, but its session still adds up to what was booked, so it
    // comes with its rows and without a message.
    opened = open(again, QStringLiteral("Rechnung_%1.xlsx").arg(again->billCode()));
    EXPECT_TRUE(opened.told.isEmpty());
    EXPECT_EQ(opened.total, 8000);
    EXPECT_FALSE(opened.amounts.contains(7500)) << "the new bill shows its session as it is";
}

// An earlier edition booked a bill as the plain sum of its sessions' costs,
// which may hold more than two decimals: three sessions of 33,333 € booked
// 99,999 € (100,00 €), with VAT 20 % of it too (120,00 €; 119,00 € at 19 %).
// Nothing changed since, so "Rechnung öffnen" makes its full invoice, one
// row a session, nobody told of a change. Its rows add up to the booking:
// a row takes the cent their rounding left, so each running total is
// the one before plus its row, and the last is the total, the booking and
// the payment code's amount; so do the VAT rows to the VAT booked. The same
// for its Storno, negated, and for the lines of its register receipt.
TEST_F(BillAmountsTest, ABillBookedEarlierAsThePlainSumOfItsCostsGetsItsFullInvoice)
{
    struct Case
    {
        int rate; // 0: without VAT
        // The amount as it was stored, with its surplus decimals.
        double gross;
        // The same amount in whole cents, which the invoice, the payment code and the receipt have
        // to reach.
        qint64 bookedGross;
    };
    // Three times 33.333 is 99.999. With 20 % that is 119.9988, which rounds to 120,00; with 19 %
    // it is 118.99881, which rounds to 119,00.
    const Case cases[] = {{0, 99.999, 10000}, {20, 119.9988, 12000}, {19, 118.99881, 11900}};
    therapist->settings()->setFinancesFilterValue(2);
    CreateBillSubViewController *panel = openPanel();
    QTest::mouseClick(panel->billModeButton(2), Qt::LeftButton);
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("VAT %1 %").arg(c.rate).toStdString());
        // Rounded one by one, the three costs are 33,33 each and add up to 99,99, a cent short of
        // the 100,00 booked. That cent has to turn up in one of the rows.
        const QList<Session *> chosen = sessions(3, 33.333);
        AccElement *bill = billOf(panel, chosen);
        ASSERT_TRUE(bill);
        // As the earlier edition stored it.
        bill->setCbt(c.gross);
        if (c.rate) {
            // The panel's VAT box stays off, so the booking has to be turned into one with VAT by
            // hand. The tax amount is set to the gross, the way the panel fills it.
            bill->setVatEnabledTransaction(true);
            bill->setTaxPercent(c.rate);
            bill->setNet(99.999);
            bill->setTaxAmount(c.gross);
        }

        // The invoice of the bill, then of its Storno, every figure negated.
        const auto checkInvoice = [&](AccElement *e, qint64 sign, const QString &name) {
            boxes.alerts.clear();
            TransactionCommands::openInvoice(e, false);
            // An alert would mean the bill was taken for one whose sessions have changed. Its text
            // goes into the failure message; value(0) is harmless on an empty list.
            EXPECT_TRUE(boxes.alerts.isEmpty()) << boxes.alerts.value(0).informativeText.toStdString();
            const ExternalInvoice *invoice = e->GetExternalInvoice(AccElementAnonymity::notAnonym);
            ASSERT_TRUE(invoice);
            const QString path = invoice->filePath().toLocalFile();
            keepTestOutput(path, name);
            const OpenedWorkbook book(path);
            // The built-in invoices: the rows from 28, the totals in column C.
            const QString net = QStringLiteral("E");
            // Without VAT there is one amount column, so net and gross are read from the same
            // cell.
            const QString gross = c.rate ? QStringLiteral("H") : QStringLiteral("E");
            const QString running = c.rate ? QStringLiteral("I") : QStringLiteral("F");
            // The running total of the row above, starting from nothing. After the loop it holds
            // the last one, which is then held against the total and the booking.
            qint64 before = 0;
            qint64 nets = 0;
            qint64 vats = 0;
            for (int row = 28; row < 31; ++row) {
                SCOPED_TRACE(row);
                const QString r = QString::number(row);
                const QDate date = QDate::fromString(book.text(QStringLiteral("A") + r), QStringLiteral("dd.MM.yyyy"));
                // An invoice that shows the booking alone has no session dates, so a valid date in
                // each of the three rows proves that the rows are the sessions'.
                EXPECT_TRUE(date.isValid()) << "a row a session";
                const std::optional<qint64> rowNet = figure(book, net + r);
                const std::optional<qint64> rowGross = figure(book, gross + r);
                const std::optional<qint64> total = figure(book, running + r);
                ASSERT_TRUE(rowNet && rowGross && total);
                if (c.rate) {
                    const std::optional<qint64> rowVat = figure(book, QStringLiteral("G") + r);
                    ASSERT_TRUE(rowVat);
                    // The extra cent may not break a row: within each one, net and VAT still have
                    // to give the gross.
                    EXPECT_EQ(*rowGross, *rowNet + *rowVat);
                    vats += *rowVat;
                }
                // Exact from row to row, so the cent must be put into a row's own amount and
                // cannot be slipped into the running total.
                EXPECT_EQ(*total, before + *rowGross) << "the running total";
                before = *total;
                nets += *rowNet;
            }
            // 100,00 in all three cases, since the rate does not change the net.
            EXPECT_EQ(nets, sign * 10000) << "the rows' net, as booked";
            EXPECT_EQ(figure(book, c.rate ? QStringLiteral("C19") : QStringLiteral("C17")), before) << "{GesamtKosten}";
            EXPECT_EQ(before, cents(e->totalCost())) << "the booking";
            EXPECT_EQ(before, sign * c.bookedGross);
            if (c.rate) {
                // 20,00 at 20 % and 19,00 at 19 %. Rounding the VAT of 33,33 row by row would give
                // 3 * 6,67 = 20,01 and 3 * 6,33 = 18,99, so here too a row has to take up the
                // difference.
                EXPECT_EQ(vats, sign * (c.bookedGross - 10000)) << "the rows' VAT, as booked";
                EXPECT_EQ(figure(book, QStringLiteral("C18")), vats) << "{MwStGesamt}";
            }
            // The rest is about the payment code, which a Storno's invoice does not carry.
            if (sign < 0)
                return;
            const std::optional<QByteArray> code = scanQRCode(
                xlsx::Package::fromFile(path, nullptr)->part(QStringLiteral("xl/media/image1.png")));
            ASSERT_TRUE(code) << kNoScanner;
            const QList<QByteArray> lines = code->split('\n');
            ASSERT_GE(lines.size(), 8) << code->constData();
            EXPECT_EQ(cents(QString::fromUtf8(lines[7].trimmed().mid(3))), before) << "the payment code";
        };
        checkInvoice(bill, 1, QStringLiteral("Rechnung_Summe_%1.xlsx").arg(c.rate));

        // Its receipt at the register: a line a session, in whole cents, at
        // the booked rate, adding up to the booked gross.
        const std::optional<RequestData> request =
            HelloCashRequestDataCreator().CreateRequestData(bill, bill->prop_billedSessions());
        ASSERT_TRUE(request);
        // The request is only built and taken apart again here; nothing is sent to a register.
        const HelloCashRequestDataCreator::Items lines = HelloCashRequestDataCreator::ItemsOf(*request);
        EXPECT_EQ(lines.size(), 3);
        qint64 receipt = 0;
        for (const auto &line : lines) {
            // A price that equals its own rounding has no fraction of a cent left, so the 33.333
            // of the session must not come through.
            EXPECT_EQ(line->item_price(), Money::round(line->item_price())) << "a whole cent";
            EXPECT_EQ(line->item_taxRate(), c.rate);
            // Added in whole cents and times the quantity, as the register would add up the
            // receipt.
            receipt += line->item_quantity() * cents(line->item_price());
        }
        EXPECT_EQ(receipt, c.bookedGross) << "the receipt";

        // Cancelled only after the bill's invoice and receipt have been checked, because the
        // Storno sets the sessions free.
        Accounting::Storno(bill);
        AccElement *storno = stornoOf(bill);
        ASSERT_TRUE(storno);
        checkInvoice(storno, -1, QStringLiteral("Storno_Summe_%1.xlsx").arg(c.rate));
    }
}
