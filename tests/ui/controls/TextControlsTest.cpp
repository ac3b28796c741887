/*
 * Types, clicks and moves the focus in the text controls as a user would, and checks what they
 * show, what they store and what they refuse. The simpler fields are tested alone, with key
 * presses sent straight to them. The date fields sit in a small form with a second field, because
 * leaving the field is one of the ways a typed date is read. Two rules return throughout: a text
 * that cannot be read stays visible while the old value is kept, and a value that is merely shown
 * is not written back or altered.
 */
#include "controls/AutoCompleteTextField.h"
#include "controls/DistanceField.h"
#include "controls/ErrorTextBox.h"
#include "controls/FieldRefusal.h"
#include "controls/HyperlinkTextField.h"
#include "controls/NSTextFieldClickable.h"
#include "controls/SelfResizingTextField.h"
#include "controls/TextView.h"
#include "controls/TextboxContinuousUpdate.h"
#include "controls/TextualAndVisualDatePickerElement.h"
#include "controls/WordBreakingLabel.h"
#include "shell/DesktopOpener.h"

#include "Screenshots.h"
#include "WaitUntil.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(ErrorTextBox, MarkFollowsTheRuleOfItsType)
{
    struct Case {
        int type;
        QString text;
        bool mark;
    };
    // The two numbers of ten digits differ only in the fourth, 5 against 4, so the length alone
    // does not decide. An empty number is not marked, since only Required asks for a text. Type 7
    // is neither of the two named types and marks nothing.
    const Case cases[] = {
        {ErrorTextBox::Required, QString(), true},
        {ErrorTextBox::Required, QStringLiteral("a"), false},
        {ErrorTextBox::SocialSecurityNumber, QString(), false},
        {ErrorTextBox::SocialSecurityNumber, QStringLiteral("1235567890"), false},
        {ErrorTextBox::SocialSecurityNumber, QStringLiteral("1234567890"), true},
        {ErrorTextBox::SocialSecurityNumber, QStringLiteral("12"), true},
        {7, QString(), false},
        {7, QStringLiteral("x"), false},
    };
    for (const Case &c : cases) {
        ErrorTextBox box;
        box.resize(200, 24);
        box.setValidationType(c.type);
        box.show();
        // For an empty text no key is pressed, so that case checks the mark as setValidationType
        // and show leave it.
        QTest::keyClicks(&box, c.text);
        EXPECT_EQ(!box.errorImage()->isHidden(), c.mark) << c.type << " " << c.text.toStdString();
    }
    // No type is set here, so the box shows what a new one does by itself.
    ErrorTextBox box;
    box.resize(200, 24);
    box.show();
    EXPECT_FALSE(box.errorImage()->isHidden()) << "a new required field is marked";
    EXPECT_EQ(box.errorImage()->toolTip(), QStringLiteral("Die angegebenen Daten sind nicht gültig"));
    EXPECT_EQ(box.errorImage()->geometry(), QRect(200 - 24, 0, 24, 24)) << "a square at the right end";
    QTest::keyClick(&box, Qt::Key_A);
    EXPECT_TRUE(box.errorImage()->isHidden());
}

namespace {

// Types into a fresh field the way a user does; returns the field's text and
// selected part.
struct Typed
{
    QString text;
    QString selected;
};

// Key presses carrying the characters, combining marks included.
Typed typeInto(AutoCompleteTextField &field, const QString &keys)
{
    for (const QChar c : keys) {
        // The key code is 0 and the character travels as the event's text, which lets a combining
        // mark such as U+0308 arrive like any other key.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&field, &press);
    }
    // The selected part is the completion: what the user typed stays unselected in front of it.
    return {field.text(), field.selectedText()};
}

}

