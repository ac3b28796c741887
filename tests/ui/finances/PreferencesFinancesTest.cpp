// The finance preferences: reference-number format, own transaction types
// and the cash register.

#include "PaymentSheetsFixture.h"
#include "Screenshots.h"
#include "WaitUntil.h"

#include "accounting/Money.h"
#include "model/BillCodeFormat.h"
#include "model/BillCodeOffset.h"
#include "finances/FinancePreferences.h"
#include "finances/PreferencesAddTransactionViewController.h"
#include "finances/PreferencesFinances.h"
#include "model/CoreDataManager.h"
#include "model/CustomAccElementType.h"
#include "model/Settings.h"
#include "shell/MessageBox.h"
#include "shell/PreferencesWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include <limits>

namespace {

// Drives the finance preferences pane with simulated keys and clicks, then compares what it shows
// with what the model stored. The fixture builds a new pane on top of the base fixture, and its
// helpers type formats, press the save button and add transaction types, or read back previews,
// the active format and the stored types. Message boxes are recorded in `boxes` and notices in
// `center`, so a test can count them and queue a box's answer before the click that opens it.
// Register and rate tests also wait on the event loop, because those answers arrive after the
// triggering call has returned. The steps within a test build on one another, so reordering them
// changes the expected values.
class PreferencesFinancesTest : public PaymentSheetsFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the pane is built on the data it prepares.
        PaymentSheetsFixture::SetUp();
        pane = std::make_unique<PreferencesFinances>();
        pane->resize(1100, 760);
        pane->show();
    }
    void TearDown() override
    {
        // The pane goes before the base fixture takes its data down. Left to the member's own
        // destructor, it would live until after TearDown. A test may already have emptied the
        // pointer, which reset() accepts.
        pane.reset();
        PaymentSheetsFixture::TearDown();
    }
    QStringList previews() const
    {
        QStringList out;
        // Keeps the pane's own label order, which the expected list in the preview test relies on:
        // three numbers for "E", then three for "A".
        for (const QLabel *l : pane->futureBillCodes)
            out << l->text();
        return out;
    }
    void typeFormat(const QString &text)
    {
        // keyClicks inserts at the cursor, so the old text has to go first. Typing key by key also
        // takes the field through unfinished texts such as "{EA", as a user would.
        pane->formatField->clear();
        QTest::keyClicks(pane->formatField, text);
    }
    // The button is looked up by its object name, so renaming it in the pane breaks this helper.
    void clickSave() { QTest::mouseClick(pane->findChild<QPushButton *>(QStringLiteral("SaveFormatBtn")), Qt::LeftButton); }
    // Asks the printer anew on each call, so comparing the result with a pointer kept earlier
    // tells whether a format object was reused or replaced.
    BillCodeFormat *active() { return therapist->billCodePrinter()->ActiveFormat(); }
    // Counts the records in the context, whereas typeRows() lists those attached to the settings.
    // A record left behind by a refused sheet would show up only here.
    int typeRecords() { return int(context()->fetch<CustomAccElementType>()->size()); }
    // Adds a type through the sheet as the user does.
    void addType(const QString &name, const QString &code)
    {
        // The cast is unchecked, so it holds only as long as the pane opens exactly this sheet
        // class.
        auto *sheet = static_cast<PreferencesAddTransactionViewController *>(pane->openAddTransactionSheet());
        QTest::keyClicks(sheet->tbTransactionName, name);
        QTest::keyClicks(sheet->tbCode, code);
        QTest::mouseClick(sheet->addButton, Qt::LeftButton);
    }
    QStringList typeRows()
    {
        QStringList out;
        // A missing code is written as "-" to keep it apart from a code of 0: "Porto=-" has none,
        // "Miete=0" has zero.
        for (const CustomAccElementType *t : therapist->settings()->prop_customAccElementTypes())
            out << t->name() + QLatin1Char('=') + (t->code() ? QString::number(*t->code()) : QStringLiteral("-"));
        return out;
    }

    std::unique_ptr<PreferencesFinances> pane;
};

