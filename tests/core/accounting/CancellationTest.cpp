/*
 * Drives the cancelling ("Storno") of booked transactions from the button or Accounting down to
 * the stored result. A test books through the fixture, answers the question box and the cash
 * register through replaceable hooks, then checks both sides: the counter-entry and the cancelled
 * original with its sessions. Two steps run late by design, the register's answer and the booking
 * it queues, so these tests call processEvents before they expect a result. The hooks on
 * BillCodeRequest and CashRegisterBridge are static and shared between tests, so a test that sets
 * one has to leave nothing behind that refers to its own locals. The last test repeats a
 * cancellation with a kill at successive steps and reopens the store after each.
 */
#include "AccountingFixture.h"
#include "KillPoints.h"
#include "KilledRuns.h"

#include "accounting/Accounting.h"
#include "accounting/BillCodeDuplicateException.h"
#include "model/BillCodeManager.h"
#include "accounting/CashRegisterBridge.h"
#include "model/BrunnelhavenAuthentication.h"
#include "model/TherapistRecordAccess.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <algorithm>

namespace {
// Noon keeps the value well away from both ends of the day, so a small time zone shift does not
// move it to another date.
QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0));
}
}

class CancellationTest : public AccountingFixture
{
};

TEST_F(CancellationTest, SessionBillIsCancelledByACounterEntryAndItsSessionsAreFreed)
{
    Client *client = Client::create();
    therapist->addClient(client);
    Session *s1 = session(client, 80, day(2024, 5, 2));
    Session *s2 = session(client, 80, day(2024, 5, 9));

    AccElement *bill = book(160, day(2024, 5, 31), QStringLiteral("Sessiontransaktion"));
    ASSERT_EQ(bill->billCode(), QStringLiteral("E24001"));
    bill->setBilledClient(client);
    // Bill and sessions refer to each other in both directions: the bill holds the session objects
    // and their ids, the sessions carry the flag and the number of the bill. The cancellation has
    // to undo both sides, so both are set up here.
    bill->setProp_billedSessions({s1, s2});
    bill->setSessionCodeList({s1->id(), s2->id()});
    for (Session *s : {s1, s2}) {
        s->setBillWritten(true);
        s->setBillCode(bill->billCode());
    }
    // Paying the bill must also mark its sessions as paid, which is why the links are made first.
    bill->SetPaid(day(2024, 6, 3), PaymentMethod::Bank, std::nullopt);
    EXPECT_TRUE(s1->paid() && s2->paid());
    EXPECT_EQ(bill->pstatus(), QStringLiteral("Bezahlt am 03.06.2024"));

    // The answer is queued before the click because the question is asked and answered inside
    // CancelBtnClick.
    boxes.answer(AlertResponse::FirstButton);
    bill->CancelBtnClick();

    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Stornieren fortfahren?"));
    EXPECT_EQ(boxes.alerts[0].informativeText,
              QStringLiteral("Wollen Sie die Transaktion wirklich stornieren?\n\nSämtliche Finanzdaten der Sessions "
                             "dieser Transaktion werden zurückgesetzt."));

    // The counter-entry: filed with the earnings, number of the current year.
    const QList<AccElement *> earnings = therapist->prop_accElements();
    ASSERT_EQ(earnings.size(), 2);
    // Picks whichever entry is not the bill, so the test does not depend on the order of the list.
    AccElement *counter = earnings.at(0) == bill ? earnings.at(1) : earnings.at(0);
    // The number follows the date of the cancellation, not that of the bill: the bill of 2024 is
    // E24001, while the counter-entry made on 10.03.2026 opens that year's circle as E26001.
    EXPECT_EQ(counter->billCode(), QStringLiteral("E26001"));
    EXPECT_EQ(counter->note(), QStringLiteral("Stornorechnung für Ref. Nr.: E24001"));
    EXPECT_EQ(counter->type(), QStringLiteral("Storno"));
    EXPECT_EQ(counter->oldType(), QStringLiteral("Sessiontransaktion"));
    EXPECT_DOUBLE_EQ(counter->cbt(), -160.0);
    EXPECT_EQ(counter->sourceName(), QStringLiteral("Dr. Berta Praxis"));
    EXPECT_EQ(counter->sourceAdress1(), QStringLiteral("Praxisweg 2"));
    EXPECT_EQ(counter->receiverName(), QStringLiteral("Klara Zahler"));
    EXPECT_EQ(counter->receiverAdress2(), QStringLiteral("1010 Wien"));
    EXPECT_EQ(counter->receiverId(), QStringLiteral("KZ1"));
    EXPECT_TRUE(counter->sourceId().isNull());
    EXPECT_EQ(counter->billedClient(), client);
    EXPECT_EQ(counter->paymentMethod(), qint64(0));
    EXPECT_TRUE(counter->paid());
    // The counter-entry keeps the session ids as a record, although the bill itself loses its
    // links to the session objects further down.
    EXPECT_EQ(counter->sessionCodeList(), (QStringList{s1->id(), s2->id()}));
    EXPECT_EQ(counter->version(), AccElement::currentVersion);
    EXPECT_NE(counter->id(), counter->billCode()) << "the id is a record code";
    EXPECT_EQ(counter->pstatus(), QStringLiteral("Erstellt am 10.03.2026"));
    EXPECT_TRUE(counter->GenerateInvoiceIsForbidden() == false);

    // The bill: cancelled, linked, its note extended.
    EXPECT_TRUE(bill->isCancelled());
    // The link is stored twice, by record id and by readable number; the two differ, so one cannot
    // stand in for the other.
    EXPECT_EQ(bill->cancelAccElementId(), counter->id());
    EXPECT_EQ(bill->cancelAccElementBillCode(), QStringLiteral("E26001"));
    EXPECT_EQ(bill->pstatus(), QStringLiteral("Storniert am 10.03.2026"));
    EXPECT_EQ(bill->note(),
              QStringLiteral("\n\nWurde in der Transaktion E26001 storniert! (Datum: %1)")
                  .arg(now.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"))));

    // The sessions can be billed again.
    for (Session *s : {s1, s2}) {
        EXPECT_FALSE(s->billWritten());
        EXPECT_FALSE(s->paid());
        // A null QString equals an empty one here, so this accepts either form of "no number".
        EXPECT_EQ(s->billCode(), QStringLiteral(""));
    }
    EXPECT_TRUE(bill->prop_billedSessions().isEmpty());
    ASSERT_FALSE(center.posted.isEmpty());
    EXPECT_EQ(center.posted.last().title, QStringLiteral("Fertig"));

    // Neither can be cancelled again; nothing is asked.
    boxes.alerts.clear();
    bill->CancelBtnClick();
    counter->CancelBtnClick();
    EXPECT_TRUE(boxes.alerts.isEmpty());
    // Guards the index below: size() - 2 is only valid with two messages posted. The refusals come
    // in the order of the clicks, first the bill's, then the counter-entry's.
    ASSERT_GE(center.posted.size(), 2);
    const auto refusalA = center.posted.at(center.posted.size() - 2);
    const auto refusalB = center.posted.last();
    EXPECT_EQ(refusalA.title, QStringLiteral("Element kann nicht Storniert werden"));
    EXPECT_EQ(refusalA.body,
              QStringLiteral("Diese Transaktion kann nicht zwei Mal storniert werden.\nSie wurde bereits in der "
                             "Transaktion E26001 am 10.03.2026 storniert. \nUm eine Stornierung rückgängig zu machen, "
                             "erstellen Sie die Transaktion bitte neu."));
    EXPECT_TRUE(refusalB.body.startsWith(QStringLiteral("Eine Stornotransaktion kann nicht storniert werden.")));
    EXPECT_EQ(therapist->prop_accElements().size(), 2);
}

TEST_F(CancellationTest, ASpendingIsCancelledWithASpendingNumberAndAPositiveCounterEntry)
{
    // The negative amount makes this a spending, which draws its number from the A circle instead
    // of the E circle.
    AccElement *spending = book(-45.5, day(2026, 2, 1), QStringLiteral("Büroartikel"));
    EXPECT_EQ(spending->billCode(), QStringLiteral("A26001"));
    EXPECT_FALSE(spending->paid());

    Accounting::Storno(spending);

    const QList<AccElement *> spendings = therapist->prop_accElementsSpendings();
    ASSERT_EQ(spendings.size(), 2);
    // The list, not the sign, decides the side: the counter-entry has a positive amount (-45.5
    // becomes 45.5) and still stays with the spendings, under the next A number. Filed by sign, it
    // would land among the earnings.
    AccElement *counter = spendings.at(1);
    EXPECT_EQ(counter->billCode(), QStringLiteral("A26002"));
    EXPECT_DOUBLE_EQ(counter->cbt(), 45.5);
    // An unpaid transaction counts as paid once it is cancelled.
    EXPECT_TRUE(spending->paid());
    EXPECT_EQ(spending->paidAtDate(), now);
}

TEST_F(CancellationTest, AFailedReferenceNumberBooksNothingAndTellsTheUser)
{
    AccElement *earning = book(100, day(2026, 1, 5));
    const QString before = earning->note();

    // Shared by both failures below, so they must look the same to the user and leave the same
    // state. An ASSERT that fails in here leaves only the lambda, not the test.
    const auto expectNothingBooked = [&] {
        EXPECT_EQ(therapist->prop_accElements().size(), 1);
        EXPECT_FALSE(earning->isCancelled());
        EXPECT_EQ(earning->note(), before);
        ASSERT_FALSE(center.posted.isEmpty());
        EXPECT_EQ(center.posted.last().title, QStringLiteral("Fehler"));
        EXPECT_EQ(center.posted.last().body, QStringLiteral("Beim Erstellen der Referenznummer ist ein Fehler aufgetreten"));
        EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("Storno")));
    };

    // The number is already stored somewhere: refused.
    BillCodeRequest::pickByHand = [](bool) -> std::optional<QString> { throw BillCodeDuplicateException({}); };
    Accounting::Storno(earning);
    expectNothingBooked();

    // No manager at all: no number comes.
    center.posted.clear();
    // Messages and log are both emptied between the two attempts; otherwise the second check could
    // pass on what the first one left.
    LogManager::clearForTests();
    // The throwing hook is removed first, so that the missing manager is the only cause of the
    // second failure.
    BillCodeRequest::pickByHand = {};
    therapist->setBillCodePrinter(nullptr);
    Accounting::Storno(earning);
    expectNothingBooked();
}

