// The create-bill page driven through its widgets, and the reference-number
// picker.

#include "../clients/ClientPagesFixture.h"
#include "DevServer.h"
#include "Screenshots.h"
#include "SqliteDiskFull.h"
#include "WaitUntil.h"

#include "model/AccElement.h"
#include "accounting/AccountingClock.h"
#include "accounting/CreateBillCode.h"
#include "finances/BillCreation.h"
#include "finances/BrunnelhavenManager.h"
#include "finances/CreateBillViewController.h"
#include "finances/NewBillCodeWindow.h"
#include "model/BrunnelhavenAuthentication.h"
#include "protocols/SessionListViewController.h"
#include "shell/AppDelegate.h"
#include "shell/PreferencesWindowController.h"
#include "shell/CountryLocalization.h"

#include <brunnelhaven/Config.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>

namespace {

// Drives the create-bill page and the number picker by real clicks on shown widgets, then compares
// three places: the panel's texts, the transactions and sessions in the model, and the alerts and
// notices caught by the recorders. Each test adds its sessions to anna first, shows the page,
// picks client and sessions, and only then presses a button. Tests with a cash register attach it
// through useRegister before they build the page. Config, AppState and the manager's active object
// are static, so whatever a test changes there has to be put back.
class CreateBillPageTest : public ClientPagesFixture
{
protected:
    void SetUp() override
    {
        ClientPagesFixture::SetUp();
        therapist->setName(QStringLiteral("Dr. Berta Praxis"));
        // Run once here without a register; useRegister runs it again after it has attached one to
        // the therapist.
        BrunnelhavenManager::Setup(therapist);
        anna = client(QStringLiteral("anna"));
    }
    void TearDown() override
    {
        // The picker test installs its window behind this static hook. Left in place, a later test
        // that asks for a number would open a modal window nobody answers.
        BillCodeRequest::pickByHand = {};
        // Tutorial flag and country are process-wide too: a leftover country would turn the 20%
        // expected without one into 19%.
        AppState::tutorialActive = false;
        SetLocalization(std::nullopt);
        ClientPagesFixture::TearDown();
    }
    Session *sessionOn(const QDate &day, double cost, const QString &name)
    {
        Session *s = Session::create();
        s->setDateTime(QDateTime(day, QTime(9, 0)));
        s->setName(name);
        s->setCost(cost);
        // In seconds: 3000 is 50 minutes, so two sessions add up to 01:40:00.
        s->setDuration(3000);
        anna->addSession(s);
        return s;
    }
    // The register of this kind (1 HelloCash, 2 cbird) with its credential.
    void useRegister(qint32 type, const QString &credential)
    {
        auto *record = context()->insert<BrunnelhavenAuthentication>();
        record->setActiveBrunnelhavenType(type);
        // Both kinds keep their credential in this one field. For cbird it is the 4711 that also
        // names the folder its receipts are counted in.
        record->setHelloCashAuthenticationString(credential);
        therapist->setBrunnelhavenAuthentication(record);
        // The setup from SetUp ran before this record existed, so it has to be repeated for the
        // register to take effect.
        BrunnelhavenManager::Setup(therapist);
        Config::TestMode = false;
    }
    static void clickRow(SessionListViewController &pane, int row, Qt::KeyboardModifiers modifiers = {})
    {
        // visualRect is in viewport coordinates, hence the click goes to the viewport and not to
        // the table. The page must be shown and the row in view, or the centre point hits nothing.
        QTableView *table = pane.sessionListTable();
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, rect.center());
    }
    static void settle()
    {
        // Handling one event can post another, so a single pass may not be enough. This doesn't
        // wait for time to pass; answers from a register need waitUntil.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    // Tests count these entries as well as read them, so one message too many fails like a missing
    // one.
    RecordingMessageBox boxes;
    RecordingNotificationCenter center;
    // Null until SetUp has looked the client up; the fixture only points to her and does not
    // delete her.
    Client *anna = nullptr;
};

}