TEST(FinancePreferencesReading, CodesReadLikeTypedNumbers)
{
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // no digit, so "4 2" gives 4. Without a digit the result is 0, and numbers beyond 32 bits stop
    // at the nearest limit instead of wrapping round.
    const std::vector<std::pair<QString, qint32>> cases = {
        {QStringLiteral("abc"), 0},          {QStringLiteral("12b"), 12},
        {QStringLiteral("  42"), 42},        {QStringLiteral("-7x"), -7},
        {QStringLiteral("+8"), 8},           {QStringLiteral("4 2"), 4},
        {QStringLiteral("99999999999"), std::numeric_limits<qint32>::max()},
        {QStringLiteral("-99999999999"), std::numeric_limits<qint32>::min()},
        {QStringLiteral("-"), 0},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(FinancePreferences::leadingInteger(text), value) << text.toStdString();
    // An empty code counts as no code and gives the text "-", while a filled but unreadable one
    // gives the number 0. The transaction type test below relies on the same difference.
    EXPECT_EQ(FinancePreferences::codeValue(QString()), QVariant(QStringLiteral("-")));
    EXPECT_EQ(FinancePreferences::codeValue(QStringLiteral("abc")), QVariant(0));
}

TEST_F(PreferencesFinancesTest, TheEditorShowsTheActiveFormatWithItsPreview)
{
    EXPECT_EQ(pane->formatField->text(), QStringLiteral("{EA_E_A}{KreisJahr2}{Nr}"));
    typeFormat(QStringLiteral("R-{EA_E_A}{KreisJahr4}-"));
    // With the cursor at the front, the codeword would land before "R-" if the menu inserted at
    // the cursor.
    pane->formatField->setCursorPosition(0);
    // The entries carry more text after the codeword, hence the search by beginning. Only "{Nr}"
    // itself may reach the field.
    pane->addCodewordMenu->setCurrentIndex(pane->addCodewordMenu->findText(QStringLiteral("{Nr}:"), Qt::MatchStartsWith));
    EXPECT_EQ(pane->formatField->text(), QStringLiteral("R-{EA_E_A}{KreisJahr4}-{Nr}")) << "appended at the end";
    // The menu falls back to its caption after a pick. Selecting an index that is already current
    // signals no change in Qt, so the same codeword could otherwise not be picked twice in a row.
    EXPECT_EQ(pane->addCodewordMenu->currentText(), QStringLiteral("Einfügen"));

    // Start value 0: the year choice is off; 4: the numbers 5, 6, 7.
    EXPECT_FALSE(pane->refNrOffsetForCurrentYearOnlyBox->isEnabled());
    pane->refNrOffsetBox->setValue(4);
    EXPECT_TRUE(pane->refNrOffsetForCurrentYearOnlyBox->isEnabled());
    QStringList expected;
    // The year comes from each previewed day, not from today, because ten days ahead may already
    // lie in the next year. Numbers are padded to three digits: for a day in 2030, "E" with number
    // 5 gives "R-E2030-005".
    for (const QString &direction : {QStringLiteral("E"), QStringLiteral("A")})
        for (const auto &[days, number] : {std::pair{1, 5}, std::pair{5, 6}, std::pair{10, 7}})
            expected << QStringLiteral("R-%1%2-%3").arg(direction).arg(QDate::currentDate().addDays(days).year()).arg(
                number, 3, 10, QLatin1Char('0'));
    EXPECT_EQ(previews(), expected) << "tomorrow, in five and in ten days";
    EXPECT_EQ(pane->refNrOffsetBox->maximum(), 999999);

    // Every keystroke checks the text; the first problem shows.
    EXPECT_TRUE(pane->errorLabel->isHidden());
    // An opening brace without its closing one makes the format invalid.
    QTest::keyClicks(pane->formatField, QStringLiteral("{"));
    EXPECT_FALSE(pane->errorLabel->isHidden());
    EXPECT_EQ(pane->errorLabel->text(), *pane->editor().errorText());
    // Saving an invalid text has to end in a box with the same problem the label shows, and must
    // not touch the active format.
    clickSave();
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts.first().messageText, QStringLiteral("Fehler: ") + *pane->editor().errorText());
    EXPECT_EQ(active()->format(), QStringLiteral("{EA_E_A}{KreisJahr2}{Nr}")) << "the active format stays";

    // Abort goes back to what is stored.
    QTest::mouseClick(pane->findChild<QPushButton *>(QStringLiteral("AbortFormatBtn")), Qt::LeftButton);
    EXPECT_EQ(pane->formatField->text(), QStringLiteral("{EA_E_A}{KreisJahr2}{Nr}"));
    // The start value had been set to 4 but never saved, so aborting has to restore it along with
    // the text.
    EXPECT_EQ(pane->refNrOffsetBox->value(), 0);
}

