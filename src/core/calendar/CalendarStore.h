#pragma once
// The calendars the practice's appointments live in. The program works only
// through this interface: IcsCalendarStore keeps them as iCalendar files that
// other calendar programs share, RecordingCalendarStore stands in for tests.
//
// Every call answers at once on the calling (main) thread; completions run
// before the call returns.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct CalendarInfo
{
    QString identifier;
    QString title;
    // Known, but out of reach now (a sync folder not mounted, a folder that
    // may not be read): it may be chosen, and a new appointment for it is
    // refused, saying why.
    bool outOfReach = false;
};

// A calendar file (or a calendar's folder) the calendar does not show, and
// why, in the user's words.
struct SkippedCalendarFile
{
    QString path;
    QString why;
    // For a calendar's folder named otherwise than its calendar: the
    // calendar's title.
    QString calendarTitle = {};
};

// One event, or one occurrence of a recurring event.
struct CalendarStoreEvent
{
    QString identifier; // empty until saved
    QString calendarIdentifier;
    QString title;
    QString notes;
    QDateTime start;
    QDateTime end; // exclusive; for all-day events the midnight after the last day
    bool isAllDay = false;
    // Alarms, seconds relative to the start (negative: before it).
    QList<qint64> alarmOffsets;
};

class CalendarStore
{
public:
    // The values the rest of the program compares with.
    enum class AuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, writeOnly = 4 };
    enum class WriteResult { done, notFound, failed };
    // The fields of an event a change writes.
    enum EventField { titleField = 0x1, notesField = 0x2, startField = 0x4, endField = 0x8 };
    using EventFields = int;

    virtual ~CalendarStore();

    virtual AuthorizationStatus authorizationStatus() const = 0;
    virtual void requestAccess(const std::function<void(bool granted, const QString &error)> &completion) = 0;
    // Where the user grants access, for the messages ("den Kalenderordner „…“").
    virtual QString location() const = 0;

    // The calendars, those out of reach among them.
    virtual QList<CalendarInfo> calendars() = 0;
    // The calendar new appointments go to unless another is chosen; the
    // only one add() makes where it is not there.
    static QString defaultCalendarTitle();
    // Events of all calendars overlapping [from, to), recurring ones expanded.
    virtual QList<CalendarStoreEvent> events(const QDateTime &from, const QDateTime &to) = 0;
    virtual std::optional<CalendarStoreEvent> event(const QString &identifier) = 0;
    // Saves a new event into the calendar titled `calendarTitle`: the one of
    // `event.calendarIdentifier` where that one still carries the title,
    // else the first of that title. Refused, saying why, where that calendar
    // is out of reach, and where none carries the title but for the default
    // calendar, which is made then. The new identifier, or none with `error`.
    virtual std::optional<QString> add(const CalendarStoreEvent &event, const QString &calendarTitle, QString &error) = 0;
    // Writes title, start, end and notes of the event with `event.identifier`;
    // for an occurrence, of that occurrence only.
    virtual WriteResult update(const CalendarStoreEvent &event, QString &error) = 0;
    // Writes what a caller changed of an event it read as `read`: each of
    // title, start, end and notes in which `changed` differs from it. Every
    // other field keeps what the calendar holds, also where another program
    // changed it since. A field changed here that the calendar meanwhile
    // holds otherwise as well (another program changed it too) keeps the
    // calendar's value and is named in `kept`, as are both times where the
    // two changes together would end the event before it starts.
    virtual WriteResult update(const CalendarStoreEvent &changed, const CalendarStoreEvent &read, EventFields &kept,
                               QString &error);
    // Removes the event, or that one occurrence of a recurring event.
    virtual WriteResult remove(const QString &identifier, QString &error) = 0;
    // Why the last write that failed failed, as the user is told it; empty
    // when the store cannot say more than `error` told the log.
    virtual QString failureCause() const { return {}; }
    // Why the calendar may not be read or written where more can be said
    // than that access is not allowed: a disk mounted read-only, or the
    // rights its folder lacks, with the step that gives them; as the user
    // is told it, empty otherwise.
    virtual QString accessCause() const { return {}; }

    // Reads for about `budgetMs` what a write of the event would have to
    // read first (its file, where another program wrote it since it was
    // read), so that the lookups before and after the write read nothing;
    // true once done.
    virtual bool readForWrite(const QString &identifier, int budgetMs) { return true; }
    // That read waits for another thread: the caller lets a little time
    // pass before it goes on.
    virtual bool readForWriteWaits() const { return false; }
    // A change or removal made in steps, for a caller that may not hold its
    // thread (the window's) for long: each step reads for about `budgetMs`
    // or does another bounded part, and the file is written on another
    // thread meanwhile. Once finished, `result`, `kept` and `error` are what
    // update() or remove() answer and failureCause() says why it failed;
    // another program's write meanwhile is met as there.
    class SteppedWrite
    {
    public:
        virtual ~SteppedWrite();
        // The next part; true once finished.
        virtual bool step(int budgetMs) = 0;
        // The next part only waits for the other thread: the caller lets a
        // little time pass first.
        virtual bool waiting() const { return false; }

        WriteResult result = WriteResult::failed;
        EventFields kept = 0;
        QString error;
    };
    // update(changed, read, ...) and remove(identifier, ...) made in steps;
    // here whole, in the first step.
    virtual std::unique_ptr<SteppedWrite> updateInSteps(const CalendarStoreEvent &changed,
                                                        const CalendarStoreEvent &read);
    virtual std::unique_ptr<SteppedWrite> removeInSteps(const QString &identifier);

    // The event the calendar holds now (`current`) with the fields of
    // `changed` that differ from `read`, where the calendar kept the value
    // read or already holds the changed one (see update).
    static CalendarStoreEvent merged(const CalendarStoreEvent &changed, const CalendarStoreEvent &read,
                                     const CalendarStoreEvent &current, EventFields &kept);
    // The next read looks at the disk again; reads in between may answer
    // from what was read before (a month of day queries reads the disk once).
    virtual void refresh() {}
    // Reads what the next queries need (after a start or a refresh) for
    // about `budgetMs`, so a caller can spread it over slices between events;
    // true once the queries would read nothing more.
    virtual bool readSome(int budgetMs) { return true; }
    // The titles of series that the queries so far could not show whole
    // (some of their occurrences are missing), each once per run.
    virtual QStringList takeIncompleteSeries() { return {}; }
    // The days (their first instant asked for) of which the queries so far
    // returned only some appointments, each once per run.
    virtual QList<QDate> takeCrowdedDays() { return {}; }
    // Whether a change or removal written since the last call found its file
    // changed by another program since the queries read it: what they
    // returned of that file's other appointments may be gone or changed.
    virtual bool takeChangedByOthers() { return false; }
    // The files the reads so far leave out whole (past a bound, unreadable,
    // no calendar, a link leading nowhere, another program's version kept
    // beside its file), and the calendar folders they cannot read (a link
    // leading nowhere, a folder that may not be read), in the order of their
    // calendars and names.
    virtual QList<SkippedCalendarFile> skippedFiles() { return {}; }
    // What the user is to be told once, beyond the appointments: the
    // calendars' titles that cannot be kept for the next start.
    virtual QStringList takeNotices() { return {}; }

    // The store the program uses: the one set, else an IcsCalendarStore made
    // on first use.
    static CalendarStore *current();
    // Not owned; nullptr returns to the file store.
    static void setCurrent(CalendarStore *store);
};