TEST(AutoCompleteTextField, CompletesInlineFromItsSource)
{
    AutoCompleteTextField field;
    field.autoCompleteAssetType = AutoCompleteTextField::manualSource;
    field.manualAutoCompleteDictionary = {QStringLiteral("Anna"), QStringLiteral("Annabell")};
    field.show();
    // Both known texts begin with A; the first in the list is taken and its remaining nna is
    // selected.
    Typed t = typeInto(field, QStringLiteral("A"));
    EXPECT_EQ(t.text, QStringLiteral("Anna"));
    EXPECT_EQ(t.selected, QStringLiteral("nna"));
    // Backspace takes the completion away and does not bring it back.
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), QStringLiteral("A"));
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), QString());
    // Each key replaces the selected completion: A gives Anna, n gives Anna with na selected, and
    // b turns that into Anb, which neither known text begins with.
    t = typeInto(field, QStringLiteral("Anb"));
    EXPECT_EQ(t.text, QStringLiteral("Anb")) << "Anb matches nothing";
    EXPECT_TRUE(t.selected.isEmpty());

    struct Case {
        int source;
        QStringList known;
        QString keys;
        QString text;
        QString selected;
    };
    // Source -2 completes from the manual list, while -1 and -3 leave the same list unused. A
    // small a does not match Anna, so case counts, and a word typed to its end has nothing left to
    // complete.
    const Case cases[] = {
        // The first known text in order wins, not the shortest.
        {-2, {"Annabell", "Anna"}, "Ann", "Annabell", "abell"},
        {-2, {"Anna"}, "a", "a", ""},
        {-2, {"Anna"}, "Anna", "Anna", ""},
        {-1, {"Anna"}, "A", "A", ""},
        {-3, {"Anna"}, "A", "A", ""},
        // Canonically equal characters count as equal.
        {-2, {QStringLiteral("M\u00fcller")}, QStringLiteral("Mu\u0308"), QStringLiteral("M\u00fcller"), "ller"},
    };
    for (const Case &c : cases) {
        AutoCompleteTextField f;
        f.autoCompleteAssetType = c.source;
        f.manualAutoCompleteDictionary = c.known;
        f.show();
        const Typed r = typeInto(f, c.keys);
        EXPECT_EQ(r.text, c.text) << c.keys.toStdString();
        EXPECT_EQ(r.selected, c.selected) << c.keys.toStdString();
    }
}

TEST(AutoCompleteTextField, CompletesTheBirthDateOfASocialSecurityNumber)
{
    TextualAndVisualDatePickerElement birthday;
    // 5 March 1984 is completed as 050384: day, month and year with two digits each.
    birthday.setDate(QDate(1984, 3, 5));
    struct Case {
        QString keys;
        QString text;
        QString selected;
    };
    // The date is offered once four digits stand in the field, so 123 gets nothing. After that it
    // has to agree with what was typed: 12340 goes on with 50384, but 12341 contradicts the
    // leading 0 and stays alone.
    const Case cases[] = {
        {"1234", "1234050384", "050384"},
        {"12340", "1234050384", "50384"},
        {"12341", "12341", ""},
        {"1234050384", "1234050384", ""},
        {"123", "123", ""},
    };
    for (const Case &c : cases) {
        AutoCompleteTextField field;
        field.autoCompleteAssetType = AutoCompleteTextField::dateSource;
        field.takeCompleteValueFrom = &birthday;
        field.show();
        const Typed r = typeInto(field, c.keys);
        EXPECT_EQ(r.text, c.text) << c.keys.toStdString();
        EXPECT_EQ(r.selected, c.selected) << c.keys.toStdString();
    }
    // The date source without a picker has no date to offer and must leave the four digits as they
    // are.
    AutoCompleteTextField withoutPicker;
    withoutPicker.autoCompleteAssetType = AutoCompleteTextField::dateSource;
    withoutPicker.show();
    EXPECT_EQ(typeInto(withoutPicker, QStringLiteral("1234")).text, QStringLiteral("1234"));
}

TEST(TextFields, TheContinuousFieldWritesNothing)
{
    TextboxContinuousUpdate field;
    field.show();
    testing::internal::CaptureStdout();
    QTest::keyClicks(&field, QStringLiteral("Anna Berg, geb. 1984"));
    // Fetching the output also ends the capture, so it comes before the expectations, whose own
    // messages would otherwise be caught with it.
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(field.text(), QStringLiteral("Anna Berg, geb. 1984"));
    EXPECT_TRUE(printed.empty()) << "typed client data went to standard output: " << printed;
}