TEST_F(PreferencesFinancesTest, SavingFormatsAndStartValues)
{
    const int year = QDate::currentDate().year();
    // Unchanged: told so, nothing changes.
    clickSave();
    // Saving without a change is answered with a notice, not with a message box.
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted.first().title + center.posted.first().body,
              QStringLiteral("InformationDas Format ist bereits aktiviert."));

    // A start value for this year only.
    pane->refNrOffsetBox->setValue(10);
    clickSave();
    ASSERT_NE(active()->offset(), nullptr);
    // The year choice is on by default, so the 10 is filed under the current year alone.
    EXPECT_EQ(active()->offset()->offsetsByYear(), (QMap<qint64, qint64>{{year, 10}}));
    // Only the scope changed: stored for all years now.
    pane->refNrOffsetForCurrentYearOnlyBox->setChecked(false);
    clickSave();
    // The entry for all years replaces the one for this year. Comparing the whole map would reveal
    // a leftover {year, 10} beside it.
    EXPECT_EQ(active()->offset()->offsetsByYear(), (QMap<qint64, qint64>{{BillCodeOffset::allYears, 10}}));
    // Still only the notice from the first save: a change of scope with the same number 10 counts
    // as a change, not as an already active format.
    EXPECT_EQ(center.posted.size(), 1);

    // A new format, then the old one again: it comes back with its own counts.
    BillCodeFormat *first = active();
    typeFormat(QStringLiteral("X{EA_E_A}{KreisJahr2}{Nr}"));
    // The spin box still holds 10 from the format before, so it is set to 0 for the new format to
    // start without an offset.
    pane->refNrOffsetBox->setValue(0);
    clickSave();
    EXPECT_EQ(active()->format(), QStringLiteral("X{EA_E_A}{KreisJahr2}{Nr}"));
    typeFormat(QStringLiteral("{EA_E_A}{KreisJahr2}{Nr}"));
    // The box now holds the other format's 0. The old format already counts from 10, and a lower
    // start value would be refused, as the last step of this test shows.
    pane->refNrOffsetBox->setValue(10);
    clickSave();
    EXPECT_EQ(active(), first);
    EXPECT_EQ(first->offset()->GetOffset(year), 10);
    const QStringList lines = pane->pastFormatsView->toPlainText().split(QLatin1Char('\n'));
    // Three formats were activated in turn, yet there are two lines: the returning format adds no
    // entry of its own, and it is listed first again.
    ASSERT_EQ(lines.size(), 2);
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(lines[0], QStringLiteral("1: ") + today + QStringLiteral(": {EA_E_A}{KreisJahr2}{Nr}, Startzahl: 10"));
    EXPECT_EQ(lines[1], QStringLiteral("2: ") + today + QStringLiteral(": X{EA_E_A}{KreisJahr2}{Nr}")) << "no start value part for 0";

    // A lower start value is refused, the format stays active.
    pane->refNrOffsetBox->setValue(3);
    clickSave();
    // Stops the test here if no box came, because last() on an empty list is not allowed.
    ASSERT_FALSE(boxes.alerts.isEmpty());
    EXPECT_EQ(boxes.alerts.last().messageText, QStringLiteral("Fehler: ") + BillCodeManager::startNumberRefused);
}

TEST_F(PreferencesFinancesTest, AFormatWithoutATimeShowsQuestionMarks)
{
    BillCodeFormat *old = BillCodeFormat::Create(context());
    old->SetFormatText(QStringLiteral("ALT{EA_E_A}{KreisJahr2}{Nr}"));
    // An invalid QDateTime stands for a format whose time of adding is unknown. The list has to
    // print question marks for it instead of an empty date.
    old->setDataTimeAdded(QDateTime());
    QList<BillCodeFormat *> formats = therapist->billCodePrinter()->formatList();
    formats.append(old);
    // The appended format sits in a local copy of the list until the copy is handed back.
    therapist->billCodePrinter()->setFormatList(formats);
    const QString text = ReferenceNumberFormatEditor::pastFormats(therapist, QDate::currentDate());
    // Only the end is compared, because the number at the start of the line depends on how many
    // formats stand before it.
    EXPECT_TRUE(text.endsWith(QStringLiteral(": ??.??.????: ALT{EA_E_A}{KreisJahr2}{Nr}"))) << text.toStdString();
    EXPECT_EQ(ReferenceNumberFormatEditor::pastFormats(nullptr, QDate::currentDate()), QString());
}

