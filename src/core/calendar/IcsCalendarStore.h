#pragma once
// The calendars as a folder of folders of iCalendar files, the layout that
// vdirsyncer, khal and other programs read and write: one subfolder per
// calendar (its title the first line of its "displayname" file, else the
// folder's name), one .ics file per event. Identifiers are
// "<folder>/<file>/<UID>", each part percent-encoded, with "#<RECURRENCE-ID>"
// for one occurrence of a recurring event: a change or removal reaches that
// event wherever it stands in its file, and never another. Each VEVENT
// without RECURRENCE-ID is an appointment of its own; one with it belongs to
// the series of its UID wherever the two stand (without one in the file, it
// is an appointment of its own). Where others share its UID or none has one,
// an appointment's identifier also carries a digest of everything it holds
// but the stamps a sync rewrites, and reaches it only while it holds that.
//
// Files are parsed once into an index, each event by its UID; after
// refresh() only files whose modification time or size changed are read
// again, and of those only the events whose text changed. A query reads what
// is missing at once; readSome() reads it a few events at a time beforehand.
// Our own writes go through a hidden temporary file in the same folder, fsync
// and rename; they change the lines of the event changed and keep every
// other byte of the file as it was written. They replace only the file that
// was read: where another program wrote it since (or turned its link), the
// change is made again on what it holds now, a few times, else the write
// fails. A file that is a symbolic link (into a synced folder) is written
// and removed where the link pointed when it was read; the link stays. What
// a writer killed before its rename left is removed when the folder is next
// read; where that is another program's version that came out of the name
// in the write's last step, it goes back under the name if that is free,
// else stays beside it and is named among the files not shown, as is a file
// that is a link into a folder that is not there, and a calendar folder that
// is a link leading nowhere or that may not be read or entered (nothing of
// it is written or removed; it is read again once it can be). A calendar
// stays known by its title while its folder is out of reach: the titles of
// folders named otherwise are kept in the user's settings ([calendarTitles]),
// and a new appointment for such a calendar is refused, not written into a
// new folder beside it. A folder so recorded that is found empty, without
// its displayname (a sync folder not mounted), keeps its title and is out of
// reach as well. Of the calendars not there, only the default one is made.
// A change in a folder that may be written but not read is refused too.
//
// Access is the folder's: missing = not determined (requestAccess makes it,
// 0700), readable and writable = authorized, readable only = restricted
// (shown, nothing written), unreadable = denied. Where it is read only for a
// cause no right mends (a disk mounted read-only), accessCause() says it.

#include "calendar/CalendarStore.h"

#include <memory>

class IcsCalendarStore : public CalendarStore
{
public:
    explicit IcsCalendarStore(const QString &root);
    ~IcsCalendarStore() override;

    // The setting "calendarRoot", by default $XDG_DATA_HOME/Sorvalin/Kalender.
    static QString configuredRoot();
    QString root() const;

    // What the folder allows, and the system's errno where it may be read
    // but not written (EACCES, EROFS, EPERM; 0 otherwise).
    struct Access
    {
        Access(AuthorizationStatus status, int refusal = 0) : status(status), refusal(refusal) {}
        AuthorizationStatus status;
        int refusal;
    };
    // How the access state is found; tests replace the file-system probe
    // (as root, permissions deny nothing).
    using AccessProbe = std::function<Access(const QString &root)>;
    void setAccessProbe(AccessProbe probe);
    static Access probeFolder(const QString &root);

    // The file that holds an event (of all its occurrences); empty for an
    // identifier that names no file below the root.
    QString filePath(const QString &identifier) const;
    // Files and events parsed so far; the benchmark and tests watch the
    // index with them.
    int filesParsed() const;
    qint64 eventsParsed() const;
    // Steps the repetition rules of the shown series took so far; the
    // benchmark and tests watch the work of expanding them with it.
    qint64 recurrenceSteps() const;