TEST(TextFields, SelfResizingFieldGrowsWithItsTextAndAppendsAtTheEnd)
{
    SelfResizingTextField field;
    field.resize(220, 30);
    field.show();
    // The height for one line is measured on the shown, empty field and serves as the measure for
    // the rest of the test.
    const int oneLine = field.height();
    field.setPlaceholderText(QStringLiteral("Erste Zeile\nZweite Zeile"));
    field.updateHeight();
    EXPECT_GT(field.height(), oneLine) << "an empty field is as high as its two-line placeholder";

    int delegateCalls = 0;
    field.updatedHeightDelegate = [&] { ++delegateCalls; };
    // With a text in the field the two-line placeholder no longer counts, so the height falls back
    // to one line.
    field.setPlainText(QStringLiteral("abcdef"));
    EXPECT_EQ(field.height(), oneLine);
    QTextCursor cursor = field.textCursor();
    // The caret is put in the middle on purpose; at the end of the text the test could not tell an
    // append from an insert.
    cursor.setPosition(3);
    field.setTextCursor(cursor);
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.toPlainText(), QStringLiteral("abcdef\n")) << "the line feed goes to the end, not to the caret";
    QTest::keyClick(&field, Qt::Key_Tab);
    EXPECT_EQ(field.toPlainText(), QStringLiteral("abcdef\n\t"));
    EXPECT_GT(field.height(), oneLine);
    // The height has changed at least twice since the delegate was set: down to one line and up
    // again with the line feed. More calls are allowed.
    EXPECT_GE(delegateCalls, 2);
}

TEST(TextFields, LinksAndClickableTexts)
{
    // Takes the addresses to be opened while it exists, so no browser starts. The link is not told
    // about it.
    RecordingDesktopOpener opener;
    HyperlinkTextField link(QStringLiteral("Hilfe"));
    int clicks = 0;
    link.clickAction = [&] { ++clicks; };
    link.show();
    EXPECT_TRUE(link.font().underline());
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_TRUE(opener.opened.isEmpty()) << "an empty address opens nothing";
    EXPECT_EQ(clicks, 1) << "but the action still runs";
    link.setHref(QStringLiteral("https://example.org/hilfe"));
    // The first click opened nothing, so exactly one address may be recorded now, while the action
    // has run for both clicks.
    QTest::mouseClick(&link, Qt::LeftButton);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first(), QUrl(QStringLiteral("https://example.org/hilfe")));
    EXPECT_EQ(clicks, 2);

    NSTextFieldClickable text(QStringLiteral("Rechnung"));
    text.show();
    QTest::mouseClick(&text, Qt::LeftButton);
    EXPECT_EQ(text.cursor().shape(), Qt::ArrowCursor) << "without onClick it is a plain text";
    int clicked = 0;
    // Setting the action is what turns the text into a link: this click counts, the one before did
    // not, and the cursor changes to a hand.
    text.setOnClick([&] { ++clicked; });
    QTest::mouseClick(&text, Qt::LeftButton);
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(text.cursor().shape(), Qt::PointingHandCursor);
}

TEST(TextView, WritesEveryEditAndLeavesAnUnchangedTextAlone)
{
    QString stored = QStringLiteral("Termin am Montag");
    int writes = 0;
    // The view has no store of its own here: it reads through the first function and writes
    // through the second. Both refer to the locals above, which therefore have to outlive it.
    TextView view([&] { return stored; }, [&](const QString &t) {
        stored = t;
        ++writes;
    });
    view.show();
    EXPECT_EQ(view.toPlainText(), stored);
    EXPECT_EQ(writes, 0) << "showing the text writes nothing back";

    QTextCursor cursor = view.textCursor();
    // Position 5 lies between the i and the n of Termin, so the x gives Termixn and the caret
    // moves to 6.
    cursor.setPosition(5);
    view.setTextCursor(cursor);
    QTest::keyClick(&view, Qt::Key_X);
    EXPECT_EQ(stored, QStringLiteral("Termixn am Montag")) << "one character writes the whole text at once";
    EXPECT_EQ(writes, 1);
    // Setting a text anew would send the caret back to the start, in the middle of the user's
    // typing. The caret still at 6 shows that the refresh left the text alone.
    view.refresh();
    EXPECT_EQ(view.textCursor().position(), 6) << "the same text is not set again";

    // Changed behind the view's back, as by another part of the program, so the view shows it only
    // after the refresh.
    stored = QStringLiteral("Zeile 1\nZeile 2\nZeile 3\nZeile 4\nZeile 5\nZeile 6");
    view.refresh();
    view.setLineLimit(3);
    EXPECT_LT(view.maximumHeight(), 6 * view.fontMetrics().lineSpacing());
    EXPECT_EQ(view.toPlainText(), stored) << "the line limit never drops text";

    using A = TextView::TextAlignment;
    // Leading and trailing swap sides with the writing direction, while centre ignores it.
    EXPECT_EQ(TextView::alignmentFor(A::center, Qt::RightToLeft), Qt::AlignHCenter);
    EXPECT_EQ(TextView::alignmentFor(A::leading, Qt::LeftToRight), Qt::AlignLeft);
    EXPECT_EQ(TextView::alignmentFor(A::leading, Qt::RightToLeft), Qt::AlignRight);
    EXPECT_EQ(TextView::alignmentFor(A::trailing, Qt::LeftToRight), Qt::AlignRight);
    EXPECT_EQ(TextView::alignmentFor(A::trailing, Qt::RightToLeft), Qt::AlignLeft);
}

