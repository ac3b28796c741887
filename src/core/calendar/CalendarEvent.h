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

private:
    Client *m_client = nullptr;
    QPointer<store::ObjectNotifier> m_clientAlive;
};

class CalendarEventValidator
{
public:
    // The first reason the appointment may not be saved, or none.
    std::optional<QString> validate(const CalendarEvent &event) const;
};
