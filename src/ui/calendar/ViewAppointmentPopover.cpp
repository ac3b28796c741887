/*
 * Shows one appointment and writes what is edited straight into the shared event object; saving
 * those edits is left to the opener. Deleting runs in steps through the calendar manager and ends
 * in a callback that may come after the popover is gone. showAppointment goes the other way, from
 * the event into the fields, once a deletion has failed. Creating a session hands client and start
 * time over to another page and closes the popover.
 */
#include "calendar/ViewAppointmentPopover.h"

#include "calendar/EventsCalendarManager.h"
#include "clients/ClientSelection.h"
#include "model/Client.h"
#include "controls/TextView.h"
#include "protocols/AddSessionSubViewController.h"
#include "protocols/AddSessionViewController.h"
#include "shell/Extensions.h"
#include "shell/ShellViewController.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>

// The event must not be null. The initialisers read m_event, as the parameter has been moved from
// by then; that holds only while m_event is declared before the widgets in the class.
ViewAppointmentPopover::ViewAppointmentPopover(CalendarEventPtr event, DayPtr day, QWidget *owner)
    : CalendarPopover(owner)
    , m_event(std::move(event))
    , m_day(std::move(day))
    , m_title(new QLineEdit(m_event->title, this))
    , m_clientLabel(new QLabel(QStringLiteral(" mit ") + m_event->codeName(), this))
    , m_start(timeEdit(m_event->eventDateTimeStart.time(), [this] { return m_event->eventDateTimeStart.date(); }))
    , m_stop(timeEdit(m_event->eventDateTimeEnd.time(), [this] { return m_event->eventDateTimeEnd.date(); }))
    , m_note(new TextView([this] { return m_event->desc; }, [this](const QString &text) { m_event->desc = text; }, this))
    , m_session(new QPushButton(QStringLiteral("Session erstellen"), this))
    , m_delete(new QPushButton(QStringLiteral("Löschen"), this))
{
    setObjectName(QStringLiteral("viewAppointmentPopover"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge);
    layout->setSpacing(Theme::spacing);

    auto *titleRow = new QHBoxLayout;
    m_title->setPlaceholderText(QStringLiteral("Name des Termins"));
    m_title->setMinimumWidth(220);
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_clientLabel);
    // Without a client neither this label nor the session button is shown.
    m_clientLabel->setVisible(m_event->client());
    layout->addLayout(titleRow);

    layout->addWidget(divider());
    layout->addLayout(timeRow(m_start, m_stop));

    m_note->refresh();
    CalendarPopover::growWithText(m_note);
    layout->addWidget(m_note);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(Theme::spacingSmall);
    buttons->addWidget(m_session, 0, Qt::AlignLeft);
    buttons->addWidget(m_delete, 0, Qt::AlignLeft);
    m_session->setVisible(m_event->client());
    layout->addLayout(buttons);

    // The times change, their dates stay.
    connect(m_start, &QTimeEdit::timeChanged, this,
            [this](QTime time) { m_event->eventDateTimeStart = localDateTime(m_event->eventDateTimeStart.date(), time); });
    // Each end keeps its own date: for an appointment from 22:00 on the 10th to 01:00 on the 11th,
    // a new end of 02:00 still lies on the 11th.
    connect(m_stop, &QTimeEdit::timeChanged, this,
            [this](QTime time) { m_event->eventDateTimeEnd = localDateTime(m_event->eventDateTimeEnd.date(), time); });
    // textEdited comes from the user's typing and not from setText, so filling the field by code
    // does not write to the event.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) { m_event->title = text; });
    connect(m_session, &QPushButton::clicked, this, &ViewAppointmentPopover::createSession);
    connect(m_delete, &QPushButton::clicked, this, &ViewAppointmentPopover::deleteAppointment);
}

// Without a shell there is no page to go to, and the popover stays open.
void ViewAppointmentPopover::createSession()
{
    if (!shellView)
        return;
    // The add-session page follows the chosen client, as every client page does.
    if (Client *client = m_event->client())
        globalSelectedClient().setValue(client);
    shellView->SelectTab(ShellViewController::navigationTabs::addSession);
    // The cast gives null for a missing page or one of another type; then no start time is handed
    // over, but the tab has changed and the popover still closes.
    auto *page = qobject_cast<AddSessionViewController *>(shellView->page(ShellViewController::navigationTabs::addSession));
    if (page && page->sessionSection())
        page->sessionSection()->prepareNewSessionAt(m_event->eventDateTimeStart);
    // The new-session page is where the user goes on; the popover would cover it.
    close();
}

void ViewAppointmentPopover::deleteAppointment()
{
    // Gone from the day only once gone from the calendar; else the user was
    // told why, and the day and the popover show what the calendar holds.
    // Until then nothing here can be changed.
    setEnabled(false);
    // The callback holds its own pointers to event and day, so the day is brought up to date even
    // if the popover was closed meanwhile; self is null in that case. It knows three outcomes:
    // removed, the event leaves the day and the popover closes; not removed but still shown as the
    // calendar has it, the fields are refilled and enabled again; not removed and no longer so
    // shown, the popover just closes.
    EventsCalendarManager::shared().removeEventInSteps(
        m_event, [self = QPointer(this), event = m_event, day = m_day](bool removed) {
            if (removed) {
                day->removeEvent(event.get());
            } else if (day->showsAsInCalendar(event)) {
                if (self) {
                    self->setEnabled(true);
                    self->showAppointment();
                }
                // Leaves before the close below: the appointment still exists and can be edited
                // further.
                return;
            }
            // Nothing is left to show or change.
            if (self)
                self->close();
        });
}

// The blockers last until the method returns. Without them setTime would set off the timeChanged
// handlers, which write a date and time back into the event that is only being read here.
void ViewAppointmentPopover::showAppointment()
{
    const QSignalBlocker title(m_title);
    const QSignalBlocker start(m_start);
    const QSignalBlocker stop(m_stop);
    m_title->setText(m_event->title);
    m_clientLabel->setText(QStringLiteral(" mit ") + m_event->codeName());
    m_clientLabel->setVisible(m_event->client());
    m_session->setVisible(m_event->client());
    m_start->setTime(m_event->eventDateTimeStart.time());
    m_stop->setTime(m_event->eventDateTimeEnd.time());
    m_note->refresh();
}
