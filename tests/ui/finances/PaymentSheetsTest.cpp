// The set-paid and receipt sheets of the finances page.

#include "PaymentSheetsFixture.h"

#include "LocalDayApartFromUtc.h"
#include "Screenshots.h"

#include "controls/FieldRefusal.h"
#include "finances/FinancesPaymentSheets.h"

#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

namespace {

using PaymentSheetsTest = PaymentSheetsFixture;

// Title and body joined the way notices() joins them.
const QString alreadyPaid = QStringLiteral("Bereits bezahlt | Die ausgewählte Transaktion wurde bereits bezahlt");

// An earning is booked beside the spending, so a sheet that took its transaction from the wrong
// list would show here.
TEST_F(PaymentSheetsTest, ASheetOpenedForASpendingMarksThatSpending)
{
    book(40, at(2026, 3, 1));
    AccElement *spending = book(-25, at(2026, 3, 2));
    auto *sheet = FinancesSetPaidViewController::openFor(showPage(), spending);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->segueIdentifier, QStringLiteral("out"));
    EXPECT_EQ(sheet->selectedAccountElement(), spending);
    sheet->dateBank->setDate(QDate(2026, 3, 5));
    QTest::mouseClick(sheet->bankButton, Qt::LeftButton);
    EXPECT_TRUE(spending->paid());
    // Payment method 0 is the bank transfer; cash is 1.
    EXPECT_EQ(spending->paymentMethod(), qint64(0));
    EXPECT_EQ(spending->paidAtDate().date(), QDate(2026, 3, 5));
    EXPECT_TRUE(sheet->isHidden()) << "the set-paid sheet closes after marking";
}

// Tries to pay a paid transaction again by three buttons, one on the set-paid sheet and two on the
// receipt sheet. Each click must end in a notice and change nothing.
TEST_F(PaymentSheetsTest, AnAlreadyPaidTransactionKeepsItsPaymentOnBothSheets)
{
    // A cbird register is connected so that a receipt would leave a file; without it the check of
    // the folder would say nothing.
    connectRegister(2, QStringLiteral("kasse-1"));
    AccElement *e = book(40, at(2026, 3, 1));
    e->SetPaid(at(2026, 3, 2), PaymentMethod::Cash, QStringLiteral("4711"));
    // Holds copies of the three values, so the later comparison sees any change to the element.
    const auto before = std::make_tuple(e->paymentMethod(), e->paidAtDate(), e->brunnelhavenInvoiceId());
    showPage();
    auto *setPaid = FinancesSetPaidViewController::openFor(page.get(), e);
    QTest::mouseClick(setPaid->bankButton, Qt::LeftButton);
    EXPECT_TRUE(setPaid->isVisible()) << "stays open";
    setPaid->close();
    auto *receipt = FinancesCreateReceiptViewController::openFor(page.get(), e);
    QTest::mouseClick(receipt->bankButton, Qt::LeftButton);
    QTest::mouseClick(receipt->cashButton, Qt::LeftButton);
    EXPECT_EQ(std::make_tuple(e->paymentMethod(), e->paidAtDate(), e->brunnelhavenInvoiceId()), before);
    EXPECT_EQ(notices(), (QStringList{alreadyPaid, alreadyPaid, alreadyPaid}));
    // Also true when the folder was never created, which is the usual case if no receipt is
    // written.
    EXPECT_TRUE(QDir(QDir::home().filePath(QStringLiteral("cbirdWatch/kasse-1"))).isEmpty()) << "no receipt";
}

