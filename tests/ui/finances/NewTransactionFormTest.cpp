/*
 * Drives the form for a new transaction with clicks and keystrokes and checks what is booked from
 * it. The tabs for payer and receiver decide where a booking lands: money paid by "Ich" goes to
 * the therapist's spendings, money received by "Ich" to accElements. Until the save, the entries
 * live in page->newAccountingElement, a buffer that some tests also set directly where the fields
 * cannot express a value. A test queues its answer to the confirmation before it saves, since the
 * result is checked as soon as the click returns.
 */
#include "FinancesPageFixture.h"
#include "LocalZone.h"
#include "Screenshots.h"
#include "TypedAmounts.h"

#include "finances/NewTransaction.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Opens the form's tab before each test and holds the typing helpers. The helpers reach through
// page, so they work only after showPage().
class NewTransactionFormTest : public FinancesPageFixture
{
protected:
    // The base comes first, since it prepares the therapist; the tab can be clicked only once the
    // page is shown.
    void SetUp() override
    {
        FinancesPageFixture::SetUp();
        showPage();
        clickTab(page->tut_tabview, QStringLiteral("Transaktion Hinzufügen"));
    }
    // Null when the page has no line edit of that object name, which type() checks before it uses
    // the result.
    QLineEdit *field(const char *name) { return page->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    // Clears first, because keyClicks adds to the text already there. A failed ASSERT leaves only
    // this helper, not the test that called it.
    void type(const char *name, const QString &text)
    {
        QLineEdit *f = field(name);
        ASSERT_TRUE(f) << name;
        f->clear();
        QTest::keyClicks(f, text);
    }
    // Leaves the text uncommitted: no Return is pressed here, so the amount is read when the field
    // loses focus or at the save.
    void amount(const QString &text)
    {
        page->amountField->clear();
        QTest::keyClicks(page->amountField, text);
    }
    void save() { QTest::mouseClick(page->saveButton, Qt::LeftButton); }
    // The confirmation is answered "Ja".
    void confirm() { boxes.answer(AlertResponse::FirstButton); }

};

}

// The amount is typed without a sign; that it is a spending follows from the tabs alone, and the
// booking turns 50 into -50. The payer's name and address are not typed either but come from the
// therapist's own data.
TEST_F(NewTransactionFormTest, ASpendingPaidByMe)
{
    clickTab(page->tabViewSource, QStringLiteral("Ich"));
    clickTab(page->tabViewReceiver, QStringLiteral("Andere"));
    type("receiverName", QStringLiteral("Papier Huber"));
    amount(QStringLiteral("50"));
    page->dateField->setDate(QDate(2026, 3, 4));
    confirm();
    save();

    // An ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(therapist->accElementsSpendings().size(), 1);
    AccElement *e = therapist->accElementsSpendings().first();
    EXPECT_EQ(e->cbt(), -50.0);
    EXPECT_EQ(e->sourceName(), QStringLiteral("Dr. Berta Praxis"));
    EXPECT_EQ(e->sourceAdress1(), QStringLiteral("Praxisweg 2"));
    EXPECT_TRUE(e->billCode().startsWith(QStringLiteral("A26"))) << e->billCode().toStdString()
                                                                 << ": numbered among the spendings";
    EXPECT_TRUE(therapist->accElements().isEmpty());
    // If the form went on using the booked element, typing the next transaction would alter the
    // one just booked.
    EXPECT_NE(page->newAccountingElement, e) << "a fresh buffer";
    EXPECT_EQ(page->newAccountingElement->id(), QStringLiteral("DummyAccElement"));
    EXPECT_TRUE(page->amountField->text().startsWith(QStringLiteral("0,00")));
    EXPECT_EQ(page->accElementsSpendingsArrayController->rowCount(), 1);
}