TEST_F(PreferencesFinancesTest, OwnTransactionTypes)
{
    // An empty name keeps the sheet open.
    auto *sheet = static_cast<PreferencesAddTransactionViewController *>(pane->openAddTransactionSheet());
    QTest::mouseClick(sheet->addButton, Qt::LeftButton);
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts.first().informativeText, QStringLiteral("Der Name darf nicht leer sein."));
    EXPECT_TRUE(sheet->isVisible());
    sheet->close();

    addType(QStringLiteral("Miete"), QStringLiteral("abc"));
    addType(QStringLiteral("Fahrt"), QStringLiteral("12b"));
    addType(QStringLiteral("Porto"), QString());
    // Names are compared with case, so "miete" is accepted beside "Miete". Only the exact same
    // name is refused further down.
    addType(QStringLiteral("miete"), QStringLiteral("5"));
    EXPECT_EQ(typeRows(), (QStringList{QStringLiteral("Miete=0"), QStringLiteral("Fahrt=12"), QStringLiteral("Porto=-"),
                                       QStringLiteral("miete=5")}));
    EXPECT_EQ(pane->tableViewCustomTransactiontype->model()->rowCount(), 4);

    // A taken name: refused, and the sheet's record does not stay.
    addType(QStringLiteral("Miete"), QStringLiteral("7"));
    EXPECT_EQ(boxes.alerts.last().informativeText, QStringLiteral("Ein Transaktionstyp mit diesem Namen ist bereits vorhanden"));
    EXPECT_EQ(typeRows().size(), 4);
    // typeRows() would miss a record that was created for the sheet but never attached to the
    // settings, so the records themselves are counted as well.
    EXPECT_EQ(typeRecords(), 4);

    // Removing: nothing without a selection, else the selected row.
    pane->tableViewCustomTransactiontype->clearSelection();
    // Called directly with no row selected, which has to leave the list as it is rather than fall
    // back to some row.
    pane->removeOwnTransaction();
    EXPECT_EQ(typeRows().size(), 4);
    // Rows count from zero, so row 1 is "Fahrt", the entry missing from the list expected below.
    pane->tableViewCustomTransactiontype->selectRow(1);
    QTest::mouseClick(pane->findChild<QPushButton *>(QStringLiteral("removeOwnTransaction")), Qt::LeftButton);
    EXPECT_EQ(typeRows(), (QStringList{QStringLiteral("Miete=0"), QStringLiteral("Porto=-"), QStringLiteral("miete=5")}));
}

// The practice's own rate per kilometre: 0,42 € until changed; a typed rate
// is stored as typed, one that is no amount or below zero leaves it as it
// was (and stays in the field to be mended). What the field shows once taken
// is the rate the bills charge.
TEST_F(PreferencesFinancesTest, TheRatePerKilometreIsShownAndSet)
{
    Settings *settings = therapist->settings();
    QLineEdit *rate = pane->costPerKmField;
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->text(), QStringLiteral("0,42 €"));
    // The order of the cases matters: a refused one expects the rate stored by the case before it,
    // here 0.5 from "0,50". Accepted rates come back formatted, with at least two decimals and the
    // euro sign, while refused texts stay as typed. "0" is the lowest rate taken.
    const struct
    {
        const char *typed;
        double stored;
        const char *shown;
    } cases[] = {{"0,50", 0.5, "0,50 €"},   {"abc", 0.5, "abc"}, {"-0,30", 0.5, "-0,30"},
                 {"0,375", 0.375, "0,375 €"}, {"0", 0, "0,00 €"}};
    for (const auto &c : cases) {
        // The field holds a formatted rate such as "0,42 €". Selecting everything makes the typed
        // text replace it, sign included, instead of adding to it.
        rate->selectAll();
        QTest::keyClicks(rate, QString::fromUtf8(c.typed));
        QTest::keyClick(rate, Qt::Key_Return);
        EXPECT_EQ(settings->costPerKmCustom(), c.stored) << c.typed;
        EXPECT_EQ(rate->text(), QString::fromUtf8(c.shown)) << c.typed;
    }
    settings->setCostPerKmCustom(0.42);
    EXPECT_EQ(rate->text(), QStringLiteral("0,42 €")) << "a change made elsewhere shows";
    settings->setCostPerKmCustom(0.3755);
    // Two decimals are the minimum, not a rounding: 0.3755 must not appear as 0,38 €.
    EXPECT_EQ(rate->text(), QStringLiteral("0,3755 €")) << "a stored rate shows every decimal it is charged with";
    saveScreenshot(rate->parentWidget(), QStringLiteral("preferences-finances-rate"));
}

