/*
 * Exercises the rules for accounting entries against a therapist's list: which may be deleted, how
 * long a payment method may change, what validation rejects and how payment state depends on age.
 * Entries are mostly made through the fixture's book() and then driven through their own methods.
 * Refusals are observed twice, in the return value and in the alerts the fixture collects, which
 * add up over a test, so the order of refused calls matters. Time comes from the fixture's now,
 * which the tests move by hand.
 */
#include "AccountingFixture.h"

#include "accounting/Accounting.h"
#include "model/BillCodeManager.h"

namespace {
QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0));
}
// Compared as a whole string, so a change to the wording shown to the user has to be repeated
// here.
const QString onlyLastText = QStringLiteral(
    "Nur folgende Elemente können gelöscht werden:\n- Die letzte Einnahme/Ausgabe (um Lücken in Referenznummern zu "
    "verhinden), wenn kein Barbeleg (Registrierkasse) ausgestellt wurde");
}

// Adds nothing to the fixture but a suite name; GoogleTest builds a new instance for each test.
class TransactionRulesTest : public AccountingFixture
{
};

TEST_F(TransactionRulesTest, DeletingTheLastTransactionFreesItsNumberForTheNextOne)
{
    AccElement *first = book(50, day(2026, 1, 10));
    AccElement *second = book(60, day(2026, 1, 11));
    ASSERT_EQ(second->billCode(), QStringLiteral("E26002"));
    // E26002 is put in twice, and in the spending list too, so that the checks below show the
    // deletion clearing every occurrence rather than just the first.
    therapist->setUniqueBillCodeList({QStringLiteral("E26001"), QStringLiteral("E26002"), QStringLiteral("E26002")});
    therapist->setUniqueSpendingCodeList({QStringLiteral("E26002")});

    // Not the last one: refused, nothing changes.
    EXPECT_FALSE(first->removeAccountElement());
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Nicht Möglich | ") + onlyLastText});
    EXPECT_EQ(therapist->prop_accElements().size(), 2);

    EXPECT_TRUE(second->removeAccountElement());
    EXPECT_EQ(therapist->prop_accElements(), QList<AccElement *>{first});
    EXPECT_EQ(therapist->uniqueBillCodeList(), QStringList{QStringLiteral("E26001")});
    EXPECT_TRUE(therapist->uniqueSpendingCodeList().isEmpty());
    EXPECT_FALSE(therapist->lastAddedBillCodeEarning.has_value());
    // The next booking gets E26002 again, so the sequence has no gap after the deletion.
    EXPECT_EQ(book(70, day(2026, 1, 12))->billCode(), QStringLiteral("E26002"));
    ASSERT_FALSE(context()->save());
}

TEST_F(TransactionRulesTest, PaidCancelledAndCounterEntriesAreRefusedDeletionWithTheirReason)
{
    // The last earning, paid in cash with a register receipt.
    AccElement *cash = book(40, day(2026, 2, 1));
    cash->SetPaid(day(2026, 2, 1), PaymentMethod::Cash, QStringLiteral("HC-1"));
    // It is the last entry, so only the receipt HC-1 can be the reason for this refusal.
    EXPECT_FALSE(cash->removeAccountElement());

    // A cancelled transaction is no longer the last one; its counter-entry
    // is never deleted.
    AccElement *earning = book(90, day(2026, 2, 2));
    earning->setPpaid(true);
    Accounting::Storno(earning);
    // Storno appends the counter-entry, which is why last() finds it and why the cancelled earning
    // is no longer last.
    AccElement *counter = therapist->prop_accElements().last();
    ASSERT_EQ(counter->type(), QStringLiteral("Storno"));
    EXPECT_FALSE(earning->removeAccountElement());
    EXPECT_FALSE(counter->removeAccountElement());

    // One alert per refused call, in call order: cash, earning, counter. The third has a title but
    // no body, hence the trailing separator.
    EXPECT_EQ(alertTexts(), (QStringList{QStringLiteral("Nicht Möglich | ") + onlyLastText,
                                         QStringLiteral("Nicht Möglich | ") + onlyLastText,
                                         QStringLiteral("Storno-Transaktionen können nicht gelöscht werden | ")}));
    EXPECT_EQ(therapist->prop_accElements().size(), 3);

    // The tutorial may delete what is not the last.
    AppState::tutorialActive = true;
    EXPECT_TRUE(cash->removeAccountElement());
}