// The same click is made twice with the same date in the picker. Without a register that date is
// booked; with one the picker is passed over and the payment is dated now. In neither case does
// this sheet make a receipt.
TEST_F(PaymentSheetsTest, SetPaidCashTakesNowWithARegisterAndThePickersDateWithout)
{
    AccElement *withoutRegister = book(40, at(2026, 3, 1));
    auto *sheet = FinancesSetPaidViewController::openFor(showPage(), withoutRegister);
    sheet->dateCash->setDate(QDate(2026, 3, 4));
    QTest::mouseClick(sheet->cashButton, Qt::LeftButton);
    EXPECT_EQ(withoutRegister->paidAtDate().date(), QDate(2026, 3, 4));
    EXPECT_EQ(withoutRegister->paymentMethod(), qint64(1));
    EXPECT_TRUE(withoutRegister->brunnelhavenInvoiceId().isEmpty()) << "no receipt here";

    // Connected only now, after the first payment, as the register is what tells the two halves
    // apart.
    connectRegister(2, QStringLiteral("kasse-1"));
    AccElement *withRegister = book(50, at(2026, 3, 2));
    sheet = FinancesSetPaidViewController::openFor(page.get(), withRegister);
    sheet->dateCash->setDate(QDate(2026, 3, 4));
    // One second of slack, so a payment time kept without its milliseconds still counts as not
    // earlier.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QTest::mouseClick(sheet->cashButton, Qt::LeftButton);
    EXPECT_GE(withRegister->paidAtDate(), before);
    EXPECT_TRUE(QDir(QDir::home().filePath(QStringLiteral("cbirdWatch/kasse-1"))).isEmpty()) << "no receipt file";
}

// A payment date the date field refuses marks nothing, whether its row's
// button is clicked or Return is pressed in the field: the word stays under
// the date, a box names the field, and no payment is marked with the date
// shown from before. A valid date then marks the payment once, on that date,
// by the row's way of paying.
TEST_F(PaymentSheetsTest, ARefusedPaymentDateMarksNothing)
{
    enum class Sheet { SetPaid, Receipt };
    const struct
    {
        Sheet sheet;
        bool cash;
        const char *label;
    } rows[] = {
        {Sheet::SetPaid, false, "Überweisung am"},
        {Sheet::SetPaid, true, "Bar bezahlt am"},
        {Sheet::Receipt, false, "Überweisung am"},
    };
    showPage();
    // Three rows, each by Return and by click, make six rounds, each with an unpaid transaction
    // and a sheet of its own.
    for (const auto &row : rows) {
        for (const bool byReturn : {true, false}) {
            SCOPED_TRACE(std::string(row.label) + (row.sheet == Sheet::SetPaid ? " Als bezahlt" : " Beleg")
                         + (byReturn ? " Return" : " click"));
            AccElement *e = book(40, at(2026, 3, 1));
            // The cast gives both branches one pointer type; the two controllers are unrelated to
            // each other except through FinancesPaymentSheet.
            FinancesPaymentSheet *sheet = row.sheet == Sheet::SetPaid
                ? static_cast<FinancesPaymentSheet *>(FinancesSetPaidViewController::openFor(page.get(), e))
                : FinancesCreateReceiptViewController::openFor(page.get(), e);
            ASSERT_TRUE(sheet);
            // Focus and key presses depend on the active window, so the sheet is made active
            // before a date is typed.
            QApplication::setActiveWindow(sheet);
            QDateEdit *date = row.cash ? sheet->dateCash : sheet->dateBank;
            QPushButton *button = row.cash ? sheet->cashButton : sheet->bankButton;
            // Used for the refused date and again for the valid one, so both go the same way.
            const auto act = [&] {
                if (byReturn)
                    QTest::keyClick(date, Qt::Key_Return);
                else
                    QTest::mouseClick(button, Qt::LeftButton);
            };
            typeDate(date, QStringLiteral("31.02.2026"));
            boxes.alerts.clear();
            // Turns null if the sheet is deleted, which the plain pointer cannot tell.
            const QPointer<FinancesPaymentSheet> open(sheet);
            const QList<QRect> buttons = buttonsIn(sheet);
            act();
            // deleteLater() takes effect only when its event is handled. Handling it here makes a
            // sheet that closed by mistake really go, so the check of open below can see it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(e->paid()) << "nothing marked with the date shown from before";
            // Tests open before touching sheet, since sheet would dangle if the sheet were gone.
            ASSERT_TRUE(open && sheet->isVisible()) << "the sheet stays open";
            EXPECT_EQ(date->text(), QStringLiteral("31.02.2026")) << "the date refused stays as typed";
            EXPECT_EQ(buttonsIn(sheet), buttons) << "the word moves no button from under the pointer";
            EXPECT_FALSE(e->paidAtDate().isValid());
            // The word belongs to the line edit inside the date field, not to the date field
            // itself.
            const QLabel *word = FieldRefusal::of(date->findChild<QLineEdit *>());
            EXPECT_TRUE(word->isVisible());
            EXPECT_EQ(word->text(), notADate(QStringLiteral("31.02.2026")));
            // Compares the whole list, so a second box would fail as well as a wrong one.
            EXPECT_EQ(alertTexts(), QStringList{notTakenBox(QString::fromUtf8(row.label), QStringLiteral("31.02.2026"))});
            if (row.cash && byReturn)
                saveScreenshot(sheet, QStringLiteral("payment-sheet-date-refused"));

            typeDate(date, QStringLiteral("05.03.2026"));
            // Forgets the box about the refused date, so the check below covers the valid one
            // alone.
            boxes.alerts.clear();
            act();
            EXPECT_TRUE(e->paid());
            EXPECT_EQ(e->paidAtDate().date(), QDate(2026, 3, 5));
            EXPECT_EQ(e->paymentMethod(), qint64(row.cash ? 1 : 0));
            EXPECT_TRUE(alertTexts().isEmpty());
            // The notices are not cleared between rounds, so this holds for all rounds so far.
            EXPECT_TRUE(notices().isEmpty());
            EXPECT_FALSE(word->isVisible());
            sheet->close();
        }
    }
}