TEST_F(CreateBillPageTest, PickingTwoSessionsAndCreatingBooksTheTransaction)
{
    // The middle session stays unpicked: a panel or bill that took the whole range from first to
    // third would show 240,50 € instead of 150,50 €.
    Session *first = sessionOn(QDate(2026, 10, 6), 90, QStringLiteral("Erstgespräch"));
    sessionOn(QDate(2026, 10, 13), 90, QStringLiteral("Zweite"));
    Session *third = sessionOn(QDate(2026, 10, 20), 60.5, QStringLiteral("Dritte"));
    // The page exists before the login; the country counts once it is shown.
    CreateBillViewController page;
    SetLocalization(QStringLiteral("de"));
    page.resize(1200, 640);
    page.show();
    CreateBillSubViewController *panel = page.billSection();
    // 19% belongs to the country set after the page was built; a page that read it only in its
    // constructor would still say 20%.
    EXPECT_EQ(panel->vatBox()->text(), QStringLiteral("19% Mehrwertsteuer"));
    EXPECT_EQ(panel->creation().currentTaxValue, 19.0);
    // With nothing picked the texts fall back to a dash, while the count stays a real 0.
    EXPECT_EQ(panel->TotalValue(), QStringLiteral("-"));
    EXPECT_EQ(panel->FirstSession(), QStringLiteral("-"));
    EXPECT_EQ(panel->TotalDuration(), QStringLiteral("-"));
    EXPECT_EQ(panel->sessionCount(), QStringLiteral("0"));

    selectRow(*page.clientList(), 0);
    // Stops here if another client is in row 0, since the session rows clicked next are meant to
    // be anna's.
    ASSERT_EQ(globalSelectedClient().value(), anna);
    clickRow(*page.sessionList(), 0);
    // Control adds row 2 to the selection; a plain click would replace row 0.
    clickRow(*page.sessionList(), 2, Qt::ControlModifier);
    EXPECT_EQ(panel->sessionCount(), QStringLiteral("2"));
    EXPECT_EQ(panel->FirstSession(), QStringLiteral("06.10.26"));
    EXPECT_EQ(panel->LastSession(), QStringLiteral("20.10.26"));
    // 90 + 60.5 = 150.5, written with a decimal comma and two digits.
    EXPECT_EQ(panel->TotalValue(), QStringLiteral("150,50 €"));
    EXPECT_EQ(panel->TotalDuration(), QStringLiteral("01:40:00"));
    // With VAT the bill's amount is the gross: the sum shows it with the net.
    const auto shownSum = [&] {
        // Searches by prefix because the net amount opens the text with and without VAT. If no
        // label matches, the empty result fails the comparison.
        for (const QLabel *label : panel->findChildren<QLabel *>())
            if (label->text().startsWith(QStringLiteral("150,50 €")))
                return label->text();
        return QString();
    };
    // A check box reacts only over its mark and text, not over its full width, so the click aims 8
    // pixels from the left edge and not at the centre.
    QTest::mouseClick(panel->vatBox(), Qt::LeftButton, {}, QPoint(8, panel->vatBox()->height() / 2));
    // 150.5 × 1.19 = 179.095, rounded to 179,10.
    EXPECT_EQ(shownSum(), QStringLiteral("150,50 € netto\n179,10 € brutto"));
    // Takes the VAT off again, so that the bill made below is booked at 150.5.
    QTest::mouseClick(panel->vatBox(), Qt::LeftButton, {}, QPoint(8, panel->vatBox()->height() / 2));
    EXPECT_EQ(shownSum(), QStringLiteral("150,50 €"));

    // This mode needs no receiver: the receiver box disappears and creating is possible without
    // filling one in.
    QTest::mouseClick(panel->billModeButton(2), Qt::LeftButton);
    EXPECT_FALSE(panel->receiverBox()->isVisible());
    EXPECT_EQ(panel->creation().receiverMode, ReceiverMode::None);
    // A click on a disabled button does nothing, and the checks after it would then fail for a
    // misleading reason.
    ASSERT_TRUE(panel->createButton()->isEnabled());
    QTest::mouseClick(panel->createButton(), Qt::LeftButton);
    settle();

    const QList<AccElement *> bills = therapist->prop_accElements();
    ASSERT_EQ(bills.size(), 1);
    // Compares content and order: the second session must be missing and the earlier one come
    // first.
    EXPECT_EQ(bills[0]->prop_billedSessions(), (QList<Session *>{first, third}));
    EXPECT_DOUBLE_EQ(bills[0]->cbt(), 150.5);
    EXPECT_TRUE(first->billWritten() && third->billWritten());
    // The link is kept on both sides: the transaction lists its sessions, and the session carries
    // the transaction's number.
    EXPECT_EQ(first->billCode(), bills[0]->billCode());
    // The picked sessions are billed now: the button explains why it is off.
    EXPECT_FALSE(panel->createButton()->isEnabled());
    EXPECT_EQ(panel->OKButtonDisabledExplenationText(),
              QStringLiteral("Transaktion kann nicht erstellt werden. Mindestens eine Session wurde bereits verbucht."));

    // Undo of the last bill: the transaction goes, the sessions are free.
    clickRow(*page.sessionList(), 0);
    // Switched on by hand, so the click below doesn't depend on whether creating this kind of bill
    // offered an undo.
    panel->creation().setUndoAvailable(true);
    QTest::mouseClick(panel->undoButton(), Qt::LeftButton);
    EXPECT_TRUE(therapist->prop_accElements().isEmpty());
    // Flag and number must both be cleared; a leftover number would still tie the session to a
    // transaction that is gone.
    EXPECT_FALSE(first->billWritten());
    EXPECT_TRUE(first->billCode().isEmpty());
    ASSERT_FALSE(boxes.alerts.isEmpty());
    EXPECT_EQ(boxes.alerts.last().messageText,
              QStringLiteral("Rechnung erstellen zurückgesetzt. Geöffnete Excel-Rechnung bitte schließen um erneut zu "
                             "erstellen."));
    // The undo is used up after one click.
    EXPECT_FALSE(panel->undoButton()->isEnabled());
    // The list lets go of the sessions with the panel, and picking one of
    // them again takes it at once.
    EXPECT_FALSE(page.sessionList()->sessionListTable()->selectionModel()->hasSelection());
    EXPECT_EQ(panel->sessionCount(), QStringLiteral("0"));
    // If the row were still selected, clicking it would change no selection and the panel would
    // stay at 0 sessions.
    clickRow(*page.sessionList(), 0);
    EXPECT_EQ(panel->creation().selectedSessions, QList<Session *>{first});
    EXPECT_TRUE(panel->WarningBillExisting().isEmpty());
    EXPECT_TRUE(panel->createButton()->isEnabled());
}