TEST(DateField, HasNoContextMenu)
{
    TextualAndVisualDatePickerElement field;
    EXPECT_EQ(field.contextMenuPolicy(), Qt::PreventContextMenu);
    EXPECT_TRUE(field.calendarPopup());
    EXPECT_EQ(field.displayFormat(), QStringLiteral("dd.MM.yyyy"));
}

namespace {

// A date field beside another field, in an active window, as on a form.
struct DateForm
{
    QWidget window;
    TextualAndVisualDatePickerElement *field = new TextualAndVisualDatePickerElement;
    QLineEdit *other = new QLineEdit;
    QList<QDate> stored; // every date the field reported

    // `shown`: the field's date, or none for "–" (no date yet, as a birthday).
    explicit DateForm(const std::optional<QDate> &shown)
    {
        // The layout hands both fields to the window, which deletes them.
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        // Qt shows the special text when the date equals the minimum, so 1 January 1900 stands for
        // no date. The minimum has to be set before setDate, which falls back to it.
        field->setMinimumDate(QDate(1900, 1, 1));
        field->setSpecialValueText(QStringLiteral("–"));
        field->setTwoDigitYearsInPast(true);
        field->setDate(shown.value_or(field->minimumDate()));
        // Connected after setDate, so the date the form opens with does not count as reported.
        QObject::connect(field, &QDateEdit::dateChanged, [this](QDate d) { stored << d; });
        window.show();
        // Focus changes reach the fields only in an active window, and without them leaving a
        // field would not read its text.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, kGenerousWaitMs));
        field->setFocus();
        // With everything selected, the first key replaces the whole date instead of changing one
        // part of it.
        field->selectAll();
    }
    // The line edit inside the date field, needed where a test clicks into the text or looks for a
    // refusal on it.
    QLineEdit *edit() const { return field->findChild<QLineEdit *>(); }
};

// Clicks the arrow at the field's right end, as a user opens its calendar.
void openCalendar(QDateEdit *field)
{
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 6, field->height() / 2));
}

}