// A typed rate that cannot be taken is refused with a word: the rate stored
// before stays, the text typed shows to be mended, and the message says what
// is accepted. It says it once, whether the field is left with Return, Tab
// or both, and the user is not kept in the field. A readable start of the
// text ("1" of "1abc") does not stay either.
TEST_F(PreferencesFinancesTest, ARateThatCannotBeTakenIsRefusedWithAWord)
{
    Settings *settings = therapist->settings();
    settings->setCostPerKmCustom(0.5);
    // Keyboard focus, and with it hasFocus() below, only works in the active window.
    QApplication::setActiveWindow(pane.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get(), kGenerousWaitMs));
    QLineEdit *rate = pane->costPerKmField;
    QLabel *refusal = pane->costPerKmRefusal;
    ASSERT_TRUE(refusal);
    EXPECT_FALSE(refusal->isVisible());
    // The part shared by the refusals. The full message is the case's own beginning, this text,
    // the rate still valid and a full stop, so "-1" ends in "Es gilt weiter 0,50 €."
    const QString accepted = QStringLiteral(". Bitte geben Sie einen Betrag ab 0 € ein, z. B. 0,42 oder 0,375. Es gilt weiter ");
    enum End { Return, Tab, ReturnAndTab };
    // Run in order, as the stored rate carries over: after "0,375" is taken, the refused "-0,375"
    // has to leave 0.375 behind, no longer 0.5. The empty text has a beginning of its own, because
    // there is nothing to quote.
    const struct
    {
        const char *typed;
        End end;
        double stored;
        const char *said; // none: taken
    } cases[] = {
        {"-1", Tab, 0.5, "„-1“ ist kein gültiger Betrag"},
        {"abc", ReturnAndTab, 0.5, "„abc“ ist kein gültiger Betrag"},
        {"1abc", Return, 0.5, "„1abc“ ist kein gültiger Betrag"},
        {"", Tab, 0.5, "Es wurde kein Betrag eingegeben"},
        {"0,375", Tab, 0.375, nullptr},
        {"-0,375", ReturnAndTab, 0.375, "„-0,375“ ist kein gültiger Betrag"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // The previous case may have moved the focus on with Tab, so it is brought back before
        // typing.
        rate->setFocus();
        rate->selectAll();
        QTest::keyClicks(rate, QString::fromUtf8(c.typed));
        // An empty text sends no key at all, so Backspace deletes the selected content and makes
        // the field empty by hand.
        if (c.typed[0] == 0)
            QTest::keyClick(rate, Qt::Key_Backspace);
        // The two conditions overlap on purpose: ReturnAndTab passes both and sends Return, then
        // Tab, which must not change the message or the stored rate.
        if (c.end != Tab)
            QTest::keyClick(rate, Qt::Key_Return);
        if (c.end != Return) {
            QTest::keyClick(rate, Qt::Key_Tab);
            EXPECT_FALSE(rate->hasFocus()) << "the user goes on";
        }
        EXPECT_EQ(settings->costPerKmCustom(), c.stored);
        // A refused text stays exactly as typed, while an accepted one is replaced by the
        // formatted rate, so "0,375" turns into "0,375 €".
        EXPECT_EQ(rate->text(), c.said ? QString::fromUtf8(c.typed) : Money::rateText(c.stored));
        EXPECT_EQ(refusal->isVisible(), c.said != nullptr);
        if (c.said) {
            EXPECT_EQ(refusal->text(), QString::fromUtf8(c.said) + accepted + Money::rateText(c.stored) + QLatin1Char('.'));
        }
    }
    saveScreenshot(rate->parentWidget(), QStringLiteral("preferences-finances-rate-refused"));
    // Typing again takes the message away.
    rate->setFocus();
    QTest::keyClicks(rate, QStringLiteral("1"));
    EXPECT_FALSE(refusal->isVisible());
}

