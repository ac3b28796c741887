/*
 * Events live in one map keyed by identifier. A write that succeeds changes the map and then
 * appends to the log list of its kind, so a test can compare the resulting state with the calls
 * that led to it. Filling the map through put leaves those lists alone. The public fields are read
 * afresh at every call, so a test may switch them between two calls; writes depend on failWrites
 * and not on status.
 */
#pragma once
// A CalendarStore in memory that records what is written; tests set the
// access state and make writes fail.

#include "calendar/CalendarStore.h"

#include <QMap>

#include <algorithm>

class RecordingCalendarStore : public CalendarStore
{
public:
    RecordingCalendarStore() { CalendarStore::setCurrent(this); }
    // A store made current after this one stays current: the pointer is cleared only while it
    // still points here.
    ~RecordingCalendarStore() override
    {
        if (CalendarStore::current() == this)
            CalendarStore::setCurrent(nullptr);
    }

    AuthorizationStatus authorizationStatus() const override { return status; }
    void requestAccess(const std::function<void(bool, const QString &)> &completion) override
    {
        ++accessRequests;
        // Only an undecided status can change here; a denied one stays denied. With grantOnRequest
        // false the status remains notDetermined and the completion still gets false. The
        // completion runs before this method returns.
        if (status == AuthorizationStatus::notDetermined && grantOnRequest)
            status = AuthorizationStatus::authorized;
        const bool granted = status == AuthorizationStatus::authorized;
        if (completion)
            completion(granted, granted ? QString() : QStringLiteral("denied"));
    }
    QString location() const override { return QStringLiteral("/test/Kalender"); }
    QString accessCause() const override { return readOnlyCause; }

    QList<CalendarInfo> calendars() override { return calendarList; }
    QList<CalendarStoreEvent> events(const QDateTime &from, const QDateTime &to) override
    {
        ++eventQueries;
        QList<CalendarStoreEvent> out;
        if (status == AuthorizationStatus::denied || status == AuthorizationStatus::notDetermined)
            return out;
        // The map yields events by ascending identifier, and the stable sort keeps that order for
        // equal starts.
        for (const CalendarStoreEvent &e : stored) {
            // Both ends are exclusive for overlap; the second test lets in an event without length
            // at `from`. For 10:00 to 11:00, an event 9:00-10:00 is out, 10:00-10:00 is in and
            // 11:00-12:00 is out.
            if ((e.start < to && e.end > from) || e.start == from)
                out.append(e);
        }
        // In time order, as the file store answers.
        std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
        return out;
    }
    std::optional<CalendarStoreEvent> event(const QString &identifier) override
    {
        if (!stored.contains(identifier))
            return std::nullopt;
        return stored.value(identifier);
    }
    std::optional<QString> add(const CalendarStoreEvent &event, const QString &calendarTitle, QString &error) override
    {
        if (!failWrites.isEmpty()) {
            error = failWrites;
            return std::nullopt;
        }
        CalendarStoreEvent saved = event;
        // Any identifier passed in is replaced. The counter is shared with put: an add to "Privat"
        // gives "Privat/event-1.ics", a put after it "Privat/other-2.ics".
        saved.identifier = calendarTitle + QStringLiteral("/event-") + QString::number(++m_next) + QStringLiteral(".ics");
        saved.calendarIdentifier = calendarTitle;
        stored.insert(saved.identifier, saved);
        added.append(saved);
        return saved.identifier;
    }
    using CalendarStore::update;
    WriteResult update(const CalendarStoreEvent &event, QString &error) override
    {
        // An unknown identifier gives notFound even while failWrites is set, and `error` stays
        // untouched.
        if (!stored.contains(event.identifier))
            return WriteResult::notFound;
        if (!failWrites.isEmpty()) {
            error = failWrites;
            return WriteResult::failed;
        }
        // Only these four fields are taken over; the rest of the stored event stays, and the log
        // gets the merged event, not the argument.
        CalendarStoreEvent &e = stored[event.identifier];
        e.title = event.title;
        e.notes = event.notes;
        e.start = event.start;
        e.end = event.end;
        updated.append(e);
        return WriteResult::done;
    }
    WriteResult remove(const QString &identifier, QString &error) override
    {
        if (!stored.contains(identifier))
            return WriteResult::notFound;
        if (!failWrites.isEmpty()) {
            error = failWrites;
            return WriteResult::failed;
        }
        stored.remove(identifier);
        removed.append(identifier);
        return WriteResult::done;
    }
    void refresh() override { ++refreshes; }

    // Puts an event in as another program would have written it.
    QString put(CalendarStoreEvent event, const QString &calendar = QStringLiteral("Privat"))
    {
        // An identifier that is already set is kept, so putting it again replaces the stored
        // event.
        if (event.identifier.isEmpty())
            event.identifier = calendar + QStringLiteral("/other-") + QString::number(++m_next) + QStringLiteral(".ics");
        event.calendarIdentifier = calendar;
        stored.insert(event.identifier, event);
        return event.identifier;
    }

    AuthorizationStatus status = AuthorizationStatus::authorized;
    bool grantOnRequest = true;
    QString failWrites; // non-empty: every write fails with this text
    QString readOnlyCause; // what accessCause() answers
    QList<CalendarInfo> calendarList;
    QMap<QString, CalendarStoreEvent> stored;
    QList<CalendarStoreEvent> added;
    QList<CalendarStoreEvent> updated;
    QStringList removed;
    int accessRequests = 0;
    int eventQueries = 0;
    int refreshes = 0;

private:
    int m_next = 0;
};
