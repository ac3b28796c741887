#include "controls/TextualAndVisualDatePickerElement.h"

#include "controls/FieldRefusal.h"
#include "shell/Theme.h"

#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool onlyDigitsAndDots(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isAsciiDigit(c) || c == QLatin1Char('.'); });
}

int fullYear(int twoDigits, bool inPast, int thisYear)
{
    int year = thisYear - thisYear % 100 + twoDigits;
    if (inPast)
        return year > thisYear ? year - 100 : year;
    if (year >= thisYear + 50)
        return year - 100;
    if (year < thisYear - 50)
        return year + 100;
    return year;
}

}

TextualAndVisualDatePickerElement::TextualAndVisualDatePickerElement(QWidget *parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setContextMenuPolicy(Qt::PreventContextMenu);
    // The day shown is the user's local day, also where the field is filled
    // from or read as a date-time: a QDateEdit keeps its value in UTC, which
    // made a date-time after local midnight the day before. Changing the
    // zone moves the range's ends by the offset; they keep their days.
    const QDate first = minimumDate();
    const QDate last = maximumDate();
    setTimeSpec(Qt::LocalTime);
    setDateRange(first, last);
    setDateTime(QDate::currentDate().startOfDay());
    // The mark of a refused text stays until the field shows another date.
    connect(this, &QDateEdit::dateChanged, this, [this](QDate shown) {
        if (!m_typing && shown != m_refusedOver)
            setRefused({});
    });
    lineEdit()->installEventFilter(this);
    // A form's save reads a date still being typed; a refusal is told by
    // finishing it.
    FieldRefusal::setReader(lineEdit(), this, [this](const QString &) -> std::optional<QString> {
        finishTyping();
        return std::nullopt;
    });
}

bool TextualAndVisualDatePickerElement::isPopoverShown() const
{
    // Looked up, not asked for: calendarWidget() makes the calendar.
    const auto *calendar = findChild<QCalendarWidget *>();
    return calendar && calendar->window() != window() && calendar->window()->isVisible();
}

void TextualAndVisualDatePickerElement::closePopover()
{
    if (isPopoverShown())
        calendarWidget()->window()->hide();
}

std::optional<QDate> TextualAndVisualDatePickerElement::parseTyped(const QString &text,
                                                                   const std::optional<QDate> &shown,
                                                                   bool twoDigitYearsInPast, const QDate &today)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || !onlyDigitsAndDots(t))
        return std::nullopt;
    QStringList parts;
    if (t.contains(QLatin1Char('.'))) {
        parts = t.split(QLatin1Char('.'));
        if (parts.size() > 1 && parts.last().isEmpty()) // "14.03."
            parts.removeLast();
    } else if (t.size() <= 2) {
        parts = {t};
    } else if (t.size() == 4 || t.size() == 6 || t.size() == 8) {
        parts = {t.left(2), t.mid(2, 2)};
        if (t.size() > 4)
            parts.append(t.mid(4));
    } else {
        return std::nullopt;
    }
    if (parts.size() > 3)
        return std::nullopt;
    for (int i = 0; i < parts.size(); ++i) {
        const qsizetype size = parts.at(i).size();
        if (size == 0 || (i < 2 && size > 2) || (i == 2 && size != 2 && size != 4))
            return std::nullopt;
    }
    if (parts.size() < 3 && !shown)
        return std::nullopt;
    const int day = parts.at(0).toInt();
    const int month = parts.size() > 1 ? parts.at(1).toInt() : shown->month();
    int year = parts.size() > 2 ? parts.at(2).toInt() : shown->year();
    if (parts.size() > 2 && parts.at(2).size() == 2)
        year = fullYear(year, twoDigitYearsInPast, today.year());
    const QDate date(year, month, day);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

bool TextualAndVisualDatePickerElement::eventFilter(QObject *watched, QEvent *event)
{
    // A click into the field ends a typed date before the field reacts to it.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress) {
        finishTyping();
        m_typingPart = false;
    }
    return QDateEdit::eventFilter(watched, event);
}