TEST_F(CreateBillPageTest, WarningsTotalsAndTheTutorialsCashRefusal)
{
    // 10.125 is exact in binary, so it is a true tie at the third digit. The expected 10,13 means
    // half is rounded up; rounding to even would give 10,12.
    Session *billed = sessionOn(QDate(2026, 10, 6), 10.125, QStringLiteral("Sitzung A"));
    billed->setBillWritten(true);
    billed->setBillCode(QStringLiteral("R-17"));
    Session *excluded = sessionOn(QDate(2026, 10, 13), 60, QStringLiteral("Sitzung B"));
    // Exclusion brings a warning but doesn't lower the sum: 60 + 60 still shows 120,00 €.
    excluded->setIgnoreInFinance(true);
    Session *open = sessionOn(QDate(2026, 10, 20), 60, QStringLiteral("Sitzung C"));
    CreateBillViewController page;
    page.resize(1200, 640);
    page.show();
    CreateBillSubViewController *panel = page.billSection();
    EXPECT_EQ(panel->vatBox()->text(), QStringLiteral("20% Mehrwertsteuer")) << "no country set";
    // Sets the panel directly, without the lists, so no client has to be selected yet.
    panel->setSelectedSessions({billed});
    EXPECT_EQ(panel->TotalValue(), QStringLiteral("10,13 €"));
    EXPECT_EQ(panel->WarningBillExisting(),
              QStringLiteral("Achtung!\n1 ausgewählte Session wurden bereits verrechnet! \n Sitzung A  (R-17)"));
    panel->setSelectedSessions({excluded, open});
    EXPECT_EQ(panel->TotalValue(), QStringLiteral("120,00 €"));

    selectRow(*page.clientList(), 0);
    // Now through the list, with one session of each sort. Already billed ones are named first,
    // then excluded ones; the open session appears in neither part. Sitzung B has no number, which
    // leaves its brackets empty.
    page.sessionList()->setSelectedIndexes({0, 1, 2});
    EXPECT_EQ(panel->WarningBillExisting(),
              QStringLiteral("Achtung!\n1 ausgewählte Session wurden bereits verrechnet! \n Sitzung A  (R-17)"
                             "\n1 ausgewählte Session ist von den Finanzen exkludiert! \n Sitzung B ()"));
    // One billed or excluded session in the selection is enough to block the whole bill.
    EXPECT_FALSE(panel->createButton()->isEnabled());
    EXPECT_TRUE(panel->warningLabel()->isVisible());
    saveScreenshot(&page, QStringLiteral("finances-create-bill-warning"));

    // 100 hours keep three digits.
    open->setDuration(360000);
    panel->setSelectedSessions({open});
    EXPECT_EQ(panel->TotalDuration(), QStringLiteral("100:00:00"));

    AppState::tutorialActive = true;
    // click() checks the box first, and the refusal has to take that back in the widget and in the
    // creation's own flag.
    panel->cashBox()->click();
    EXPECT_FALSE(panel->cashBox()->isChecked());
    EXPECT_FALSE(panel->creation().setCashPaid);
    settle();
    // Exactly one: unchecking the box again must not trigger a second notice.
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted[0].title, QStringLiteral("Nicht möglich"));
    EXPECT_EQ(center.posted[0].body, QStringLiteral("Während des Tutorials wird die Bezahlmethode erst später festgelegt."));
}

