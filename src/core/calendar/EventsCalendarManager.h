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
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class Therapist;

// Tells the calendar page when a change begins or ends being saved in
// steps (EventsCalendarManager::updateEventInSteps), and when one found its
// appointment no longer as the page shows it.
class CalendarSaving : public QObject
{
    Q_OBJECT
public:
    static CalendarSaving &shared();

Q_SIGNALS:
    void changed();
    // Another program changed or deleted an appointment the page shows (the
    // user was told), or the file of one the user changed or deleted: the
    // page reads the month again.
    void notAsShown();
};

class EventsCalendarManager
{
public:
    // Asks for access and chooses the calendar for new appointments.
    explicit EventsCalendarManager(CalendarStore *store);
    ~EventsCalendarManager();

    // The instance the program uses, made on first use over CalendarStore::current().
    static EventsCalendarManager &shared();
    // Forgets the shared instance; the next shared() starts again (tests,
    // and a changed calendar folder). What waits to be saved is saved first,
    // into the store the instance was made over, which must still be there.
    static void resetShared();

    CalendarStore *eventStore = nullptr;
    // The title of the calendar new appointments are written to, and its
    // folder (empty for the default calendar); none until a calendar has
    // been chosen with access granted.
    std::optional<QString> sorvalinStore;
    QString sorvalinCalendar;
    std::optional<QString> calendarInitializeError;
    std::optional<QString> oldDefaultStore;

    void requestAccess(const std::function<void(bool granted, const QString &error)> &completion);
    // Chooses the calendar for new appointments from the settings, as the
    // calendars are now; each new appointment chooses again, so one that
    // came, went or came back since goes where Einstellungen shows.
    void updateCalendarSource();
    // Of `calendars`, the one chosen as `title` and `folder` (the settings'
    // calendarSourceTitle and calendarSourceFolder): the calendar of that
    // folder while it carries the title, else the first of the title, one
    // in reach before one out of reach; none: the default calendar.
    static std::optional<CalendarInfo> chosenCalendar(const QList<CalendarInfo> &calendars, const QString &title,
                                                      const QString &folder);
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
    // updateEvent without holding the window for long: the calendar reads
    // and writes in steps between events, the file itself on another
    // thread. One change after the other, each with the values the
    // appointment holds when its turn comes; `done` runs afterwards, with
    // updateEvent's answer. What waits when the program ends is saved then,
    // and what fails then is told in a box before it ends.
    void updateEventInSteps(const std::shared_ptr<CalendarEvent> &event, std::function<void(bool written)> done);
    // removeEvent in the same way, after the changes before it; once it is
    // removed, a change of it waiting behind goes unwritten and untold.
    void removeEventInSteps(const std::shared_ptr<CalendarEvent> &event, std::function<void(bool removed)> done);
    // Whether changes are being saved (of that appointment), and which is
    // saved now, in the user's words, its title passed through `title` (a
    // page shortens a long one); empty when none is.
    bool isSaving(const CalendarEvent *event = nullptr) const;
    QString savingText(const std::function<QString(const QString &)> &title = {}) const;
    // Saves what waits at once, events or not.
    void saveNow();
    // How long one slice of a change's reading may take.
    static inline int sliceMilliseconds = 8;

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
    // updateEvent before and after the store's write: none when there is
    // something to write (`changed` over `read`), else the answer; the
    // answer for what the store's write came to.
    std::optional<bool> beforeUpdate(CalendarEvent &event, CalendarStoreEvent &changed, CalendarStoreEvent &read);
    bool afterUpdate(CalendarEvent &event, CalendarStore::WriteResult written, CalendarStore::EventFields kept,
                     const QString &error, const CalendarStoreEvent &changed, const CalendarStoreEvent &read);

    std::optional<bool> beforeRemove(const CalendarEvent &event);
    bool afterRemove(const CalendarEvent &event, CalendarStore::WriteResult removed, const QString &error) const;

    // A change or removal saved in steps: looked up, written, then told.
    struct Save
    {
        std::shared_ptr<CalendarEvent> event;
        bool removal = false;
        std::function<void(bool)> done;
        bool fileRead = false;
        CalendarStoreEvent changed;
        CalendarStoreEvent read;
        std::unique_ptr<CalendarStore::SteppedWrite> write;
        std::optional<bool> answer;
    };
    // The next step of the first change waiting, reading for about
    // `budgetMs` (a negative budget: until done); how long after it the
    // next one may come, or none when nothing waits.
    std::optional<int> saveStep(int budgetMs);
    void enqueue(Save save);
    // The next step after `afterMs`, unless one is due already.
    void scheduleSave(int afterMs);
    // Tells the user `what` failed, with the store's cause.
    void tellFailure(const QString &what) const;
    // Tells what the store has to tell beyond the appointments.
    void tellNotices() const;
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
    // The first is being saved; its next step is due while m_stepScheduled
    // (a call on m_steps, which goes with the manager).
    std::deque<Save> m_saves;
    std::unique_ptr<QObject> m_steps;
    bool m_stepScheduled = false;
};