// Where the local day is not UTC's, both dates of a sheet, opened from the
// earnings list, propose the local day, and a payment marked as proposed is
// paid on that day, now.
TEST_F(PaymentSheetsTest, APaymentDayProposedIsTheLocalDay)
{
    // Must be in place before any date is taken, because the proposal is compared with the day in
    // this zone.
    const LocalDayApartFromUtc zone;
    // If the local day were the same as UTC's, a sheet proposing the UTC day would pass unnoticed.
    ASSERT_TRUE(LocalDayApartFromUtc::apart());
    const QDate today = LocalDayApartFromUtc::today();
    enum class Opened { ByButton, ByMenu };
    const struct
    {
        Opened by;
        bool cash;
        const char *what;
    } rows[] = {
        {Opened::ByButton, false, "als bezahlt markieren, Überweisung am"},
        {Opened::ByButton, true, "als bezahlt markieren, Bar bezahlt am"},
        {Opened::ByMenu, false, "Beleg erstellen, Überweisung am"},
    };
    showPage();
    clickTab(page->tut_tabview, QStringLiteral("Einnahmen"));
    QTableView *view = page->financesTakesTable;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        AccElement *e = book(40, at(2026, 3, 1));
        // Found after the booking, because each round adds a row. From here on the name at means
        // this point and hides the helper that builds times.
        const QPoint at = view->visualRect(page->accElementsArrayController->indexOf(e).siblingAtColumn(2)).center();
        FinancesPaymentSheet *sheet = nullptr;
        if (row.by == Opened::ByButton) {
            // Selects the row first, as the button acts on the selected transaction.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseClick(page->markPaidButton, Qt::LeftButton);
            // The button hands back no pointer, so the sheet is looked up among the page's
            // children. This finds the right one only because the sheet of the round before is
            // really deleted at the end of the loop.
            sheet = page->findChild<FinancesSetPaidViewController *>();
        } else {
            QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
            page->menuOption->findChild<QAction *>(QStringLiteral("createReceipt"))->trigger();
            // trigger() runs the action without closing the menu, so the menu is hidden by hand.
            page->menuOption->hide();
            sheet = page->findChild<FinancesCreateReceiptViewController *>();
        }
        ASSERT_TRUE(sheet);
        // Guards against the row clicked being another than the one just booked.
        ASSERT_EQ(sheet->selectedAccountElement(), e);
        for (const QDateEdit *date : {sheet->dateBank, sheet->dateCash}) {
            EXPECT_EQ(date->date(), today);
            EXPECT_EQ(date->text(), today.toString(QStringLiteral("dd.MM.yyyy")));
        }
        if (row.cash)
            saveScreenshot(sheet, QStringLiteral("payment-sheet-date-proposed"));
        // Taken before the click; together with the time read afterwards it brackets the moment of
        // payment.
        const QDateTime before = QDateTime::currentDateTime();
        QTest::mouseClick(row.cash ? sheet->cashButton : sheet->bankButton, Qt::LeftButton);
        ASSERT_TRUE(e->paid());
        EXPECT_EQ(e->paidAtDate().date(), today);
        EXPECT_TRUE(e->paidAtDate() >= before && e->paidAtDate() <= QDateTime::currentDateTime()) << "paid now";
        sheet->close();
        // Deletes the closed sheet now, or the next findChild could return it again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Marking a payment during the tutorial must report the step "PaidCheck". Other steps may be
// reported around it, so its place in the order is not checked.
TEST_F(PaymentSheetsTest, TheTutorialHearsOfTheSetPaidButtons)
{
    AppState::tutorialActive = true;
    AccElement *e = book(40, at(2026, 3, 1));
    QStringList heard;
    showPage()->tut_tabChanged = [&](std::optional<QString> step) { heard << step.value_or(QString()); };
    auto *sheet = FinancesSetPaidViewController::openFor(page.get(), e);
    QTest::mouseClick(sheet->bankButton, Qt::LeftButton);
    EXPECT_TRUE(heard.contains(QStringLiteral("PaidCheck")));
}

// A cash receipt from HelloCash in test mode shows its warning first, then asks the service, and
// marks the transaction with the id from the reply and as made in test mode.
TEST_F(PaymentSheetsTest, HelloCashInTestModeWarnsThenMarksPaidWithTheServicesId)
{
    // Set before connecting, because connecting carries the therapist's setting into
    // Config::TestMode, which SetUp() had turned off.
    therapist->settings()->setBrunnelhavenTestmode(true);
    connectHelloCash();
    ASSERT_TRUE(Config::TestMode);
    AccElement *e = book(40, at(2026, 3, 1));
    auto *sheet = FinancesCreateReceiptViewController::openFor(showPage(), e);
    QTest::mouseClick(sheet->cashButton, Qt::LeftButton);
    // The payment is marked when the server's reply arrives, not within the click.
    ASSERT_TRUE(waitUntil([&] { return e->paid(); }));
    EXPECT_EQ(e->paymentMethod(), qint64(1));
    EXPECT_FALSE(e->brunnelhavenInvoiceId().isEmpty());
    // "cbird" is what the other register stores, so this proves the id did not come from there.
    EXPECT_NE(e->brunnelhavenInvoiceId(), QStringLiteral("cbird"));
    EXPECT_TRUE(e->brunnelhavenTestModeCreated());
    ASSERT_FALSE(boxes.alerts.isEmpty());
    EXPECT_EQ(boxes.alerts.first().messageText, QStringLiteral("Warnung"));
    EXPECT_EQ(boxes.alerts.first().informativeText, FinancesCreateReceiptViewController::testModeWarning);
    EXPECT_TRUE(sheet->isVisible()) << "the receipt sheet stays open";
}

// cbird gives no id of its own back, so its name is stored in the id's place. The receipt itself
// is one JSON file in the folder named after the register's text.
TEST_F(PaymentSheetsTest, CbirdStoresItsNameAsTheIdAndWritesTheReceiptFile)
{
    connectRegister(2, QStringLiteral("kasse-1"));
    AccElement *e = book(40, at(2026, 3, 1));
    auto *sheet = FinancesCreateReceiptViewController::openFor(showPage(), e);
    QTest::mouseClick(sheet->cashButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return e->paid(); }));
    EXPECT_EQ(e->brunnelhavenInvoiceId(), QStringLiteral("cbird"));
    const QStringList files =
        QDir(QDir::home().filePath(QStringLiteral("cbirdWatch/kasse-1"))).entryList({QStringLiteral("*.json")});
    EXPECT_EQ(files.size(), 1);
}