bool TextualAndVisualDatePickerElement::startsFreshText() const
{
    const QLineEdit *edit = lineEdit();
    if (!specialValueText().isEmpty() && edit->text() == specialValueText())
        return true;
    if (edit->hasSelectedText())
        return edit->selectionStart() == 0;
    return edit->cursorPosition() == 0;
}

QValidator::State TextualAndVisualDatePickerElement::validate(QString &input, int &pos) const
{
    // A refused text shown is read as no date at all: the parts' own
    // correction would otherwise make 28.02. of a 31.02. on Return.
    if (!m_typing && !m_refusedText.isEmpty() && input == m_refusedText)
        return QValidator::Invalid;
    if (!m_typing)
        return QDateEdit::validate(input, pos);
    // While typing the text is only collected; it is read when the user is done.
    return input.size() <= 10 && onlyDigitsAndDots(input) ? QValidator::Intermediate : QValidator::Invalid;
}

void TextualAndVisualDatePickerElement::fixup(QString &input) const
{
    // Nor is it corrected into one when the field is left.
    if (!m_typing && !m_refusedText.isEmpty() && input == m_refusedText)
        return;
    QDateEdit::fixup(input);
}

QString TextualAndVisualDatePickerElement::textFromDateTime(const QDateTime &dateTime) const
{
    // However the field is shown again (leaving it, Return, being shown), a
    // refused text keeps its place over the date it was typed over.
    if (!m_refusedText.isEmpty() && dateTime.date() == m_refusedOver)
        return m_refusedText;
    return QDateEdit::textFromDateTime(dateTime);
}

void TextualAndVisualDatePickerElement::finishTyping()
{
    if (!m_typing)
        return;
    m_typing = false;
    const QString typed = lineEdit()->text().trimmed();
    const bool showsDate = specialValueText().isEmpty() || date() != minimumDate();
    const std::optional<QDate> parsed =
        parseTyped(typed, showsDate ? std::optional<QDate>(date()) : std::nullopt, m_twoDigitYearsInPast,
                   QDate::currentDate());
    if (parsed && *parsed >= minimumDate() && *parsed <= maximumDate()) {
        setRefused({});
        setDate(*parsed);
        return;
    }
    // Nothing is stored: the field keeps its date, the text refused stays
    // as typed; an empty text shows the date again.
    if (typed.isEmpty()) {
        setDate(date());
        return;
    }
    m_refusedOver = date();
    setRefused(typed);
}

void TextualAndVisualDatePickerElement::showDate(const QDate &date)
{
    setRefused({});
    if (this->date() != date)
        setDate(date);
}

void TextualAndVisualDatePickerElement::setRefused(const QString &text)
{
    if (m_refusedText == text)
        return;
    m_refusedText = text;
    const QString message = text.isEmpty()
        ? QString()
        : QStringLiteral("„%1“ ist kein gültiges Datum. Bitte als TT.MM.JJJJ eingeben.").arg(text);
    setToolTip(message);
    update();
    // The word under the field holds its form's save as any refused text.
    if (message.isEmpty())
        FieldRefusal::end(lineEdit());
    else
        FieldRefusal::refuse(lineEdit(), text, message);
    if (!text.isEmpty())
        followCalendarPicks();
    // The text refused shows in place of the date, also in place of "no
    // date", and the date again once the refusal ends.
    if (!text.isEmpty()) {
        if (!specialValueText().isEmpty()) {
            m_noDateText = specialValueText();
            setSpecialValueText({});
        }
    } else if (!m_noDateText.isEmpty()) {
        setSpecialValueText(std::exchange(m_noDateText, {}));
    } else if (!m_typing) {
        setDate(date());
    }
}

