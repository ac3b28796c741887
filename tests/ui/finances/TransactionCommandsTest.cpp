// The row menus of the finances lists and what their commands do.

#include "DevServer.h"
#include "FinancesPageFixture.h"
#include "MountedDocumentImage.h"
#include "Screenshots.h"
#include "SqliteDiskFull.h"
#include "WithoutPermissionOverride.h"

#include "accounting/AccountingClock.h"
#include "model/ExternalInvoice.h"
#include "finances/BillCreation.h"
#include "finances/BrunnelhavenManager.h"
#include "finances/FinancesPaymentSheets.h"
#include "finances/NewBillCodeWindow.h"
#include "finances/TransactionCommands.h"
#include "finances/TransactionFilterModel.h"
#include "finances/TransactionListModel.h"
#include "accounting/CashRegisterBridge.h"
#include "shell/MessageBox.h"
#include "model/BrunnelhavenAuthentication.h"
#include "shell/DesktopOpener.h"
#include "shell/FilePicker.h"
#include "shell/SystemErrorText.h"
#include "model/Session.h"
#include "WaitUntil.h"

#include <brunnelhaven/Config.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

class TransactionCommandsTest : public FinancesPageFixture
{
protected:
    void SetUp() override
    {
        FinancesPageFixture::SetUp();
        showPage();
    }
    void TearDown() override
    {
        if (page) {
            page->menuOption->hide();
            page->menuExpence->hide();
        }
        page.reset();
        AccountingClock::provider = {};
        BrunnelhavenManager::activeBrunnelhavenObject.reset();
        FinancesPageFixture::TearDown();
    }

    // Right-clicks the row of the list and returns the menu that opened.
    QMenu *rightClick(bool spendings, int row)
    {
        clickTab(page->tut_tabview, spendings ? QStringLiteral("Ausgaben") : QStringLiteral("Einnahmen"));
        QTableView *view = spendings ? page->financesSpendingsTable : page->financesTakesTable;
        const QRect rect = view->visualRect(view->model()->index(row, 2));
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, rect.center());
        return spendings ? page->menuExpence : page->menuOption;
    }
    static QAction *action(QMenu *menu, const char *name)
    {
        return menu->findChild<QAction *>(QString::fromLatin1(name));
    }
    // A session of KL01 on the day bills are made, to bill.
    Session *sessionToBill()
    {
        Session *s = Session::create();
        s->setName(QStringLiteral("Erstgespräch"));
        s->setDateTime(at(2026, 3, 2));
        s->setCost_(90);
        client(QStringLiteral("KL01"))->addSession(s);
        return s;
    }
    void registerOf(qint32 type, const QString &text)
    {
        auto *record = context()->insert<BrunnelhavenAuthentication>();
        record->setActiveBrunnelhavenType(type);
        record->setHelloCashAuthenticationString(text);
        therapist->setBrunnelhavenAuthentication(record);
    }

};

TEST_F(TransactionCommandsTest, ARightClickSelectsOnlyThatEarningAndOpensTheEarningsMenu)
{
    for (int i = 0; i < 3; ++i)
        book(10 + i, at(2026, 3, 1 + i));
    book(-20, at(2026, 3, 5));
    clickTab(page->tut_tabview, QStringLiteral("Einnahmen"));
    QTableView *view = page->financesTakesTable;
    view->selectAll();

    QMenu *menu = rightClick(false, 1);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(page->menuExpence->isVisible());
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view->selectionModel()->selectedRows().first().row(), 1);
    EXPECT_EQ(page->menuAccElement(), page->accElementsArrayController->accElement(1));
    QStringList titles;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            titles << a->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Rechnung öffnen"), QStringLiteral("Rechnungsdateien"),
                                   QStringLiteral("Als bezahlt markieren…"),
                                   QStringLiteral("Beleg erstellen…"), QStringLiteral("Beleg anzeigen"),
                                   QStringLiteral("Zahlungsart ändern…"), QStringLiteral("Rechnung verschicken (E-Mail)"),
                                   QStringLiteral("Rechnung als \"versendet\" markieren"), QStringLiteral("Stornieren"),
                                   QStringLiteral("Löschen")}));
    menu->hide();

    // The spendings list has its own menu.
    EXPECT_TRUE(rightClick(true, 0)->isVisible());
}