// "Abbrechen" where the service's name of a deleted client's sessions is asked
// leaves a receipt without lines: neither register gets one, and the bill
// stays unpaid.
TEST_F(PaymentSheetsTest, ACancelledServiceNameMakesNoReceiptAtEitherRegister)
{
    // Codes are kept instead of pointers, since the elements are loaded anew after the restart.
    QStringList codes;
    // One bill for each register, so neither round works on a bill the other has touched.
    for (const QString &name : {QStringLiteral("KL01"), QStringLiteral("KL02")}) {
        Client *gone = client(name);
        addSessions(gone, 2, QDate(2026, 3, 1));
        AccElement *bill = book(160, at(2026, 3, 2), QStringLiteral("Klara Zahler"), QStringLiteral("Sessiontransaktion"));
        bill->setBilledSessions(gone->prop_sessions());
        bill->setSessionCodeList({name + QStringLiteral("-1"), name + QStringLiteral("-2")});
        codes << bill->billCode();
        gone->deleteClient();
        // At once, not only once saved and read again: a receipt made now
        // would carry the deleted sessions' lines.
        EXPECT_TRUE(bill->prop_billedSessions().isEmpty()) << "the sessions went with their client";
    }
    // Released before the restart, as it was made from the therapist that goes away with it; a new
    // one follows after the login.
    image.reset();
    saveAndRestart();
    therapist = login();
    image = std::make_unique<MountedDocumentImage>(therapist);
    // Null when no bill has the code. The cast is needed because all returns of a lambda must have
    // the same type.
    const auto billOf = [&](const QString &code) {
        for (AccElement *e : therapist->prop_accElements())
            if (e->billCode() == code)
                return e;
        return static_cast<AccElement *>(nullptr);
    };

    const QString cbirdFolder = QDir::home().filePath(QStringLiteral("cbirdWatch/K1"));
    for (const bool cbird : {true, false}) {
        SCOPED_TRACE(cbird ? "cbird" : "HelloCash");
        if (cbird)
            connectRegister(2, QStringLiteral("K1"));
        else
            connectHelloCash();
        // The first code goes with cbird, the second with HelloCash.
        AccElement *bill = billOf(codes.at(cbird ? 0 : 1));
        ASSERT_TRUE(bill);
        ASSERT_TRUE(bill->prop_billedSessions().isEmpty()) << "the sessions went with their client";
        // Both lists are emptied for each round, so the exact counts below concern this bill only.
        center.posted.clear();
        boxes.alerts.clear();

        auto *sheet = FinancesCreateReceiptViewController::openFor(showPage(), bill);
        // The second button is "Abbrechen"; it has to be queued before the click raises the
        // question.
        boxes.answer(AlertResponse::SecondButton);
        QTest::mouseClick(sheet->cashButton, Qt::LeftButton);
        // Gives a request sent by mistake the time to reach the server. Without the wait, the
        // checks for nothing sent could pass too early.
        settle(200);

        ASSERT_EQ(boxes.alerts.size(), 1);
        EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Sessions gelöscht"));
        EXPECT_FALSE(bill->paid());
        EXPECT_FALSE(bill->paidAtDate().isValid());
        EXPECT_TRUE(bill->brunnelhavenInvoiceId().isEmpty());
        EXPECT_TRUE(QDir(cbirdFolder).entryList({QStringLiteral("*.json")}).isEmpty()) << "no file for cbird";
        EXPECT_EQ(invoiceRequests(), 0) << "nothing sent to HelloCash";
        EXPECT_EQ(notices(), QStringList{QStringLiteral("Kein Beleg erstellt | Für die Transaktion ") + bill->billCode()
                                         + QStringLiteral(" wurde kein Beleg erstellt, da er keine Positionen "
                                                          "enthielte. Die Transaktion bleibt unbezahlt.")});
        // The mark that a receipt is under way must be taken off here too, or the bill could not
        // be tried again.
        EXPECT_FALSE(FinancesCreateReceiptViewController::receiptPending(bill));
        EXPECT_TRUE(sheet->cashButton->isEnabled()) << "it can be tried again";
        sheet->close();
    }
}