void TextualAndVisualDatePickerElement::followCalendarPicks()
{
    // A date picked in the calendar is the user's choice, also the one the
    // field kept behind a refused text, which no date change would end. Only
    // then does a pick need following, so the calendar, the costliest part
    // of a date field, is made here and not with every field.
    QCalendarWidget *calendar = calendarWidget();
    if (calendar == m_followedCalendar)
        return;
    m_followedCalendar = calendar;
    for (auto picked : {&QCalendarWidget::clicked, &QCalendarWidget::activated}) {
        connect(calendar, picked, this, [this](QDate chosen) {
            if (chosen == date())
                showDate(chosen);
        });
    }
}

void TextualAndVisualDatePickerElement::editRefusedText()
{
    QLineEdit *edit = lineEdit();
    const QString kept = edit->text();
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int length = int(edit->selectedText().size());
    m_typing = true;
    setRefused({});
    const QSignalBlocker quiet(edit);
    edit->setText(kept);
    edit->setSelection(start, length);
}

void TextualAndVisualDatePickerElement::keyPressEvent(QKeyEvent *event)
{
    if (event->text().isEmpty() || !isAsciiDigit(event->text().at(0)))
        m_typingPart = false;
    switch (event->key()) {
    case Qt::Key_Escape:
        closePopover();
        if (m_typing) {
            m_typing = false;
            setDate(date());
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        finishTyping();
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (!m_typing && !m_refusedText.isEmpty())
            editRefusedText();
        [[fallthrough]];
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Plain text editing while a date is typed or a refused text shown,
        // not the parts' stepping.
        if (m_typing || !m_refusedText.isEmpty()) {
            const QSignalBlocker quiet(lineEdit());
            QCoreApplication::sendEvent(lineEdit(), event);
            return;
        }
        break;
    default: {
        const QString text = event->text();
        const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (plain && !text.isEmpty() && text.at(0).isPrint()) {
            // A digit typed over the start of the field begins a whole date.
            if (!m_typing && isAsciiDigit(text.at(0)) && startsFreshText()) {
                m_typing = true;
                setRefused({});
                const QSignalBlocker quiet(lineEdit());
                lineEdit()->setText(QString());
            } else if (!m_typing && !m_refusedText.isEmpty()) {
                // Typed elsewhere in a refused text, it goes on from there.
                editRefusedText();
            }
            // Digits typed inside the month or year replace that part.
            if (!m_typing && isAsciiDigit(text.at(0))) {
                if (!m_typingPart && !lineEdit()->hasSelectedText())
                    setSelectedSection(currentSection());
                m_typingPart = true;
            }
            if (m_typing) {
                const QSignalBlocker quiet(lineEdit());
                lineEdit()->insert(text);
                event->accept();
                return;
            }
        }
        break;
    }
    }
    QDateEdit::keyPressEvent(event);
}

bool TextualAndVisualDatePickerElement::focusNextPrevChild(bool next)
{
    // Tab after a typed date, or from a refused text, leaves the field, as in
    // any text field.
    if (m_typing || !m_refusedText.isEmpty()) {
        finishTyping();
        return QWidget::focusNextPrevChild(next);
    }
    return QDateEdit::focusNextPrevChild(next);
}

void TextualAndVisualDatePickerElement::focusOutEvent(QFocusEvent *event)
{
    // Opening the calendar itself takes the focus away; that keeps it open.
    if (event->reason() != Qt::PopupFocusReason) {
        closePopover();
        finishTyping();
        m_typingPart = false;
    }
    QDateEdit::focusOutEvent(event);
}

void TextualAndVisualDatePickerElement::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
}

void TextualAndVisualDatePickerElement::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        closePopover();
        event->accept();
        return;
    }
    QDateEdit::mousePressEvent(event);
}

void TextualAndVisualDatePickerElement::paintEvent(QPaintEvent *event)
{
    QDateEdit::paintEvent(event);
    if (m_refusedText.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::error, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), Theme::radiusField, Theme::radiusField);
}
