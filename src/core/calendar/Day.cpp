/*
 * Builds the days of a month grid and keeps each day's appointment list in step with the calendar.
 * Each day is cut to its midnight and, if asked, loads its appointments from the shared manager
 * while it is constructed. Later changes alter the list or an appointment in place and then emit a
 * signal. The grid functions all end in daysOf; getDays refreshes the manager first, so that the
 * days built after it see new data.
 */
#include "calendar/Day.h"

#include "calendar/EventsCalendarManager.h"
#include "shell/Extensions.h"

#include <QLocale>

Day::Day(const QDateTime &date, QObject *parent) : Day(date, true, parent)
{
}

Day::Day(const QDateTime &date, bool withEvents, QObject *parent)
    : QObject(parent), date(QDateTime(date.date(), QTime(0, 0)))
{
    if (withEvents)
        events = EventsCalendarManager::shared().getEvents(this->date);
}

QString Day::dayString() const
{
    const QLocale german(QLocale::German, QLocale::Germany);
    return german.toString(date.date(), date.date().day() == 1 ? QStringLiteral("dd.MMM") : QStringLiteral("dd"));
}

void Day::addEvent(const CalendarEventPtr &event)
{
    events.append(event);
    Q_EMIT eventsChanged();
}

bool Day::removeEvent(const CalendarEvent *event)
{
    for (qsizetype i = 0; i < events.size(); ++i) {
        // Compares addresses, so another appointment with equal values stays. The pointer passed
        // in is never dereferenced.
        if (events.at(i).get() == event) {
            events.removeAt(i);
            Q_EMIT eventsChanged();
            return true;
        }
    }
    return false;
}

bool Day::showsAsInCalendar(const CalendarEventPtr &event)
{
    // One never saved is in no calendar to read it from.
    if (!event->eventIdentifier)
        return true;
    // The day runs from its midnight up to but not including the next. An appointment from 23:00
    // to 00:00 is therefore not on the following day, while one of zero length at 00:00 is kept by
    // the separate test for an equal start.
    const QDateTime next(date.date().addDays(1), QTime(0, 0));
    // Overwrites the appointment in place, so the times tested next are the calendar's and holders
    // of the same pointer see them too.
    const bool held = EventsCalendarManager::shared().reload(*event);
    // As a day's query finds its appointments.
    if (held && ((event->eventDateTimeStart < next && event->eventDateTimeEnd > date) || event->eventDateTimeStart == date)) {
        Q_EMIT eventChanged(event.get());
        return true;
    }
    removeEvent(event.get());
    return false;
}

std::pair<QDateTime, QDateTime> Day::newAppointmentTimes(int currentHour) const
{
    const QDate d = date.date();
    auto at = [&](int hour) {
        if (hour > 23)
            return date;
        return localDateTime(d, QTime(hour, 0));
    };
    return {at(currentHour + 1), at(currentHour + 2)};
}

namespace DayManager {

QDateTime startOfMonth(const QDateTime &date)
{
    const QDate d = date.date();
    return QDateTime(QDate(d.year(), d.month(), 1), QTime(0, 0));
}

QDate firstGridDay(const QDate &date)
{
    // If the first is a Thursday (4), 1 - 4 steps back three days to Monday; a Monday stays where
    // it is.
    const QDate first(date.year(), date.month(), 1);
    // Qt counts Monday 1 to Sunday 7.
    return first.addDays(1 - first.dayOfWeek());
}

QList<DayPtr> getDays(const QDateTime &date)
{
    // One month reads the calendar folder once.
    EventsCalendarManager::shared().refresh();
    return daysOf(date);
}

QList<DayPtr> daysOf(const QDateTime &date, bool withEvents)
{
    QList<DayPtr> days;
    // At most six leading days and 31 of the month make 37, so 42 cells hold every month.
    days.reserve(42);
    const QDate first = firstGridDay(date.date());
    for (int i = 0; i < 42; ++i)
        days.append(std::make_shared<Day>(QDateTime(first.addDays(i), QTime(0, 0)), withEvents));
    return days;
}

QList<DayPtr> getMonth(const QDateTime &date, int offset)
{
    // Qt shortens a day the target month lacks, so 31 January plus one month lands at the end of
    // February and skips no month. An invalid result falls back to the current month.
    const QDateTime moved = date.addMonths(offset);
    return getDays(moved.isValid() ? moved : QDateTime::currentDateTime());
}

QList<DayPtr> getNextMonth(const QDateTime &date)
{
    return getMonth(date, 1);
}

QList<DayPtr> getPreviousMonth(const QDateTime &date)
{
    return getMonth(date, -1);
}

}
