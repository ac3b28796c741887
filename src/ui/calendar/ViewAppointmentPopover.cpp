#include "calendar/ViewAppointmentPopover.h"

#include "calendar/EventsCalendarManager.h"
#include "clients/ClientSelection.h"
#include "model/Client.h"
#include "controls/TextView.h"
#include "shell/ShellViewController.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// A time field that changes only the time of `value`, never its date.
QTimeEdit *timeEdit(QDateTime &value, QWidget *parent)
{
    auto *edit = new QTimeEdit(parent);
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->setTime(value.time());
    QObject::connect(edit, &QTimeEdit::timeChanged, parent, [&value](QTime time) { value = QDateTime(value.date(), time); });
    return edit;
}

}

ViewAppointmentPopover::ViewAppointmentPopover(CalendarEventPtr event, DayPtr day, QWidget *anchor)
    : CalendarPopover(anchor)
    , m_event(std::move(event))
    , m_day(std::move(day))
    , m_title(new QLineEdit(m_event->title, this))
    , m_clientLabel(new QLabel(QStringLiteral(" mit ") + m_event->codeName(), this))
    , m_start(timeEdit(m_event->eventDateTimeStart, this))
    , m_stop(timeEdit(m_event->eventDateTimeEnd, this))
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
    m_clientLabel->setVisible(m_event->client());
    layout->addLayout(titleRow);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    layout->addWidget(line);

    auto *timeRow = new QHBoxLayout;
    timeRow->addWidget(new QLabel(QStringLiteral("Von: "), this));
    timeRow->addWidget(m_start);
    timeRow->addStretch(1);
    timeRow->addWidget(new QLabel(QStringLiteral("Bis: "), this));
    timeRow->addWidget(m_stop);
    layout->addLayout(timeRow);

    m_note->refresh();
    CalendarPopover::growWithText(m_note);
    layout->addWidget(m_note);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(Theme::spacingSmall);
    buttons->addWidget(m_session, 0, Qt::AlignLeft);
    buttons->addWidget(m_delete, 0, Qt::AlignLeft);
    m_session->setVisible(m_event->client());
    layout->addLayout(buttons);

    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) { m_event->title = text; });
    connect(m_session, &QPushButton::clicked, this, &ViewAppointmentPopover::createSession);
    connect(m_delete, &QPushButton::clicked, this, &ViewAppointmentPopover::deleteAppointment);
}

void ViewAppointmentPopover::createSession()
{
    if (!shellView)
        return;
    // The add-session page follows the chosen client, as every client page does.
    if (Client *client = m_event->client())
        globalSelectedClient().setValue(client);
    shellView->SelectTab(ShellViewController::navigationTabs::addSession);
}

void ViewAppointmentPopover::deleteAppointment()
{
    m_day->removeEvent(m_event.get());
    EventsCalendarManager &manager = EventsCalendarManager::shared();
    if (manager.eventStore)
        manager.removeEvent(*m_event);
}