TEST_F(TransactionRulesTest, PaymentMethodCanChangeOnlyInTheFirstFiveMinutes)
{
    AccElement *e = book(120, day(2026, 3, 1));
    // Without a payment there is nothing to change.
    EXPECT_FALSE(e->paymentMethodChangeable());

    e->SetPaid(day(2026, 3, 9), PaymentMethod::Bank, std::nullopt);
    EXPECT_EQ(e->paymentMethodAsText(), QStringLiteral("Unbar"));
    // 299 seconds after SetPaid is still inside the window; the 300 seconds further down are
    // already outside.
    now = now.addSecs(4 * 60 + 59);
    EXPECT_TRUE(e->paymentMethodChangeable());
    EXPECT_TRUE(e->deletePaymentMethod());
    EXPECT_FALSE(e->paid());
    EXPECT_FALSE(e->paymentMethod().has_value());
    EXPECT_FALSE(e->paidAtDate().isValid());

    e->SetPaid(day(2026, 3, 9), PaymentMethod::Cash, std::nullopt);
    EXPECT_EQ(e->paymentMethodAsText(), QStringLiteral("Bar"));
    now = now.addSecs(5 * 60);
    EXPECT_FALSE(e->paymentMethodChangeable());
    EXPECT_FALSE(e->deletePaymentMethod());
    EXPECT_TRUE(e->paid());
    EXPECT_EQ(e->paymentMethod(), qint64(1));
    // Only the refused deletePaymentMethod raises an alert; asking paymentMethodChangeable does
    // not.
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText,
              QStringLiteral("Die Bezahlmethode und das Bezahldatum kann nur in den ersten 5 Minuten nach dem "
                             "Festlegen geändert werden."));

    // A register receipt closes the window at once.
    AccElement *receipt = book(10, day(2026, 3, 2));
    receipt->SetPaid(now, PaymentMethod::Cash, QStringLiteral("HC-9"));
    EXPECT_FALSE(receipt->paymentMethodChangeable());
    EXPECT_EQ(receipt->paymentMethodAsText(), QStringLiteral("Bar Reg.Kasse"));
}

TEST_F(TransactionRulesTest, ValidationReportsTheFirstFailingCheck)
{
    struct Case
    {
        QString receiver, source;
        double amount;
        QString expectedHeader;
        QString expectedStart;
    };
    // The order of the checks shows in the overlaps: with both names missing the receiver is
    // reported, and with -0.01 and the same name twice the amount is reported before the identical
    // person.
    const QList<Case> cases = {
        {{}, {}, 10, QStringLiteral("Nicht ausreichende Angaben"), QStringLiteral("Bitte geben Sie einen Empfänger")},
        {QStringLiteral("A"), {}, 10, QStringLiteral("Nicht ausreichende Angaben"),
         QStringLiteral("Bitte geben Sie einen Herkunftsnamen")},
        {QStringLiteral("A"), QStringLiteral("A"), -0.01, QStringLiteral("Ungültige Eingabe"),
         QStringLiteral("Bitte geben Sie positive Geldbeträge ein.\nSollten Sie eine Ausgabe deklariern wollen, "
                        "tragen Sie sich bitte selbst als \"Herkunft\" ein")},
        {QStringLiteral("A"), QStringLiteral("A"), 10, QStringLiteral("Ungültige Eingabe"),
         QStringLiteral("Eine Person kann nicht zeitgleich")},
    };
    for (const Case &c : cases) {
        auto *e = context()->insert<AccElement>();
        e->setReceiverName(c.receiver);
        e->setSourceName(c.source);
        e->setCbt(c.amount);
        const auto result = e->Validate();
        ASSERT_TRUE(result.has_value()) << c.expectedStart.toStdString();
        // Index 1 holds the title and index 0 the message.
        EXPECT_EQ(result->value(1), c.expectedHeader);
        EXPECT_TRUE(result->value(0).startsWith(c.expectedStart)) << result->value(0).toStdString();
    }
    auto *ok = context()->insert<AccElement>();
    ok->setReceiverName(QStringLiteral("A"));
    ok->setSourceName(QStringLiteral("B"));
    // As doubles this sum is slightly above 0.3, yet the text must show 0,30.
    ok->setCbt(0.1 + 0.2);
    EXPECT_FALSE(ok->Validate().has_value());
    EXPECT_EQ(ok->informationSec(), QStringLiteral("Betrag: 0,30 €, Status: Nicht bezahlt"));
}

TEST_F(TransactionRulesTest, PaymentStateFollowsThePaymentPeriod)
{
    therapist->setNumberOfDaysForPayment(14);
    // The limit is inclusive: at exactly 14 days the entry is overdue, one second younger it is
    // still open.
    AccElement *e = book(10, now.addDays(-14));
    EXPECT_EQ(e->AccElementState(), int(Accounting::AccElementState::Overdue)) << "exactly at the limit";
    e->setDateTime(now.addDays(-14).addSecs(1));
    EXPECT_EQ(e->AccElementState(), int(Accounting::AccElementState::Open));
    e->setPaid(true);
    EXPECT_EQ(e->AccElementState(), int(Accounting::AccElementState::Paid));
    // setPaid sets the flag without a date; AccElementState follows the flag, while this text
    // still reads as unpaid.
    EXPECT_EQ(e->pstatus(), QStringLiteral("Nicht bezahlt")) << "paid without a payment date";
}