TEST(DateField, ATypedDateIsReadWholeOrRefusedVisibly)
{
    // The three ways to finish typing: Return keeps the focus in the field, while Tab and a click
    // on the other field take it away.
    enum End { Return, Tab, Click };
    struct Case {
        std::optional<QDate> shown;
        QString keys;
        End end;
        std::optional<QDate> taken; // none: refused, the field keeps its date and shows the text typed
    };
    const QDate birthday(1975, 3, 14);
    const QDate shown(1980, 1, 1);
    // Parts not typed are taken from the date shown: 14 typed over 01.01.1980 gives 14.01.1980,
    // but with no date there is nothing to fill from and the same 14 is refused. Also refused are
    // days that do not exist, seven digits, and 1875, which lies before the minimum of 1900.
    const Case cases[] = {
        {std::nullopt, "14.03.1975", Return, birthday},
        {std::nullopt, "14031975", Tab, birthday},
        {std::nullopt, "140375", Tab, birthday},
        {std::nullopt, "14.3.75", Click, birthday},
        {shown, "14.03.1975", Return, birthday},
        {shown, "14", Tab, QDate(1980, 1, 14)},
        {shown, "14.03.", Tab, QDate(1980, 3, 14)},
        {shown, "31.02.1975", Return, std::nullopt},
        {shown, "30.02.2024", Click, std::nullopt},
        {shown, "1403197", Tab, std::nullopt},
        {shown, "00.01.1980", Return, std::nullopt},
        {std::nullopt, "14", Tab, std::nullopt},
        {std::nullopt, "14.03.1875", Return, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys.toStdString());
        DateForm form(c.shown);
        QTest::keyClicks(form.field, c.keys);
        if (c.end == Return)
            QTest::keyClick(form.field, Qt::Key_Return);
        else if (c.end == Tab)
            QTest::keyClick(form.field, Qt::Key_Tab);
        else
            QTest::mouseClick(form.other, Qt::LeftButton);
        if (c.taken) {
            EXPECT_EQ(form.field->date(), *c.taken);
            EXPECT_EQ(form.field->text(), c.taken->toString(QStringLiteral("dd.MM.yyyy")));
            // A date reported while still typing, such as 14.01.1980 on the way to 14.03.1975,
            // would be stored by a form, so each report has to be the final date. The const view
            // keeps the loop from detaching the list.
            for (const QDate &d : std::as_const(form.stored))
                EXPECT_EQ(d, *c.taken) << "no other date is reported on the way";
            EXPECT_TRUE(form.field->refusedText().isEmpty());
        } else {
            // Without a date the field has to stay on the minimum, 1 January 1900, which is its
            // empty state.
            const QDate before = c.shown.value_or(QDate(1900, 1, 1));
            EXPECT_EQ(form.field->date(), before);
            for (const QDate &d : std::as_const(form.stored))
                EXPECT_EQ(d, before);
            // The refused text is held in three places: shown in the field, given by refusedText
            // and quoted in the tooltip.
            EXPECT_EQ(form.field->text(), c.keys);
            EXPECT_EQ(form.field->refusedText(), c.keys);
            EXPECT_TRUE(form.field->toolTip().contains(c.keys)) << form.field->toolTip().toStdString();
        }
    }

    // The text typed stays, and the date from before, until another date is
    // typed: through Return again, leaving the field and coming back. It is
    // mended where it stands, as in any text field.
    DateForm form(shown);
    QTest::keyClicks(form.field, QStringLiteral("30.02.2024"));
    QTest::keyClick(form.field, Qt::Key_Return);
    // The second Return reads the same text again and must neither clear it nor turn it into a
    // date.
    QTest::keyClick(form.field, Qt::Key_Return);
    QTest::mouseClick(form.other, Qt::LeftButton);
    QTest::mouseClick(form.edit(), Qt::LeftButton);
    ASSERT_TRUE(form.field->hasFocus());
    EXPECT_EQ(form.field->text(), QStringLiteral("30.02.2024"));
    EXPECT_EQ(form.field->refusedText(), QStringLiteral("30.02.2024"));
    EXPECT_EQ(form.field->date(), shown);
    // Home and two deletes take away the 30, and typing 29 gives 29.02.2024, which exists because
    // 2024 is a leap year.
    QTest::keyClick(form.field, Qt::Key_Home);
    QTest::keyClick(form.field, Qt::Key_Delete);
    QTest::keyClick(form.field, Qt::Key_Delete);
    QTest::keyClicks(form.field, QStringLiteral("29"));
    EXPECT_EQ(form.field->text(), QStringLiteral("29.02.2024"));
    EXPECT_TRUE(form.field->refusedText().isEmpty()) << "the word went with the first key";
    QTest::keyClick(form.field, Qt::Key_Return);
    EXPECT_EQ(form.field->date(), QDate(2024, 2, 29));
    EXPECT_TRUE(form.field->refusedText().isEmpty());
    EXPECT_TRUE(form.field->toolTip().isEmpty());
    // From the refusal to the mended date no third date may be reported, such as one read while
    // the day was missing.
    for (const QDate &d : std::as_const(form.stored))
        EXPECT_TRUE(d == shown || d == QDate(2024, 2, 29)) << d.toString().toStdString();
}