TEST_F(TransactionCommandsTest, TheRowsOptionsButtonOpensTheMenuForItsRow)
{
    book(10, at(2026, 3, 1));
    AccElement *second = book(20, at(2026, 3, 2));
    clickTab(page->tut_tabview, QStringLiteral("Einnahmen"));
    QTableView *view = page->financesTakesTable;
    const int row = page->accElementsArrayController->indexOf(second).row();
    const QRect rect = view->visualRect(view->model()->index(row, 3));
    QTest::mouseMove(view->viewport(), rect.center());
    QMouseEvent move(QEvent::MouseMove, rect.center(), view->viewport()->mapToGlobal(rect.center()), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    ASSERT_TRUE(page->rowOptionsButton->isVisible());
    QTest::mouseClick(page->rowOptionsButton, Qt::LeftButton);
    EXPECT_TRUE(page->menuOption->isVisible());
    EXPECT_EQ(page->menuAccElement(), second);
    EXPECT_EQ(page->firstSelected(false), second);

    // Its row gone, the button goes with it: left in place it would stand
    // for whichever row moved there, or for none.
    page->menuOption->hide();
    QApplication::sendEvent(view->viewport(), &move);
    ASSERT_TRUE(page->rowOptionsButton->isVisible());
    action(page->menuOption, "delete")->trigger();
    ASSERT_EQ(page->accElementsArrayController->rowCount(), 1);
    EXPECT_FALSE(page->rowOptionsButton->isVisible());
}

TEST_F(TransactionCommandsTest, DeletingRemovesExactlyTheClickedTransactionWithoutAMessage)
{
    AccElement *first = book(10, at(2026, 3, 1));
    AccElement *last = book(20, at(2026, 3, 2));
    const int lastRow = [&] {
        clickTab(page->tut_tabview, QStringLiteral("Einnahmen"));
        return page->accElementsArrayController->indexOf(last).row();
    }();
    const int firstRow = page->accElementsArrayController->indexOf(first).row();
    // Select the other row first: the right click decides.
    page->financesTakesTable->selectRow(firstRow);
    QMenu *menu = rightClick(false, lastRow);
    action(menu, "delete")->trigger();
    EXPECT_EQ(therapist->prop_accElements(), QList<AccElement *>{first});
    EXPECT_TRUE(boxes.alerts.isEmpty());

    // Only the latest may go (no gap in the numbers); the rule says why.
    action(rightClick(false, 0), "delete")->trigger();
    EXPECT_EQ(therapist->prop_accElements(), QList<AccElement *>{first});
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts.first().messageText, QStringLiteral("Nicht Möglich"));
}

// After "Ja" no window of the program is active yet, as the question box has
// just gone: the number window opens over the page all the same, and while it
// waits the bill offers no second Storno.
TEST_F(TransactionCommandsTest, AStornoWaitingForItsNumberKeepsItsWindowInFrontAndItsCommandOff)
{
    AccElement *bill = book(300, at(2026, 3, 1));
    NewBillCodeWindow::install(page.get());
    bool looked = false;
    QTimer::singleShot(0, page.get(), [&] {
        auto *window = qobject_cast<NewBillCodeWindow *>(QApplication::activeModalWidget());
        ASSERT_TRUE(window);
        EXPECT_EQ(window->parentWidget(), page.get()) << "kept in front of the window it belongs to";
        EXPECT_EQ(window->windowModality(), Qt::WindowModal);
        QMenu *again = rightClick(false, 0);
        EXPECT_EQ(page->menuAccElement(), bill);
        EXPECT_FALSE(action(again, "cancel")->isEnabled());
        again->hide();
        looked = true;
        window->close();
    });
    QMenu *menu = rightClick(false, 0);
    menu->hide();
    QApplication::setActiveWindow(nullptr);
    boxes.answer(AlertResponse::FirstButton);
    action(menu, "cancel")->trigger();
    EXPECT_TRUE(looked);
    EXPECT_TRUE(bill->isCancelled());
    EXPECT_EQ(therapist->prop_accElements().size(), 2);
}

