#include "calendar/EventElement.h"

#include "calendar/EventsCalendarManager.h"
#include "calendar/ViewAppointmentPopover.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

EventElement::EventElement(CalendarEventPtr event, DayPtr day, QWidget *parent)
    : QWidget(parent)
    , m_event(std::move(event))
    , m_day(std::move(day))
    , m_hour(new QLabel(this))
    , m_title(new QLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(Theme::spacingTiny, 0, Theme::spacingTiny, 0);
    row->setSpacing(Theme::spacingTiny);
    if (m_event->isAllDay) {
        m_hour->hide();
    } else {
        QFont thin = m_hour->font();
        thin.setWeight(QFont::Light);
        m_hour->setFont(thin);
        row->addWidget(m_hour);
    }
    showAppointment();
    QFont titleFont = m_title->font();
    titleFont.setWeight(m_event->isAllDay ? QFont::Medium : QFont::Normal);
    m_title->setFont(titleFont);
    m_title->setMinimumWidth(0);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 1);
    setCursor(m_event->isAllDay ? Qt::ArrowCursor : Qt::PointingHandCursor);
    connect(m_day.get(), &Day::eventChanged, this, [this](const CalendarEvent *changed) {
        if (changed == m_event.get())
            showAppointment();
    });
    connect(&CalendarSaving::shared(), &CalendarSaving::changed, this, [this] {
        showAppointment();
        // After what the save's end does to the appointment (its caller's
        // part runs right after this).
        if (m_openWhenSaved && !EventsCalendarManager::shared().isSaving(m_event.get())) {
            m_openWhenSaved = false;
            QTimer::singleShot(0, this, &EventElement::openPopover);
        }
    });
}

void EventElement::showAppointment()
{
    m_hour->setText(QLocale(QLocale::German, QLocale::Germany).toString(m_event->eventDateTimeStart, QStringLiteral("HH")));
    m_title->setText(m_event->fullTitle());
    // A change being saved: the line shows it as it will be, in italics.
    const bool saving = EventsCalendarManager::shared().isSaving(m_event.get());
    if (m_title->font().italic() != saving) {
        QFont font = m_title->font();
        font.setItalic(saving);
        m_title->setFont(font);
    }
    m_title->setToolTip(saving ? m_event->fullTitle() + QStringLiteral(" (wird gespeichert …)") : m_event->fullTitle());
}

ViewAppointmentPopover *EventElement::popover() const
{
    return m_popover;
}

void EventElement::openPopover()
{
    if (m_event->isAllDay || m_popover)
        return;
    if (EventsCalendarManager::shared().isSaving(m_event.get())) {
        m_openWhenSaved = true;
        return;
    }
    // Owned by the cell's list, which stays when "Löschen" removes this line.
    auto *popover = new ViewAppointmentPopover(m_event, m_day, parentWidget());
    m_popover = popover;
    const CalendarEventPtr event = m_event;
    const DayPtr day = m_day;
    QPointer<EventElement> self(this);
    connect(popover, &CalendarPopover::closed, popover, [self, event, day, before = *m_event] {
        // Written back only when the user changed it (looking at an
        // appointment never rewrites it) and the day still holds it
        // ("Löschen" took it away). Once written it shows what its calendar
        // holds, also when the write failed; until then what the user
        // changed, marked as being saved.
        if (day->events.contains(event) && !event->sameInCalendar(before)) {
            EventsCalendarManager::shared().updateEventInSteps(event, [self, event, day](bool) {
                if (day->showsAsInCalendar(event) && self)
                    self->showAppointment();
            });
        }
        if (self) {
            self->m_popover = nullptr;
            self->showAppointment();
            self->update();
        }
    });
    popover->showBeside(this);
    update();
}

void EventElement::mousePressEvent(QMouseEvent *event)
{
    // Taken here, so the cell behind does not open its add popover.
    event->accept();
}

void EventElement::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return QWidget::mouseReleaseEvent(event);
    event->accept();
    if (!m_event->isAllDay)
        QTimer::singleShot(100, this, &EventElement::openPopover);
}

void EventElement::paintEvent(QPaintEvent *)
{
    if (!m_popover)
        return;
    QPainter painter(this);
    QColor fill = Theme::accent;
    fill.setAlphaF(0.4);
    painter.fillRect(rect(), fill);
    painter.setPen(Theme::accent);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