// A date picked in the calendar ends a refusal, also the date the field kept
// behind the refused text: the user chose it, and the save is no longer held.
TEST(DateField, ADatePickedInTheCalendarEndsARefusal)
{
    const QDate shown(1980, 1, 1);
    // The calendar opened before the text was typed is the one followed too.
    for (const bool openedBefore : {false, true}) {
        // Picking the date the field already has does not change its value, so a change of date
        // cannot be what ends the refusal. The second date covers the ordinary case.
        for (const QDate &picked : {shown, QDate(1980, 1, 2)}) {
            SCOPED_TRACE(picked.toString().toStdString() + (openedBefore ? ", calendar opened before" : ""));
            DateForm form(shown);
            if (openedBefore) {
                openCalendar(form.field);
                ASSERT_TRUE(waitUntil([&form] { return form.field->isPopoverShown(); }));
                // Escape closes the calendar without picking. The focus then has to go back and
                // the text be selected again, so that the typing below replaces the whole date.
                QTest::keyClick(form.field->calendarWidget(), Qt::Key_Escape);
                form.field->setFocus();
                form.field->selectAll();
            }
            QTest::keyClicks(form.field, QStringLiteral("31.02.1980"));
            // Tab leaves the field, and only then is the text read and refused.
            QTest::keyClick(form.field, Qt::Key_Tab);
            ASSERT_EQ(form.field->refusedText(), QStringLiteral("31.02.1980"));
            QCalendarWidget *calendar = form.field->calendarWidget();
            // This only moves the selection inside the calendar. The date counts as picked with
            // Return in the grid of days, which is found as the calendar's item view.
            calendar->setSelectedDate(picked);
            auto *days = calendar->findChild<QAbstractItemView *>();
            ASSERT_TRUE(days);
            QTest::keyClick(days, Qt::Key_Return);
            EXPECT_EQ(form.field->date(), picked);
            EXPECT_EQ(form.field->text(), picked.toString(QStringLiteral("dd.MM.yyyy")));
            EXPECT_TRUE(form.field->refusedText().isEmpty());
            EXPECT_FALSE(FieldRefusal::refusal(form.edit()));
        }
    }
}

// A form of many date fields opens without a calendar for each, the costliest
// part of a field: it is made when the user opens it.
TEST(DateField, ItsCalendarIsMadeWhenOpened)
{
    DateForm form(QDate(1980, 1, 1));
    // Out of the field, back in and out again: moving the focus must not create the calendar
    // either.
    QTest::mouseClick(form.other, Qt::LeftButton);
    QTest::mouseClick(form.edit(), Qt::LeftButton);
    QTest::keyClick(form.field, Qt::Key_Tab);
    // Looks for a child instead of calling calendarWidget, which in Qt makes the calendar when
    // there is none and would spoil the check.
    EXPECT_FALSE(form.field->findChild<QCalendarWidget *>());
    EXPECT_FALSE(form.field->isPopoverShown());

    openCalendar(form.field);
    QCalendarWidget *calendar = form.field->findChild<QCalendarWidget *>();
    ASSERT_TRUE(calendar);
    // The popup appears through the event loop, so the test waits for it before taking a picture
    // and sending keys.
    ASSERT_TRUE(waitUntil([calendar] { return calendar->isVisible(); }));
    EXPECT_TRUE(form.field->isPopoverShown());
    saveScreenshot(calendar->window(), QStringLiteral("date-field-calendar"));
    auto *days = calendar->findChild<QAbstractItemView *>();
    ASSERT_TRUE(days);
    // The grid starts on the field's date, so one step to the right goes from 1 to 2 January;
    // Return takes it and closes the popup.
    QTest::keyClick(days, Qt::Key_Right);
    QTest::keyClick(days, Qt::Key_Return);
    EXPECT_EQ(form.field->date(), QDate(1980, 1, 2));
    EXPECT_FALSE(form.field->isPopoverShown());
}

TEST(DateField, DigitsTypedInsideTheYearReplaceTheYear)
{
    DateForm form(QDate(1980, 1, 1));
    QLineEdit *edit = form.edit();
    // 8 from the right end the click lands in the year, and with the caret there the typed digits
    // replace 1980 and leave day and month alone.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 8, edit->height() / 2));
    QTest::keyClicks(form.field, QStringLiteral("1975"));
    QTest::keyClick(form.field, Qt::Key_Return);
    EXPECT_EQ(form.field->date(), QDate(1975, 1, 1));
    // Escape while typing a whole date gives the shown date back.
    form.field->selectAll();
    QTest::keyClicks(form.field, QStringLiteral("0203"));
    QTest::keyClick(form.field, Qt::Key_Escape);
    EXPECT_EQ(form.field->text(), QStringLiteral("01.01.1975"));
    // After Escape no half-typed date may be left over that Return could still read.
    QTest::keyClick(form.field, Qt::Key_Return);
    EXPECT_EQ(form.field->date(), QDate(1975, 1, 1));
}