// While the register cancels a cash bill's receipt, the bill offers no
// second Storno; once the register has answered, one counter-entry stands.
TEST_F(TransactionCommandsTest, ACashBillOffersNoSecondStornoWhileTheRegisterAnswers)
{
    AccElement *bill = book(70, at(2026, 3, 1));
    bill->SetPaid(at(2026, 3, 1), PaymentMethod::Cash, QStringLiteral("HC-1"));
    registerOf(1, QStringLiteral("Bearer x"));
    int sent = 0;
    std::function<void(ResponseType)> registerAnswer;
    CashRegisterBridge::cancelReceipt = [&](AccElement *, std::function<void(ResponseType)> finished) {
        ++sent;
        registerAnswer = std::move(finished);
    };
    const auto cleanUp = qScopeGuard([] { CashRegisterBridge::cancelReceipt = {}; });

    QMenu *menu = rightClick(false, 0);
    menu->hide();
    boxes.answer(AlertResponse::FirstButton);
    action(menu, "cancel")->trigger();
    ASSERT_EQ(sent, 1);
    menu = rightClick(false, 0);
    EXPECT_EQ(page->menuAccElement(), bill);
    EXPECT_FALSE(action(menu, "cancel")->isEnabled());
    saveScreenshot(menu, QStringLiteral("finances-storno-at-the-register"));
    menu->hide();

    registerAnswer(ResponseType::Worked);
    registerAnswer = {};
    QCoreApplication::processEvents();
    EXPECT_TRUE(bill->isCancelled());
    EXPECT_EQ(therapist->prop_accElements().size(), 2);
    EXPECT_EQ(sent, 1);
}

// While HelloCash has not answered for a cash bill just made, its row
// offers no command that changes the bill: a Storno or a deletion then
// would leave a receipt for a bill already undone. Once the register has
// answered, they are there again.
TEST_F(TransactionCommandsTest, ABillBeingMadeOffersNoCommandThatChangesItWhileTheRegisterAnswers)
{
    const std::shared_ptr<Authentication> savedToken = Config::AuthenticaterToken;
    const bool savedTestMode = Config::TestMode;
    const bool savedCustomInvoices = Config::UseCustomInvoices;
    const auto restore = qScopeGuard([&] {
        DevServer::instance().reset();
        Config::AuthenticaterToken = savedToken;
        Config::TestMode = savedTestMode;
        Config::UseCustomInvoices = savedCustomInvoices;
    });
    AccountingClock::provider = [] { return at(2026, 3, 2); };
    DevServer::instance().reset();
    // Held until the reset below: the register answers when the test says.
    DevServer::instance().script(QStringLiteral("/api/v1/invoices"), 200, R"({"invoice_id": "77"})", 120000, 1,
                                 QStringLiteral("POST"));
    registerOf(1, QStringLiteral("Bearer ") + devServerToken);
    BrunnelhavenManager::Setup(therapist);
    Config::TestMode = false;
    Config::UseCustomInvoices = false;
    Session *s = sessionToBill();
    BillCreation run;
    run.activeClient = s->client();
    run.transactionCreationMode = TransactionCreationMode::TransactionOnly;
    run.setCashPaid = true;
    run.selectedSessions = {s};
    run.CreateBill();
    ASSERT_TRUE(run.billLoading());
    AccElement *bill = therapist->prop_accElements().value(0);
    ASSERT_TRUE(bill);

    // Nor is there an invoice to send or mark as sent yet.
    const char *const changing[] = {"cancel",           "delete",    "changePaymentMethod", "openInvoice",
                                    "addExternalInvoice", "sendEmail", "markEmailSent"};
    QMenu *menu = rightClick(false, 0);
    ASSERT_EQ(page->menuAccElement(), bill);
    for (const char *name : changing)
        EXPECT_FALSE(action(menu, name)->isEnabled()) << name;
    saveScreenshot(menu, QStringLiteral("finances-bill-at-the-register"));
    menu->hide();

    center.posted.clear();
    // The register holds its scripted answer only once the request has
    // reached it; a reset before would leave the request to its default.
    ASSERT_TRUE(waitUntil([] {
        const QList<DevServer::Received> sent = DevServer::instance().requests();
        return std::any_of(sent.cbegin(), sent.cend(), [](const DevServer::Received &r) {
            return r.method == QStringLiteral("POST") && r.path.endsWith(QStringLiteral("/invoices"));
        });
    }));
    DevServer::instance().reset();
    ASSERT_TRUE(waitUntil([&] { return !run.billLoading(); }));
    EXPECT_EQ(bill->brunnelhavenInvoiceId(), QStringLiteral("77"));
    // The run's last answer, the receipt's file (which the stand-in, reset,
    // no longer holds), is told before the test ends.
    ASSERT_TRUE(waitUntil([&] { return !center.posted.isEmpty(); }));
    menu = rightClick(false, 0);
    for (const char *name : {"cancel", "delete", "openInvoice", "addExternalInvoice", "sendEmail", "markEmailSent"})
        EXPECT_TRUE(action(menu, name)->isEnabled()) << name;
    menu->hide();
}