TEST_F(CancellationTest, ACashReceiptIsCancelledAtTheRegisterBeforeBooking)
{
    AccElement *earning = book(70, day(2026, 3, 1));
    // Cash payment, a receipt code and the authentication set below form the state in which
    // RequestStorno hands the receipt to the bridge instead of booking at once.
    earning->SetPaid(day(2026, 3, 1), PaymentMethod::Cash, QStringLiteral("HC-77"));
    therapist->setBrunnelhavenAuthentication(context()->insert<BrunnelhavenAuthentication>());

    std::function<void(ResponseType)> registerAnswer;
    // Keeps the completion instead of calling it, so the test decides when the register answers
    // and can look at the bill before that.
    CashRegisterBridge::cancelReceipt = [&](AccElement *, std::function<void(ResponseType)> finished) {
        registerAnswer = std::move(finished);
    };

    boxes.answer(AlertResponse::FirstButton);
    Accounting::RequestStorno(earning);
    ASSERT_TRUE(registerAnswer);
    EXPECT_FALSE(earning->isCancelled()) << "nothing before the register answers";

    // An error leaves the bill open. The same completion is called again below with Worked, which
    // shows that the failed answer has not used up the request.
    registerAnswer(ResponseType::NoInternet);
    QCoreApplication::processEvents();
    EXPECT_FALSE(earning->isCancelled());
    EXPECT_EQ(center.posted.last().body, QStringLiteral("Es ist ein unbekannter Fehler aufgetreten"));

    registerAnswer(ResponseType::Worked);
    EXPECT_FALSE(earning->isCancelled()) << "booked on the main queue";
    // The answer only queues the booking; it is carried out here, when the event loop runs.
    QCoreApplication::processEvents();
    EXPECT_TRUE(earning->isCancelled());
    // The hook captures registerAnswer by reference and would outlive it, so it is emptied before
    // the local goes out of scope.
    CashRegisterBridge::cancelReceipt = {};
}

