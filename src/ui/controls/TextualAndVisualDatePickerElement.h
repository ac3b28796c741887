#pragma once
// The date field: typed as "dd.MM.yyyy" or picked from the calendar that
// opens below it. No context menu; Escape and losing the focus close the
// calendar.
//
// A date typed from the start of the field is read as a whole when the user
// is done (Return, Tab, leaving the field): "14.03.1975", "14.3.75",
// "14031975" and "140375" all give 14.03.1975; a day, or day and month,
// alone keep the rest of the shown date. Text that is no date is refused
// with a word under the field, which holds its form's save
// (FieldRefusal::holdsSave): the text stays in the field as typed, to be
// mended as in any text field, while the field keeps its date. Typing inside
// the month or year edits that part alone, as arrow keys do.

#include <QDateEdit>
#include <QPointer>

#include <optional>

class QCalendarWidget;

class TextualAndVisualDatePickerElement : public QDateEdit
{
    Q_OBJECT
public:
    explicit TextualAndVisualDatePickerElement(QWidget *parent = nullptr);

    // Held for a page that shows its own calendar beside the field.
    QPointer<QCalendarWidget> visualDatePicker;

    bool isPopoverShown() const;
    void closePopover();

    // A two-digit year is read as the nearest year with those last digits,
    // or, for dates that lie in the past (birthdays), the latest one not
    // after this year.
    void setTwoDigitYearsInPast(bool past) { m_twoDigitYearsInPast = past; }

    // The typed text that was refused last; empty once a date is taken or
    // shown, or another is typed.
    QString refusedText() const { return m_refusedText; }

    // Shows the date a record holds: a refusal of what was typed ends, also
    // where the date is the one that stayed.
    void showDate(const QDate &date);

    // Reads a typed date. `shown` fills a missing month and year; without it
    // only whole dates are read. Nothing for text that is no date.
    static std::optional<QDate> parseTyped(const QString &text, const std::optional<QDate> &shown,
                                           bool twoDigitYearsInPast, const QDate &today);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    QString textFromDateTime(const QDateTime &dateTime) const override;

private:
    // The typed text is kept out of the field's own reading of its parts
    // (the line edit's signals stay blocked while it changes).
    bool startsFreshText() const;
    // Takes the typed text as the date, or refuses it; leaves typing.
    void finishTyping();
    void setRefused(const QString &text);
    // Typing goes on in the refused text, where the cursor or selection is.
    void editRefusedText();
    // A date picked in the calendar ends a refusal.
    void followCalendarPicks();

    bool m_typing = false;
    bool m_typingPart = false;
    bool m_twoDigitYearsInPast = false;
    QString m_refusedText;
    QDate m_refusedOver;
    QPointer<QCalendarWidget> m_followedCalendar;
    // The text for "no date" ("–"), put aside while a text refused over it
    // is shown.
    QString m_noDateText;
};