TEST(DateField, TwoDigitYears)
{
    // A fixed day instead of the clock, so the expected centuries do not shift as time passes.
    const QDate today(2026, 12, 14);
    struct Case {
        QString text;
        bool past;
        int year;
    };
    // Without the past rule the years run from 1976 to 2075 seen from 2026: 76 is 1976 and 75 is
    // 2075. With it the date may not lie after today, so 1 January 26 is 2026 but 1 January 27 is
    // 1927.
    const Case cases[] = {
        {"010130", false, 2030}, {"010180", false, 1980}, {"010176", false, 1976}, {"010175", false, 2075},
        {"010130", true, 1930},  {"010126", true, 2026},  {"010127", true, 1927},
    };
    for (const Case &c : cases) {
        // No date is given to fill from, so each text has to be complete in itself.
        const auto d = TextualAndVisualDatePickerElement::parseTyped(c.text, std::nullopt, c.past, today);
        ASSERT_TRUE(d) << c.text.toStdString();
        EXPECT_EQ(d->year(), c.year) << c.text.toStdString() << (c.past ? " past" : "");
    }
}

// A distance the way every page takes it: German, every decimal typed, up to
// a million kilometres, shown as taken; keys that make no distance do
// nothing, and a text that is none stays as typed.
TEST(DistanceField, TakesAndShowsADistanceToTheDigit)
{
    // A point before three digits groups thousands, so 150.000 is 150000, but 12.5 and 0.375 are
    // read as decimals, the latter because no grouped number starts with 0. In abc-5 km only the 5
    // takes effect. 1.000.000 is the largest distance accepted; half a kilometre more gives none
    // and the text stays.
    const struct
    {
        const char *typed;
        std::optional<double> km;
        const char *shown;
    } cases[] = {
        {"12,345", 12.345, "12,345"},   {"150.000", 150000, "150.000"},  {"150000", 150000, "150.000"},
        {"1.234,5", 1234.5, "1.234,5"}, {"12.5", 12.5, "12,5"},          {"0,1", 0.1, "0,1"},
        {"12,3456789", 12.3456789, "12,3456789"}, {"1 234", 1234, "1.234"}, {"abc-5 km", 5, "5"},
        {"", std::nullopt, ""}, {"1,2,3", std::nullopt, "1,2,3"}, {"0.375", 0.375, "0,375"},
        {"1.000.000", 1e6, "1.000.000"}, {"1.000.000,5", std::nullopt, "1.000.000,5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        DistanceField field;
        field.show();
        QTest::keyClicks(&field, QString::fromUtf8(c.typed));
        // Read once while typing and once after Return: the reformatting, such as 12.5 to 12,5,
        // must not change the value.
        EXPECT_EQ(field.distance(), c.km);
        QTest::keyClick(&field, Qt::Key_Return);
        EXPECT_EQ(field.text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(field.distance(), c.km);
    }
    // Shown and left alone: given back exactly, and its text reads back the
    // same; a larger one of older data is given back all the same.
    for (const double km : {12.345, 150000.0, 0.1 + 0.2, 999999.5, 1e9 + 0.5}) {
        // 0.1 + 0.2 is not exactly 0.3 and needs all its digits in the text to read back the same.
        // 1e9 + 0.5 lies above maxKm, so it is only given back and its text is not parsed.
        DistanceField field;
        field.setDistance(km);
        EXPECT_EQ(field.distance(), km);
        if (km <= DistanceField::maxKm)
            EXPECT_EQ(DistanceField::parse(field.text()), km) << field.text().toStdString();
    }
}

// A one-word name wider than its room breaks inside the word: every letter
// is drawn, no wider than the room, and the whole name is its tooltip.
TEST(WordBreakingLabel, BreaksAWordWiderThanItsRoom)
{
    const QString word = QStringLiteral("Berufshaftpflichtversicherungsprämienrückerstattung");
    WordBreakingLabel label(word);
    // The width of the whole word on one line, the measure for the widths tried below.
    const int oneLine = label.fontMetrics().horizontalAdvance(word);
    // A small minimum width lets a layout make the label narrower than the word; otherwise the
    // word would push the column wide.
    EXPECT_LT(label.minimumSizeHint().width(), oneLine / 4);
    const int lineHeight = label.heightForWidth(oneLine + 10);
    EXPECT_LE(lineHeight, label.fontMetrics().lineSpacing() + 1) << "one line where it fits";
    // A third of the width cannot hold the word in two lines, so the height has to exceed two
    // lines. A label that cut the word off would stay lower.
    EXPECT_GT(label.heightForWidth(oneLine / 3), 2 * lineHeight) << "three lines or more";
    EXPECT_EQ(label.toolTip(), word);
}