// A bill held until the store takes it (its disk full) is not offered to be
// marked paid, neither by the button above the list nor by its menu, and a
// press that came all the same opens nothing: its run may still undo it.
// Once the store has taken it, both offer it.
TEST_F(TransactionCommandsTest, ABillBeingMadeCannotBeMarkedPaidAboveTheList)
{
    AccountingClock::provider = [] { return at(2026, 3, 2); };
    Session *s = sessionToBill();
    AccElement *earlier = book(40, at(2026, 3, 1));
    ASSERT_FALSE(context()->save());
    BillCreation run;
    run.activeClient = s->client();
    run.transactionCreationMode = TransactionCreationMode::LeaveBillOpen;
    run.receiverMode = ReceiverMode::None;
    run.selectedSessions = {s};
    {
        SqliteDiskFull full(0);
        run.CreateBill();
        ASSERT_TRUE(waitUntil([&] { return !run.billLoading(); }));
    }
    AccElement *bill = s->billCode().isEmpty() ? nullptr : therapist->prop_accElements().last();
    ASSERT_TRUE(bill && BillCreation::InProgress(bill));
    ASSERT_FALSE(bill->paid());

    clickTab(page->tut_tabview, QStringLiteral("Einnahmen"));
    QTableView *view = page->financesTakesTable;
    const auto clickRowOf = [&](AccElement *e) {
        const QRect rect = view->visualRect(page->accElementsArrayController->indexOf(e).siblingAtColumn(2));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_EQ(page->firstSelected(false), e);
    };
    clickRowOf(earlier);
    EXPECT_TRUE(page->markPaidButton->isEnabled());
    clickRowOf(bill);
    EXPECT_FALSE(page->markPaidButton->isEnabled());
    saveScreenshot(page.get(), QStringLiteral("finances-bill-being-made-selected"));
    Q_EMIT page->markPaidButton->clicked();
    EXPECT_EQ(page->findChild<FinancesSetPaidViewController *>(), nullptr);
    QMenu *menu = rightClick(false, page->accElementsArrayController->indexOf(bill).row());
    EXPECT_FALSE(action(menu, "setPaid")->isEnabled());
    menu->hide();

    CoreDataManager::shared().SaveData();
    ASSERT_TRUE(waitUntil([&] { return !BillCreation::InProgress(bill); }));
    EXPECT_TRUE(page->markPaidButton->isEnabled());
    QTest::mouseClick(page->markPaidButton, Qt::LeftButton);
    auto *sheet = page->findChild<FinancesSetPaidViewController *>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->selectedAccountElement(), bill);
    sheet->close();
}