    // What a file of another program may ask of us. A larger file, one with
    // more content lines or components, or one whose lines cost libical more
    // than one line of kMaxLineLength (it reads a line in time that grows
    // with its square), is logged and skipped, as is a file that cannot be
    // read; a component of more lines than any appointment has is logged and
    // left out, the file's other appointments are shown. A file at these
    // bounds, of any shape, is read in steps of a few tens of milliseconds
    // (its lines checked a number at a time) and written back in about
    // a tenth of a second, into well under a hundred megabytes more; an
    // export of a practice's decade (30,000 appointments, 7 to 17 MB as
    // programs write them) passes them with room to spare. A repetition rule whose
    // days never come, or whose search for the stretch asked for may try more
    // than kMaxSearchCandidates instants, is logged and not expanded. A
    // recurring event yields at most kMaxOccurrences per stretch of about
    // seven weeks that is read, a rule at most kMaxRecurrenceSteps steps of
    // its own (a rule with COUNT: up to its kMaxRecurrenceSteps-th
    // occurrence), and at most kMaxOccurrencesPerQuery to one query (a day of
    // the month view): occurrences lasting longer than their series' step
    // would otherwise all overlap every day. Every bound counts work, never
    // time, so what is shown does not depend on the machine's speed; a series
    // cut by one is named by takeIncompleteSeries(). A rule cut short before
    // the day asked for (one repeating every second) is left out of its series
    // for the days from where that cut ended until its file changes: each
    // would spend its steps before its day again, and crowd out the
    // occurrences of the series' other rules. What a day shows never depends
    // on what was asked before.
    // Times from kHorizonYear on are read as its first instant.
    static constexpr qint64 kMaxFileSize = qint64(24) << 20;
    static constexpr qint64 kMaxLineLength = qint64(1) << 20;
    static constexpr int kMaxContentLines = int(kMaxFileSize / 16);
    static constexpr int kMaxComponentLines = 10000;
    static constexpr int kMaxComponents = 60000;
    static constexpr double kMaxSearchCandidates = 100000;
    static constexpr int kMaxOccurrences = 5000;
    static constexpr int kMaxRecurrenceSteps = 100000;
    static constexpr int kHorizonYear = 2200;
    static constexpr int kMaxOccurrencesPerQuery = 200;
    // Appointments that do not recur, per day asked for (a day query: a day
    // cell); past them a query returns the first ones, named by
    // takeCrowdedDays().
    static constexpr int kMaxEventsPerDay = 200;

    AuthorizationStatus authorizationStatus() const override;
    void requestAccess(const std::function<void(bool granted, const QString &error)> &completion) override;
    QString location() const override;
    QList<CalendarInfo> calendars() override;
    QList<CalendarStoreEvent> events(const QDateTime &from, const QDateTime &to) override;
    std::optional<CalendarStoreEvent> event(const QString &identifier) override;
    std::optional<QString> add(const CalendarStoreEvent &event, const QString &calendarTitle, QString &error) override;
    WriteResult update(const CalendarStoreEvent &event, QString &error) override;
    // Merges with what the file holds when it is written, not when it was
    // last read.
    WriteResult update(const CalendarStoreEvent &changed, const CalendarStoreEvent &read, EventFields &kept,
                       QString &error) override;
    WriteResult remove(const QString &identifier, QString &error) override;
    // Reads the file into the index in slices, as readSome() reads, its
    // bytes read on another thread.
    bool readForWrite(const QString &identifier, int budgetMs) override;
    bool readForWriteWaits() const override;
    // Each try reads the file into the index first (readForWrite), then
    // changes it in a step of its own and writes it on another thread (a
    // file whose last appointment goes is removed at once); the index then
    // holds it as written. Closed meanwhile, the store waits for the file
    // being written, and the write answers as that went; one not yet
    // writing fails.
    std::unique_ptr<SteppedWrite> updateInSteps(const CalendarStoreEvent &changed,
                                                const CalendarStoreEvent &read) override;
    std::unique_ptr<SteppedWrite> removeInSteps(const QString &identifier) override;
    QString failureCause() const override;
    QString accessCause() const override;
    void refresh() override;
    bool readSome(int budgetMs) override;
    QStringList takeIncompleteSeries() override;
    QList<QDate> takeCrowdedDays() override;
    bool takeChangedByOthers() override;
    QList<SkippedCalendarFile> skippedFiles() override;
    QStringList takeNotices() override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