TEST_F(CreateBillPageTest, AnUnreachableRegisterLeavesTheSessionsUnbilledOnThePanelAtOnce)
{
    // Static and shared with the other tests; it is put back at the end, after the register has
    // been used.
    const std::shared_ptr<Authentication> savedToken = Config::AuthenticaterToken;
    DevServer::instance().reset();
    useRegister(1, QStringLiteral("Bearer ") + devServerToken);
    Session *chosen = sessionOn(QDate(2026, 10, 6), 90, QStringLiteral("Erstgespräch"));
    CreateBillViewController page;
    page.resize(1200, 640);
    page.show();
    CreateBillSubViewController *panel = page.billSection();
    selectRow(*page.clientList(), 0);
    clickRow(*page.sessionList(), 0);
    QTest::mouseClick(panel->billModeButton(2), Qt::LeftButton);
    // Paid in cash, so creating the bill involves the register.
    panel->cashBox()->click();
    ASSERT_TRUE(panel->creation().setCashPaid);

    // Suspended only now, so that just the creation meets a silent server.
    DevServer::instance().suspend();
    QTest::mouseClick(panel->createButton(), Qt::LeftButton);
    // The result is kept and asserted two lines later: an assertion here would leave the test at
    // once on a timeout, with the server still suspended for the tests that follow.
    const bool ended = waitUntil([&] { return !panel->creation().billLoading(); });
    DevServer::instance().resume();
    ASSERT_TRUE(ended);
    settle();

    // Nothing may remain of the attempt: no transaction, no billed flag, no warning, and a button
    // that can be pressed again.
    EXPECT_TRUE(therapist->prop_accElements().isEmpty());
    EXPECT_FALSE(chosen->billWritten());
    EXPECT_EQ(panel->WarningBillExisting(), QString()) << "no bill to warn of";
    EXPECT_FALSE(panel->warningLabel()->isVisible());
    EXPECT_TRUE(panel->createButton()->isEnabled()) << "the sessions can be billed again";
    ASSERT_EQ(center.posted.size(), 1) << "one message";
    EXPECT_EQ(center.posted[0].title, QStringLiteral("Keine Rechnung erstellt"));
    saveScreenshot(&page, QStringLiteral("finances-create-bill-register-unreachable"));

    BrunnelhavenManager::activeBrunnelhavenObject.reset();
    Config::AuthenticaterToken = savedToken;
}