// The preferences window closed with a rate typed that cannot be taken,
// still being typed or already refused with its word: the stored rate stays,
// and once the window is gone a box says so, once. Shown again, the window
// has the stored rate and no word.
TEST_F(PreferencesFinancesTest, ClosingWithARefusedRateTellsOnceThatTheRateStayed)
{
    Settings *settings = therapist->settings();
    settings->setCostPerKmCustom(0.5);
    // The fixture's pane would follow the same settings, so it goes first and the pane inside the
    // window is the only one left. TearDown copes with the empty pointer.
    pane.reset();
    PreferencesWindowController window;
    auto *finances = new PreferencesFinances;
    window.setPane(PreferencesWindowController::Finances, finances);
    QLineEdit *rate = finances->costPerKmField;
    // First round: the window closes while the text is still being edited. Second round: Tab has
    // already left the field and the refusal is showing. Both have to end in a single box.
    for (const bool leftFirst : {false, true}) {
        SCOPED_TRACE(leftFirst);
        window.showWindow(PreferencesWindowController::Finances);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kGenerousWaitMs));
        rate->setFocus();
        rate->selectAll();
        QTest::keyClicks(rate, QStringLiteral("abc"));
        if (leftFirst) {
            QTest::keyClick(rate, Qt::Key_Tab);
            ASSERT_TRUE(finances->costPerKmRefusal->isVisible());
        }
        // Emptied just before closing, so that the count below covers only what the closing itself
        // brings.
        boxes.alerts.clear();
        window.close();
        // The box appears after close() has returned, so the test has to let events run until it
        // is there.
        ASSERT_TRUE(waitUntil([&] { return !boxes.alerts.isEmpty(); }));
        // Gives a second box that might still be queued the chance to appear before the boxes are
        // counted.
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes.alerts.size(), 1);
        EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Kosten pro Kilometer nicht geändert"));
        EXPECT_EQ(boxes.alerts[0].informativeText,
                  QStringLiteral("„abc“ ist kein gültiger Betrag. Bitte geben Sie einen Betrag ab 0 € ein, z. B. 0,42 "
                                 "oder 0,375. Es gilt weiter 0,50 €."));
        EXPECT_EQ(settings->costPerKmCustom(), 0.5);

        window.showWindow(PreferencesWindowController::Finances);
        EXPECT_EQ(rate->text(), QStringLiteral("0,50 €"));
        EXPECT_FALSE(finances->costPerKmRefusal->isVisible());
        // Closing again with the stored rate in the field must stay silent, so the count remains
        // at the one box from before.
        window.close();
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes.alerts.size(), 1) << "told once";
    }

    // Another tab shown first: the pane shows the stored rate when it comes
    // back, so the refused one is told as the tab goes, and not again at the
    // closing.
    window.showWindow(PreferencesWindowController::Finances);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kGenerousWaitMs));
    rate->setFocus();
    rate->selectAll();
    QTest::keyClicks(rate, QStringLiteral("abc"));
    boxes.alerts.clear();
    window.showWindow(PreferencesWindowController::General);
    ASSERT_TRUE(waitUntil([&] { return !boxes.alerts.isEmpty(); }));
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Kosten pro Kilometer nicht geändert"));
    // The refused text was already reported when the tab changed, so closing has nothing left to
    // tell.
    window.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.alerts.size(), 1) << "told once";
    EXPECT_EQ(settings->costPerKmCustom(), 0.5);
}

