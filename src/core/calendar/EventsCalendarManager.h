#pragma once
// The one way to the practice's calendars: reads the appointments of a day
// from all calendars and ties them to clients by their titles, writes new
// appointments (with the alarm the settings ask for) into the chosen
// calendar, and changes or removes appointments by their identifier.
//
// Failed writes are logged and told to the user ("Fehler"); callers learn
// of them from the results. A series the calendar cannot show whole is told
// once, by its title.

#include "calendar/CalendarEvent.h"
#include "calendar/CalendarStore.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class Therapist;

class EventsCalendarManager
{
public:
    // Asks for access and chooses the calendar for new appointments.
    explicit EventsCalendarManager(CalendarStore *store);

    // The instance the program uses, made on first use over CalendarStore::current().
    static EventsCalendarManager &shared();
    // Forgets the shared instance; the next shared() starts again (tests,
    // and a changed calendar folder).
    static void resetShared();

    // The calendar new appointments go to when no calendar has the chosen title.
    static QString defaultCalendarTitle();

    CalendarStore *eventStore = nullptr;
    // The title of the calendar new appointments are written to; none
    // until a calendar has been chosen with access granted.
    std::optional<QString> sorvalinStore;
    std::optional<QString> calendarInitializeError;
    std::optional<QString> oldDefaultStore;

    void requestAccess(const std::function<void(bool granted, const QString &error)> &completion);
    void updateCalendarSource();
    // The appointments of the date's day from all calendars; tells of a
    // series among them that cannot be shown whole.
    QList<std::shared_ptr<CalendarEvent>> getEvents(const QDateTime &date);
    // Reads the calendars again for the next days asked for.
    void refresh();
    // Reads what the next days asked for need, for about `budgetMs`; true
    // once they would read nothing more (see CalendarStore::readSome).
    bool readSome(int budgetMs);

    // The event as it would be written into the chosen calendar.
    std::optional<CalendarStoreEvent> createEKEvent(const CalendarEvent &event) const;
    bool eventAlreadyExists(const CalendarStoreEvent &event);
    // Saves the appointment unless an equal one exists. The identifier, or
    // none: when an equal one exists, or when saving failed (then `failed`
    // is set and the user was told).
    std::optional<QString> addEvent(const CalendarEvent &event, bool *failed = nullptr);
    // Checks access and adds. false when nothing could be written (the user
    // was told why); the completion runs only when it returns true.
    bool addEventToCalendar(const CalendarEvent &event,
                            const std::function<void(std::optional<QString> identifier)> &completion);
    // Writes back what the user changed of the appointment since the page
    // read it (title, times, note); every other field keeps what its
    // calendar holds, also another program's change since. A field both
    // changed keeps the other program's value, and the user is told what of
    // theirs was not written. Afterwards the appointment holds what its
    // calendar holds. false when it could not be written (the user was told
    // why), also when its calendar no longer holds it; true when nothing was
    // changed to write.
    bool updateEvent(CalendarEvent &event);
    // false when it could not be removed, also when its calendar no longer
    // holds it as it was read (the user was told why).
    bool removeEvent(const CalendarEvent &event);
    // Reads the appointment again as its calendar holds it; false when the
    // calendar no longer holds it.
    bool reload(CalendarEvent &event);

    // The texts that tell the user how to grant access, or why no right
    // would help (CalendarStore::accessCause).
    QString accessErrorText() const;
    QString accessWarningText() const;
    // Which calendar files the days read so far leave out whole and why,
    // one line each, for the calendar page; empty when none is. Of more
    // than kFilesNotShownNamed files, the first ones are named and the
    // others counted in a last line.
    QString filesNotShownText() const;
    static constexpr qsizetype kFilesNotShownNamed = 5;

private:
    bool accessGranted();
    // Tells the user `what` failed, with the store's cause.
    void tellFailure(const QString &what) const;
    Client *clientWithCodeName(const QString &codeName) const;
    QList<std::shared_ptr<CalendarEvent>> toAppointments(const QList<CalendarStoreEvent> &events) const;

    // The clients by code name, read once per month shown; readSome reads
    // them a batch at a time (`next` clients of `pending` are in).
    struct ClientIndex
    {
        Therapist *therapist = nullptr;
        QHash<QString, QPair<Client *, QPointer<QObject>>> byCodeName;
        QList<Client *> pending;
        qsizetype next = 0;
    };
    // Reads the clients' code names on until done or out of time (a negative
    // budget: until done); true once done.
    bool readClients(int budgetMs) const;
    mutable std::optional<ClientIndex> m_clients;
};