// A cash bill at the register while the store cannot save: the register is
// not asked for a receipt whose number the next bill could get again after a
// quit; the bill is not made, told once with the save's cause, its sessions
// free and its number given to the bill made once the store saves again.
TEST_F(CreateBillPageTest, ACashBillTheStoreCannotTakeGetsNoReceiptAndIsNotMade)
{
    const std::shared_ptr<Authentication> savedToken = Config::AuthenticaterToken;
    const bool savedCustomInvoices = Config::UseCustomInvoices;
    // A guard instead of closing lines, because a failed ASSERT returns early, also from the
    // middle of the loop.
    const auto restore = qScopeGuard([&] {
        BrunnelhavenManager::activeBrunnelhavenObject.reset();
        Config::AuthenticaterToken = savedToken;
        Config::UseCustomInvoices = savedCustomInvoices;
        DevServer::instance().reset();
    });
    // Counts only POSTs to the invoices path, so other requests to the server don't pass for
    // receipts.
    const auto receiptsAsked = [] {
        const QList<DevServer::Received> sent = DevServer::instance().requests();
        return std::count_if(sent.cbegin(), sent.cend(), [](const DevServer::Received &r) {
            return r.method == QStringLiteral("POST") && r.path.endsWith(QStringLiteral("/invoices"));
        });
    };
    // For cbird the receipt request is a JSON file in a folder named after the credential, so
    // files are counted instead of requests.
    const QDir cbirdFolder(QDir::home().filePath(QStringLiteral("cbirdWatch/4711")));
    const auto receiptFiles = [&] { return cbirdFolder.entryList({QStringLiteral("*.json")}, QDir::Files).size(); };
    // The same steps run for both registers; only the credential and the way to count receipts
    // differ.
    const struct
    {
        const char *name;
        qint32 type;
        QString token;
        std::function<qsizetype()> receipts;
    } registers[] = {{"HelloCash", 1, QStringLiteral("Bearer ") + devServerToken, receiptsAsked},
                     {"cbird", 2, QStringLiteral("4711"), receiptFiles}};
    for (const auto &r : registers) {
        SCOPED_TRACE(r.name);
        // Empties the list of received requests, so the counts of 0 and 1 below belong to this
        // round.
        DevServer::instance().reset();
        useRegister(r.type, r.token);
        Config::UseCustomInvoices = false;
        Session *chosen = sessionOn(QDate(2026, 10, 6), 90, QStringLiteral("Erstgespräch"));
        CreateBillViewController page;
        page.resize(1200, 640);
        page.show();
        CreateBillSubViewController *panel = page.billSection();
        selectRow(*page.clientList(), 0);
        // Set by object, not by row: in the second round anna also has the first round's session
        // at the same day and hour, so a row number would not tell them apart.
        panel->setSelectedSessions({chosen});
        QTest::mouseClick(panel->billModeButton(2), Qt::LeftButton);
        panel->cashBox()->click();
        ASSERT_TRUE(panel->creation().setCashPaid);
        // Stores the session and the register before the disk fills up, so that the failure below
        // concerns the bill and not older changes.
        ASSERT_FALSE(context()->save());
        // Created after that save, so it records only notices from the full disk onwards.
        QSignalSpy storeNotices(&CoreDataManager::shared(), &CoreDataManager::notify);
        center.posted.clear();

        {
            // The disk counts as full while this object lives; the end of the block makes room
            // again.
            SqliteDiskFull full(0);
            QTest::mouseClick(panel->createButton(), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return !panel->creation().billLoading(); }));
            settle();
            // The autosave still fails: it tells nothing more.
            CoreDataManager::shared().SaveData();
        }
        // The point of the test: the save is tried before the register is asked. In the opposite
        // order a receipt would exist for a bill that was never stored.
        EXPECT_EQ(r.receipts(), 0);
        EXPECT_TRUE(therapist->prop_accElements().isEmpty());
        EXPECT_FALSE(chosen->billWritten());
        EXPECT_FALSE(chosen->paid());
        EXPECT_TRUE(chosen->billCode().isEmpty());
        EXPECT_TRUE(panel->createButton()->isEnabled()) << "the session can be billed again";
        // Built from today's year, not from the session's date: E26001 in 2026. The first number
        // is expected in both rounds because no transaction remains.
        const QString code =
            QStringLiteral("E") + QString::number(QDate::currentDate().year() % 100) + QStringLiteral("001");
        ASSERT_EQ(center.posted.size(), 1) << "one message";
        EXPECT_EQ(center.posted[0].title, QStringLiteral("Keine Rechnung erstellt"));
        EXPECT_EQ(center.posted[0].body,
                  QStringLiteral("Die Rechnung ") + code
                      + QStringLiteral(" wurde nicht erstellt, weil Sorvalin die Daten nicht speichern konnte: Auf dem "
                                       "Datenträger ist nicht genug Platz. Die Registrierkasse hat daher keinen Beleg "
                                       "ausgestellt, und die Sessions sind wieder unverrechnet.\n\nIhre übrigen "
                                       "Änderungen bleiben erhalten, solange Sorvalin geöffnet ist; Sorvalin versucht "
                                       "weiter, sie zu speichern, und meldet, sobald es wieder speichern kann. Bitte "
                                       "schaffen Sie Platz auf dem Datenträger und lassen Sie Sorvalin geöffnet. Danach "
                                       "erstellen Sie die Rechnung erneut."));
        // The store stays silent, since the one message above already gives the cause.
        EXPECT_EQ(storeNotices.size(), 0);
        // The message is the same for both registers, so one picture is enough.
        if (r.type == 1)
            saveAlertScreenshot({AlertRequest::Style::Warning, center.posted[0].title, center.posted[0].body},
                                QStringLiteral("finances-create-bill-store-full-at-the-register"));

        // Room again: the save says so, and the bill made now gets the number
        // and the one receipt.
        CoreDataManager::shared().SaveData();
        // Asserted, because the next line reads the first entry.
        ASSERT_EQ(storeNotices.size(), 1);
        EXPECT_EQ(storeNotices[0][0].toString(), QStringLiteral("Wieder gespeichert"));
        center.posted.clear();
        panel->setSelectedSessions({chosen});
        QTest::mouseClick(panel->createButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !panel->creation().billLoading(); }));
        settle();
        ASSERT_EQ(therapist->prop_accElements().size(), 1);
        AccElement *bill = therapist->prop_accElements().first();
        // The failed attempt didn't use up its number; a skipped one would show 002 here.
        EXPECT_EQ(bill->billCode(), code);
        EXPECT_FALSE(bill->brunnelhavenInvoiceId().isEmpty());
        // Counts both attempts together: none from the first, one from the second.
        EXPECT_EQ(r.receipts(), 1);

        // The receipt's file, fetched last, is told before the stand-in is
        // reset; the next register starts from a practice without bills.
        if (r.type == 1)
            ASSERT_TRUE(waitUntil([&] { return !center.posted.isEmpty(); }));
        // Frees the number and removes the transaction. Without it the second round would find two
        // transactions and get 002.
        BillCreation::UndoBill(bill);
        BrunnelhavenManager::activeBrunnelhavenObject.reset();
    }
}