TEST_F(PreferencesFinancesTest, HelloCashWithAGoodTokenIsStoredEncrypted)
{
    EXPECT_EQ(pane->api_token->echoMode(), QLineEdit::Password);
    QTest::keyClicks(pane->api_token, devServerToken);
    QTest::mouseClick(pane->findChild<QPushButton *>(QStringLiteral("activateBrunnelhaven")), Qt::LeftButton);
    // The click only starts the request. The answer is handled while waitUntil runs the event
    // loop.
    EXPECT_TRUE(pane->loading());
    ASSERT_TRUE(waitUntil([&] { return !pane->loading(); }));
    ASSERT_EQ(notices(), QStringList{QStringLiteral("Erfolgreich | Verbindung zu HelloCash war erfolgreich.")});
    const BrunnelhavenAuthentication *record = therapist->brunnelhavenAuthentication();
    ASSERT_NE(record, nullptr);
    // The register type is 1 for HelloCash and 2 for cbird, as the cbird test shows.
    EXPECT_EQ(record->activeBrunnelhavenType(), 1);
    // The record keeps the complete authorization value, prefix included, not the bare token.
    EXPECT_EQ(record->helloCashAuthenticationString(), QStringLiteral("Bearer ") + devServerToken);
    EXPECT_NE(BrunnelhavenManager::activeBrunnelhavenObject, nullptr);
    // Writes the record to disk, as the files read next would otherwise lack it.
    CoreDataManager::shared().SaveData();
    QByteArray stored;
    // The pattern also picks up files SQLite may keep beside the database, such as a write-ahead
    // log, where fresh data can sit before it reaches the main file.
    for (const QString &name : QDir(home.dataFolder()).entryList({QStringLiteral("Sorvalin.sqlite*")})) {
        QFile f(QDir(home.dataFolder()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        stored += f.readAll();
    }
    // Without this check, a search through no data at all would pass as well.
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(devServerToken.toUtf8())) << "the token is stored encrypted";

    // One register at a time.
    QTest::keyClicks(pane->cbirdNumberField, QStringLiteral("kasse-1"));
    // The second connection is refused while the first stands, and the record has to keep type 1.
    pane->cbridActivate_Click();
    EXPECT_EQ(boxes.alerts.last().messageText, QStringLiteral("Es wurde bereits eine andere Registrierkasse aktiviert"));
    EXPECT_EQ(therapist->brunnelhavenAuthentication()->activeBrunnelhavenType(), 1);

    // Disconnecting forgets the record and the provider.
    QTest::mouseClick(pane->findChild<QPushButton *>(QStringLiteral("deactivateBrunnelhaven")), Qt::LeftButton);
    EXPECT_EQ(therapist->brunnelhavenAuthentication(), nullptr);
    // The stored record and the static provider are separate, so disconnecting has to clear both.
    EXPECT_EQ(BrunnelhavenManager::activeBrunnelhavenObject, nullptr);
}

TEST_F(PreferencesFinancesTest, ABadOrEmptyTokenStoresNothing)
{
    QTest::keyClicks(pane->api_token, QStringLiteral("falsch"));
    pane->activateBrunnelhaven_Click();
    // Waits for the second notice as well as for the end of loading, because the two need not come
    // together.
    ASSERT_TRUE(waitUntil([&] { return !pane->loading() && center.posted.size() >= 2; }));
    ASSERT_EQ(center.posted.size(), 2);
    EXPECT_EQ(center.posted[0].title, QStringLiteral("Authentifizierung fehlgeschlagen"));
    EXPECT_EQ(center.posted[1].title + QStringLiteral(" | ") + center.posted[1].body,
              QStringLiteral("Fehler | Haben Sie bereits ein Konto bei HelloCash erstellt?"));
    EXPECT_EQ(therapist->brunnelhavenAuthentication(), nullptr);
    EXPECT_EQ(BrunnelhavenManager::activeBrunnelhavenObject, nullptr);

    // Clears the requests recorded so far, so that the list read below holds only the one sent
    // with the empty token.
    DevServer::instance().reset();
    pane->api_token->clear();
    pane->activateBrunnelhaven_Click();
    ASSERT_TRUE(waitUntil([&] { return !pane->loading(); }));
    const QList<DevServer::Received> sent = DevServer::instance().requests();
    ASSERT_EQ(sent.size(), 1);
    // An empty token is still sent, leaving just "Bearer" once trimmed. A missing header turns
    // into "?" and fails the comparison instead of passing for an empty one.
    EXPECT_EQ(sent.first().header(QStringLiteral("Authorization")).value_or(QStringLiteral("?")).trimmed(),
              QStringLiteral("Bearer"));
    EXPECT_EQ(therapist->brunnelhavenAuthentication(), nullptr);
}

TEST_F(PreferencesFinancesTest, CbirdNeedsAPlainNumberAndSwitchesTestModeOff)
{
    therapist->settings()->setBrunnelhavenTestmode(true);
    // Test mode lives in two places, the stored setting and the global switch. Both are turned on
    // so the test can see that connecting cbird turns both off.
    Config::TestMode = true;
    pane->cbridActivate_Click();
    EXPECT_EQ(boxes.alerts.last().messageText, QStringLiteral("Die Kassennummer muss angegeben werden."));
    // Slashes, dots and blanks are refused, while letters, digits, "_" and "-" pass, as
    // "Kasse_7-b" shows below.
    for (const QString &bad : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral("k 1")}) {
        pane->cbirdNumberField->setText(bad);
        pane->cbridActivate_Click();
        EXPECT_EQ(boxes.alerts.last().messageText, QStringLiteral("Die Kassennummer ist ungültig.")) << bad.toStdString();
    }
    EXPECT_EQ(therapist->brunnelhavenAuthentication(), nullptr);

    pane->cbirdNumberField->setText(QStringLiteral("Kasse_7-b"));
    QTest::mouseClick(pane->findChild<QPushButton *>(QStringLiteral("cbridActivate")), Qt::LeftButton);
    ASSERT_NE(therapist->brunnelhavenAuthentication(), nullptr);
    EXPECT_EQ(therapist->brunnelhavenAuthentication()->activeBrunnelhavenType(), 2);
    EXPECT_EQ(therapist->brunnelhavenAuthentication()->helloCashAuthenticationString(), QStringLiteral("Kasse_7-b"));
    EXPECT_FALSE(Config::TestMode);
    EXPECT_FALSE(therapist->settings()->brunnelhavenTestmode());
    EXPECT_FALSE(pane->testModeBox->isChecked());

    QTest::mouseClick(pane->findChild<QPushButton *>(QStringLiteral("cbirdDeactivate")), Qt::LeftButton);
    EXPECT_EQ(therapist->brunnelhavenAuthentication(), nullptr);
    EXPECT_EQ(pane->registerState->text(), QStringLiteral("Keine Registrierkasse verbunden."));

    // Connected elsewhere: the pane follows.
    FinancePreferences::connectCbird(therapist, QStringLiteral("kasse-2"));
    EXPECT_EQ(pane->registerState->text(), QStringLiteral("Verbunden mit cbird, Kassennummer kasse-2."));
}

