/*
 * Shows one day as a cell with a label above a scrolling list of appointment lines. setDay() swaps
 * the day and its signal connection, then redraws both parts; later changes to the day's events
 * rebuild only the list. A left click that reaches the cell itself opens the add popover after a
 * short delay, and the popover adds to the same Day object, whose signal brings the new line in.
 */
#include "calendar/DayView.h"

#include "calendar/AddAppointmentPopover.h"
#include "calendar/EventElement.h"
#include "shell/Theme.h"

#include <QDate>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

DayView::DayView(QWidget *parent)
    : QFrame(parent)
    , m_label(new QLabel(this))
    , m_scroll(new QScrollArea(this))
    , m_list(new QWidget)
    , m_listLayout(new QVBoxLayout(m_list))
{
    setMinimumSize(60, 60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    // Room for the hover bar above the label.
    layout->setContentsMargins(1, 2, 1, 1);
    layout->setSpacing(0);
    m_label->setContentsMargins(Theme::spacingTiny, Theme::spacingTiny, Theme::spacingTiny, Theme::spacingTiny);
    layout->addWidget(m_label, 0, Qt::AlignLeft);

    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    // The stretch stays the last item and pushes the lines to the top.
    m_listLayout->addStretch(1);
    // The list was created without a parent; the scroll area takes ownership of it here.
    m_scroll->setWidget(m_list);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Ignoring the height hint keeps a day with many appointments from asking for a taller cell;
    // the list scrolls instead.
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);
}

// A null day is allowed and leaves the cell empty. The old connection is cut first, or a day no
// longer shown would still trigger rebuilds here.
void DayView::setDay(DayPtr day, bool isInTargetMonth)
{
    disconnect(m_dayChanged);
    m_day = std::move(day);
    m_isInTargetMonth = isInTargetMonth;
    if (m_day)
        m_dayChanged = connect(m_day.get(), &Day::eventsChanged, this, &DayView::showEvents);
    showLabel();
    showEvents();
}

void DayView::showLabel()
{
    if (!m_day) {
        m_label->clear();
        return;
    }
    m_label->setText(m_day->dayString());
    const bool today = m_day->date.date() == QDate::currentDate();
    QFont font = m_label->font();
    font.setBold(today);
    m_label->setFont(font);
    // Today takes the accent colour even when it lies outside the target month.
    const QColor colour = today ? Theme::accent : (m_isInTargetMonth ? Theme::text : Theme::textSecondary);
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(colour)));
}

// Reads the lines from the layout, in display order. The stretch has no widget, so the cast skips
// it.
QList<EventElement *> DayView::eventElements() const
{
    QList<EventElement *> out;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        if (auto *element = qobject_cast<EventElement *>(m_listLayout->itemAt(i)->widget()))
            out.append(element);
    }
    return out;
}

void DayView::showEvents()
{
    // Lines go later: one of them may be inside its own click or popover.
    for (EventElement *element : eventElements()) {
        // Taken out of the layout at once, so eventElements() no longer reports a line that is
        // still waiting for its deletion.
        m_listLayout->removeWidget(element);
        element->hide();
        element->deleteLater();
    }
    if (!m_day)
        return;
    // Counting from 0 puts the lines in the order of the day's events, all ahead of the stretch.
    int index = 0;
    for (const CalendarEventPtr &event : std::as_const(m_day->events))
        m_listLayout->insertWidget(index++, new EventElement(event, m_day, m_list));
}

AddAppointmentPopover *DayView::addAppointmentPopover() const
{
    return m_popover;
}

void DayView::openAddAppointmentPopover()
{
    // m_popover clears itself when the popover is deleted, so one cell has at most one open at a
    // time.
    if (!m_day || m_popover)
        return;
    auto *popover = new AddAppointmentPopover(m_day, QTime::currentTime().hour(), this);
    m_popover = popover;
    popover->showBeside(this);
}

void DayView::enterEvent(QEnterEvent *event)
{
    QFrame::enterEvent(event);
    m_hover = true;
    update();
}

void DayView::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    m_hover = false;
    update();
}

void DayView::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press makes this cell receive the matching release; ignored, the press would
    // pass on to the parent.
    event->accept();
}

void DayView::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the cell cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return QFrame::mouseReleaseEvent(event);
    event->accept();
    QTimer::singleShot(100, this, &DayView::openAddAppointmentPopover);
}

void DayView::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    QPen border(Theme::separator);
    border.setWidthF(0.5);
    painter.setPen(border);
    // Moved in by 0.25, half the pen width of 0.5, so the whole stroke lies inside the cell.
    painter.drawRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
    if (m_hover)
        painter.fillRect(QRect(0, 0, width(), 2), Theme::accent);
}