TEST_F(CreateBillPageTest, PickerRefusesUsedAndEmptyNumbersAndClosingGivesNone)
{
    // Taken from today, because the automatic number expected further down carries the current
    // year.
    const QString yy = QString::number(QDate::currentDate().year() % 100);
    auto *earning = context()->insert<AccElement>();
    earning->setBillCode(QStringLiteral("E") + yy + QStringLiteral("001"));
    // The sign decides the direction: a positive amount is listed as an earning, a negative one as
    // a spending.
    earning->setCbt(10);
    therapist->addAccElement(earning);
    auto *spending = context()->insert<AccElement>();
    spending->setBillCode(QStringLiteral("A26001"));
    spending->setCbt(-10);
    therapist->addAccElement(spending);

    NewBillCodeWindow window;
    window.show();
    // Opens on the earnings; the spending's number isn't listed, though it is taken as well.
    EXPECT_EQ(window.billCodes(), QStringList{earning->billCode()});
    window.tableView()->setCurrentRow(0);
    // Choosing a row copies its number into the field, as a starting point for typing the next
    // one.
    EXPECT_EQ(window.textViewBillCode()->text(), earning->billCode());
    QTest::mouseClick(window.useButton(), Qt::LeftButton);
    ASSERT_EQ(boxes.alerts.size(), 1);
    // Accepts the text from either part of the alert, preferring the informative one when it is
    // filled.
    EXPECT_EQ(boxes.alerts[0].informativeText.isEmpty() ? boxes.alerts[0].messageText : boxes.alerts[0].informativeText,
              QStringLiteral("Diese Rechnungsnummer wird bereits verwendet"));
    EXPECT_EQ(boxes.alerts[0].style, AlertRequest::Style::Warning) << "a refusal";
    EXPECT_TRUE(window.isVisible()) << "the window stays open";

    // Shown: the spendings; checked: every number given, in both directions.
    window.tableSelector()->setCurrentIndex(1);
    EXPECT_EQ(window.billCodes(), QStringList{QStringLiteral("A26001")});
    EXPECT_EQ(window.textViewBillCode()->text(), earning->billCode()) << "the field keeps its text";
    // The field still holds the earning's number while the spendings are listed; checking only the
    // visible list would let it through.
    QTest::mouseClick(window.useButton(), Qt::LeftButton);
    EXPECT_EQ(boxes.alerts.size(), 2);
    window.textViewBillCode()->clear();
    QTest::mouseClick(window.useButton(), Qt::LeftButton);
    // Emptiness has its own message, so an empty field isn't reported as a number in use.
    ASSERT_EQ(boxes.alerts.size(), 3) << "an empty number is refused";
    EXPECT_EQ(boxes.alerts[2].messageText, QStringLiteral("Bitte geben Sie eine Rechnungsnummer ein"));
    EXPECT_EQ(boxes.alerts[2].style, AlertRequest::Style::Warning);
    EXPECT_TRUE(window.isVisible());
    saveScreenshot(&window, QStringLiteral("finances-new-bill-code-window"));

    // A spending's number is not free for an earning either.
    window.tableSelector()->setCurrentIndex(0);
    window.textViewBillCode()->setText(QStringLiteral("A26001"));
    QTest::mouseClick(window.useButton(), Qt::LeftButton);
    EXPECT_EQ(boxes.alerts.size(), 4);
    window.textViewBillCode()->setText(QStringLiteral("R-1"));
    QTest::mouseClick(window.useButton(), Qt::LeftButton);
    // Only a free number ends the dialog; the four refusals before it left the window open.
    EXPECT_EQ(window.result(), QDialog::Accepted);

    // Through the shell's entry point: accepted gives the number, closed none.
    NewBillCodeWindow::install();
    // CreateBillCode blocks in the modal window's own event loop. The timer must be queued before
    // the call; it fires inside that loop, when the window is the active modal widget.
    QTimer::singleShot(0, [] {
        auto *w = qobject_cast<NewBillCodeWindow *>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        w->textViewBillCode()->setText(QStringLiteral("R-99"));
        w->btnUseBillCode();
    });
    EXPECT_EQ(CreateBillCode(false, std::nullopt), std::optional<QString>(QStringLiteral("R-99")));
    // A number asked for unbidden (a Storno a start books) says what for.
    const QString storno = QStringLiteral("Storno der Transaktion E26001: Die Registrierkasse hat ihren Beleg storniert, "
                                          "der Storno wird jetzt in Sorvalin nachgebucht.");
    QTimer::singleShot(0, [&] {
        auto *w = qobject_cast<NewBillCodeWindow *>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        EXPECT_EQ(w->reason(), storno);
        saveScreenshot(w, QStringLiteral("finances-new-bill-code-window-storno-at-start"));
        // Has to close the window, or the blocking call below would not return.
        w->close();
    });
    {
        // The reason holds for the life of this object. The block ends it before the next ask,
        // whose window must show none.
        const BillCodeRequest::ForReason reason(storno);
        // Asked directly, a closed window gives no number; the automatic one is added by
        // CreateBillCode, as the next call shows.
        EXPECT_EQ(BillCodeRequest::pickByHand(false), std::nullopt);
    }
    QTimer::singleShot(0, [] {
        auto *w = qobject_cast<NewBillCodeWindow *>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->reason().isEmpty()) << "the next ask is the user's own";
        w->close();
    });
    // E plus year plus 001 belongs to the earning above, so the automatic count goes on with 002.
    // The hand-typed R-99 doesn't disturb it.
    EXPECT_EQ(CreateBillCode(false, std::nullopt), std::optional<QString>(QStringLiteral("E") + yy + QStringLiteral("002")))
        << "closing takes the automatic number, past the earning's own";

    // The number accepted there was recorded: typed again, it is refused.
    QTimer::singleShot(0, [&] {
        auto *w = qobject_cast<NewBillCodeWindow *>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        // No transaction carries R-99, so a check against transactions alone would accept it. It
        // was also given for the other direction.
        w->textViewBillCode()->setText(QStringLiteral("R-99"));
        w->btnUseBillCode();
        EXPECT_TRUE(w->isVisible());
        w->close();
    });
    // The returned number doesn't matter here. The proof is the alert count, which goes from 4 to
    // 5.
    CreateBillCode(true, std::nullopt);
    EXPECT_EQ(boxes.alerts.size(), 5);
}