// "Betrag" takes German notation as written ("1.234" is 1.234,00 €, "80,-"
// is 80,00 €) and refuses a text that is no amount, or whose cents would
// lose a digit, with a word under the field; the amount from before stays
// in the record, the text in the field.
TEST_F(NewTransactionFormTest, AnAmountIsTakenInGermanNotationOrRefusedWithAWord)
{
    // The lambda asks the page for its buffer at each call, so it reads the current one even after
    // the page has replaced it.
    expectTypedAmounts(page->amountField, [this] { return page->newAccountingElement->pcbtd(); });
    // Three digits after the comma are more than cents can hold, so this text is refused. Return
    // makes the field read it, which puts the word on the screen for the picture.
    amount(QStringLiteral("12,345"));
    QTest::keyClick(page->amountField, Qt::Key_Return);
    saveScreenshot(page->amountField->parentWidget(), QStringLiteral("new-transaction-amount-refused"));
}

// A refused amount holds the save, whether the click took the focus out of
// the field first (which reads the text) or not (the save reads it):
// nothing is booked, the text and the word stay; the amount mended, the same
// form books it.
TEST_F(NewTransactionFormTest, ARefusedAmountIsNeverBooked)
{
    // Received by "Ich", so a booking made by mistake would show in accElements, the list checked
    // below.
    clickTab(page->tabViewSource, QStringLiteral("Andere"));
    type("sourceName", QStringLiteral("Klara Zahler"));
    clickTab(page->tabViewReceiver, QStringLiteral("Ich"));
    for (const SaveBy by : {SaveBy::Click, SaveBy::KeyWithoutFocusOut}) {
        SCOPED_TRACE(int(by));
        // "Ja" is queued although no question is expected: if the form did ask, it would be
        // answered and book, and the checks below would notice.
        confirm();
        typeARefusedAmountAndSave(page->amountField, QStringLiteral("Betrag (brutto)"), page->saveButton, by, boxes,
                                  [this] { return page->newAccountingElement->pcbtd(); });
        EXPECT_TRUE(therapist->accElements().isEmpty());
        EXPECT_EQ(page->newAccountingElement->id(), QStringLiteral("DummyAccElement"));
        // An answer left over from this round must not reach a box of the next one.
        boxes.answers.clear();
    }
    saveScreenshot(page.get(), QStringLiteral("new-transaction-refused-amount-not-booked"));

    // In German notation this is 2500.50, which makes 250050 cents; the comparison in cents avoids
    // comparing doubles.
    amount(QStringLiteral("2.500,50"));
    confirm();
    save();
    ASSERT_EQ(therapist->accElements().size(), 1);
    EXPECT_EQ(Money::toCents(therapist->accElements().first()->cbt()), 250050);
    EXPECT_FALSE(FieldRefusal::of(page->amountField)->isVisible()) << "the word goes as the amount is typed anew";
}

// A date of payment refused, then the payment unticked: the field and its
// word go, and the transaction is booked unpaid.
TEST_F(NewTransactionFormTest, ARefusedPaymentDateGoesWithThePayment)
{
    clickTab(page->tabViewSource, QStringLiteral("Andere"));
    type("sourceName", QStringLiteral("Klara Zahler"));
    clickTab(page->tabViewReceiver, QStringLiteral("Ich"));
    amount(QStringLiteral("20"));
    // The payment has to be ticked first, as its date belongs to a paid transaction only.
    page->cbPaidNew->setChecked(true);
    page->datePaidNew->setFocus();
    // Selects the old date so that the typed one replaces it whole instead of being mixed into its
    // sections.
    page->datePaidNew->selectAll();
    // February has no 31st; Return makes the field judge the text while it still has the focus.
    QTest::keyClicks(page->datePaidNew, QStringLiteral("31.02.2026"));
    QTest::keyClick(page->datePaidNew, Qt::Key_Return);
    // Makes sure there is a refusal to drop, or the rest of the test would prove nothing.
    ASSERT_TRUE(FieldRefusal::refusal(page->datePaidNew->findChild<QLineEdit *>()));
    page->cbPaidNew->setChecked(false);
    saveScreenshot(page->cbPaidNew->parentWidget(), QStringLiteral("new-transaction-payment-unticked"));
    boxes.alerts.clear();
    confirm();
    save();
    // The save still raises its question, so boxes are expected here; none of them may be the one
    // that reports a refused entry.
    for (const auto &alert : std::as_const(boxes.alerts))
        EXPECT_NE(alert.messageText, QStringLiteral("Nicht gespeichert")) << alert.informativeText.toStdString();
    ASSERT_EQ(therapist->accElements().size(), 1);
    EXPECT_FALSE(therapist->accElements().first()->paid());
}