TEST_F(TransactionCommandsTest, ThePaymentMethodChangesOnlyUnderThePaymentRule)
{
    QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    AccountingClock::provider = [&] { return now; };
    AccElement *e = book(50, at(2026, 3, 1));
    const QDateTime paidAt = at(2026, 3, 2);
    e->SetPaid(paidAt, PaymentMethod::Cash, std::nullopt);

    // Within five minutes of the payment: "Unbar" stores 0, the date stays.
    QMenu *menu = rightClick(false, 0);
    ASSERT_TRUE(action(menu, "changePaymentMethod")->isEnabled());
    boxes.answer(AlertResponse::SecondButton);
    action(menu, "changePaymentMethod")->trigger();
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts.first().messageText, QStringLiteral("Wie wurde diese Transaktion Ref Nr. ") + e->billCode()
                                                    + QStringLiteral(" bezahlt?"));
    EXPECT_EQ(boxes.alerts.first().buttons, (QStringList{QStringLiteral("Bar"), QStringLiteral("Unbar")}));
    EXPECT_EQ(e->paymentMethod(), qint64(0));
    EXPECT_EQ(e->paidAtDate(), paidAt);
    menu->hide();

    // Later the method is settled: not offered, and refused when asked anyway.
    now = now.addSecs(6 * 60);
    menu = rightClick(false, 0);
    EXPECT_FALSE(action(menu, "changePaymentMethod")->isEnabled());
    EXPECT_FALSE(TransactionCommands::changePaymentMethod(e, true));
    EXPECT_EQ(e->paymentMethod(), qint64(0));

    // A register receipt is never relabelled, not even right after it.
    AccElement *receipted = book(60, at(2026, 3, 3));
    receipted->SetPaid(now, PaymentMethod::Cash, QStringLiteral("4711"));
    EXPECT_FALSE(TransactionCommands::paymentMethodChangeAllowed(receipted));
    EXPECT_FALSE(TransactionCommands::changePaymentMethod(receipted, false));
    EXPECT_EQ(receipted->paymentMethod(), qint64(1));

    // Paid without a method yet (older data): the method may be told.
    AccElement *old = book(70, at(2026, 3, 4));
    old->setPaid(true);
    EXPECT_TRUE(TransactionCommands::changePaymentMethod(old, false));
    EXPECT_EQ(old->paymentMethod(), qint64(0));
}

TEST_F(TransactionCommandsTest, MarkingTwiceRestoresTheFlagAndTheTitlesFollow)
{
    AccElement *e = book(50, at(2026, 3, 1));
    QMenu *menu = rightClick(false, 0);
    EXPECT_EQ(action(menu, "markEmailSent")->text(), QStringLiteral("Rechnung als \"versendet\" markieren"));
    action(menu, "markEmailSent")->trigger();
    EXPECT_TRUE(e->invoiceSentViaEmail());
    menu = rightClick(false, 0);
    EXPECT_EQ(action(menu, "markEmailSent")->text(), QStringLiteral("Rechnung als \"unversendet\" markieren"));
    EXPECT_EQ(action(menu, "sendEmail")->text(), QStringLiteral("Rechnung verschicken (E-Mail) - bereits versendet"));
    action(menu, "markEmailSent")->trigger();
    EXPECT_FALSE(e->invoiceSentViaEmail());
    menu = rightClick(false, 0);
    EXPECT_EQ(action(menu, "sendEmail")->text(), QStringLiteral("Rechnung verschicken (E-Mail)"));
}

TEST_F(TransactionCommandsTest, TheMailCommandLeavesTheSentMarkToTheMailService)
{
    AccElement *e = book(50, at(2026, 3, 1));

    // No address and the question cancelled: nothing sent, nothing marked.
    boxes.answer(0);
    action(rightClick(false, 0), "sendEmail")->trigger();
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts.first().messageText, QStringLiteral("Keine Email gespeichert"));
    EXPECT_FALSE(e->invoiceSentViaEmail());

    // A register id without a register record: the plain invoice mail.
    e->setBrunnelhavenInvoiceId(QStringLiteral("4711"));
    action(rightClick(false, 0), "sendEmail")->trigger();
    ASSERT_EQ(boxes.alerts.size(), 2);
    EXPECT_EQ(boxes.alerts.last().messageText, QStringLiteral("Keine Email gespeichert"));
    EXPECT_TRUE(center.posted.isEmpty());
    EXPECT_FALSE(e->invoiceSentViaEmail());

    // cbird keeps no receipt to fetch: told so, and no mail.
    registerOf(2, QStringLiteral("kasse-1"));
    e->setBrunnelhavenInvoiceId(QStringLiteral("cbird"));
    action(rightClick(false, 0), "sendEmail")->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.alerts.size(), 2) << "no address question";
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted.first().title, QStringLiteral("Nicht Unterstützt"));
    EXPECT_FALSE(e->invoiceSentViaEmail());

    // Nothing selected at all.
    TransactionCommands::sendEmail(nullptr);
    ASSERT_EQ(center.posted.size(), 2);
    EXPECT_EQ(center.posted.last().title + center.posted.last().body, QStringLiteral("FehlerBitte erneut versuchen"));
}