// With no register connected the cash button is disabled, and the action behind it must also do
// nothing by itself.
TEST_F(PaymentSheetsTest, WithoutARegisterTheCashReceiptDoesNothing)
{
    AccElement *e = book(40, at(2026, 3, 1));
    auto *sheet = FinancesCreateReceiptViewController::openFor(showPage(), e);
    EXPECT_FALSE(sheet->cashButton->isEnabled());
    // Called directly, because a disabled button ignores clicks and would hide what the method
    // does.
    sheet->createBillCash_Click();
    settle();
    EXPECT_FALSE(e->paid());
    EXPECT_TRUE(notices().isEmpty());
    EXPECT_EQ(invoiceRequests(), 0);
}

// The server turns the request down, which must leave the bill unpaid, tell the user why, and free
// the button again.
TEST_F(PaymentSheetsTest, AFailedReceiptLeavesItUnpaidWithTheResultsNotice)
{
    connectHelloCash();
    // Answers the POST for the invoice with 401, the status for missing or invalid credentials,
    // which the notice below puts into words.
    DevServer::instance().script(QStringLiteral("/api/v1/invoices"), 401, "{}", 0, 0, QStringLiteral("POST"));
    AccElement *e = book(40, at(2026, 3, 1));
    auto *sheet = FinancesCreateReceiptViewController::openFor(showPage(), e);
    QTest::mouseClick(sheet->cashButton, Qt::LeftButton);
    // Waits for the notice and not for the payment, since a failed receipt never marks one.
    ASSERT_TRUE(waitUntil([&] { return !center.posted.isEmpty(); }));
    EXPECT_FALSE(e->paid());
    EXPECT_EQ(center.posted.first().title, QStringLiteral("Authentifizierung fehlgeschlagen"));
    EXPECT_TRUE(sheet->cashButton->isEnabled()) << "it can be tried again";
}