TEST_F(PreferencesFinancesTest, TestModeOffResetsOnlyTheReceiptsMadeInIt)
{
    const QString question = QStringLiteral(
        "Soll der Bezahlstatus von allen Transaktionen, welche im Testmodus als bezahlt markiert wurden zurückgesetzt "
        "werden? Dies betrifft %1 Transaktionen.");
    // Nothing made in test mode: asked all the same, with 0.
    pane->testModeBox->click();
    EXPECT_TRUE(Config::TestMode);
    EXPECT_TRUE(boxes.alerts.isEmpty()) << "switching on asks nothing";
    pane->testModeBox->click();
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts.first().messageText, QStringLiteral("Bezahlstatus zurücksetzten"));
    EXPECT_EQ(boxes.alerts.first().informativeText, question.arg(0));
    EXPECT_FALSE(Config::TestMode);

    // The payments below have to be made while test mode is on, since that is when they are marked
    // as made in it.
    pane->testModeBox->click();
    AccElement *receipt = book(40, at(2026, 3, 1));
    receipt->SetPaid(at(2026, 3, 2), PaymentMethod::Cash, QStringLiteral("900"));
    AccElement *spendingReceipt = book(-10, at(2026, 3, 1));
    spendingReceipt->SetPaid(at(2026, 3, 2), PaymentMethod::Cash, QStringLiteral("cbird"));
    AccElement *transfer = book(60, at(2026, 3, 3));
    transfer->SetPaid(at(2026, 3, 4), PaymentMethod::Bank, std::nullopt);
    // The mark is set for a bank transfer too, so it alone does not decide what gets reset.
    ASSERT_TRUE(receipt->brunnelhavenTestModeCreated() && transfer->brunnelhavenTestModeCreated());

    // "Nein": the payments stay, test mode is off all the same.
    boxes.answer(AlertResponse::SecondButton);
    pane->testModeBox->click();
    // Of the three marked payments only the two with a register invoice id count. The transfer was
    // paid without one.
    EXPECT_EQ(boxes.alerts.last().informativeText, question.arg(2));
    EXPECT_FALSE(Config::TestMode);
    EXPECT_TRUE(receipt->paid());

    // "Ja": the receipted ones are unpaid again, the transfer keeps its date.
    pane->testModeBox->click();
    boxes.answer(AlertResponse::FirstButton);
    pane->testModeBox->click();
    EXPECT_FALSE(Config::TestMode);
    // The spending counts like the earning: a negative amount or the id "cbird" makes no
    // difference to the reset.
    for (const AccElement *e : {receipt, spendingReceipt}) {
        EXPECT_FALSE(e->paid());
        EXPECT_FALSE(e->paymentMethod().has_value());
        EXPECT_FALSE(e->paidAtDate().isValid());
        EXPECT_TRUE(e->brunnelhavenInvoiceId().isEmpty());
        EXPECT_FALSE(e->brunnelhavenTestModeCreated());
    }
    EXPECT_TRUE(transfer->paid());
    EXPECT_EQ(transfer->paidAtDate(), at(2026, 3, 4));

    // Own receipt layouts follow their switch.
    pane->customInvoicesBox->click();
    EXPECT_TRUE(Config::UseCustomInvoices);
    EXPECT_TRUE(therapist->settings()->brunnelhavenUseCustomInvoices());
}

TEST_F(PreferencesFinancesTest, HelpButtonsShowOnlyWithAnAddress)
{
    // isHidden() reports the button's own state, whereas isVisible() would also be false if just a
    // parent were not shown.
    EXPECT_TRUE(pane->helpOwnTransactiontypeButton->isHidden());
    EXPECT_TRUE(pane->brunnelhavenHelpButton->isHidden());
    EXPECT_TRUE(pane->vatHelpButton->isHidden());
    EXPECT_EQ(FinancePreferences::helloCashWebDomain(), QString());
}

}