TEST_F(TransactionCommandsTest, TheInvoiceCommandWritesBothWorkbooksAndOpensTheAnonymisedOne)
{
    MountedDocumentImage image(therapist);
    RecordingDesktopOpener opener;
    AccElement *e = book(80, at(2026, 3, 1));
    e->setSourceCodeName(QStringLiteral("KlZa"));
    page->blackifyBill = true;
    action(rightClick(false, 0), "openInvoice")->trigger();
    ASSERT_NE(e->GetExternalInvoice(AccElementAnonymity::anonym), nullptr);
    ASSERT_NE(e->GetExternalInvoice(AccElementAnonymity::notAnonym), nullptr);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first(), e->GetExternalInvoice(AccElementAnonymity::anonym)->filePath());

    page->blackifyBill = false;
    action(rightClick(false, 0), "openInvoice")->trigger();
    ASSERT_EQ(opener.opened.size(), 2);
    EXPECT_EQ(opener.opened.last(), e->GetExternalInvoice(AccElementAnonymity::notAnonym)->filePath());

    // A spending has no invoice to make.
    book(-30, at(2026, 3, 2));
    EXPECT_FALSE(action(rightClick(true, 0), "openInvoice")->isEnabled());
}

// A bill whose session changed since it was booked gets an invoice of its
// booking alone, and "Rechnung öffnen" says so, of the invoice it opens. An
// invoice folder the program may not write takes no invoice: that failure is
// told, nothing opens, and no word speaks of what the invoice shows.
TEST_F(TransactionCommandsTest, TheInvoiceCommandSpeaksOfTheBookingOnlyOfAnInvoiceItWrote)
{
    const MountedDocumentImage image(therapist);
    RecordingDesktopOpener opener;
    Client *kl01 = client(QStringLiteral("KL01"));
    Session *s = Session::create();
    s->setName(QStringLiteral("Erstgespräch"));
    s->setDateTime(at(2026, 3, 2));
    s->setCost_(80);
    kl01->addSession(s);
    AccElement *e = book(80, at(2026, 3, 2), QStringLiteral("Klara Zahler"), QStringLiteral("Sessiontransaktion"));
    e->setBilledClient(kl01);
    e->setSessionCodes(QStringList{s->id()});
    e->setBilledSessions({s});
    s->setBillWritten(true);
    s->setBillCode(e->billCode());
    s->setCost_(90);

    const QString folder = image.mount + QStringLiteral("/Rechnungen");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        const WithoutPermissionOverride asTheUser;
        action(rightClick(false, 0), "openInvoice")->trigger();
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QApplication::processEvents();
    EXPECT_TRUE(boxes.alerts.isEmpty()) << boxes.alerts.value(0).informativeText.toStdString();
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted[0].title, QStringLiteral("Fehler"));
    EXPECT_TRUE(center.posted[0].body.startsWith(QStringLiteral("Fehler beim Speichern der Rechnung Rechnung_")))
        << center.posted[0].body.toStdString();
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_TRUE(e->ExternalInvoices().isEmpty());

    action(rightClick(false, 0), "openInvoice")->trigger();
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Rechnung ohne Sessions"));
    EXPECT_TRUE(boxes.alerts[0].informativeText.startsWith(
        QStringLiteral("Die Rechnung %1 weist nur den gebuchten Betrag aus").arg(e->billCode())));
    ASSERT_TRUE(e->GetExternalInvoice(AccElementAnonymity::notAnonym));
    EXPECT_EQ(opener.opened, QList<QUrl>{e->GetExternalInvoice(AccElementAnonymity::notAnonym)->filePath()});
}

}