TEST_F(CreateBillPageTest, PickerRefusesLookAlikesOfUsedNumbers)
{
    auto *earning = context()->insert<AccElement>();
    earning->setBillCode(QStringLiteral("E26002"));
    earning->setCbt(10);
    therapist->addAccElement(earning);

    NewBillCodeWindow window;
    window.show();
    // A space in front, a space behind and a lower-case letter: numbers that read the same to a
    // person count as the same number.
    for (const char *lookAlike : {" e26002", "E26002 ", "e26002"}) {
        SCOPED_TRACE(lookAlike);
        // Compared with the count before each try, since the alerts add up over the loop in one
        // window that stays open.
        const qsizetype before = boxes.alerts.size();
        window.textViewBillCode()->setText(QLatin1String(lookAlike));
        QTest::mouseClick(window.useButton(), Qt::LeftButton);
        ASSERT_EQ(boxes.alerts.size(), before + 1);
        EXPECT_EQ(boxes.alerts.last().messageText, QStringLiteral("Diese Rechnungsnummer wird bereits verwendet"));
        EXPECT_TRUE(window.isVisible());
    }
    // The next number is still accepted, so the loose comparison doesn't swallow real neighbours.
    window.textViewBillCode()->setText(QStringLiteral("E26003"));
    QTest::mouseClick(window.useButton(), Qt::LeftButton);
    EXPECT_EQ(window.result(), QDialog::Accepted);
}