// The number window runs an event loop of its own: the register's answer to
// an earlier request, or a second command, can ask for another Storno of the
// same bill while it is open. Whichever finishes first books; the other is
// refused when it would book, and its number goes back to the circle.
TEST_F(CancellationTest, TwoPendingStornosOfOneBillBookOneCounterEntryAndLeaveNoGap)
{
    struct Case {
        const char *name;
        bool secondFinishesFirst;
        // The number typed by hand in the first window; nullopt means none was typed, and the next
        // number of the circle is used.
        std::optional<QString> typedInFirstWindow;
    };
    const Case cases[] = {
        {"the second finishes while the first window is open", true, std::nullopt},
        {"the second finishes first, a number typed in the first window", true, QStringLiteral("R-1")},
        {"the first finishes, the second comes after", false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccElement *bill = book(300, day(2026, 3, 2));
        // The rounds share one therapist, so earlier bills and counter-entries are still listed
        // and only the difference counts.
        const qsizetype earningsBefore = therapist->prop_accElements().size();
        center.posted.clear();
        int windows = 0;
        // Plays the number window. On its first call it starts a second Storno of the same bill,
        // which asks for a number too and so comes back into this hook; the counter ends that
        // recursion by returning at once from the second call on.
        BillCodeRequest::pickByHand = [&](bool) -> std::optional<QString> {
            if (++windows > 1)
                return std::nullopt;
            EXPECT_TRUE(Accounting::StornoPending(bill));
            Accounting::StornoAfterBrunnelhavenCancel(ResponseType::Worked, bill);
            // Running the queue here lets the second Storno book while the first still waits for
            // its number. Without it the second stays queued until the first has booked and is
            // then refused.
            if (c.secondFinishesFirst)
                QCoreApplication::processEvents();
            return c.typedInFirstWindow;
        };
        Accounting::Storno(bill);
        QCoreApplication::processEvents();
        EXPECT_FALSE(Accounting::StornoPending(bill));
        // Two windows when the second Storno overtakes the first, since both need a number. Only
        // one when the second comes later, as it finds the bill cancelled and is refused before
        // asking.
        EXPECT_EQ(windows, c.secondFinishesFirst ? 2 : 1) << "a cancelled bill asks for no number";

        QList<AccElement *> counters;
        // Finds the counter-entries through the bill number in their note, which keeps those of
        // earlier rounds out.
        for (AccElement *e : therapist->prop_accElements())
            if (e->note() == QStringLiteral("Stornorechnung für Ref. Nr.: ") + bill->billCode())
                counters.append(e);
        ASSERT_EQ(counters.size(), 1);
        EXPECT_EQ(therapist->prop_accElements().size(), earningsBefore + 1);
        EXPECT_EQ(bill->cancelAccElementBillCode(), counters.first()->billCode());
        EXPECT_EQ(bill->note().count(QStringLiteral("storniert!")), 1);
        ASSERT_FALSE(center.posted.isEmpty());
        EXPECT_EQ(center.posted.last().title, QStringLiteral("Element kann nicht Storniert werden"));
        EXPECT_TRUE(center.posted.last().body.startsWith(
            QStringLiteral("Diese Transaktion kann nicht zwei Mal storniert werden.")));

        // The circle goes on right after the one counter-entry.
        BillCodeRequest::pickByHand = {};
        const QString counterNumber = counters.first()->billCode();
        // mid(1) drops the letter and reads year and running number as one integer: E26002 gives
        // 26002, and 26003 is expected next. A number used up by the refused Storno would show
        // here as a gap.
        const int next = counterNumber.mid(1).toInt() + 1;
        EXPECT_EQ(therapist->billCodePrinter()->GetNextBillCode(now, AccElementDirection::Earning),
                  QStringLiteral("E") + QString::number(next));
        if (c.typedInFirstWindow) {
            EXPECT_FALSE(TherapistRecordAccess().isBillCodeGiven(*c.typedInFirstWindow)) << "the typed number is free";
        }
    }
}

// From "Ja" until the register's answer is handled and the Storno booked or
// refused, a second request reaches neither the user nor the register; on
// every way out the mark goes, so a bill left uncancelled can be cancelled
// again. The register side drops its completion once it has answered, or
// unanswered after telling the user itself.
TEST_F(CancellationTest, ACashReceiptGetsOneCancellationAtTheRegisterAndNoBillStaysMarked)
{
    therapist->setBrunnelhavenAuthentication(context()->insert<BrunnelhavenAuthentication>());
    struct Case {
        const char *name;
        // nullopt stands for a register side that never calls the completion and just lets go of
        // it.
        std::optional<ResponseType> answer;
        // Covers the split outcome: the register has cancelled the receipt, but no number can be
        // had, so the bill stays open and must still lose its mark.
        bool numberRefused;
        bool booked;
    };
    const Case cases[] = {
        {"the register cancels, the Storno is booked", ResponseType::Worked, false, true},
        {"the register cancels, the number is refused", ResponseType::Worked, true, false},
        {"the register reports an error", ResponseType::UnkownError, false, false},
        {"no internet", ResponseType::NoInternet, false, false},
        {"refused and told by the register side", std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccElement *receipt = book(70, day(2026, 3, 1));
        receipt->SetPaid(day(2026, 3, 1), PaymentMethod::Cash, QStringLiteral("HC-1"));
        int sent = 0;
        std::function<void(ResponseType)> registerAnswer;
        CashRegisterBridge::cancelReceipt = [&](AccElement *, std::function<void(ResponseType)> finished) {
            ++sent;
            registerAnswer = std::move(finished);
        };
        if (c.numberRefused)
            BillCodeRequest::pickByHand = [](bool) -> std::optional<QString> { throw BillCodeDuplicateException({}); };
        boxes.alerts.clear();
        center.posted.clear();
        // A default instead of one queued answer, so a wrongly repeated question would also be
        // answered with yes and show up in both counts below.
        boxes.defaultButton = AlertResponse::FirstButton;

        Accounting::RequestStorno(receipt);
        // The mark is held while the completion is kept in registerAnswer; the second request
        // meets it and is refused with a message.
        EXPECT_TRUE(Accounting::StornoPending(receipt));
        Accounting::RequestStorno(receipt);
        EXPECT_EQ(sent, 1);
        EXPECT_EQ(boxes.alerts.size(), 1) << "the second request asks nothing";
        ASSERT_FALSE(center.posted.isEmpty());
        EXPECT_EQ(center.posted.last().title, QStringLiteral("Element kann nicht Storniert werden"));

        if (c.answer)
            registerAnswer(*c.answer);
        // Destroys the completion. In the case without an answer this is the only event that can
        // end the request, so the mark has to go with the completion and not only when it is
        // called.
        registerAnswer = {};
        QCoreApplication::processEvents();
        EXPECT_FALSE(Accounting::StornoPending(receipt));
        EXPECT_EQ(receipt->isCancelled(), c.booked);
        // Each round starts without the refusing hook; a left-over one would make a later booking
        // fail for the wrong reason.
        BillCodeRequest::pickByHand = {};
    }
    boxes.defaultButton = 0;
    CashRegisterBridge::cancelReceipt = {};

    // Without a register side to hand the receipt to, nothing stays marked.
    AccElement *receipt = book(70, day(2026, 3, 1));
    receipt->SetPaid(day(2026, 3, 1), PaymentMethod::Cash, QStringLiteral("HC-2"));
    // The default button was reset above, so this single question needs its own queued answer.
    boxes.answer(AlertResponse::FirstButton);
    Accounting::RequestStorno(receipt);
    EXPECT_FALSE(Accounting::StornoPending(receipt));
}

// A Storno of a session bill killed at each step that changes a file (the
// sync of each commit among them) and right after it returns, before any
// later save, then the store opened as the next start opens it: either there
// is no Storno, the bill open and its session billed under its number, or the
// whole Storno, the bill cancelled by it and its session free. The same for a
// cash bill that the register cancels first.
TEST_F(CancellationTest, AStornoKilledAtAnyStepIsWholeOrNotThereAfterTheNextStart)
{
    KilledRuns runs(home.path());
    Client *client = Client::create();
    therapist->addClient(client);
    // Only this id and the bill number are carried past closeStore. Objects are looked up anew
    // after each start, because the pointers made here belong to the closed store.
    const QString sessionId = session(client, 75, day(2026, 3, 2))->id();
    AccElement *bill = book(75, day(2026, 3, 2), QStringLiteral("Sessiontransaktion"));
    const QString billCode = bill->billCode();
    bill->setBilledClient(client);
    Session *billed = client->prop_sessions().first();
    bill->setProp_billedSessions({billed});
    bill->setSessionCodeList({sessionId});
    billed->setBillWritten(true);
    billed->setBillCode(billCode);
    bill->SetPaid(day(2026, 3, 3), PaymentMethod::Cash, QStringLiteral("HC-1"));
    therapist->setBrunnelhavenAuthentication(context()->insert<BrunnelhavenAuthentication>());
    // Everything the runs need is set up before this point, since putBack returns the store to
    // this state after each of them.
    ASSERT_TRUE(runs.closeStore());
    // Answers within the call, yet the booking is still queued, so the run below has to process
    // events.
    CashRegisterBridge::cancelReceipt = [](AccElement *, std::function<void(ResponseType)> finished) {
        finished(ResponseType::Worked);
    };
    // A guard rather than a last line, because a failed ASSERT returns from the test early.
    const auto cleanUp = qScopeGuard([] { CashRegisterBridge::cancelReceipt = {}; });
    // Queued once for many runs: they happen in a process that can be killed, so what they take
    // from the queue is still there in this one.
    boxes.answer(AlertResponse::FirstButton);

    const auto billOf = [&] {
        const QList<AccElement *> listed = TherapistManager::currentTherapist->prop_accElements();
        const auto it = std::find_if(listed.begin(), listed.end(), [&](AccElement *e) { return e->billCode() == billCode; });
        return it == listed.end() ? nullptr : *it;
    };
    for (const bool atTheRegister : {false, true}) {
        SCOPED_TRACE(atTheRegister ? "cancelled at the register first" : "no register");
        // One complete cancellation, starting from the stored files. It succeeds only if the bill
        // is cancelled at the end; a store that does not open or a bill that is not listed makes
        // it fail.
        const auto inChild = [&] {
            if (!TherapistManager::loadTherapist() || !billOf())
                return false;
            if (!atTheRegister) {
                Accounting::Storno(billOf());
            } else {
                Accounting::RequestStorno(billOf());
                QCoreApplication::processEvents();
            }
            return billOf()->isCancelled();
        };
        // Position 0 kills nothing. This run shows that the cancellation works at all and counts
        // the steps that the loop then goes through; the Storno it leaves is removed by putBack.
        const killpoints::Run whole = killpoints::runKilledAt(inChild, 0);
        ASSERT_TRUE(whole.succeeded);
        ASSERT_GT(whole.steps, 0);
        ASSERT_TRUE(runs.putBack());
        int booked = 0;
        // With 10 steps counted, positions 1 to 10 each hit one of them, and 11 lies beyond the
        // last, so that run gets through the whole cancellation.
        for (long at = 1; at <= whole.steps + 1; ++at) {
            SCOPED_TRACE(at);
            const killpoints::Run cut = killpoints::runKilledAt(inChild, at);
            ASSERT_TRUE(cut.killed || cut.succeeded);
            ASSERT_TRUE(KilledRuns::startAgain());
            const QList<AccElement *> listed = TherapistManager::currentTherapist->prop_accElements();
            // Asks the store directly instead of the therapist's lists, so a Storno that was saved
            // but not filed is found and fails the check on listed below.
            const auto stored = context()->fetchEqual<AccElement>(AccElement::Keys::type.name(), QStringLiteral("Storno"));
            ASSERT_TRUE(stored);
            AccElement *open = billOf();
            ASSERT_TRUE(open);
            Session *session = nullptr;
            // Reaching the session through the bill's client checks that this link survived the
            // kill too. The local variable hides the fixture's session() helper within the loop.
            for (Session *s : open->billedClient()->prop_sessions())
                if (s->id() == sessionId)
                    session = s;
            ASSERT_TRUE(session);
            // The stored Storno decides which of the two complete states must hold. Any mixture,
            // such as a cancelled bill without a Storno or a freed session on an open bill, fails
            // in one branch or the other.
            if (stored->isEmpty()) {
                EXPECT_EQ(listed.size(), 1);
                EXPECT_FALSE(open->isCancelled());
                EXPECT_EQ(open->prop_billedSessions(), QList<Session *>{session});
                EXPECT_TRUE(session->billWritten());
                EXPECT_EQ(session->billCode(), billCode);
            } else {
                ++booked;
                ASSERT_EQ(stored->size(), 1);
                const AccElement *storno = stored->first();
                EXPECT_TRUE(listed.contains(storno)) << "a stored Storno no list shows";
                EXPECT_TRUE(open->isCancelled());
                EXPECT_EQ(open->cancelAccElementId(), storno->id());
                EXPECT_TRUE(open->prop_billedSessions().isEmpty());
                EXPECT_FALSE(session->billWritten());
                EXPECT_FALSE(session->paid());
                EXPECT_TRUE(session->billCode().isEmpty());
            }
            ASSERT_TRUE(runs.putBack());
            // Stops at the first position that breaks, since the checks would otherwise repeat the
            // failure for the remaining ones.
            if (HasFailure())
                return;
        }
        EXPECT_GT(booked, 0) << "the run that was not killed left its Storno";
        // At least one of the steps + 1 runs must end without a Storno; if all had one, no kill
        // would have come before the booking took hold and the other branch would be untested.
        EXPECT_LT(booked, whole.steps + 1);
    }
}