// "Rechnung öffnen" where no temporary folder can be made says which folder
// refused, why, and what the user can do; nothing opens.
TEST_F(TransactionCommandsTest, TheInvoiceCommandWithoutATemporaryFolderNamesItAndWhy)
{
    const MountedDocumentImage image(therapist);
    RecordingDesktopOpener opener;
    book(80, at(2026, 3, 1));
    const QString temporary = QDir::tempPath() + QStringLiteral("/gesperrt");
    ASSERT_TRUE(QDir().mkpath(temporary));
    ASSERT_TRUE(QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary));
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", previous); });
    {
        const WithoutPermissionOverride asTheUser;
        action(rightClick(false, 0), "openInvoice")->trigger();
    }
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText,
              QStringLiteral("Die Rechnung konnte nicht erstellt werden, weil kein temporärer Ordner erstellt werden "
                             "konnte. Sorvalin darf im Ordner „%1“ nicht schreiben (%2). Bitte geben Sie Ihrem "
                             "Benutzerkonto im Dateimanager (unter „Eigenschaften“ › „Berechtigungen“) das Recht, in "
                             "diesem Ordner zu schreiben.")
                  .arg(temporary, systemErrorText(EACCES)));
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(TransactionCommandsTest, OwnInvoiceFilesAreAttachedOpenedAndRemovedFromBothMenus)
{
    const MountedDocumentImage image(therapist);
    RecordingFilePicker picker;
    RecordingDesktopOpener opener;
    QTemporaryDir outside;
    const QString scan = outside.path() + QStringLiteral("/Scan.pdf");
    {
        QFile file(scan);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF scan");
    }
    AccElement *earning = book(90, at(2026, 3, 1));
    AccElement *spending = book(-40, at(2026, 3, 2), QStringLiteral("Buchhandlung"), QStringLiteral("Literatur"));
    const auto enabled = [](QMenu *menu) {
        QStringList on;
        for (const char *name : {"addExternalInvoice", "openAnonymExternalInvoice", "openNonAnonymExternalInvoice",
                                 "removeExternalInvoice"})
            if (action(menu, name)->isEnabled())
                on << QString::fromLatin1(name);
        return on;
    };

    QMenu *menu = rightClick(false, 0);
    EXPECT_EQ(enabled(menu), QStringList{QStringLiteral("addExternalInvoice")});
    picker.answer = QUrl::fromLocalFile(scan);
    action(menu, "addExternalInvoice")->trigger();
    EXPECT_EQ(picker.titles, QStringList{QStringLiteral("Rechnung auswählen")});
    const QString stored = image.mount + QStringLiteral("/Rechnungen/Scan.pdf");
    EXPECT_TRUE(QFile::exists(stored));
    menu->hide();

    // The user's file serves as the named invoice.
    menu = rightClick(false, 0);
    EXPECT_EQ(enabled(menu), (QStringList{QStringLiteral("addExternalInvoice"),
                                          QStringLiteral("openNonAnonymExternalInvoice"),
                                          QStringLiteral("removeExternalInvoice")}));
    action(menu, "openNonAnonymExternalInvoice")->trigger();
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(stored)});

    // Asked first; "Nein" keeps the file.
    boxes.answer(AlertResponse::SecondButton);
    action(menu, "removeExternalInvoice")->trigger();
    EXPECT_TRUE(QFile::exists(stored));
    boxes.answer(AlertResponse::FirstButton);
    action(menu, "removeExternalInvoice")->trigger();
    EXPECT_FALSE(QFile::exists(stored));
    EXPECT_FALSE(earning->ExternalInvoiceCreated());
    menu->hide();

    // An anonymised invoice opens from the menu of its list.
    ExternalInvoice *anonymous = spending->GetOrCreateExternalInvoice(AccElementAnonymity::anonym);
    ASSERT_TRUE(anonymous->AddFile(QUrl::fromLocalFile(scan)));
    menu = rightClick(true, 0);
    EXPECT_EQ(enabled(menu), (QStringList{QStringLiteral("addExternalInvoice"),
                                          QStringLiteral("openAnonymExternalInvoice"),
                                          QStringLiteral("removeExternalInvoice")}));
    action(menu, "openAnonymExternalInvoice")->trigger();
    EXPECT_EQ(opener.opened.last(), anonymous->filePath());
}