// In Vienna the clock skips 02:00 to 03:00 on 29 March 2026. A form begun
// at 02:30 the day before, dated and paid a day later with the arrow key,
// books that day, at the first time after the skipped hour, and asks with
// it.
TEST_F(NewTransactionFormTest, ADayWhoseTimeOfDayTheClockSkipsIsBooked)
{
    // Set before the first QDateTime is built, since local times are worked out in the zone in
    // force.
    const LocalZone vienna("Europe/Vienna");
    const QDate spring(2026, 3, 29);
    // 7200 seconds are two hours ahead of UTC; in winter it would be 3600. Were the zone not in
    // force, no hour would be skipped and the test would pass without testing it.
    ASSERT_EQ(QDateTime(spring, QTime(4, 0)).offsetFromUtc(), 7200) << "Vienna's summer time";
    // 28 March, 02:30. One day later the same time of day does not exist, as the clock goes from
    // 02:00 straight to 03:00.
    const QDateTime begun(spring.addDays(-1), QTime(2, 30));
    // Put into the buffer directly, because the date fields offer a day but no time of day.
    page->newAccountingElement->setDateTime(begun);
    page->newAccountingElement->setPaidAtDate(begun);
    clickTab(page->tabViewSource, QStringLiteral("Andere"));
    type("sourceName", QStringLiteral("Klara Zahler"));
    clickTab(page->tabViewReceiver, QStringLiteral("Ich"));
    amount(QStringLiteral("75"));
    // Clicks 8 pixels from the left edge, on the box itself. The centre of a wide checkbox can lie
    // beyond its label, where a click does not toggle it.
    QTest::mouseClick(page->cbPaidNew, Qt::LeftButton, {}, QPoint(8, page->cbPaidNew->height() / 2));
    ASSERT_TRUE(page->cbPaidNew->isChecked());
    // The Up key steps the current section, so the day has to be selected first; the 28th becomes
    // the 29th in both fields.
    for (QDateEdit *date : {page->dateField, page->datePaidNew}) {
        date->setFocus();
        date->setCurrentSection(QDateTimeEdit::DaySection);
        QTest::keyClick(date, Qt::Key_Up);
    }
    confirm();
    save();

    ASSERT_EQ(therapist->accElements().size(), 1);
    const AccElement *e = therapist->accElements().first();
    // The booked time is 03:00, not 03:30: the half hour from the start is not carried over the
    // gap.
    EXPECT_EQ(e->dateTime(), QDateTime(spring, QTime(3, 0)));
    EXPECT_EQ(e->paidAtDate(), QDateTime(spring, QTime(3, 0)));
    EXPECT_TRUE(e->billCode().startsWith(QStringLiteral("E26"))) << e->billCode().toStdString();
    const QString question = boxes.alerts.last().informativeText;
    // The line breaks on both sides pin the whole line, so nothing may follow the date.
    EXPECT_TRUE(question.contains(QStringLiteral("\nDatum: 29.03.26\n"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("\nBezahldatum: 29.03.26\n"))) << question.toStdString();
}

// Saves forms that must be turned down at once. No answer is queued, and each save must raise
// exactly one box that offers no choice. Both cases share one form, which works because nothing is
// booked in between.
TEST_F(NewTransactionFormTest, RefusalsComeBeforeAnyQuestion)
{
    struct Case {
        const char *payer;
        const char *receiver;
        const char *amount;
        QString header;
        QString text;
    };
    // An empty text means that only the header is compared, as in the second case.
    const Case cases[] = {
        {"Ich", "Ich", "20", QStringLiteral("Ungültige Eingabe"),
         QStringLiteral("Eine Person kann nicht zeitgleich die begünstigte und bezahlende Person sein")},
        {"Andere", "Ich", "-10", QStringLiteral("Ungültige Eingabe"), QString()},
    };
    // Typed once for both cases: a refused save leaves the name in the form.
    type("sourceName", QStringLiteral("Klara Zahler"));
    for (const Case &c : cases) {
        boxes.alerts.clear();
        clickTab(page->tabViewSource, QString::fromUtf8(c.payer));
        clickTab(page->tabViewReceiver, QString::fromUtf8(c.receiver));
        // A negative amount goes into the buffer directly and takes the place of the 20 left there
        // by the first case.
        if (QByteArray(c.amount).startsWith('-'))
            page->newAccountingElement->setCbt(QByteArray(c.amount).toDouble()); // the field takes no sign
        else
            amount(QString::fromUtf8(c.amount));
        save();
        ASSERT_EQ(boxes.alerts.size(), 1) << c.payer << "/" << c.receiver;
        EXPECT_EQ(boxes.alerts[0].messageText, c.header);
        if (!c.text.isEmpty())
            EXPECT_EQ(boxes.alerts[0].informativeText, c.text);
        EXPECT_TRUE(boxes.alerts[0].buttons.size() <= 1) << "a message, not a question";
    }
    EXPECT_TRUE(therapist->accElements().isEmpty());
    EXPECT_TRUE(therapist->accElementsSpendings().isEmpty());
}

// Books a paid transaction with tax for a client and compares the whole question. From 119 gross
// at 19 percent the net is 119 / 1.19 = 100.
TEST_F(NewTransactionFormTest, VatPaidAndConfirmation)
{
    therapist->settings()->setShowVatUi(true);
    Client *c = client(QStringLiteral("Amsel"), QStringLiteral("Berger"));
    c->person()->setAddress1(QStringLiteral("Amselweg 3"));
    // The page takes up the changed setting when it is shown again; without this the selector
    // would stay hidden.
    page->hide();
    page->show();
    ASSERT_TRUE(page->vatSelector->isVisible());
    clickTab(page->tabViewSource, QStringLiteral("KlientIn"));
    page->ddClientSource->setCurrentIndex(0);
    clickTab(page->tabViewReceiver, QStringLiteral("Ich"));
    amount(QStringLiteral("119"));
    // Set before the payment is ticked, because ticking takes the transaction's day as the day of
    // payment.
    page->dateField->setDate(QDate(2026, 3, 4));
    page->vatSelector->setCurrentIndex(2);
    QTest::mouseClick(page->cbPaidNew, Qt::LeftButton, {}, QPoint(8, page->cbPaidNew->height() / 2));
    ASSERT_TRUE(page->cbPaidNew->isChecked());
    EXPECT_EQ(page->newAccountingElement->paidAtDate().date(), QDate(2026, 3, 4)) << "paid on the transaction day";
    // The button's id and the stored value differ: button 0 is "Bar", which is booked as payment
    // method 1.
    QTest::mouseClick(page->segmentSelectionPaymentMethod->button(0), Qt::LeftButton);
    type("note", QStringLiteral("Workshop"));
    confirm();
    save();

    ASSERT_EQ(therapist->accElements().size(), 1);
    AccElement *e = therapist->accElements().first();
    EXPECT_EQ(e->billedClient(), c);
    EXPECT_EQ(e->paymentMethod(), qint64(1));
    EXPECT_TRUE(e->vatEnabledTransaction());
    // Compared with a tolerance, since the net is a computed double.
    EXPECT_DOUBLE_EQ(e->net(), 100.0);
    EXPECT_EQ(e->taxAmount(), 119.0);
    EXPECT_EQ(e->taxPercent(), 19.0);
    EXPECT_EQ(e->grossString(), QStringLiteral("119.0 inkl. 19.0% MwSt."));

    const AlertRequest &question = boxes.alerts.last();
    EXPECT_EQ(question.messageText, QStringLiteral("Hinzufügen?"));
    const QString name = c->person()->minimalName().value_or(QString());
    // The client was given a street but no further address line, and the missing line appears as a
    // dash, as the missing document does.
    EXPECT_EQ(question.informativeText,
              QStringLiteral("Soll folgende Transaktion hinzugefügt werden?\n\nHerkunft:\n") + name
                  + QStringLiteral("\nAmselweg 3\n-\nBegünstigste:\nDr. Berta Praxis\nPraxisweg 2\n1020 Wien\n\nPreis: "
                                   "119,00 €\nDatum: 04.03.26\nDokument: -\nNotiz: Workshop\nBezahlt: Ja\nBezahldatum: "
                                   "04.03.26\nBezahlungsart: Bar"));
}

// A tax rate picked while the selector is hidden must not reach the booking. The second half shows
// the selector and picks no tax, which has to leave the tax fields just as empty. The receiver's
// tab is left alone in both halves, and the bookings still land in accElements.
TEST_F(NewTransactionFormTest, NoVatFieldsWithoutTheSetting)
{
    ASSERT_FALSE(page->vatSelector->isVisible());
    page->vatSelector->setCurrentIndex(2);
    type("sourceName", QStringLiteral("Klara Zahler"));
    clickTab(page->tabViewSource, QStringLiteral("Andere"));
    amount(QStringLiteral("119"));
    confirm();
    save();
    ASSERT_EQ(therapist->accElements().size(), 1);
    AccElement *e = therapist->accElements().first();
    EXPECT_FALSE(e->vatEnabledTransaction());
    // net_() tells "no value" apart from zero, which a plain number could not.
    EXPECT_FALSE(e->net_().has_value());
    EXPECT_FALSE(e->paymentMethod().has_value()) << "unpaid: no method";

    // Shown, but "ohne MwSt.": marked so, no tax fields.
    therapist->settings()->setShowVatUi(true);
    page->hide();
    page->show();
    clickTab(page->tut_tabview, QStringLiteral("Transaktion Hinzufügen"));
    page->vatSelector->setCurrentIndex(0);
    type("sourceName", QStringLiteral("Klara Zahler"));
    amount(QStringLiteral("60"));
    confirm();
    save();
    // The first booking is still there, so the second is the last of two.
    ASSERT_EQ(therapist->accElements().size(), 2);
    AccElement *second = therapist->accElements().last();
    EXPECT_FALSE(second->vatEnabledTransaction());
    EXPECT_FALSE(second->net_().has_value());
    EXPECT_TRUE(second->grossString().isNull());
}

// While the tutorial runs, a booking gets a fixed code in place of a numbered one, and the page
// reports the steps through tut_tabChanged.
TEST_F(NewTransactionFormTest, DuringTheTutorial)
{
    AppState::tutorialActive = true;
    QStringList heard;
    // Collects the steps in order; a step without an id is kept as an empty string, so it would
    // still show up as the last one.
    page->tut_tabChanged = [&](std::optional<QString> id) { heard << id.value_or(QString()); };
    type("sourceName", QStringLiteral("Klara Zahler"));
    clickTab(page->tabViewSource, QStringLiteral("Andere"));
    amount(QStringLiteral("80"));
    confirm();
    save();
    ASSERT_EQ(therapist->accElements().size(), 1);
    EXPECT_EQ(therapist->accElements().first()->billCode(), QStringLiteral("TutorialElement"));
    EXPECT_EQ(heard.last(), QStringLiteral("JaEND"));
}

// Turning the question down must leave both the records and the form's buffer as they were, so
// that a second save needs no retyping.
TEST_F(NewTransactionFormTest, AnsweringNoBooksNothing)
{
    type("sourceName", QStringLiteral("Klara Zahler"));
    clickTab(page->tabViewSource, QStringLiteral("Andere"));
    amount(QStringLiteral("80"));
    // The second button is "Nein".
    boxes.answer(AlertResponse::SecondButton);
    save();
    EXPECT_TRUE(therapist->accElements().isEmpty());
    EXPECT_EQ(page->newAccountingElement->cbt(), 80.0);
    EXPECT_EQ(page->newAccountingElement->receiverName(), QStringLiteral("Dr. Berta Praxis")) << "kept for the retry";
}