TEST_F(CreateBillPageTest, TheTemplateLinkOpensThePreferencesAtTheDocumentTemplates)
{
    AppDelegate delegate;
    // A plain pointer to a local object. It is set before the page is built and cleared at the
    // end, before the delegate goes out of scope.
    AppState::appDelegate = &delegate;
    CreateBillViewController page;
    page.resize(1200, 640);
    page.show();
    selectRow(*page.clientList(), 0);
    // Added while anna is already selected, so the click on row 0 also needs the list to pick up
    // new sessions by itself.
    sessionOn(QDate(2026, 10, 6), 90, QStringLiteral("Erstgespräch"));
    clickRow(*page.sessionList(), 0);
    saveScreenshot(&page, QStringLiteral("finances-create-bill"));

    // Found by object name, so renaming the button in the panel breaks this test.
    auto *link = page.billSection()->findChild<QPushButton *>(QStringLiteral("changeTemplate"));
    ASSERT_TRUE(link);
    QTest::mouseClick(link, Qt::LeftButton);
    PreferencesWindowController *preferences = delegate.preferencesController();
    ASSERT_TRUE(preferences);
    EXPECT_TRUE(preferences->isVisible());
    // Being open isn't enough: the link has to land on the templates tab, not on the one shown by
    // default.
    EXPECT_EQ(preferences->tabView()->currentIndex(), int(PreferencesWindowController::DocumentTemplates));
    preferences->hide();
    AppState::appDelegate = nullptr;
}
