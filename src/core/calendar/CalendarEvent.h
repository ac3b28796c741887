#pragma once
// One appointment as the calendar page shows it. Its calendar title is
// `fullTitle`: the own title, " mit " and the client's code name, which is
// how reading the calendar ties it to the client again.

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <optional>

class Client;
namespace store {
class ObjectNotifier;
}

class CalendarEvent
{
public:
    CalendarEvent(QString title, QString desc, QDateTime eventDateTimeStart, QDateTime eventDateTimeEnd, bool isAllDay,
                  Client *client);

    QString title;
    QString desc;
    QDateTime eventDateTimeStart;
    QDateTime eventDateTimeEnd;
    bool isAllDay = false;
    // None until the appointment has been saved in a calendar.
    std::optional<QString> eventIdentifier;

    // None as well once the client has been deleted.
    Client *client() const;
    void setClient(Client *client);

    // The client's code name; empty without client or code name.
    QString codeName() const;
    QString fullTitle() const;

    // Read from a calendar whose event is titled `stored` (or written to one
    // so); title, client, note and times are what the calendar holds.
    void setReadFromCalendar(const QString &stored);
    // The title to write back: the calendar's own as long as neither the
    // title nor the client was changed since it was read, so a change of the
    // time alone keeps the title as the calendar holds it, also where its
    // client was deleted since (whose code name a changed title keeps);
    // else fullTitle.
    QString calendarTitle() const;
    // Whether writing this appointment back would change its calendar event.
    bool sameInCalendar(const CalendarEvent &other) const;
    // The calendar's title, note and times as they were read; none for an
    // appointment not read from a calendar.
    struct Read
    {
        QString stored;
        QString title;
        const Client *client;
        QString desc;
        QDateTime start;
        QDateTime end;
    };
    const std::optional<Read> &asRead() const { return m_read; }

private:

    Client *m_client = nullptr;
    QPointer<store::ObjectNotifier> m_clientAlive;
    std::optional<Read> m_read;
};

class CalendarEventValidator
{
public:
    // The first reason the appointment may not be saved, or none.
    std::optional<QString> validate(const CalendarEvent &event) const;
};