// The therapist still has a register's record, so the button can be clicked, but the request finds
// no provider. That must end in a notice and not leave the receipt pending.
TEST_F(PaymentSheetsTest, AReceiptThatCannotBeRequestedIsToldAndCanBeTriedAgain)
{
    // A HelloCash record whose credential is gone: no provider to ask.
    connectRegister(1, QString());
    ASSERT_EQ(BrunnelhavenManager::activeBrunnelhavenObject, nullptr);
    AccElement *e = book(40, at(2026, 3, 1));
    auto *sheet = FinancesCreateReceiptViewController::openFor(showPage(), e);
    QTest::mouseClick(sheet->cashButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !notices().isEmpty(); }));
    EXPECT_FALSE(e->paid());
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Fehler | Es ist ein unbekannter Fehler aufgetreten")});
    EXPECT_FALSE(FinancesCreateReceiptViewController::receiptPending(e));
    EXPECT_TRUE(sheet->cashButton->isEnabled());
}

// Tries for a second receipt in three ways while the first is under way: through the disabled
// button, by calling its action, and from a newly opened sheet. Only one request may reach the
// server, or the sale would be entered twice.
TEST_F(PaymentSheetsTest, ASecondClickWhileInFlightSendsNoSecondRequest)
{
    connectHelloCash();
    DevServer::instance().script(QStringLiteral("/api/v1/invoices"), 200,
                                 R"({"invoice_id":"900","invoice_number":"1","invoice_total":"40.00"})", 600, 1,
                                 QStringLiteral("POST"));
    AccElement *e = book(40, at(2026, 3, 1));
    auto *sheet = FinancesCreateReceiptViewController::openFor(showPage(), e);
    QTest::mouseClick(sheet->cashButton, Qt::LeftButton);
    EXPECT_FALSE(sheet->cashButton->isEnabled());
    // Goes past the disabled button, so it checks the guard within the action itself.
    sheet->createBillCash_Click();
    // Closed and opened again meanwhile: still no second receipt.
    sheet->close();
    auto *again = FinancesCreateReceiptViewController::openFor(page.get(), e);
    // The new sheet knows of the running receipt, so that state is tied to the transaction and not
    // to the sheet that began it.
    EXPECT_FALSE(again->cashButton->isEnabled());
    again->close();
    ASSERT_TRUE(waitUntil([&] { return e->paid(); })) << "the completion marks it though the sheet is closed";
    // The id from the scripted reply, which shows that the first request's answer was the one
    // stored.
    EXPECT_EQ(e->brunnelhavenInvoiceId(), QStringLiteral("900"));
    // Leaves time for a late second request to arrive before the requests are counted.
    settle(200);
    EXPECT_EQ(invoiceRequests(), 1);
}

}
