#include "calendar/CalendarEvent.h"

#include "model/Client.h"
#include "model/Person.h"

CalendarEvent::CalendarEvent(QString title, QString desc, QDateTime eventDateTimeStart, QDateTime eventDateTimeEnd,
                             bool isAllDay, Client *client)
    : title(std::move(title))
    , desc(std::move(desc))
    , eventDateTimeStart(std::move(eventDateTimeStart))
    , eventDateTimeEnd(std::move(eventDateTimeEnd))
    , isAllDay(isAllDay)
{
    setClient(client);
}

Client *CalendarEvent::client() const
{
    return m_clientAlive && !m_client->isDeleted() ? m_client : nullptr;
}

void CalendarEvent::setClient(Client *client)
{
    m_client = client;
    m_clientAlive = client ? client->notifier() : nullptr;
}

QString CalendarEvent::codeName() const
{
    const Client *c = client();
    const Person *person = c ? c->person() : nullptr;
    return person ? person->codeName() : QString();
}

QString CalendarEvent::fullTitle() const
{
    if (!client())
        return title;
    return title + QStringLiteral(" mit ") + codeName();
}

void CalendarEvent::setReadFromCalendar(const QString &stored)
{
    m_read = Read{stored, title, m_client, desc, eventDateTimeStart, eventDateTimeEnd};
}

QString CalendarEvent::calendarTitle() const
{
    // The client compared is the one set, also once it has been deleted:
    // deleting a client does not rename its appointments.
    if (m_read && m_read->title == title && m_read->client == m_client)
        return m_read->stored;
    // Its client deleted since, a title changed keeps the code name it was
    // read with: it is the calendar's words, not the program's.
    if (m_read && m_read->client == m_client && m_client && !client()
        && m_read->stored.startsWith(m_read->title + QStringLiteral(" mit ")))
        return title + m_read->stored.mid(m_read->title.size());
    return fullTitle();
}

bool CalendarEvent::sameInCalendar(const CalendarEvent &other) const
{
    return calendarTitle() == other.calendarTitle() && desc == other.desc
        && eventDateTimeStart == other.eventDateTimeStart && eventDateTimeEnd == other.eventDateTimeEnd;
}

std::optional<QString> CalendarEventValidator::validate(const CalendarEvent &event) const
{
    if (event.eventDateTimeStart > event.eventDateTimeEnd)
        return QStringLiteral("Der Beginn darf nicht nach dem Ende liegen");
    if (event.title.isEmpty())
        return QStringLiteral("Der Titel darf nicht leer sein");
    return std::nullopt;
}
