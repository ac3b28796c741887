#include "controls/TextualAndVisualDatePickerElement.h"

#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>

TextualAndVisualDatePickerElement::TextualAndVisualDatePickerElement(QWidget *parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setContextMenuPolicy(Qt::PreventContextMenu);
    setDate(QDate::currentDate());
}

bool TextualAndVisualDatePickerElement::isPopoverShown() const
{
    const QCalendarWidget *calendar = calendarWidget();
    return calendar && calendar->window() != window() && calendar->window()->isVisible();
}

void TextualAndVisualDatePickerElement::closePopover()
{
    if (isPopoverShown())
        calendarWidget()->window()->hide();
}

void TextualAndVisualDatePickerElement::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        closePopover();
    QDateEdit::keyPressEvent(event);
}

void TextualAndVisualDatePickerElement::focusOutEvent(QFocusEvent *event)
{
    // Opening the calendar itself takes the focus away; that keeps it open.
    if (event->reason() != Qt::PopupFocusReason)
        closePopover();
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