// The generated invoice and a file of the user's on one transaction: the list
// shows the invoice's name and icon as soon as its file is there, and the
// menu names both files, so the user's own opens too ("Rechnung mit Namen
// öffnen" keeps opening the generated one).
TEST_F(TransactionCommandsTest, TheListShowsTheInvoiceFileAndTheMenuOpensEachAttachedFile)
{
    const MountedDocumentImage image(therapist);
    RecordingFilePicker picker;
    RecordingDesktopOpener opener;
    QTemporaryDir outside;
    const auto fileNamed = [&](const QString &name) {
        QFile file(outside.path() + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Rechnung");
        return QUrl::fromLocalFile(file.fileName());
    };
    AccElement *e = book(90, at(2026, 3, 1));
    TransactionFilterModel *list = page->accElementsArrayController;
    EXPECT_EQ(list->headerData(TransactionListModel::InvoiceFileColumn, Qt::Horizontal).toString(),
              QStringLiteral("Rechnung"));
    const QModelIndex cell = list->index(0, TransactionListModel::InvoiceFileColumn);
    EXPECT_TRUE(cell.data().toString().isEmpty());
    EXPECT_TRUE(cell.data(Qt::DecorationRole).isNull());

    QSignalSpy changed(list, &QAbstractItemModel::dataChanged);
    ExternalInvoice *generated = e->GetOrCreateExternalInvoice(AccElementAnonymity::notAnonym);
    changed.clear();
    ASSERT_TRUE(generated->AddFile(fileNamed(QStringLiteral("Rechnung_E26001.xlsx"))));
    EXPECT_FALSE(changed.isEmpty()) << "the row is drawn again once the file is there";
    EXPECT_EQ(cell.data().toString(), QStringLiteral("Rechnung_E26001.xlsx"));
    EXPECT_FALSE(cell.data(Qt::DecorationRole).value<QIcon>().isNull());

    picker.answer = fileNamed(QStringLiteral("Scan.pdf"));
    action(rightClick(false, 0), "addExternalInvoice")->trigger();
    EXPECT_EQ(cell.data().toString(), QStringLiteral("Rechnung_E26001.xlsx")) << "the named invoice is the one shown";

    QMenu *menu = rightClick(false, 0);
    QList<QAction *> files;
    QStringList titles;
    for (QAction *a : menu->findChild<QMenu *>(QStringLiteral("invoiceFiles"))->actions())
        if (a->objectName() == QLatin1String("invoiceFile")) {
            files << a;
            titles << a->text();
        }
    EXPECT_EQ(titles, (QStringList{"Rechnung_E26001.xlsx", "Scan.pdf (eigene Datei)"}));
    ASSERT_EQ(files.size(), 2);
    action(menu, "openNonAnonymExternalInvoice")->trigger();
    EXPECT_EQ(opener.opened.last(), generated->filePath());
    files.at(1)->trigger();
    EXPECT_EQ(opener.opened.last(), QUrl::fromLocalFile(image.mount + QStringLiteral("/Rechnungen/Scan.pdf")));
    menu->hide();

    // Another transaction's menu lists only its own files.
    AccElement *other = book(40, at(2026, 3, 2));
    menu = rightClick(false, list->accElement(0) == other ? 0 : 1);
    int listed = 0;
    for (QAction *a : menu->findChild<QMenu *>(QStringLiteral("invoiceFiles"))->actions())
        listed += a->objectName() == QLatin1String("invoiceFile");
    EXPECT_EQ(listed, 0);
}
