#pragma once
// One day of the month grid with its appointments, and DayManager, which
// makes the 42 days (six weeks, Monday first) of a month.
//
// The popovers add and remove appointments through addEvent/removeEvent, so
// the day's cell shows the change at once.

#include "calendar/CalendarEvent.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <memory>
#include <utility>

using CalendarEventPtr = std::shared_ptr<CalendarEvent>;

class Day : public QObject
{
    Q_OBJECT
public:
    // Reads the appointments of the day through the shared calendar manager
    // (none with `withEvents` false: the calendars are still being read).
    explicit Day(const QDateTime &date, QObject *parent = nullptr);
    Day(const QDateTime &date, bool withEvents, QObject *parent = nullptr);

    QDateTime date; // the day at 00:00
    QList<CalendarEventPtr> events;

    // "dd.MMM" on the first of a month, "dd" otherwise.
    QString dayString() const;

    void addEvent(const CalendarEventPtr &event);
    // Removes this very appointment; false when the day does not hold it.
    bool removeEvent(const CalendarEvent *event);
    // After a write of the appointment: reads it again from its calendar and
    // keeps it, as the calendar holds it, only while the calendar holds it on
    // this day (another program may have moved or removed it). false when it
    // was removed.
    bool showsAsInCalendar(const CalendarEventPtr &event);

    // Start and end a new appointment on this day begins with when it is
    // `currentHour` o'clock: the next full hour and the one after, at the
    // next time that exists on the day; the day's midnight past 23:00.
    std::pair<QDateTime, QDateTime> newAppointmentTimes(int currentHour) const;

Q_SIGNALS:
    void eventsChanged();
    // One appointment of the day shows other values now.
    void eventChanged(const CalendarEvent *event);
};

using DayPtr = std::shared_ptr<Day>;

namespace DayManager {

// The 42 days of the grid of the date's month, from the Monday on or before
// its first day, the calendars read again first.
QList<DayPtr> getDays(const QDateTime &date);
// The same days with the appointments as read so far, or without any.
QList<DayPtr> daysOf(const QDateTime &date, bool withEvents = true);
QList<DayPtr> getMonth(const QDateTime &date, int offset);
QList<DayPtr> getNextMonth(const QDateTime &date);
QList<DayPtr> getPreviousMonth(const QDateTime &date);

// The first of the date's month at 00:00.
QDateTime startOfMonth(const QDateTime &date);
// The first day of the grid of that month.
QDate firstGridDay(const QDate &date);

}
