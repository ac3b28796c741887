#include "calendar/IcsCalendarStore.h"

#include "backup/FileOperations.h"
#include "backup/StoreCopy.h"
#include "calendar/IcsFileText.h"
#include "shell/LogManager.h"
#include "shell/Paths.h"
#include "shell/SystemErrorText.h"
#include "shell/WriteRefusal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <libical/ical.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using FileOperations::Link;

constexpr qint64 dayMs = 24LL * 3600 * 1000;
const char *const productId = "-//Sorvalin//Kalender//DE";

struct ComponentDeleter
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

ComponentPtr parse(const QByteArray &data)
{
    return ComponentPtr(icalparser_parse_string(data.constData()));
}

// Why a calendar file is not read; empty when it may be.
QString refusal(qint64 size)
{
    if (size > IcsCalendarStore::kMaxFileSize)
        return QStringLiteral("Die Kalenderdatei ist zu groß");
    return {};
}

// libical reads a line in time that grows with the square of its length
// and makes a property of each content line: a file is read when the
// squares of its lines' lengths add up to no more than one line of
// kMaxLineLength and it has at most kMaxContentLines content lines. Lines
// are cut as libical is handed them, at CRLF, LF or CR. The check goes a
// number of lines at a time, so a read in slices takes it in steps.
struct LineCheck
{
    qsizetype next = 0;
    qint64 squares = 0;
    int contentLines = 0;

    // Checks up to `lines` more lines (all with a negative number); true
    // once done, `why` then set for a file that is refused.
    bool step(const QByteArray &data, qsizetype lines, QString &why)
    {
        constexpr qint64 maxSquares = IcsCalendarStore::kMaxLineLength * IcsCalendarStore::kMaxLineLength;
        qsizetype taken = 0;
        next = IcsFileText::forEachLine(
            data,
            [&](qsizetype begin, qsizetype length) {
                if (lines >= 0 && taken++ == lines)
                    return false;
                squares += qint64(length) * length;
                if (length > IcsCalendarStore::kMaxLineLength || squares > maxSquares) {
                    why = QStringLiteral("Die Zeilen der Kalenderdatei sind zu lang");
                    return false;
                }
                // A folded line goes on in the next one, which starts with a blank.
                if (length > 0 && data.at(begin) != ' ' && data.at(begin) != '\t'
                    && ++contentLines > IcsCalendarStore::kMaxContentLines) {
                    why = QStringLiteral("Die Kalenderdatei hat zu viele Zeilen");
                    return false;
                }
                return true;
            },
            next);
        return next >= data.size() || !why.isEmpty();
    }
};

// Lines a step of a read in slices checks: a few milliseconds' worth.
constexpr qsizetype kLinesPerStep = 100000;

QString refusal(const QByteArray &data)
{
    QString why = refusal(data.size());
    if (why.isEmpty())
        LineCheck().step(data, -1, why);
    return why;
}

// A file of more components than an export of a practice's decades has:
// what one is read into stays bounded, however small each is.
QString refusal(const IcsFileText &text)
{
    if (text.components().size() > size_t(IcsCalendarStore::kMaxComponents))
        return QStringLiteral("Die Kalenderdatei hat zu viele Einträge");
    return {};
}

// An event's component of more lines than any appointment has: libical is
// handed one component at a time, so what it holds at once, the time one
// step of a read in slices takes and the depth of nested components stay
// bounded. Such a component is left out; the file's others are read.
bool tooLong(const IcsFileText::Component &component)
{
    return component.lines > IcsCalendarStore::kMaxComponentLines;
}

const QString tooLongComponent = QStringLiteral("Ein Eintrag der Kalenderdatei hat zu viele Zeilen");

// A file's size and the bound in the units file managers show, with as
// many decimals as tell them apart, else in bytes.
std::pair<QString, QString> sizesApart(qint64 size, qint64 bound)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    for (int decimals = 1; decimals <= 3; ++decimals) {
        const QString sizeText = german.formattedDataSize(size, decimals, QLocale::DataSizeSIFormat);
        const QString boundText = german.formattedDataSize(bound, decimals, QLocale::DataSizeSIFormat);
        if (sizeText != boundText)
            return {sizeText, boundText};
    }
    return {german.toString(size) + QStringLiteral(" Bytes"), german.toString(bound) + QStringLiteral(" Bytes")};
}

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// How a file writes its times, so that our changes keep its form.
struct TimeForm
{
    enum Kind { utc, zoned, floating, date } kind = utc;
    icaltimezone *zone = nullptr;
    QByteArray tzid;
};

icaltimezone *zoneFor(icalcomponent *root, const char *tzid)
{
    if (!tzid || !*tzid)
        return nullptr;
    if (root) {
        if (icaltimezone *z = icalcomponent_get_timezone(root, tzid))
            return z;
    }
    if (icaltimezone *z = icaltimezone_get_builtin_timezone(tzid))
        return z;
    return icaltimezone_get_builtin_timezone_from_tzid(tzid);
}

TimeForm formOf(icalcomponent *root, icalproperty *prop)
{
    TimeForm form;
    if (!prop)
        return form;
    const icaltimetype tt = icalvalue_get_datetimedate(icalproperty_get_value(prop));
    if (tt.is_date) {
        form.kind = TimeForm::date;
    } else if (icaltime_is_utc(tt)) {
        form.kind = TimeForm::utc;
    } else if (icalparameter *p = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER)) {
        form.tzid = icalparameter_get_tzid(p);
        form.zone = zoneFor(root, form.tzid.constData());
        form.kind = form.zone ? TimeForm::zoned : TimeForm::floating;
    } else {
        form.kind = TimeForm::floating;
    }
    return form;
}

// libical converts a zoned time after 2582 afresh in every call, which takes
// milliseconds: one end in 4052 (a typo) or 9999 ("no end") made every query
// slow. Times from kHorizonYear on are read as its first instant, before
// any conversion; no appointment is looked for that far ahead.
const qint64 horizonMs =
    QDateTime(QDate(IcsCalendarStore::kHorizonYear, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();

qint64 toMs(const icaltimetype &tt, const TimeForm &form)
{
    if (tt.year >= IcsCalendarStore::kHorizonYear)
        return horizonMs;
    if (tt.is_date)
        return QDateTime(QDate(tt.year, tt.month, tt.day), QTime(0, 0)).toMSecsSinceEpoch();
    if (icaltime_is_utc(tt) || form.kind == TimeForm::utc)
        return QDateTime(QDate(tt.year, tt.month, tt.day), QTime(tt.hour, tt.minute, tt.second), Qt::UTC)
            .toMSecsSinceEpoch();
    if (form.kind == TimeForm::zoned && form.zone)
        return qint64(icaltime_as_timet_with_zone(tt, form.zone)) * 1000;
    return QDateTime(QDate(tt.year, tt.month, tt.day), QTime(tt.hour, tt.minute, tt.second)).toMSecsSinceEpoch();
}

// The time of a date-time property of `comp` in milliseconds.
std::optional<qint64> propertyMs(icalcomponent *root, icalcomponent *comp, icalproperty_kind kind, TimeForm *formOut = nullptr)
{
    icalproperty *prop = icalcomponent_get_first_property(comp, kind);
    if (!prop)
        return std::nullopt;
    const TimeForm form = formOf(root, prop);
    if (formOut)
        *formOut = form;
    const icaltimetype tt = icalvalue_get_datetimedate(icalproperty_get_value(prop));
    if (icaltime_is_null_time(tt))
        return std::nullopt;
    return toMs(tt, form);
}

icaltimetype fromMs(qint64 ms, const TimeForm &form)
{
    const time_t seconds = time_t(ms / 1000);
    switch (form.kind) {
    case TimeForm::zoned: {
        // The wall-clock time in the zone; libical marks it as UTC otherwise.
        icaltimetype tt = icaltime_from_timet_with_zone(seconds, 0, form.zone);
        return icaltime_set_timezone(&tt, form.zone);
    }
    case TimeForm::utc:
        return icaltime_from_timet_with_zone(seconds, 0, icaltimezone_get_utc_timezone());
    case TimeForm::floating:
    case TimeForm::date: {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
        icaltimetype tt = icaltime_null_time();
        tt.year = local.date().year();
        tt.month = local.date().month();
        tt.day = local.date().day();
        if (form.kind == TimeForm::date) {
            tt.is_date = 1;
        } else {
            tt.hour = local.time().hour();
            tt.minute = local.time().minute();
            tt.second = local.time().second();
        }
        return tt;
    }
    }
    return icaltime_null_time();
}

// A new date-time property in the given form (with its TZID).
icalproperty *timeProperty(icalproperty_kind kind, qint64 ms, const TimeForm &form)
{
    icalproperty *prop = icalproperty_new(kind);
    const icaltimetype tt = fromMs(ms, form);
    icalproperty_set_value(prop, tt.is_date ? icalvalue_new_date(tt) : icalvalue_new_datetime(tt));
    if (form.kind == TimeForm::zoned)
        icalproperty_add_parameter(prop, icalparameter_new_tzid(form.tzid.constData()));
    return prop;
}

icaltimetype nowUtc()
{
    return icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
}

// The properties of one kind, collected first: libical keeps one iterator per
// component, which any lookup inside a loop would move.
QList<icalproperty *> properties(icalcomponent *comp, icalproperty_kind kind)
{
    QList<icalproperty *> out;
    for (icalproperty *p = icalcomponent_get_first_property(comp, kind); p;
         p = icalcomponent_get_next_property(comp, kind))
        out.append(p);
    return out;
}

bool hasRecurrenceId(icalcomponent *event)
{
    return icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

QList<icalcomponent *> vevents(icalcomponent *root)
{
    QList<icalcomponent *> out;
    if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) {
        out.append(root);
        return out;
    }
    for (icalcomponent *c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
        out.append(c);
    return out;
}

// The event's VEVENT without RECURRENCE-ID; an occurrence whose series the
// file does not hold stands for itself (see eventsOf).
icalcomponent *masterOf(const QList<icalcomponent *> &events)
{
    for (icalcomponent *e : events) {
        if (!hasRecurrenceId(e))
            return e;
    }
    return events.size() == 1 ? events.front() : nullptr;
}

icalcomponent *masterOf(icalcomponent *root)
{
    return masterOf(vevents(root));
}

// The file's time zones as a calendar of their own (none without any), and
// their text.
ComponentPtr zonesOf(const IcsFileText &text, QByteArray *zonesText = nullptr)
{
    QByteArray zones;
    for (size_t i = 0; i < text.components().size(); ++i) {
        if (text.components()[i].kind == "VTIMEZONE" && !tooLong(text.components()[i]))
            zones += text.parseText(i);
    }
    if (zonesText)
        *zonesText = zones;
    if (zones.isEmpty())
        return nullptr;
    return parse("BEGIN:VCALENDAR\r\n" + zones + "END:VCALENDAR\r\n");
}

void addZones(icalcomponent *root, icalcomponent *zones)
{
    if (!zones)
        return;
    for (icalcomponent *zone = icalcomponent_get_first_component(zones, ICAL_VTIMEZONE_COMPONENT); zone;
         zone = icalcomponent_get_next_component(zones, ICAL_VTIMEZONE_COMPONENT))
        icalcomponent_add_component(root, icalcomponent_new_clone(zone));
}

// One event of a file, its components each parsed alone, as a calendar of
// its own; `parts` receives each component's VEVENT (none where libical
// reads none), in the order of `components`.
ComponentPtr eventCalendar(const IcsFileText &text, const std::vector<size_t> &components,
                           std::vector<icalcomponent *> *parts = nullptr)
{
    ComponentPtr root(icalcomponent_new_vcalendar());
    for (const size_t i : components) {
        icalcomponent *c = icalparser_parse_string(text.parseText(i).constData());
        if (c && icalcomponent_isa(c) != ICAL_VEVENT_COMPONENT) {
            icalcomponent_free(c);
            c = nullptr;
        }
        if (c)
            icalcomponent_add_component(root.get(), c);
        if (parts)
            parts->push_back(c);
    }
    return root;
}

bool isRecurring(icalcomponent *master)
{
    return icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY)
        || icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY);
}

QString ridText(qint64 ms, bool isDate)
{
    if (isDate)
        return QDateTime::fromMSecsSinceEpoch(ms).date().toString(QStringLiteral("yyyyMMdd"));
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

std::optional<qint64> ridMs(const QString &rid)
{
    if (rid.size() == 8) {
        const QDate date = QDate::fromString(rid, QStringLiteral("yyyyMMdd"));
        if (date.isValid())
            return QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch();
        return std::nullopt;
    }
    if (rid.size() != 16 || rid.at(8) != QLatin1Char('T') || rid.at(15) != QLatin1Char('Z'))
        return std::nullopt;
    const QDate date = QDate::fromString(rid.left(8), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(rid.mid(9, 6), QStringLiteral("HHmmss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
}

struct Times
{
    qint64 start = 0;
    qint64 end = 0;
    bool allDay = false;
    TimeForm form;
};

std::optional<Times> timesOf(icalcomponent *root, icalcomponent *event)
{
    Times t;
    const auto start = propertyMs(root, event, ICAL_DTSTART_PROPERTY, &t.form);
    if (!start)
        return std::nullopt;
    t.start = *start;
    t.allDay = t.form.kind == TimeForm::date;
    if (const auto end = propertyMs(root, event, ICAL_DTEND_PROPERTY)) {
        t.end = *end;
    } else if (icalproperty *duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        const icaldurationtype d = icalproperty_get_duration(duration);
        if (t.allDay && d.weeks + d.days > 0 && !d.hours && !d.minutes && !d.seconds) {
            const QDate first = QDateTime::fromMSecsSinceEpoch(t.start).date();
            t.end = QDateTime(first.addDays(d.weeks * 7 + d.days), QTime(0, 0)).toMSecsSinceEpoch();
        } else {
            t.end = t.start + qint64(icaldurationtype_as_int(d)) * 1000;
        }
    } else if (t.allDay) {
        t.end = QDateTime(QDateTime::fromMSecsSinceEpoch(t.start).date().addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    } else {
        t.end = t.start;
    }
    if (t.end < t.start)
        t.end = t.start;
    return t;
}

bool overlaps(qint64 start, qint64 end, qint64 from, qint64 to)
{
    return (start < to && end > from) || start == from;
}

struct Occurrence
{
    qint64 start = 0;
    qint64 end = 0;
    bool allDay = false;
    QString rid; // empty for an event that does not recur
    QString title;
    QString notes;
};

Occurrence occurrenceOf(icalcomponent *event, const Times &t)
{
    Occurrence o;
    o.start = t.start;
    o.end = t.end;
    o.allDay = t.allDay;
    o.title = text(icalcomponent_get_summary(event));
    o.notes = text(icalcomponent_get_description(event));
    return o;
}

int listSize(const short *list, int size)
{
    int n = 0;
    while (n < size && list[n] != ICAL_RECURRENCE_ARRAY_MAX)
        ++n;
    return n;
}

bool hasByLists(const icalrecurrencetype &rule)
{
    for (const short *list : {rule.by_second, rule.by_minute, rule.by_hour, rule.by_day, rule.by_month_day,
                              rule.by_year_day, rule.by_week_no, rule.by_month, rule.by_set_pos})
        if (list[0] != ICAL_RECURRENCE_ARRAY_MAX)
            return true;
    return false;
}

// Whether some period of the rule (its day, week, month or year) holds an
// instant its BY-lists choose, counted as BYSETPOS counts them. libical
// searches period by period for one, when its iterator is made and past any
// UNTIL, up to a year centuries ahead: a rule that chooses 30 February, the
// first Monday on a 15th or the sixth of five Mondays costs it a second, and
// one finer than daily runs without end. Weekdays and leap years repeat
// every 28 years, so 2000 to 2027 hold every kind of period. Where this
// reading may differ from libical's (week numbers, other calendars) the rule
// is let through.
bool periodCanHold(icalrecurrencetype rule, const icaltimetype &dtstart)
{
    if (!hasByLists(rule) || rule.by_week_no[0] != ICAL_RECURRENCE_ARRAY_MAX
        || (rule.rscale && qstricmp(rule.rscale, "GREGORIAN") != 0))
        return true;
    // What a rule leaves open it takes from its start: a MONTHLY rule
    // without days repeats DTSTART's day of the month, a YEARLY one also
    // its month.
    const bool noDays = rule.by_day[0] == ICAL_RECURRENCE_ARRAY_MAX
        && rule.by_month_day[0] == ICAL_RECURRENCE_ARRAY_MAX && rule.by_year_day[0] == ICAL_RECURRENCE_ARRAY_MAX;
    if (noDays && (rule.freq == ICAL_MONTHLY_RECURRENCE || rule.freq == ICAL_YEARLY_RECURRENCE)) {
        rule.by_month_day[0] = short(dtstart.day);
        rule.by_month_day[1] = ICAL_RECURRENCE_ARRAY_MAX;
        if (rule.freq == ICAL_YEARLY_RECURRENCE && rule.by_month[0] == ICAL_RECURRENCE_ARRAY_MAX) {
            rule.by_month[0] = short(dtstart.month);
            rule.by_month[1] = ICAL_RECURRENCE_ARRAY_MAX;
        }
    }
    const auto in = [](const short *list, int size, int value, int fromEnd) {
        if (list[0] == ICAL_RECURRENCE_ARRAY_MAX)
            return true;
        for (int i = 0; i < size && list[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            if (list[i] == value || list[i] == fromEnd)
                return true;
        return false;
    };
    const auto inMonths = [&](int month) {
        if (rule.by_month[0] == ICAL_RECURRENCE_ARRAY_MAX)
            return true;
        for (int i = 0; i < ICAL_BY_MONTH_SIZE && rule.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            if (!icalrecurrencetype_month_is_leap(rule.by_month[i])
                && icalrecurrencetype_month_month(rule.by_month[i]) == month)
                return true;
        return false;
    };
    const icalrecurrencetype_frequency freq = rule.freq;
    const bool subDaily = freq == ICAL_SECONDLY_RECURRENCE || freq == ICAL_MINUTELY_RECURRENCE
        || freq == ICAL_HOURLY_RECURRENCE;
    // "2MO" counts within the month, or within the year of a YEARLY rule
    // without BYMONTH; other frequencies take any Monday.
    const bool ordinals = freq == ICAL_MONTHLY_RECURRENCE || freq == ICAL_YEARLY_RECURRENCE;
    const bool yearScope = freq == ICAL_YEARLY_RECURRENCE && rule.by_month[0] == ICAL_RECURRENCE_ARRAY_MAX;
    const auto onItsWeekday = [&](const QDate &d) {
        if (rule.by_day[0] == ICAL_RECURRENCE_ARRAY_MAX)
            return true;
        for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            // libical counts from Sunday (1) to Saturday (7).
            const int weekday = int(icalrecurrencetype_day_day_of_week(rule.by_day[i]));
            if ((weekday + 5) % 7 + 1 != d.dayOfWeek())
                continue;
            const int n = ordinals ? icalrecurrencetype_day_position(rule.by_day[i]) : 0;
            const int index = yearScope ? d.dayOfYear() : d.day();
            const int days = yearScope ? d.daysInYear() : d.daysInMonth();
            if (n == 0 || n == (index - 1) / 7 + 1 || -n == (days - index) / 7 + 1)
                return true;
        }
        return false;
    };
    const auto chosen = [&](const QDate &d) {
        return inMonths(d.month()) && in(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE, d.day(), d.day() - d.daysInMonth() - 1)
            && in(rule.by_year_day, ICAL_BY_YEARDAY_SIZE, d.dayOfYear(), d.dayOfYear() - d.daysInYear() - 1)
            && onItsWeekday(d);
    };
    const qint64 seconds = std::max(1, listSize(rule.by_second, ICAL_BY_SECOND_SIZE));
    const qint64 minutes = std::max(1, listSize(rule.by_minute, ICAL_BY_MINUTE_SIZE));
    const qint64 hours = std::max(1, listSize(rule.by_hour, ICAL_BY_HOUR_SIZE));
    // Enough instants in a period for one of the positions BYSETPOS asks for.
    const auto enough = [&](qint64 instants) {
        if (instants == 0)
            return false;
        if (rule.by_set_pos[0] == ICAL_RECURRENCE_ARRAY_MAX)
            return true;
        for (int i = 0; i < ICAL_BY_SETPOS_SIZE && rule.by_set_pos[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            if (rule.by_set_pos[i] != 0 && std::abs(rule.by_set_pos[i]) <= instants)
                return true;
        return false;
    };
    if (subDaily) {
        // The period is one hour, minute or second; the day only filters.
        const qint64 perPeriod = freq == ICAL_HOURLY_RECURRENCE ? minutes * seconds
            : freq == ICAL_MINUTELY_RECURRENCE                  ? seconds
                                                                : 1;
        if (!enough(perPeriod))
            return false;
    }
    const int weekStart = rule.week_start == ICAL_NO_WEEKDAY ? 1 : (int(rule.week_start) + 5) % 7 + 1;
    const auto period = [&](const QDate &d) -> qint64 {
        switch (freq) {
        case ICAL_YEARLY_RECURRENCE:
            return d.year();
        case ICAL_MONTHLY_RECURRENCE:
            return d.year() * 12 + d.month();
        case ICAL_WEEKLY_RECURRENCE:
            // Julian day 0 was a Monday.
            return (d.toJulianDay() - (weekStart - 1)) / 7;
        default:
            return d.toJulianDay();
        }
    };
    qint64 days = 0;
    for (QDate d(2000, 1, 1); d.year() < 2028; d = d.addDays(1)) {
        if (chosen(d)) {
            if (subDaily)
                return true;
            ++days;
        }
        if (period(d.addDays(1)) != period(d)) {
            if (enough(days * hours * minutes * seconds))
                return true;
            days = 0;
        }
    }
    return false;
}

// How many instants libical may try to expand a rule with BY-lists over
// `span` milliseconds: it steps by the rule's frequency (whole periods of
// days for the coarser ones) and tries every time of day its finer lists
// name. Each try may be filtered out, so one call can take all of them; a
// rule without BY-lists yields every step it makes.
double searchCandidates(const icalrecurrencetype &rule, qint64 span)
{
    const double seconds = std::max(1, listSize(rule.by_second, ICAL_BY_SECOND_SIZE));
    const double minutes = std::max(1, listSize(rule.by_minute, ICAL_BY_MINUTE_SIZE));
    const double hours = std::max(1, listSize(rule.by_hour, ICAL_BY_HOUR_SIZE));
    double periodMs = 0;
    double perPeriod = 0;
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        periodMs = 1000;
        perPeriod = 1;
        break;
    case ICAL_MINUTELY_RECURRENCE:
        periodMs = 60 * 1000;
        perPeriod = seconds;
        break;
    case ICAL_HOURLY_RECURRENCE:
        periodMs = 3600 * 1000;
        perPeriod = minutes * seconds;
        break;
    default: {
        const int days = rule.freq == ICAL_YEARLY_RECURRENCE ? 366
            : rule.freq == ICAL_MONTHLY_RECURRENCE           ? 31
            : rule.freq == ICAL_WEEKLY_RECURRENCE            ? 7
                                                             : 1;
        periodMs = double(days) * dayMs;
        perPeriod = days * hours * minutes * seconds;
    }
    }
    return (double(span) / periodMs + 2) * perPeriod;
}

// Whether the bounds cut an expansion short, how far it holds every
// occurrence, why a rule was refused, and how many steps its rules took.
struct ExpansionNotes
{
    bool limited = false;
    // Every occurrence that starts before this is in the expansion: the
    // window's end unless a bound stopped it earlier.
    qint64 wholeUntil = 0;
    QString refused;
    qint64 steps = 0;
    // The rules a bound stopped on their own, each with how far its
    // occurrences reach; not those crowded out by another rule's.
    std::map<int, qint64> ruleReach;
};

// How far a counted rule of a series was followed: its occurrence number
// `index` (from 0) is at `time`. libical can start a rule with COUNT only at
// DTSTART, so the store follows such a rule without its count, counts itself,
// and starts a later window at the latest mark before it.
struct Mark
{
    int rule = 0;
    int index = 0;
    qint64 ms = 0;
    icaltimetype time;
};
using Marks = std::vector<Mark>;

const Mark *latestMark(const Marks *marks, int rule, qint64 before)
{
    const Mark *latest = nullptr;
    if (marks) {
        for (const Mark &m : *marks) {
            if (m.rule == rule && m.ms <= before && (!latest || m.ms > latest->ms))
                latest = &m;
        }
    }
    return latest;
}

// Whether `a` comes before `b` on the wall clock; a null time comes first.
// Compared as written: libical's conversion puts 31 December 1700 and
// 1 January 1701 on the same instant.
bool wallClockBefore(const icaltimetype &a, const icaltimetype &b)
{
    return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second)
        < std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second);
}

// libical's iterator started anywhere but at DTSTART gives wrong times for
// rules finer than daily (the hour of DTSTART, the phase of an INTERVAL).
bool resumable(const icalrecurrencetype &rule)
{
    return rule.freq >= ICAL_DAILY_RECURRENCE && rule.freq <= ICAL_YEARLY_RECURRENCE;
}

// The occurrences of a recurring event overlapping [from, to): those of its
// rules and dates without the excluded ones, the changed ones in their place.
// At most kMaxOccurrences. A rule without a count jumps close to the window
// and takes at most kMaxRecurrenceSteps steps there; a counted one is counted
// from the latest of `marks` before the window (from DTSTART without one), to
// at most its kMaxRecurrenceSteps-th occurrence, and leaves a new mark.
// Every bound is a number of steps, so the answer never depends on the
// machine's speed.
//
// One call of libical's iterator searches on its own until it finds an
// occurrence, so each call's search must be bounded before it starts: a
// rule no period of which can hold an occurrence is refused, every search
// ends at the window's end (an UNTIL is put there; libical stops its search
// at it), and a rule with BY-lists is refused when the instants it may try
// from where it starts up to there exceed kMaxSearchCandidates (every second
// of a month for SECONDLY, every minute for MINUTELY). `why` tells what the
// bounds did. The rules numbered in `leftOut` are not followed.
QList<Occurrence> expand(icalcomponent *root, qint64 from, qint64 to, ExpansionNotes *why = nullptr,
                         Marks *marks = nullptr, const QSet<int> *leftOut = nullptr)
{
    QList<Occurrence> out;
    icalcomponent *master = masterOf(root);
    if (!master)
        return out;
    const auto base = timesOf(root, master);
    if (!base)
        return out;
    const qint64 length = base->end - base->start;
    const TimeForm &form = base->form;
    const bool allDay = base->allDay;

    QSet<qint64> excluded;
    for (icalproperty *p : properties(master, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype tt = icalproperty_get_exdate(p);
        TimeForm exForm = formOf(root, p);
        if (exForm.kind == TimeForm::floating && form.kind == TimeForm::zoned)
            exForm = form;
        excluded.insert(toMs(tt, exForm));
    }
    QMap<qint64, icalcomponent *> changed;
    for (icalcomponent *e : vevents(root)) {
        if (e == master || !hasRecurrenceId(e))
            continue;
        if (const auto rid = propertyMs(root, e, ICAL_RECURRENCEID_PROPERTY))
            changed.insert(*rid, e);
    }

    const QString title = text(icalcomponent_get_summary(master));
    const QString notes = text(icalcomponent_get_description(master));
    QSet<qint64> seen;
    bool cut = false;
    qint64 wholeUntil = to;
    qint64 steps = 0;
    QString refused;
    const auto endOf = [&](qint64 start) {
        if (!allDay)
            return start + length;
        // Whole days, also across a change of summer time.
        const QDate first = QDateTime::fromMSecsSinceEpoch(start).date();
        const qint64 days = (length + dayMs / 2) / dayMs;
        return QDateTime(first.addDays(days), QTime(0, 0)).toMSecsSinceEpoch();
    };
    // Takes one start; false once the window is full.
    auto take = [&](qint64 start) {
        const qint64 end = endOf(start);
        if (!overlaps(start, end, from, to) || seen.contains(start) || excluded.contains(start)
            || changed.contains(start))
            return true;
        if (out.size() >= IcsCalendarStore::kMaxOccurrences) {
            cut = true;
            wholeUntil = std::min(wholeUntil, start);
            return false;
        }
        seen.insert(start);
        Occurrence o;
        o.start = start;
        o.end = end;
        o.allDay = allDay;
        o.rid = ridText(start, allDay);
        o.title = title;
        o.notes = notes;
        out.append(o);
        return true;
    };

    take(base->start);
    const QList<icalproperty *> rules = properties(master, ICAL_RRULE_PROPERTY);
    // A series that begins past the horizon shows its start alone: libical
    // would convert times of its zone there.
    for (int ruleNo = 0; ruleNo < rules.size() && base->start < horizonMs; ++ruleNo) {
        if (leftOut && leftOut->contains(ruleNo))
            continue;
        icalrecurrencetype rule = icalproperty_get_rrule(rules.at(ruleNo));
        icaltimetype dtstart = icalvalue_get_datetimedate(
            icalproperty_get_value(icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY)));
        if (!periodCanHold(rule, dtstart)) {
            refused = QStringLiteral("it never chooses a day");
            continue;
        }
        // Occurrences that start before this end before the window.
        const qint64 jumpTo = from - length - dayMs;
        const int count = std::min(rule.count, IcsCalendarStore::kMaxRecurrenceSteps);
        const bool countCut = rule.count > IcsCalendarStore::kMaxRecurrenceSteps;
        const Mark *mark = count > 0 ? latestMark(marks, ruleNo, jumpTo) : nullptr;
        if (mark && mark->index + 1 >= count) {
            // As far as it is followed, the series ended before the window.
            cut = cut || countCut;
            continue;
        }
        rule.count = 0;
        // Leeway for the zone's offset: the window's end is compared in UTC.
        const qint64 searchEnd = to + dayMs;
        if (icaltime_is_null_time(rule.until) || toMs(rule.until, form) > searchEnd)
            rule.until = fromMs(searchEnd, form);
        if (form.kind == TimeForm::zoned)
            dtstart = icaltime_set_timezone(&dtstart, form.zone);
        // Where the rule is followed from: close to the window without a
        // count, from its latest mark with one, else from DTSTART.
        std::optional<icaltimetype> startAt;
        qint64 searchFrom = base->start;
        int index = 0;
        if (count == 0 && jumpTo > base->start) {
            icaltimetype start = fromMs(jumpTo, form);
            if (form.kind == TimeForm::zoned)
                start = icaltime_set_timezone(&start, form.zone);
            startAt = start;
            searchFrom = jumpTo;
        } else if (mark && resumable(rule)) {
            startAt = mark->time;
            searchFrom = mark->ms;
            index = mark->index;
        }
        const auto tooWide = [&] {
            if (!hasByLists(rule)
                || searchCandidates(rule, searchEnd - searchFrom) <= IcsCalendarStore::kMaxSearchCandidates)
                return false;
            refused = QStringLiteral("its search would try too many times");
            return true;
        };
        if (tooWide())
            continue;
        icalrecur_iterator *it = icalrecur_iterator_new(rule, dtstart);
        if (!it)
            continue;
        icaltimetype next = icaltime_null_time();
        bool started = !startAt;
        if (startAt && icalrecur_iterator_set_start(it, *startAt)) {
            next = icalrecur_iterator_next(it);
            // libical reads some rules otherwise when started elsewhere: a
            // counted one goes on from its mark only if libical finds it there.
            started = index == 0 || icaltime_compare(next, *startAt) == 0;
        }
        if (!started) {
            icalrecur_iterator_free(it);
            it = icalrecur_iterator_new(rule, dtstart);
            searchFrom = base->start;
            index = 0;
            if (tooWide()) {
                icalrecur_iterator_free(it);
                continue;
            }
        }
        if (!startAt || !started)
            next = icalrecur_iterator_next(it);
        // Marks: the last occurrence before the window, some on the way
        // there for the months before it, and where a counted rule ends.
        Marks passed;
        std::optional<Mark> last;
        icaltimetype previous = icaltime_null_time();
        bool ordered = true;
        // Whether the window filled while this rule was followed.
        const bool roomAtStart = out.size() < IcsCalendarStore::kMaxOccurrences;
        std::optional<qint64> stoppedAt;
        qint64 reach = std::numeric_limits<qint64>::min();
        for (; !icaltime_is_null_time(next); next = icalrecur_iterator_next(it), ++index) {
            ++steps;
            const qint64 start = toMs(next, form);
            ordered = ordered && wallClockBefore(previous, next);
            previous = next;
            if (start >= to)
                break;
            // An occurrence past the count that is followed, or one step too many.
            if ((count > 0 && index >= count) || (count == 0 && index >= IcsCalendarStore::kMaxRecurrenceSteps)) {
                cut = cut || count == 0 || countCut;
                if (count == 0) {
                    wholeUntil = std::min(wholeUntil, start);
                    stoppedAt = start;
                }
                break;
            }
            if (count > 0) {
                if (!last || start > last->ms)
                    last = Mark{ruleNo, count - 1, start, next};
                if (start < jumpTo) {
                    if (!passed.empty() && passed.back().index % 1000 != 0)
                        passed.pop_back();
                    passed.push_back(Mark{ruleNo, index, start, next});
                }
            }
            if (!take(start)) {
                if (roomAtStart)
                    stoppedAt = start;
                break;
            }
            reach = std::max(reach, endOf(start));
        }
        if (stoppedAt && why)
            why->ruleReach[ruleNo] = std::max(*stoppedAt, reach);
        // libical gives the occurrences of some rules out of order or twice:
        // it cannot go on from a mark among those, but where they end is known.
        if (!ordered)
            passed.clear();
        if (last && index >= count)
            passed.push_back(*last);
        icalrecur_iterator_free(it);
        for (const Mark &m : passed) {
            const Mark *known = latestMark(marks, m.rule, m.ms);
            if (marks && (!known || known->index != m.index))
                marks->push_back(m);
        }
    }
    for (icalproperty *p : properties(master, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
        const icaltimetype tt = icaltime_is_null_time(value.time) ? value.period.start : value.time;
        if (icaltime_is_null_time(tt))
            continue;
        TimeForm rForm = formOf(root, p);
        if (rForm.kind == TimeForm::floating && form.kind == TimeForm::zoned)
            rForm = form;
        take(toMs(tt, rForm));
    }
    // Changed occurrences, wherever they were moved to.
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        if (excluded.contains(it.key()))
            continue;
        const auto t = timesOf(root, it.value());
        if (!t || !overlaps(t->start, t->end, from, to))
            continue;
        if (out.size() >= IcsCalendarStore::kMaxOccurrences) {
            cut = true;
            wholeUntil = std::min(wholeUntil, t->start);
            continue;
        }
        Occurrence o = occurrenceOf(it.value(), *t);
        o.rid = ridText(it.key(), allDay);
        out.append(o);
    }
    if (why) {
        why->limited = cut;
        why->wholeUntil = wholeUntil;
        why->refused = refused;
        why->steps = steps;
    }
    return out;
}

QByteArray serialize(icalcomponent *root)
{
    char *raw = icalcomponent_as_ical_string_r(root);
    QByteArray out(raw);
    free(raw);
    return out;
}

// The changed occurrence of the event with that RECURRENCE-ID, if the file
// holds one.
icalcomponent *overrideFor(icalcomponent *root, qint64 rid)
{
    for (icalcomponent *e : vevents(root)) {
        if (!hasRecurrenceId(e))
            continue;
        const auto eventRid = propertyMs(root, e, ICAL_RECURRENCEID_PROPERTY);
        if (eventRid && *eventRid == rid)
            return e;
    }
    return nullptr;
}

// "<folder>/<file>/<UID>", each percent-encoded (a name may hold "#", "%"
// or a blank), then "#<RECURRENCE-ID>" for one occurrence. The UID names the
// event wherever it stands in its file when it is changed: another program
// may have written the file anew, with other events before it. Where the
// UID does not name one appointment (none, an empty one, or one shared with
// another: a duplicated export), "/<rank>.<digest>" follows: the digest of
// everything the appointment holds but the stamps a sync rewrites (see
// heldDigest), and its rank among the appointments of that UID that hold
// the same. It names an appointment of that UID that holds all of that,
// wherever it now stands; equal ones are the same appointment to the user,
// so where fewer are left, another of them. Without a UID part an
// identifier names the file's event only while the file holds one alone.
// Identifiers live as long as the program runs; none is stored.
struct Identifier
{
    struct Content
    {
        int rank = 0;
        QString digest;
    };
    QString calendar;
    QString file;
    std::optional<QString> uid;
    std::optional<Content> content;
    // What the store's own change made of that content since (see
    // Impl::rename), tried before the content read (see chosen()).
    std::optional<Content> changedTo;
    QString rid;
};

QString encoded(const QString &part)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

QString identifierOf(const QString &calendar, const QString &file, const QString &uid, const QString &rid = {},
                     const std::optional<Identifier::Content> &content = std::nullopt)
{
    QString identifier = encoded(calendar) + QLatin1Char('/') + encoded(file) + QLatin1Char('/') + encoded(uid);
    if (content)
        identifier += QLatin1Char('/') + QString::number(content->rank) + QLatin1Char('.') + content->digest;
    if (!rid.isEmpty())
        identifier += QLatin1Char('#') + rid;
    return identifier;
}

// The identifier of the whole appointment, without an occurrence.
QString appointmentOf(const Identifier &id)
{
    return identifierOf(id.calendar, id.file, id.uid.value_or(QString()), {}, id.content);
}

// The stamps a sync rewrites without changing what an appointment holds.
const std::vector<QByteArray> syncStamps{"DTSTAMP", "LAST-MODIFIED", "SEQUENCE"};

// What an appointment holds, as its identifier carries it: a digest of its
// components' text (a series' with its changed occurrences), however they
// are written, without the stamps of a sync. No title stands in an
// identifier.
QString heldDigest(const QByteArray &eventText)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(IcsFileText::held(eventText, syncStamps), QCryptographicHash::Sha256)
            .toHex()
            .left(32));
}

// An identifier names a visible .ics file in a visible folder below the root,
// nothing else.
std::optional<Identifier> splitIdentifier(const QString &identifier)
{
    Identifier id;
    QString path = identifier;
    const qsizetype hash = path.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        id.rid = path.mid(hash + 1);
        path.truncate(hash);
    }
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() < 2 || parts.size() > 4)
        return std::nullopt;
    const auto decoded = [](const QString &part) { return QUrl::fromPercentEncoding(part.toUtf8()); };
    if (parts.size() >= 3)
        id.uid = decoded(parts.at(2));
    if (parts.size() == 4) {
        const qsizetype dot = parts.at(3).indexOf(QLatin1Char('.'));
        bool ok = false;
        Identifier::Content content;
        content.rank = parts.at(3).left(dot).toInt(&ok);
        if (dot < 0 || !ok || content.rank < 0)
            return std::nullopt;
        content.digest = parts.at(3).mid(dot + 1);
        id.content = content;
    }
    id.calendar = decoded(parts.at(0));
    id.file = decoded(parts.at(1));
    for (const QString &part : {id.calendar, id.file}) {
        if (part.isEmpty() || part.startsWith(QLatin1Char('.')) || part.contains(QLatin1Char('/'))
            || part.contains(QChar(0)))
            return std::nullopt;
    }
    if (!id.file.endsWith(QStringLiteral(".ics")))
        return std::nullopt;
    return id;
}

// Which of the appointments of a UID (in the order of the file) an
// identifier names (see Identifier): none where none holds what the store's
// own change made of it, nor what it held as read. What the change made
// comes first: of two equal appointments the one changed no longer holds
// what it was read with, the other still does and would be taken for it.
// `digestAt` gives what one holds (see heldDigest).
std::optional<size_t> chosen(const Identifier &id, size_t count, const std::function<QString(size_t)> &digestAt)
{
    if (!id.content)
        return count == 1 && !id.uid->isEmpty() ? std::optional<size_t>(0) : std::nullopt;
    for (const auto &content : {id.changedTo, id.content}) {
        if (!content)
            continue;
        std::optional<size_t> equal;
        int rank = 0;
        for (size_t k = 0; k < count; ++k) {
            if (digestAt(k) != content->digest)
                continue;
            if (rank++ == content->rank)
                return k;
            equal = k;
        }
        if (equal)
            return equal;
    }
    return std::nullopt;
}

// The components of one appointment of a file.
struct EventComponents
{
    QString uid;
    // Its place among the file's appointments of that UID, and whether its
    // UID alone does not name it (see Identifier).
    int place = 0;
    bool byContent = false;
    // A changed occurrence of its UID written into the file is read as one
    // of its own (see eventsOf).
    bool takesOccurrences = false;
    std::vector<size_t> components;
};

// A file's appointments, in the order of their first components: each
// VEVENT without RECURRENCE-ID is one of its own, also where others share
// its UID or none has one. A changed occurrence (with RECURRENCE-ID)
// belongs to the series of its UID (the VEVENT with RRULE or RDATE),
// wherever the two stand, never to an appointment that does not recur; of
// several series of one UID, which the standard does not allow, to the
// first. One whose series the file does not hold (an invitation to that
// occurrence alone) is an appointment of its own. A component past the
// bound is left out, which `leftOut` tells.
std::vector<EventComponents> eventsOf(const IcsFileText &text, QString *leftOut = nullptr)
{
    std::vector<EventComponents> out;
    QHash<QString, size_t> series;
    std::vector<size_t> occurrences;
    const auto &components = text.components();
    for (size_t i = 0; i < components.size(); ++i) {
        const IcsFileText::Component &c = components[i];
        if (c.kind != "VEVENT")
            continue;
        if (tooLong(c)) {
            if (leftOut)
                *leftOut = tooLongComponent;
            continue;
        }
        if (c.occurrence) {
            occurrences.push_back(i);
            continue;
        }
        const bool first = c.recurring && !series.contains(c.uid);
        if (first)
            series.insert(c.uid, out.size());
        out.push_back({c.uid, 0, false, first, {i}});
    }
    if (!occurrences.empty()) {
        for (const size_t i : occurrences) {
            const auto of = series.constFind(components[i].uid);
            if (of == series.cend())
                out.push_back({components[i].uid, 0, false, false, {i}});
            else
                out[*of].components.push_back(i);
        }
        for (EventComponents &event : out)
            std::sort(event.components.begin(), event.components.end());
        std::sort(out.begin(), out.end(), [](const EventComponents &a, const EventComponents &b) {
            return a.components.front() < b.components.front();
        });
    }
    QHash<QString, int> ofUid;
    for (EventComponents &event : out)
        event.place = ofUid[event.uid]++;
    for (EventComponents &event : out)
        event.byContent = event.uid.isEmpty() || ofUid.value(event.uid) > 1;
    return out;
}

// An appointment's text: its components' as the file holds them, in its order.
QByteArray textOf(const IcsFileText &text, const std::vector<size_t> &components)
{
    QByteArray out;
    for (const size_t i : components)
        out += text.text(i);
    return out;
}

QSettings settingsFile()
{
    return QSettings(Paths::userSettingsFile(), QSettings::IniFormat);
}

QString errnoText()
{
    return systemErrorText(errno);
}

QString unreadable(const QString &reason = errnoText())
{
    return QStringLiteral("Die Kalenderdatei kann nicht gelesen werden: ") + reason;
}

// A file as it is on the disk. Not found: there is no such file (any
// more); `why` tells why one that is there is not read. An unreadable file
// has no time, so the next scan tries it again.
struct FileData
{
    bool found = false;
    QByteArray data;
    qint64 mtimeNs = -1;
    qint64 size = -1;
    QString why;
};

FileData readFile(const QString &path)
{
    FileData file;
    // Not blocking on a pipe put in the file's place.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        file.found = errno != ENOENT && errno != ENOTDIR;
        if (file.found)
            file.why = unreadable();
        return file;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return file;
    }
    file.found = true;
    file.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    file.size = st.st_size;
    file.why = refusal(file.size);
    if (file.why.isEmpty()) {
        // What the file holds: a read of the bound itself takes 16 MiB each time.
        file.data.resize(file.size);
        qint64 got = 0;
        while (got < file.size) {
            const ssize_t r = ::read(fd, file.data.data() + got, size_t(file.size - got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                file.why = unreadable();
                file.mtimeNs = -1;
                break;
            }
            if (r == 0)
                break;
            got += r;
        }
        file.data.truncate(got);
    }
    ::close(fd);
    return file;
}

// A property as one content line, as libical writes it; the property is freed.
QByteArray lineOf(icalproperty *prop)
{
    char *raw = icalproperty_as_ical_string_r(prop);
    QByteArray out(raw);
    free(raw);
    icalproperty_free(prop);
    return out;
}

// The stamps of a change, and nothing libical could not read: a property
// without a value is one it reports as an error when the file is read.
void stamp(IcsComponentLines &lines, icalcomponent *target)
{
    const icaltimetype now = nowUtc();
    lines.set("DTSTAMP", lineOf(icalproperty_new_dtstamp(now)));
    lines.set("LAST-MODIFIED", lineOf(icalproperty_new_lastmodified(now)));
    lines.set("SEQUENCE", lineOf(icalproperty_new_sequence(icalcomponent_get_sequence(target) + 1)));
    lines.removeEmptyAndErrorLines();
}

// The text of the component `target` (read from `text`, its zones in
// `root`) with the appointment's title, times and notes; its other lines as
// written.
QByteArray changedText(const QByteArray &text, icalcomponent *target, icalcomponent *root,
                       const CalendarStoreEvent &event)
{
    IcsComponentLines lines(text);
    TimeForm form;
    propertyMs(root, target, ICAL_DTSTART_PROPERTY, &form);
    if (QString::fromUtf8(icalcomponent_get_summary(target)) != event.title)
        lines.set("SUMMARY", lineOf(icalproperty_new_summary(event.title.toUtf8().constData())));
    // A time left as it was keeps the file's own text: an end past the
    // horizon is read as the horizon, and would be written as it.
    const auto setTime = [&](icalproperty_kind kind, const QByteArray &name, const QDateTime &time) {
        if (propertyMs(root, target, kind) != time.toMSecsSinceEpoch())
            lines.set(name, lineOf(timeProperty(kind, time.toMSecsSinceEpoch(), form)));
    };
    setTime(ICAL_DTSTART_PROPERTY, "DTSTART", event.start);
    lines.remove("DURATION");
    setTime(ICAL_DTEND_PROPERTY, "DTEND", event.end);
    if (event.notes.isEmpty())
        lines.remove("DESCRIPTION");
    else if (QString::fromUtf8(icalcomponent_get_description(target)) != event.notes)
        lines.set("DESCRIPTION", lineOf(icalproperty_new_description(event.notes.toUtf8().constData())));
    stamp(lines, target);
    return lines.text();
}

}

struct IcsCalendarStore::Impl
{
    // One event of a file (see eventsOf).
    struct EventEntry
    {
        QString uid;
        int place = 0;
        bool byContent = false;
        bool takesOccurrences = false;
        // Where its components are in the file as read, in its order.
        std::vector<std::pair<qsizetype, qsizetype>> spans;
        // An event that does not recur is kept as its values, a recurring
        // one as its parsed components, expanded per window.
        bool valid = false;
        Occurrence single;
        std::shared_ptr<icalcomponent> recurring;
        qint64 windowFrom = 0;
        qint64 windowTo = -1;
        QList<Occurrence> window;
        Marks marks;
        // Per rule, where its expansion cut short before the day asked for
        // ended, all it took included: the bounds cut that rule as early
        // before any later day, so from here on nothing of it reaches a day.
        // Days before it are expanded as ever: the first of a series.
        std::map<int, qint64> spentRules;
        bool limitLogged = false;
        bool refusalLogged = false;
        // Its components' text as the file holds them: an event whose text
        // did not change is not read again.
        QByteArray text;
        // What it holds as identifiers carry it, worked out once from its
        // text, and its rank among the file's events of its UID that hold
        // the same (see Identifier).
        mutable QString digest;
        int rank = 0;
    };
    static const QString &digestOf(const EventEntry &event)
    {
        if (event.digest.isEmpty())
            event.digest = heldDigest(event.text);
        return event.digest;
    }
    // A file's modification time and size, as the index records them.
    struct Stamp
    {
        qint64 mtimeNs = -1;
        qint64 size = -1;
    };

    struct FileEntry
    {
        qint64 mtimeNs = -1;
        qint64 size = -1;
        // As the queries last read it (see finishScan()), or as our own
        // write left it.
        Stamp shown;
        bool seen = false;
        // Read whole (not skipped) as of that time and size.
        bool read = false;
        // Every BEGIN had its END.
        bool whole = false;
        // Stays put until the file is read again: the index points into it.
        std::vector<EventEntry> events;
        // By UID and place; the places of a UID are 0, 1, ...
        QHash<std::pair<QString, int>, size_t> byUid;
        // The text of the time zones the events were read with.
        QByteArray zones;
        // Why the file is skipped, as told in the log: told once, until
        // the file is read.
        QString told;
        // Why the file is not shown, as the page tells it; empty while it is.
        QString notShown;

        // The events of the UID, in the order of their places.
        QList<size_t> group(const QString &uid) const
        {
            QList<size_t> out;
            for (auto at = byUid.constFind({uid, 0}); at != byUid.cend(); at = byUid.constFind({uid, int(out.size())}))
                out.append(*at);
            return out;
        }
        void indexEvents()
        {
            byUid.clear();
            QHash<std::pair<QString, QString>, int> equal;
            for (size_t i = 0; i < events.size(); ++i) {
                EventEntry &event = events[i];
                byUid.insert({event.uid, event.place}, i);
                if (event.byContent)
                    event.rank = equal[{event.uid, digestOf(event)}]++;
            }
        }
        // The event the identifier names.
        std::optional<size_t> indexOf(const Identifier &id) const
        {
            if (!id.uid)
                return events.size() == 1 ? std::optional<size_t>(0) : std::nullopt;
            const QList<size_t> ofUid = group(*id.uid);
            const auto at = chosen(id, size_t(ofUid.size()), [&](size_t k) { return digestOf(events[ofUid[k]]); });
            return at ? std::optional<size_t>(ofUid[*at]) : std::nullopt;
        }
        EventEntry *event(const Identifier &id)
        {
            const auto at = indexOf(id);
            return at && events[*at].valid ? &events[*at] : nullptr;
        }
        // The event as it was read, when the file holds it as it did then.
        const EventEntry *unchanged(const EventComponents &event, const QByteArray &text,
                                    const QByteArray &zonesText) const
        {
            const auto it = byUid.constFind({event.uid, event.place});
            if (it == byUid.cend() || zones != zonesText || events[*it].text != text)
                return nullptr;
            return &events[*it];
        }
    };
    struct Calendar
    {
        QString title;
        QMap<QString, FileEntry> files;
        bool seen = false;
        // Versions of its files that another program wrote while a write of
        // ours was killed, kept under hidden names (FileOperations::KeptVersion).
        QList<SkippedCalendarFile> keptVersions;
        // Why the folder cannot be read (a link leading nowhere, a folder the
        // program may not read); empty while it is read. What was logged.
        QString notShown;
        QString told;
    };

    // The valid events in time order, so a day's query looks only at its
    // neighbourhood; rebuilt after anything was read or removed.
    struct Slot
    {
        qint64 start = 0;
        const QString *calendar = nullptr;
        const QString *file = nullptr;
        EventEntry *entry = nullptr;
    };

    QString root;
    AccessProbe probe;
    QMap<QString, Calendar> calendars;
    bool stale = true;
    int parsed = 0;
    qint64 eventsRead = 0;
    qint64 steps = 0;
    std::vector<Slot> singles;
    std::vector<Slot> series;
    qint64 longest = 0;
    bool indexDirty = true;
    // Series that could not be shown whole: told once per run, by title.
    QSet<QString> toldIncomplete;
    QStringList incomplete;
    // Days asked for of more appointments than are shown, by their start:
    // told once per run.
    QSet<qint64> toldCrowded;
    QList<QDate> crowded;

    void rebuildIndex()
    {
        if (!indexDirty)
            return;
        indexDirty = false;
        singles.clear();
        series.clear();
        longest = 0;
        for (auto c = calendars.begin(); c != calendars.end(); ++c) {
            for (auto f = c->files.begin(); f != c->files.end(); ++f) {
                for (EventEntry &e : f.value().events) {
                    if (!e.valid)
                        continue;
                    const Slot slot{e.single.start, &c.key(), &f.key(), &e};
                    if (e.recurring) {
                        series.push_back(slot);
                    } else {
                        singles.push_back(slot);
                        longest = std::max(longest, e.single.end - e.single.start);
                    }
                }
            }
        }
        // Appointments at one time keep the order of their files, read after read.
        std::stable_sort(singles.begin(), singles.end(),
                         [](const Slot &a, const Slot &b) { return a.start < b.start; });
    }

    QString folder(const QString &calendar) const { return root + QLatin1Char('/') + calendar; }
    QString filePathOf(const QString &identifier) const
    {
        const auto id = identify(identifier);
        return id ? folder(id->calendar) + QLatin1Char('/') + id->file : QString();
    }

    // The identifiers of appointments told by what they hold (without an
    // occurrence) that our own changes made hold something else, to the
    // identifiers they have now: the page goes on with what it read until it
    // reads the month again.
    QHash<QString, QString> renamed;

    std::optional<Identifier> identify(const QString &identifier) const
    {
        auto id = splitIdentifier(identifier);
        if (id && id->content) {
            const auto now = renamed.constFind(appointmentOf(*id));
            if (now != renamed.cend()) {
                if (const auto to = splitIdentifier(*now))
                    id->changedTo = to->content;
            }
        }
        return id;
    }
    void rename(const QString &from, const QString &to)
    {
        const QString before = renamed.value(from, from);
        if (before == to)
            return;
        for (QString &now : renamed) {
            if (now == before)
                now = to;
        }
        renamed.insert(before, to);
    }

    static QString identifierOf(const QString &calendar, const QString &file, const EventEntry &event,
                                const QString &rid = {})
    {
        std::optional<Identifier::Content> content;
        if (event.byContent)
            content = Identifier::Content{event.rank, digestOf(event)};
        return ::identifierOf(calendar, file, event.uid, rid, content);
    }

    // The title the folder's displayname gives, its name where it has none;
    // none where that cannot be told (a folder that may not be read).
    static std::optional<QString> titleRead(const QString &folderPath, const QString &name, bool readable)
    {
        QFile file(folderPath + QStringLiteral("/displayname"));
        if (file.open(QIODevice::ReadOnly)) {
            const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
            return line.isEmpty() ? name : line;
        }
        if (readable && !file.exists())
            return name;
        return std::nullopt;
    }
    static QString titleOf(const QString &folderPath, const QString &name)
    {
        return titleRead(folderPath, name, true).value_or(name);
    }

    // The visible calendar folders, sorted by name.
    QStringList folderNames() const
    {
        return QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The visible links that folderNames() passes over, as they lead to no
    // folder it can see (a sync folder not mounted, renamed or removed, or
    // one inside a folder it may not enter), each with the system's reason.
    // A link to a file is no calendar and not among them.
    std::vector<std::pair<QString, int>> linksOutOfReach() const
    {
        std::vector<std::pair<QString, int>> out;
        DIR *dir = ::opendir(QFile::encodeName(root).constData());
        if (!dir)
            return out;
        const int dfd = ::dirfd(dir);
        while (dirent *ent = ::readdir(dir)) {
            if (ent->d_name[0] == '.' || (ent->d_type != DT_LNK && ent->d_type != DT_UNKNOWN))
                continue;
            struct stat st;
            if (::fstatat(dfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
                continue;
            if (::fstatat(dfd, ent->d_name, &st, 0) != 0)
                out.emplace_back(QFile::decodeName(ent->d_name), errno);
        }
        ::closedir(dir);
        return out;
    }

    // The system's reason why the folder cannot be listed or its files
    // opened; 0 where they can. Opening "." in it asks for both rights: a
    // folder that may be listed but not entered (what "chmod -R 600" leaves)
    // shows no appointment either.
    static int whyUnreadable(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path + QStringLiteral("/.")).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        ::close(fd);
        return 0;
    }

    // The titles of the calendar folders named otherwise than their title (a
    // sync tool names its folder by an id), as last read: a folder out of
    // reach (a sync folder not mounted, a folder that may not be read) is
    // still known by its title, also after a restart. Kept per folder in the
    // user's settings, read on first use; written only where they change.
    std::optional<QMap<QString, QString>> titles;
    bool toldTitlesNotKept = false;

    QString titlesGroup() const { return QStringLiteral("calendarTitles/") + root; }
    const QMap<QString, QString> &recordedTitles()
    {
        if (!titles) {
            QSettings file = settingsFile();
            file.beginGroup(titlesGroup());
            titles.emplace();
            for (const QString &name : file.childKeys())
                titles->insert(name, file.value(name).toString());
        }
        return *titles;
    }
    void recordTitles(const QMap<QString, QString> &now)
    {
        if (recordedTitles() == now)
            return;
        titles = now;
        QSettings file = settingsFile();
        file.beginGroup(titlesGroup());
        file.remove(QString());
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            file.setValue(it.key(), it.value());
        file.endGroup();
        file.sync();
        // Known for this run all the same.
        if (file.status() != QSettings::NoError && !toldTitlesNotKept) {
            toldTitlesNotKept = true;
            LOG_ERROR(QStringLiteral("The titles of the calendar folders cannot be kept in the settings"));
            notices.append(titlesNotKept(file.fileName()));
        }
    }
    QStringList notices;

    // Why the settings file could not be written, and what helps.
    static QString titlesNotKept(const QString &path)
    {
        const QByteArray file = QFile::encodeName(path);
        QString why;
        if (QFileInfo::exists(path) && ::faccessat(AT_FDCWD, file.constData(), W_OK, AT_EACCESS) != 0) {
            const int error = errno;
            why = StoreCopy::causeOfErrno(error) == StoreCopy::Cause::NotWritable
                ? QStringLiteral("Sorvalin darf diese Datei nicht ändern (%1). Bitte geben Sie Ihrem Benutzerkonto im "
                                 "Dateimanager (unter „Eigenschaften“ › „Berechtigungen“) das Recht, sie zu ändern.")
                      .arg(systemErrorText(error))
                : refusalText(error, QFileInfo(path).path(), path);
        }
        if (why.isEmpty())
            why = refusalOf(QFileInfo(path).path(), 0);
        if (why.isEmpty())
            why = QStringLiteral("Die Datei konnte nicht geschrieben werden.");
        return QStringLiteral("Sorvalin kann die Namen Ihrer Kalender nicht in der Datei „%1“ festhalten. %2 Bis "
                              "dahin erkennt Sorvalin einen Kalender, dessen Ordner beim nächsten Start nicht erreichbar "
                              "ist, nicht an seinem Namen.")
            .arg(logName(QDir::toNativeSeparators(path)), why);
    }

    // A calendar folder of the root: its title, why it cannot be read (0
    // while it can), whether it is a link leading to no folder, and whether
    // it is a folder known by its title that now holds nothing (a sync
    // folder not mounted, or being made anew by its sync tool).
    struct Folder
    {
        QString name;
        QString title;
        int error = 0;
        bool leadsNowhere = false;
        bool emptied = false;
        bool outOfReach() const { return error || emptied; }
    };
    // Neither a displayname nor a calendar file.
    static bool holdsNoCalendar(const QString &path)
    {
        return !QFileInfo::exists(path + QStringLiteral("/displayname"))
            && QDir(path, QStringLiteral("*.ics"), QDir::NoSort, QDir::Files | QDir::System).isEmpty();
    }
    // The calendar folders, sorted by name, then the links out of reach;
    // each titled as read, else as known.
    std::vector<Folder> calendarFolders()
    {
        const QMap<QString, QString> &known = recordedTitles();
        QMap<QString, QString> now;
        std::vector<Folder> out;
        const auto add = [&](const QString &name, int error, bool leadsNowhere) {
            Folder f{name, titleRead(folder(name), name, error == 0).value_or(known.value(name, name)), error,
                     leadsNowhere};
            // Titled by its name only for want of anything in it: its
            // calendar is not there now, and keeps its title.
            if (!error && f.title == name && known.contains(name) && holdsNoCalendar(folder(name))) {
                f.title = known.value(name);
                f.emptied = true;
            }
            if (f.title != name)
                now.insert(name, f.title);
            out.push_back(f);
        };
        for (const QString &name : folderNames())
            add(name, whyUnreadable(folder(name)), false);
        for (const auto &[name, error] : linksOutOfReach())
            add(name, error, true);
        recordTitles(now);
        return out;
    }
    // The folder titled `title`, one that may be read before one out of reach.
    static const Folder *titled(const std::vector<Folder> &folders, const QString &title)
    {
        const Folder *outOfReach = nullptr;
        for (const Folder &f : folders) {
            if (f.title != title)
                continue;
            if (!f.outOfReach())
                return &f;
            if (!outOfReach)
                outOfReach = &f;
        }
        return outOfReach;
    }
    // Why no appointment can be saved in the calendar `title` of the folder
    // out of reach, for the user.
    QString notReachable(const QString &title, const Folder &f) const
    {
        return QStringLiteral("Der Kalender „%1“ kann nicht gelesen werden: %2.").arg(logName(title), whyNotRead(f));
    }

    // Of the rights a calendar folder needs, to list it and to open the
    // files in it, those the program lacks, as refused ("nicht lesen") and
    // as the step that gives them ("das Recht, diesen Ordner zu lesen").
    // Reading alone where neither is found missing.
    struct Rights
    {
        QString refused;
        QString toGive;
    };
    static Rights rightsMissing(const QString &path)
    {
        const QByteArray p = QFile::encodeName(path);
        const bool mayRead = ::faccessat(AT_FDCWD, p.constData(), R_OK, AT_EACCESS) == 0;
        const bool mayEnter = ::faccessat(AT_FDCWD, p.constData(), X_OK, AT_EACCESS) == 0;
        if (mayRead && !mayEnter)
            return {QStringLiteral("nicht öffnen"), QStringLiteral("das Recht, diesen Ordner zu öffnen")};
        if (!mayRead && !mayEnter)
            return {QStringLiteral("nicht lesen und nicht öffnen"),
                    QStringLiteral("die Rechte, diesen Ordner zu lesen und zu öffnen")};
        return {QStringLiteral("nicht lesen"), QStringLiteral("das Recht, diesen Ordner zu lesen")};
    }

    // Why the calendar folder cannot be read, for the user, its target
    // marked for the log.
    QString whyNotRead(const Folder &f) const
    {
        const QFileInfo info(folder(f.name));
        const int error = f.error;
        const QString system = systemErrorText(error);
        const QString target = info.isSymLink() ? logName(QDir::toNativeSeparators(info.symLinkTarget())) : QString();
        if (f.emptied)
            return (target.isEmpty() ? QStringLiteral("Der Kalenderordner ist leer")
                                     : QStringLiteral("Der Kalenderordner ist eine Verknüpfung auf den Ordner „%1“, der "
                                                      "leer ist")
                                           .arg(target))
                + QStringLiteral(" (vielleicht ist er gerade nicht eingebunden, oder das Programm, das ihn abgleicht, "
                                 "legt ihn neu an). Sobald er wieder eingebunden ist, wird der Kalender wieder angezeigt");
        if (error == EACCES || error == EPERM) {
            const Rights missing = rightsMissing(info.absoluteFilePath());
            return (target.isEmpty()
                        ? QStringLiteral("Sorvalin darf den Kalenderordner %1 (%2).").arg(missing.refused, system)
                        : QStringLiteral("Der Kalenderordner ist eine Verknüpfung auf den Ordner „%1“, den "
                                         "Sorvalin %2 darf (%3).")
                              .arg(target, missing.refused, system))
                + QStringLiteral(" Bitte geben Sie Ihrem Benutzerkonto im Dateimanager (unter „Eigenschaften“ › "
                                 "„Berechtigungen“) ")
                + missing.toGive;
        }
        if (target.isEmpty())
            return QStringLiteral("Der Kalenderordner kann nicht gelesen werden: ") + system;
        if (error == ENOENT || error == ENOTDIR || error == ELOOP)
            return QStringLiteral("Der Kalenderordner ist eine Verknüpfung auf „%1“, die ins Leere führt (vielleicht ist "
                                  "der Ordner dort nicht eingebunden, wurde umbenannt oder entfernt)")
                .arg(target);
        return QStringLiteral("Der Kalenderordner ist eine Verknüpfung auf „%1“, die sich nicht öffnen lässt: %2")
            .arg(target, system);
    }

    // A calendar folder that cannot be read: nothing of it is shown, and it
    // is named as such (logged once) until it is read again. Nothing in it
    // or where it leads is written or removed.
    void folderNotRead(const Folder &f)
    {
        const QString &name = f.name;
        Calendar &calendar = calendars[name];
        calendar.seen = true;
        calendar.title = f.title;
        calendar.keptVersions.clear();
        if (!calendar.files.isEmpty()) {
            calendar.files.clear();
            indexDirty = true;
        }
        calendar.notShown = whyNotRead(f);
        if (calendar.told == calendar.notShown)
            return;
        calendar.told = calendar.notShown;
        LOG_ERROR(QStringLiteral("A calendar folder is not shown (") + calendar.notShown + QStringLiteral("): ")
                  + logName(name));
    }

    // Forgets what was read of the file before.
    void reset(FileEntry &entry)
    {
        indexDirty = true;
        entry.notShown.clear();
        entry.read = false;
        entry.events.clear();
        entry.byUid.clear();
        entry.zones.clear();
    }

    // A file that is not read (too large, a line too long, unreadable):
    // logged once, and left out.
    void skip(FileEntry &entry, const QString &name, const QString &why)
    {
        reset(entry);
        entry.notShown = why;
        if (why == refusal(entry.size)) {
            const auto [size, bound] = sizesApart(entry.size, kMaxFileSize);
            entry.notShown += QStringLiteral(" (%1; angezeigt werden Kalenderdateien bis %2)").arg(size, bound);
        }
        if (entry.told == why)
            return;
        entry.told = why;
        LOG_ERROR(QStringLiteral("A calendar file is skipped (") + why + QStringLiteral("): ") + logName(name));
    }

    // A file being read in steps: its bytes with their lines checked, then
    // its components cut, then its events found by their UIDs, then one
    // event at a time.
    struct FileRead
    {
        QString calendar;
        QString file;
        FileData data;
        int stage = 0;
        LineCheck lines;
        std::optional<IcsFileText> text;
        QByteArray zonesText;
        ComponentPtr zones;
        // Each event's components, in the order of the file.
        std::vector<EventComponents> events;
        size_t next = 0;
        std::vector<EventEntry> read;
        // Why a component of it is left out; empty when none is.
        QString leftOut;
    };
    std::optional<FileRead> reading;

    FileRead beginRead(const QString &calendar, const QString &file, std::optional<FileData> data = std::nullopt)
    {
        FileRead r;
        r.calendar = calendar;
        r.file = file;
        if (data) {
            r.data = std::move(*data);
            r.stage = 1;
        }
        return r;
    }

    // The next step of the read; false once it has ended: read whole, or
    // the file gone or skipped. Each step's work is bounded by the bounds
    // of a file that is read.
    bool readOn(FileRead &r, FileEntry &entry)
    {
        FileData &data = r.data;
        const auto skipped = [&](const QString &why) {
            entry.mtimeNs = data.mtimeNs;
            entry.size = data.size;
            skip(entry, r.calendar + QLatin1Char('/') + r.file, why);
            return false;
        };
        switch (r.stage++) {
        case 0:
            data = readFile(folder(r.calendar) + QLatin1Char('/') + r.file);
            [[fallthrough]];
        case 1:
            if (!data.found) {
                reset(entry);
                return false;
            }
            if (data.why.isEmpty() && !r.lines.step(data.data, kLinesPerStep, data.why)) {
                r.stage = 1;
                return true;
            }
            if (!data.why.isEmpty())
                return skipped(data.why);
            r.stage = 2;
            return true;
        case 2:
            r.text.emplace(data.data);
            data.data = QByteArray();
            if (!r.text->isCalendar())
                return skipped(QStringLiteral("Die Datei ist keine Kalenderdatei (iCalendar)"));
            if (const QString why = refusal(*r.text); !why.isEmpty())
                return skipped(why);
            r.zones = zonesOf(*r.text, &r.zonesText);
            return true;
        case 3: {
            r.events = eventsOf(*r.text, &r.leftOut);
            // A file of nothing but such components is skipped as a whole.
            if (r.events.empty() && !r.leftOut.isEmpty())
                return skipped(r.leftOut);
            // Moved whole, a list of tens of thousands grown one by one would
            // be moved again at each growth.
            r.read.reserve(r.events.size());
            ++parsed;
            return true;
        }
        default:
            if (!readNext(r, entry))
                return true;
            finishRead(r, entry);
            return false;
        }
    }

    // Reads the next event of the file, unless `previous` holds it as it
    // is; true once all are read.
    bool readNext(FileRead &r, const FileEntry &previous)
    {
        if (r.next < r.events.size()) {
            const EventComponents &found = r.events[r.next++];
            const std::vector<size_t> &components = found.components;
            const QByteArray text = textOf(*r.text, components);
            EventEntry event;
            if (const EventEntry *same = previous.unchanged(found, text, r.zonesText)) {
                event = *same;
            } else {
                ++eventsRead;
                event.uid = found.uid;
                event.place = found.place;
                event.text = text;
                read(event, eventCalendar(*r.text, components), r.zones.get());
            }
            event.byContent = found.byContent;
            event.takesOccurrences = found.takesOccurrences;
            // What identifies it is worked out in the slices of the read.
            if (event.byContent)
                digestOf(event);
            event.spans.clear();
            for (const size_t i : components)
                event.spans.emplace_back(r.text->components()[i].begin, r.text->components()[i].end);
            r.read.push_back(std::move(event));
        }
        return r.next >= r.events.size();
    }

    void finishRead(FileRead &r, FileEntry &entry)
    {
        indexDirty = true;
        entry.mtimeNs = r.data.mtimeNs;
        entry.size = r.data.size;
        entry.read = true;
        entry.whole = r.text->isWhole();
        entry.events = std::move(r.read);
        entry.indexEvents();
        entry.zones = r.zonesText;
        // Shown now, whatever kept it from being shown before.
        entry.notShown.clear();
        if (r.leftOut.isEmpty()) {
            entry.told.clear();
        } else if (entry.told != r.leftOut) {
            // Once, however often the file is read again with it.
            entry.told = r.leftOut;
            LOG_ERROR(QStringLiteral("An event of a calendar file is skipped (") + r.leftOut
                      + QStringLiteral("); the file's other events are shown: ") + logName(r.calendar + QLatin1Char('/') + r.file));
        }
    }

    // Each event on its own, as if it were a file of its own.
    static void read(EventEntry &event, ComponentPtr root, icalcomponent *zones)
    {
        icalcomponent *master = masterOf(root.get());
        if (!master)
            return;
        if (isRecurring(master)) {
            addZones(root.get(), zones);
            event.recurring = std::shared_ptr<icalcomponent>(root.release(), ComponentDeleter());
            event.valid = true;
            return;
        }
        const auto t = timesOf(zones, master);
        if (!t)
            return;
        event.single = occurrenceOf(master, *t);
        event.valid = true;
    }

    // The file as we wrote it into the index: only its events whose text
    // changed are parsed, and nothing is read from the disk. `stamp`: the
    // modification time and size of the file we wrote; without it they are
    // read from the disk.
    void reindex(const QString &calendar, const QString &file, FileEntry &entry, const QByteArray &data,
                 std::optional<Stamp> stamp = std::nullopt)
    {
        if (reading && reading->calendar == calendar && reading->file == file)
            reading.reset();
        if (!stamp)
            stamp = stampOf(calendar, file);
        if (!stamp) {
            entry.mtimeNs = -1;
            return;
        }
        FileData written;
        written.found = true;
        written.data = data;
        written.mtimeNs = stamp->mtimeNs;
        written.size = stamp->size;
        written.why = refusal(written.size);
        FileRead r = beginRead(calendar, file, std::move(written));
        while (readOn(r, entry)) {
        }
    }

    std::optional<Stamp> stampOf(const QString &calendar, const QString &file) const
    {
        struct stat st;
        if (::stat(QFile::encodeName(folder(calendar) + QLatin1Char('/') + file).constData(), &st) != 0
            || !S_ISREG(st.st_mode))
            return std::nullopt;
        return Stamp{qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec, qint64(st.st_size)};
    }

    // Whether the index holds the file as it is on the disk now.
    bool current(const QString &calendar, const QString &file)
    {
        const FileEntry *entry = fileEntry(calendar, file);
        struct stat st;
        return entry && entry->mtimeNs >= 0
            && ::stat(QFile::encodeName(folder(calendar) + QLatin1Char('/') + file).constData(), &st) == 0
            && S_ISREG(st.st_mode) && qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec == entry->mtimeNs
            && qint64(st.st_size) == entry->size;
    }

    // The components of the file's event the identifier names (without a
    // UID, of the file's one event when it holds no other), those left out
    // when the file is read excepted; `rank`: its rank among the events of
    // its UID that hold the same.
    static std::optional<EventComponents> componentsOf(const IcsFileText &text, const Identifier &id,
                                                       int *rank = nullptr)
    {
        std::vector<EventComponents> events = eventsOf(text);
        if (!id.uid)
            return events.size() == 1 ? std::optional(std::move(events.front())) : std::nullopt;
        std::vector<size_t> group;
        std::vector<QString> digests;
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].uid == *id.uid) {
                group.push_back(i);
                digests.push_back(id.content ? heldDigest(textOf(text, events[i].components)) : QString());
            }
        }
        const auto at = chosen(id, group.size(), [&](size_t k) { return digests[k]; });
        if (!at)
            return std::nullopt;
        if (rank)
            *rank = int(std::count(digests.cbegin(), digests.cbegin() + qsizetype(*at), digests[*at]));
        return std::move(events[group[*at]]);
    }

    // One event as its file holds it now, read alone: a file another program
    // changed is read whole in slices when the month is shown again, not all
    // at once here.
    std::optional<EventEntry> peek(const Identifier &id)
    {
        FileData data = readFile(folder(id.calendar) + QLatin1Char('/') + id.file);
        if (!data.found || !data.why.isEmpty() || !refusal(data.data).isEmpty())
            return std::nullopt;
        const IcsFileText text(data.data);
        EventEntry event;
        const auto components = refusal(text).isEmpty() ? componentsOf(text, id, &event.rank) : std::nullopt;
        if (!components)
            return std::nullopt;
        event.uid = components->uid;
        event.place = components->place;
        event.byContent = components->byContent;
        event.takesOccurrences = components->takesOccurrences;
        event.text = textOf(text, components->components);
        read(event, eventCalendar(text, components->components), zonesOf(text).get());
        if (!event.valid)
            return std::nullopt;
        return event;
    }

    FileEntry *fileEntry(const QString &calendar, const QString &file)
    {
        const auto c = calendars.find(calendar);
        if (c == calendars.end())
            return nullptr;
        const auto f = c->files.find(file);
        return f == c->files.end() ? nullptr : &f.value();
    }

    // A scan in two parts: the folders are listed at once (names and
    // times), the files that changed are read a number at a time.
    struct Pending
    {
        QString calendar;
        QString file;
        qint64 mtimeNs;
        qint64 size;
    };
    std::vector<Pending> pending;
    size_t pendingDone = 0;
    bool scanning = false;

    // A calendar file that is a link leading nowhere: not shown, and named
    // as such until it leads to a file again, which is then read.
    void skipLinkLeadingNowhere(const QString &calendar, const QString &file)
    {
        const QString path = folder(calendar) + QLatin1Char('/') + file;
        skipUnopened(calendar, file,
                     QStringLiteral("Sie ist eine Verknüpfung auf „%1“, die ins Leere führt (vielleicht ist der Ordner "
                                    "dort nicht eingebunden oder wurde entfernt)")
                         .arg(logName(QDir::toNativeSeparators(QFileInfo(path).symLinkTarget()))));
    }
    // A calendar file that cannot be looked at, not shown and named with
    // `why` until it can be, then read.
    void skipUnopened(const QString &calendar, const QString &file, const QString &why)
    {
        FileEntry &entry = calendars[calendar].files[file];
        entry.seen = true;
        entry.mtimeNs = -1;
        entry.size = -1;
        if (entry.notShown != why)
            skip(entry, calendar + QLatin1Char('/') + file, why);
    }

    // Names another program's versions that a killed write of ours left
    // beside their files in `dirPath`; logged once each.
    void nameKeptVersions(Calendar &calendar, const QByteArray &dirPath,
                          const std::vector<FileOperations::KeptVersion> &kept)
    {
        for (const FileOperations::KeptVersion &version : kept) {
            const QString path = QFile::decodeName(dirPath + '/' + QByteArray::fromStdString(version.hidden));
            calendar.keptVersions.append(
                {path, QStringLiteral("Ein anderes Programm hat diese Fassung von „%1“ gespeichert, während Sorvalin "
                                      "die Datei schrieb und dabei beendet wurde. Bitte prüfen Sie, ob Termine daraus "
                                      "in „%1“ fehlen")
                           .arg(logName(QFile::decodeName(QByteArray::fromStdString(version.name))))});
            if (!toldKept.contains(path)) {
                toldKept.insert(path);
                LOG_ERROR(QStringLiteral("Another program's version of a calendar file stays beside it, as a write "
                                         "of ours was killed: ")
                          + logName(path));
            }
        }
    }
    QSet<QString> toldKept;

    void listFolders()
    {
        stale = false;
        scanning = true;
        pending.clear();
        pendingDone = 0;
        for (Calendar &c : calendars)
            c.seen = false;
        for (const Folder &f : calendarFolders()) {
            const QString &name = f.name;
            // Nothing in it is written or removed, stale leftovers neither.
            if (f.outOfReach()) {
                folderNotRead(f);
                continue;
            }
            Calendar &calendar = calendars[name];
            calendar.seen = true;
            calendar.title = f.title;
            for (FileEntry &e : calendar.files)
                e.seen = false;
            const QByteArray dirPath = QFile::encodeName(folder(name));
            // What a writer killed before its rename left under its hidden
            // name; never a user's own hidden file.
            calendar.keptVersions.clear();
            nameKeptVersions(calendar, dirPath, FileOperations::removeStaleTemporaries(dirPath.toStdString()));
            DIR *dir = ::opendir(dirPath.constData());
            if (!dir) {
                const int error = errno;
                folderNotRead({name, f.title, error});
                continue;
            }
            calendar.notShown.clear();
            calendar.told.clear();
            const int dfd = ::dirfd(dir);
            // The files our links point to in other folders, by folder: such
            // a leftover lies beside the file written.
            std::map<std::string, std::vector<std::string>> linkedFiles;
            while (dirent *ent = ::readdir(dir)) {
                const char *n = ent->d_name;
                const size_t len = std::strlen(n);
                if (n[0] == '.' || len < 5 || std::strcmp(n + len - 4, ".ics") != 0)
                    continue;
                const QString file = QFile::decodeName(n);
                const bool maybeLink = ent->d_type == DT_LNK || ent->d_type == DT_UNKNOWN;
                std::optional<QString> target;
                if (maybeLink) {
                    // Also where it leads nowhere: a removal killed after it
                    // moved the file aside.
                    target = FileOperations::namedFile(QFile::decodeName(dirPath + '/' + n));
                    if (target) {
                        const std::string linked = QFile::encodeName(*target).toStdString();
                        const size_t slash = linked.rfind('/');
                        if (slash != std::string::npos && linked.compare(0, slash, dirPath.constData()) != 0)
                            linkedFiles[linked.substr(0, slash)].push_back(linked.substr(slash + 1));
                    }
                }
                struct stat st;
                if (::fstatat(dfd, n, &st, 0) != 0) {
                    // A link into a folder that is not there (a sync folder
                    // gone, a disk not mounted yet) hides appointments; one
                    // whose file alone is gone holds none (the removal of
                    // its last appointment leaves it so). One into a folder
                    // that may not be entered hides them as well.
                    const int error = errno;
                    if (error != ENOENT && error != ENOTDIR && error != ELOOP)
                        skipUnopened(name, file, unreadable(systemErrorText(error)));
                    else if (maybeLink && !target)
                        skipLinkLeadingNowhere(name, file);
                    continue;
                }
                if (!S_ISREG(st.st_mode))
                    continue;
                FileEntry &entry = calendar.files[file];
                entry.seen = true;
                const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
                const auto same = [&](qint64 m, qint64 size) { return m == mtime && size == qint64(st.st_size); };
                const bool beingRead = reading && reading->calendar == name && reading->file == file
                    && same(reading->data.mtimeNs, reading->data.size);
                if (!same(entry.mtimeNs, entry.size) && !beingRead)
                    pending.push_back({name, file, mtime, qint64(st.st_size)});
            }
            ::closedir(dir);
            for (const auto &[linkedFolder, names] : linkedFiles)
                nameKeptVersions(calendar, QByteArray::fromStdString(linkedFolder),
                                 FileOperations::removeStaleTemporaries(linkedFolder, names));
            for (auto it = calendar.files.begin(); it != calendar.files.end();) {
                if (it->seen) {
                    ++it;
                } else {
                    it = calendar.files.erase(it);
                    indexDirty = true;
                }
            }
        }
        for (auto it = calendars.begin(); it != calendars.end();) {
            if (it->seen) {
                ++it;
            } else {
                it = calendars.erase(it);
                indexDirty = true;
            }
        }
    }

    // One step of a scan: the next event of the file being read, or the
    // start of the next file; false when nothing is left.
    bool readStep()
    {
        if (reading) {
            FileEntry *entry = fileEntry(reading->calendar, reading->file);
            if (!entry || !readOn(*reading, *entry))
                reading.reset();
            return true;
        }
        while (pendingDone < pending.size()) {
            const Pending &p = pending[pendingDone++];
            FileEntry *entry = fileEntry(p.calendar, p.file);
            // Gone, or read meanwhile (an event of it was asked for).
            if (!entry || (entry->mtimeNs == p.mtimeNs && entry->size == p.size))
                continue;
            reading = beginRead(p.calendar, p.file);
            if (!readOn(*reading, *entry))
                reading.reset();
            return true;
        }
        return false;
    }

    // Scans on until done or `budgetMs` are used (a negative budget: until
    // done); true once the index holds every file as it is on the disk.
    bool scanFor(int budgetMs)
    {
        if (stale)
            listFolders();
        if (!scanning)
            return true;
        QElapsedTimer timer;
        timer.start();
        while (readStep()) {
            if (budgetMs >= 0 && timer.elapsed() >= budgetMs) {
                if (reading || pendingDone < pending.size())
                    return false;
                break;
            }
        }
        return finishScan();
    }

    bool finishScan()
    {
        // What the queries show from now on, until they read again.
        for (Calendar &c : calendars) {
            for (FileEntry &entry : c.files)
                entry.shown = {entry.mtimeNs, entry.size};
        }
        scanning = false;
        pending.clear();
        pendingDone = 0;
        return true;
    }

    void scan() { scanFor(-1); }

    // Calls `take` for each occurrence of the file overlapping [from, to).
    template<class Take>
    void occurrences(const Slot &slot, qint64 from, qint64 to, Take take)
    {
        EventEntry &entry = *slot.entry;
        if (!entry.valid)
            return;
        if (!entry.recurring) {
            if (overlaps(entry.single.start, entry.single.end, from, to))
                take(entry.single);
            return;
        }
        ExpansionNotes notes;
        bool &limited = notes.limited;
        if (from < entry.windowFrom || to > entry.windowTo) {
            // A month of day queries expands each recurring event once.
            const qint64 windowFrom = from - dayMs;
            entry.windowTo = std::max(to, from + 50 * dayMs);
            bool cutShort = false;
            // A rule spent before this day (one repeating every second) is
            // left out: its steps are not taken again, and its occurrences
            // before the day crowd out no other rule's. The window then
            // holds from where the latest of them is spent.
            for (bool spentNow = true; spentNow;) {
                QSet<int> leftOut;
                entry.windowFrom = windowFrom;
                for (const auto &[rule, spent] : entry.spentRules) {
                    if (spent <= from) {
                        leftOut.insert(rule);
                        entry.windowFrom = std::max(entry.windowFrom, spent);
                    }
                }
                notes = {};
                entry.window = expand(entry.recurring.get(), windowFrom, entry.windowTo, &notes, &entry.marks,
                                      &leftOut);
                steps += notes.steps;
                cutShort = cutShort || limited;
                spentNow = false;
                for (const auto &[rule, reach] : notes.ruleReach) {
                    if (reach <= from) {
                        entry.spentRules[rule] = reach;
                        spentNow = true;
                    }
                }
            }
            // A window cut short is kept as far as it holds every occurrence.
            if (limited)
                entry.windowTo = notes.wholeUntil;
            limited = cutShort;
        }
        const auto name = [&slot] { return *slot.calendar + QLatin1Char('/') + *slot.file; };
        if (!notes.refused.isEmpty() && !entry.refusalLogged) {
            entry.refusalLogged = true;
            LOG_ERROR(QStringLiteral("A repetition rule of a calendar event is not expanded (") + notes.refused
                      + QStringLiteral("); only its other occurrences are shown: ") + logName(name()));
        }
        int taken = 0;
        for (const Occurrence &o : std::as_const(entry.window)) {
            if (!overlaps(o.start, o.end, from, to))
                continue;
            if (++taken > kMaxOccurrencesPerQuery) {
                limited = true;
                break;
            }
            take(o);
        }
        if (limited && !entry.limitLogged) {
            entry.limitLogged = true;
            LOG_ERROR(QStringLiteral("A recurring event repeats more often than is read; only its first "
                                     "occurrences are shown: ")
                      + logName(name()));
        }
        const QString series = identifierOf(*slot.calendar, *slot.file, entry);
        if ((limited || !notes.refused.isEmpty()) && !toldIncomplete.contains(series)) {
            toldIncomplete.insert(series);
            incomplete.append(text(icalcomponent_get_summary(masterOf(entry.recurring.get()))));
        }
    }

    static CalendarStoreEvent toEvent(const QString &calendar, const QString &file, const EventEntry &event,
                                      const Occurrence &o)
    {
        CalendarStoreEvent e;
        e.identifier = identifierOf(calendar, file, event, o.rid);
        e.calendarIdentifier = calendar;
        e.title = o.title;
        e.notes = o.notes;
        e.start = QDateTime::fromMSecsSinceEpoch(o.start);
        e.end = QDateTime::fromMSecsSinceEpoch(o.end);
        e.isAllDay = o.allDay;
        return e;
    }

    bool canWrite(QString &error) const
    {
        const Access access = probe(root);
        if (access.status == AuthorizationStatus::authorized)
            return true;
        error = refusalText(access.refusal, root);
        if (error.isEmpty())
            error = QStringLiteral("Kein Schreibzugriff auf den Kalenderordner");
        return false;
    }

    // What the system's refusal `code` of a write in `folder` (of `file`, where
    // a file was written) says to the user, names marked for the log, as
    // every folder's refusal is told (refusalOf); empty for a refusal without
    // words of its own. A file locked against changes is named itself.
    static QString refusalText(int code, const QString &folder, const QString &file = QString())
    {
        const StoreCopy::Cause cause = StoreCopy::causeOfErrno(code);
        if (cause == StoreCopy::Cause::Locked && !file.isEmpty())
            return QStringLiteral("Die Kalenderdatei „%1“ oder ihr Ordner ist gegen Änderungen gesperrt. Bitte heben "
                                  "Sie die Sperre auf.")
                .arg(logName(QDir::toNativeSeparators(file)));
        return cause == StoreCopy::Cause::Other ? QString() : refusalOf(folder, code);
    }

    // The folder of the calendar titled `title`: the folder `chosen` while
    // it carries that title, else the first of the title. A calendar known
    // by it whose folder is out of reach refuses: nothing goes where the
    // page never shows it, beside it, or where its link leads. Where no
    // calendar has that title, only the default calendar is made (with its
    // displayname): no other is made unasked.
    std::optional<QString> calendarFolder(const QString &title, const QString &chosen, QString &error)
    {
        const std::vector<Folder> folders = calendarFolders();
        const auto ofChosen = std::find_if(folders.cbegin(), folders.cend(),
                                           [&](const Folder &f) { return f.name == chosen && f.title == title; });
        if (const Folder *f = ofChosen != folders.cend() ? &*ofChosen : titled(folders, title)) {
            if (!f->outOfReach())
                return f->name;
            error = f->emptied ? QStringLiteral("The calendar folder holds nothing")
                               : QStringLiteral("The calendar folder cannot be read: ")
                    + QString::fromLocal8Bit(std::strerror(f->error));
            failure = notReachable(title, *f);
            return std::nullopt;
        }
        if (title != defaultCalendarTitle()) {
            error = QStringLiteral("No calendar has the title chosen");
            failure = QStringLiteral("Der Kalender „%1“ ist nicht mehr vorhanden. Bitte wählen Sie unter "
                                     "„Einstellungen“ den Kalender für neue Termine.")
                          .arg(logName(title));
            return std::nullopt;
        }
        QString name = title;
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        if (name.startsWith(QLatin1Char('.')) || name.isEmpty())
            name.prepend(QLatin1Char('_'));
        const QString base = name;
        // A link leading nowhere keeps its name too.
        const auto taken = [this](const QString &n) {
            const QFileInfo at(folder(n));
            return at.exists() || at.isSymLink();
        };
        for (int n = 2; taken(name); ++n)
            name = base + QLatin1Char('-') + QString::number(n);
        if (!FileOperations::makePrivateFolder(folder(name), error)) {
            failed(errno, folder(name), error);
            return std::nullopt;
        }
        const QString displayName = folder(name) + QStringLiteral("/displayname");
        int code = 0;
        if (!FileOperations::writeFileAtomically(displayName, title.toUtf8() + '\n', error, Link::replaced, &code)) {
            failed(code, displayName, error);
            return std::nullopt;
        }
        return name;
    }

    // Why the last write failed, as the user is told it.
    QString failure;

    // Why a write of the calendar file (or folder) at `path` failed with
    // `code`, for the user: through a link, of the file it points to.
    void failed(int code, const QString &path, const QString &error)
    {
        QString ignored;
        failedAt(code, FileOperations::fileAt(path, Link::followed, ignored).value_or(path), error);
    }
    // The same for a write of the file at `file`, no link followed.
    void failedAt(int code, const QString &file, const QString &error)
    {
        failure = refusalText(code, QFileInfo(file).path(), file);
        if (failure.isEmpty())
            failure = QStringLiteral("Meldung des Systems: ")
                + (code ? systemErrorText(code) : error);
    }

    // The entry our own write goes into at once; none while the calendar
    // is not read.
    FileEntry *writtenEntry(const QString &calendar, const QString &file)
    {
        if (!calendars.contains(calendar) && stale)
            return nullptr;
        Calendar &c = calendars[calendar];
        if (c.title.isEmpty())
            c.title = titleOf(folder(calendar), calendar);
        c.seen = true;
        FileEntry &entry = c.files[file];
        entry.seen = true;
        return &entry;
    }

    // A new file.
    bool write(const QString &calendar, const QString &file, const QByteArray &data, QString &error)
    {
        const QString path = folder(calendar) + QLatin1Char('/') + file;
        int code = 0;
        if (!FileOperations::writeFileAtomically(path, data, error, Link::replaced, &code)) {
            failed(code, path, error);
            return false;
        }
        if (FileEntry *entry = writtenEntry(calendar, file)) {
            reindex(calendar, file, *entry, data);
            entry->shown = {entry->mtimeNs, entry->size};
        }
        return true;
    }

    // A file whose event is about to change, as it is on the disk now: its
    // text, the event's components in it, those parsed with the file's time
    // zones, and the new texts of the components that change.
    struct Change
    {
        // The file as read, which only it replaces.
        FileOperations::HeldFile file;
        IcsFileText text;
        std::vector<size_t> components;
        ComponentPtr event;
        std::vector<icalcomponent *> parts;
        std::map<size_t, QByteArray> texts;
        // The event's UID and its place among the file's events of that UID;
        // whether an occurrence added is read as its (see eventsOf);
        // whether the index held the file as it was read.
        QString uid;
        int place = 0;
        bool takesOccurrences = false;
        bool indexed = false;
        // The file's time zones.
        ComponentPtr zones;
        // An event told by what it holds goes by what it holds once the
        // change is written (see rename()).
        QString renamedFrom;
        QString renamedTo;

        // The event's text once changed: its components in the order of the
        // file, an occurrence added after the last; empty where it goes.
        QByteArray eventText() const
        {
            QByteArray out;
            for (const size_t i : components) {
                const auto changed = texts.find(i);
                out += changed != texts.end() ? changed->second : text.text(i);
            }
            return out;
        }

        // The component of the file a parsed one was read from.
        size_t indexOf(icalcomponent *part) const
        {
            return components.at(size_t(std::find(parts.cbegin(), parts.cend(), part) - parts.cbegin()));
        }
        void replace(icalcomponent *part, const QByteArray &newText) { texts[indexOf(part)] = newText; }
    };

    // A change a write in steps makes, handed over to be written rather
    // than written (see write()).
    struct HandedOver
    {
        Identifier id;
        Change change;
    };
    std::optional<HandedOver> *handOver = nullptr;
    // The file a write in steps read on another thread, which its change
    // takes rather than reading it (see openForWrite()).
    struct Held
    {
        FileOperations::HeldFile file;
        FileOperations::HeldFile::Outcome outcome = FileOperations::HeldFile::Outcome::failed;
        QString error;

        FileOperations::HeldFile::Outcome take(FileOperations::HeldFile &into, QString &why)
        {
            into = std::move(file);
            why = error;
            return outcome;
        }
    };
    Held *held = nullptr;

    // None with `result` notFound (no such file or event) or failed (no
    // access, unreadable, cut short).
    // With `fromIndex`, the event's components are taken from the index
    // where it holds the file as read: the file is not cut again. Only for
    // a change of the event's own components, which needs none of the
    // file's others.
    std::optional<Change> openForWrite(const std::optional<Identifier> &id, WriteResult &result, QString &error,
                                       bool fromIndex = false)
    {
        result = WriteResult::notFound;
        if (!id)
            return std::nullopt;
        FileOperations::HeldFile file;
        const auto read = held ? held->take(file, error)
                               : FileOperations::HeldFile::read(folder(id->calendar) + QLatin1Char('/') + id->file,
                                                                kMaxFileSize, file, error);
        if (read == FileOperations::HeldFile::Outcome::notFound)
            return std::nullopt;
        result = WriteResult::failed;
        // Each of these says its cause in the user's words.
        if (!canWrite(error)) {
            failure = error;
            return std::nullopt;
        }
        // Written where the month no longer shows it (a folder left to be
        // written but not read), the change would be lost to the user.
        if (const int unreadable = whyUnreadable(folder(id->calendar))) {
            const auto known = calendars.constFind(id->calendar);
            const QString title = known != calendars.cend() && !known->title.isEmpty() ? known->title : id->calendar;
            error = QStringLiteral("The calendar folder cannot be read: ") + QString::fromLocal8Bit(std::strerror(unreadable));
            failure = notReachable(title, {id->calendar, title, unreadable});
            return std::nullopt;
        }
        // The index holds the file as read: its lines passed when it was read.
        const FileEntry *entry = fileEntry(id->calendar, id->file);
        const bool indexed = entry && entry->read && entry->mtimeNs == file.mtimeNs() && entry->size == file.size();
        const QByteArray data = file.data();
        if (read != FileOperations::HeldFile::Outcome::done)
            error = unreadable(error);
        else if (error = refusal(file.size()); error.isEmpty() && !indexed)
            error = refusal(data);
        Change change{std::move(file), IcsFileText(QByteArray()), {}, nullptr, {}, {}, {}, 0, false, false, nullptr,
                      {}, {}};
        if (error.isEmpty() && fromIndex && indexed && entry->whole && knownParts(change, *entry, data, *id))
            return change;
        change.text = IcsFileText(error.isEmpty() ? data : QByteArray());
        if (error.isEmpty())
            error = refusal(change.text);
        if (error.isEmpty() && !change.text.isWhole())
            error = QStringLiteral("Die Kalenderdatei ist kein gültiges iCalendar");
        if (!error.isEmpty()) {
            failure = error;
            return std::nullopt;
        }
        change.zones = zonesOf(change.text);
        const auto components = componentsOf(change.text, *id);
        if (!components) {
            result = WriteResult::notFound;
            return std::nullopt;
        }
        change.uid = components->uid;
        change.place = components->place;
        change.takesOccurrences = components->takesOccurrences;
        change.components = components->components;
        change.indexed = indexed;
        change.event = eventCalendar(change.text, change.components, &change.parts);
        addZones(change.event.get(), change.zones.get());
        return change;
    }

    // The change of an event of a file the index holds as read, its
    // components where the index has them: false where their bytes there are
    // not the event's as read (the file is then cut again).
    bool knownParts(Change &change, const FileEntry &entry, const QByteArray &data, const Identifier &id)
    {
        const auto at = entry.indexOf(id);
        const EventEntry *event = at ? &entry.events[*at] : nullptr;
        if (!event || event->spans.empty())
            return false;
        std::vector<IcsFileText::Component> parts;
        QByteArray text;
        for (const auto &[begin, end] : event->spans) {
            if (begin < 0 || end > data.size() || begin >= end)
                return false;
            text += QByteArrayView(data.constData() + begin, end - begin);
            parts.push_back({begin, end, QByteArrayLiteral("VEVENT"), event->uid, 0});
        }
        if (text != event->text)
            return false;
        change.text = IcsFileText(data, std::move(parts));
        change.uid = event->uid;
        change.place = event->place;
        change.takesOccurrences = event->takesOccurrences;
        change.components.resize(event->spans.size());
        std::iota(change.components.begin(), change.components.end(), size_t(0));
        change.indexed = true;
        if (!entry.zones.isEmpty())
            change.zones = parse("BEGIN:VCALENDAR\r\n" + entry.zones + "END:VCALENDAR\r\n");
        change.event = eventCalendar(change.text, change.components, &change.parts);
        addZones(change.event.get(), change.zones.get());
        return true;
    }

    // The changed file written over the file read, while it still is that
    // file: through a link, where the link led when the file was read. None
    // when another program wrote the file or turned its link since: the
    // change is then made again on what the file holds now. A file the index
    // held as it was read is written from its pieces, and only the event
    // changed is read again.
    std::optional<WriteResult> write(const Identifier &id, Change &change, QString &error)
    {
        // Told by what it holds, the appointment goes by what it holds now
        // once this is written.
        if (id.content) {
            if (const QByteArray now = change.eventText(); !now.isEmpty()) {
                change.renamedFrom = appointmentOf(id);
                change.renamedTo = ::identifierOf(id.calendar, id.file, change.uid, {},
                                                  Identifier::Content{0, heldDigest(now)});
            }
        }
        // A write in steps writes the file on another thread.
        if (handOver) {
            handOver->emplace(HandedOver{id, std::move(change)});
            return WriteResult::done;
        }
        QByteArray whole;
        std::vector<QByteArrayView> pieces;
        if (change.indexed) {
            pieces = change.text.pieces(change.texts);
        } else {
            whole = change.text.with(change.texts);
            pieces = {whole};
        }
        int code = 0;
        const auto outcome = change.file.replace(pieces, error, &code);
        return written(id, change, outcome, code, error, &whole);
    }

    // What the change's write came to, the index brought up to it: where
    // the index held the file as read, only the event changed is read
    // again; else the file is read again from `whole`, or without it (a
    // write in steps, which read the file into the index before) left to
    // the next read, in slices. None as for write().
    std::optional<WriteResult> written(const Identifier &id, Change &change, FileOperations::HeldFile::Outcome outcome,
                                       int code, QString &error, const QByteArray *whole)
    {
        switch (outcome) {
        case FileOperations::HeldFile::Outcome::done:
            break;
        case FileOperations::HeldFile::Outcome::changed:
            return std::nullopt;
        default:
            failedAt(code, change.file.target(), error);
            return WriteResult::failed;
        }
        const Stamp stamp{change.file.writtenMtimeNs(), change.file.writtenSize()};
        replacedShown(id, change.file, stamp);
        if (!whole) {
            // Another read may have gone before: only an index as read still.
            FileEntry *entry = fileEntry(id.calendar, id.file);
            if (entry && change.indexed && entry->read && entry->mtimeNs == change.file.mtimeNs()
                && entry->size == change.file.size())
                reindexEvent(id.calendar, id.file, *entry, change, stamp);
        } else {
            FileEntry *entry = writtenEntry(id.calendar, id.file);
            if (entry && (!change.indexed || !reindexEvent(id.calendar, id.file, *entry, change, stamp)))
                reindex(id.calendar, id.file, *entry, change.indexed ? change.text.with(change.texts) : *whole, stamp);
        }
        if (!change.renamedTo.isEmpty())
            rename(change.renamedFrom, writtenName(id, change, stamp));
        return WriteResult::done;
    }

    // What an appointment told by what it holds goes by once changed: its
    // rank among the equal ones where the index holds the file as written
    // (changed back to what a duplicate holds, it is the later of the two,
    // not the first), else the first of them.
    QString writtenName(const Identifier &id, const Change &change, const Stamp &written)
    {
        const FileEntry *entry = fileEntry(id.calendar, id.file);
        if (!entry || !entry->read || entry->mtimeNs != written.mtimeNs || entry->size != written.size)
            return change.renamedTo;
        const auto at = entry->byUid.constFind({change.uid, change.place});
        if (at == entry->byUid.cend() || !entry->events[*at].byContent)
            return change.renamedTo;
        return identifierOf(id.calendar, id.file, entry->events[*at]);
    }

    // Our write replaced the file as `held` read it. Where the queries had
    // read it otherwise, another program changed it since, and what they
    // showed of its other appointments may be gone or changed (see
    // takeChangedByOthers()). From now on they show it as written (none: gone).
    void replacedShown(const Identifier &id, const FileOperations::HeldFile &held, std::optional<Stamp> written)
    {
        FileEntry *entry = fileEntry(id.calendar, id.file);
        if (!entry)
            return;
        if (entry->shown.mtimeNs != held.mtimeNs() || entry->shown.size != held.size())
            changedByOthers = true;
        if (written)
            entry->shown = *written;
    }
    bool changedByOthers = false;

    // The index after our own change of one event: that event read again
    // from its new text, the file's others kept (their text is as it was),
    // without reading or cutting the whole file again. false when the file
    // is not as written.
    bool reindexEvent(const QString &calendar, const QString &file, FileEntry &entry, const Change &change,
                      const Stamp &written)
    {
        const auto at = entry.byUid.constFind({change.uid, change.place});
        if (at == entry.byUid.cend())
            return false;
        const QByteArray text = change.eventText();
        if (reading && reading->calendar == calendar && reading->file == file)
            reading.reset();
        // Where the file's bytes moved: each component replaced shifts what
        // follows it by the change of its length.
        std::vector<std::pair<qsizetype, qsizetype>> shifts; // old end, change of length
        for (const auto &[i, newText] : change.texts) {
            const IcsFileText::Component &c = change.text.components().at(i);
            shifts.emplace_back(c.end, newText.size() - (c.end - c.begin));
        }
        const auto shifted = [&shifts](qsizetype position) {
            qsizetype moved = position;
            for (const auto &[end, delta] : shifts)
                if (end <= position)
                    moved += delta;
            return moved;
        };
        const size_t index = *at;
        for (size_t e = 0; e < entry.events.size(); ++e) {
            if (e == index)
                continue;
            for (auto &[begin, end] : entry.events[e].spans) {
                begin = shifted(begin);
                end = shifted(end);
            }
        }
        if (text.isEmpty()) {
            entry.events.erase(entry.events.begin() + qsizetype(index));
            // The others of its UID after it move up a place, as the file
            // read again would place them; one left alone with a UID is
            // named by it again (see eventsOf).
            int left = 0;
            for (EventEntry &e : entry.events) {
                if (e.uid != change.uid)
                    continue;
                ++left;
                if (e.place > change.place)
                    --e.place;
            }
            for (EventEntry &e : entry.events) {
                if (e.uid == change.uid && left == 1 && !e.uid.isEmpty())
                    e.byContent = false;
            }
            entry.indexEvents();
        } else {
            EventEntry event;
            event.uid = change.uid;
            event.place = change.place;
            event.byContent = entry.events[index].byContent;
            event.takesOccurrences = entry.events[index].takesOccurrences;
            event.text = text;
            const IcsFileText alone(text);
            if (const auto events = eventsOf(alone); events.size() == 1) {
                const std::vector<size_t> &components = events.front().components;
                read(event, eventCalendar(alone, components), change.zones.get());
                // Each of its pieces where the file now holds it.
                std::vector<std::pair<qsizetype, qsizetype>> pieces; // offset in `text`, place in the file
                qsizetype offset = 0;
                for (const size_t i : change.components) {
                    const auto changed = change.texts.find(i);
                    pieces.emplace_back(offset, shifted(change.text.components().at(i).begin));
                    offset += changed != change.texts.end() ? changed->second.size()
                                                            : change.text.components().at(i).end
                            - change.text.components().at(i).begin;
                }
                for (const size_t c : components) {
                    const IcsFileText::Component &part = alone.components().at(c);
                    auto piece = std::upper_bound(pieces.cbegin(), pieces.cend(), part.begin,
                                                  [](qsizetype at, const auto &p) { return at < p.first; });
                    --piece;
                    event.spans.emplace_back(piece->second + part.begin - piece->first,
                                             piece->second + part.end - piece->first);
                }
            }
            ++eventsRead;
            // Told by what it holds, so may be its rank among equal ones.
            const bool ranked = event.byContent;
            entry.events[index] = std::move(event);
            if (ranked)
                entry.indexEvents();
        }
        entry.mtimeNs = written.mtimeNs;
        entry.size = written.size;
        indexDirty = true;
        return true;
    }

    // How often a change is made again on what another program wrote
    // meanwhile before the user is told it was not saved.
    static constexpr int kWriteTries = 5;

    // A change made on the file as read, written only over that file; tried
    // again on what the file holds now while another program keeps writing it.
    WriteResult tried(const std::function<std::optional<WriteResult>()> &change, const QString &path, QString &error)
    {
        // After a write in steps whose file is being written.
        if (writer)
            writer->writing.wait();
        failure.clear();
        for (int i = 0; i < kWriteTries; ++i) {
            if (const auto result = change())
                return *result;
        }
        return changedAtEachTry(path, error);
    }

    WriteResult changedAtEachTry(const QString &path, QString &error)
    {
        error = QStringLiteral("The calendar file was changed by another program at each of %1 writes").arg(kWriteTries);
        failure = QStringLiteral("Ein anderes Programm hat die Kalenderdatei „%1“ während des Speicherns immer wieder "
                                 "geändert. Bitte versuchen Sie es gleich noch einmal.")
                      .arg(logName(QDir::toNativeSeparators(path)));
        return WriteResult::failed;
    }

    // The file of a write, read into the index in slices beside the
    // scan's reads (see IcsCalendarStore::readForWrite); its bytes come
    // from another thread.
    std::optional<FileRead> readingForWrite;
    std::future<FileData> fetchingForWrite;
    QString fetchedForWrite;

    // Reads on for about `budgetMs` (a negative budget: until done); true
    // once the index holds the file as the disk did when it was read. A file
    // the index does not know is left to the change, which cuts it alone.
    bool readForWrite(const Identifier &id, int budgetMs)
    {
        QElapsedTimer timer;
        timer.start();
        if (!readingForWrite || readingForWrite->calendar != id.calendar || readingForWrite->file != id.file) {
            const QString path = folder(id.calendar) + QLatin1Char('/') + id.file;
            if (!fetchingForWrite.valid() || fetchedForWrite != path) {
                if (!fileEntry(id.calendar, id.file) || current(id.calendar, id.file))
                    return true;
                fetchedForWrite = path;
                fetchingForWrite = std::async(std::launch::async, [path] { return readFile(path); });
            }
            if (budgetMs >= 0 && fetchingForWrite.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return false;
            readingForWrite = beginRead(id.calendar, id.file, fetchingForWrite.get());
        }
        for (;;) {
            FileEntry *entry = fileEntry(id.calendar, id.file);
            if (!entry || !readOn(*readingForWrite, *entry))
                break;
            if (budgetMs >= 0 && timer.elapsed() >= budgetMs)
                return false;
        }
        // The scan need not read it again as it was.
        const FileData &read = readingForWrite->data;
        if (reading && reading->calendar == id.calendar && reading->file == id.file
            && reading->data.mtimeNs == read.mtimeNs && reading->data.size == read.size)
            reading.reset();
        readingForWrite.reset();
        return true;
    }

    // A change made as tried() makes it, a try at a time: what the index
    // lacks of the file read first, in slices; then the file read on
    // another thread; then, in a step of its own, the change made on the
    // file as read (from the pieces the index knows); then the file written
    // on another thread; then what that came to, the index brought up to it.
    struct Stepped : CalendarStore::SteppedWrite
    {
        using Once = std::function<std::optional<WriteResult>(Stepped &)>;
        Stepped(Impl *store, const QString &identifier, Once change)
            : d(store), id(splitIdentifier(identifier)), once(std::move(change)), path(store->filePathOf(identifier))
        {
            d->stepped.insert(this);
        }
        ~Stepped() override
        {
            if (fetching.valid())
                fetching.wait();
            if (writing.valid())
                writing.wait();
            if (d) {
                d->stepped.erase(this);
                if (d->writer == this)
                    d->writer = nullptr;
            }
        }

        bool waiting() const override
        {
            const auto busy = [](const auto &work) {
                return work.valid() && work.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
            };
            if (writing.valid() || fetching.valid())
                return busy(writing) || busy(fetching);
            return d && d->writer && d->writer != this;
        }

        bool step(int budgetMs) override
        {
            if (!d) {
                // Its file was being written as the store closed: answered as that went.
                if (closedWith == WriteResult::done)
                    return finish(WriteResult::done);
                if (error.isEmpty())
                    error = QStringLiteral("The calendar store was closed before the change was written");
                return finish(WriteResult::failed);
            }
            if (writing.valid()) {
                if (waiting())
                    return false;
                const Replaced replaced = writing.get();
                d->writer = nullptr;
                error = replaced.error;
                const auto answer =
                    d->written(handed->id, handed->change, replaced.outcome, replaced.code, error, nullptr);
                handed.reset();
                return answer ? finish(*answer) : again();
            }
            // One write of the store's at a time.
            if (d->writer)
                return false;
            if (!read) {
                read = !id || d->readForWrite(*id, budgetMs);
                return false;
            }
            if (id && !fetching.valid()) {
                const QString file = d->folder(id->calendar) + QLatin1Char('/') + id->file;
                fetching = std::async(std::launch::async, [file] {
                    Held fetched;
                    fetched.outcome = FileOperations::HeldFile::read(file, kMaxFileSize, fetched.file, fetched.error);
                    return fetched;
                });
                return false;
            }
            if (waiting())
                return false;
            read = false;
            std::optional<Held> fetched;
            if (fetching.valid())
                fetched = fetching.get();
            if (tries == 0)
                d->failure.clear();
            d->handOver = &handed;
            d->held = fetched ? &*fetched : nullptr;
            // Taken back however the change ends: a later write of the
            // store's own would hand its change here, or take a file gone.
            const auto takenBack = qScopeGuard([store = d] {
                store->handOver = nullptr;
                store->held = nullptr;
            });
            const auto answer = once(*this);
            if (handed) {
                pieces = handed->change.text.pieces(handed->change.texts);
                writing = std::async(std::launch::async, [file = &handed->change.file, pieces = &pieces] {
                    Replaced replaced;
                    replaced.outcome = file->replace(*pieces, replaced.error, &replaced.code);
                    return replaced;
                });
                d->writer = this;
                return false;
            }
            return answer ? finish(*answer) : again();
        }

        bool finish(WriteResult answer)
        {
            result = answer;
            return true;
        }
        // Another program wrote the file meanwhile: made again on what it
        // holds now, in the next step.
        bool again()
        {
            if (++tries < kWriteTries)
                return false;
            return finish(d->changedAtEachTry(path, error));
        }

        struct Replaced
        {
            FileOperations::HeldFile::Outcome outcome = FileOperations::HeldFile::Outcome::failed;
            int code = 0;
            QString error;
        };
        // None once the store is gone; what the write under way as it
        // closed came to.
        Impl *d;
        std::optional<WriteResult> closedWith;
        std::optional<Identifier> id;
        Once once;
        QString path;
        int tries = 0;
        // The index holds the file for the next try.
        bool read = false;
        std::future<Held> fetching;
        std::optional<HandedOver> handed;
        std::vector<QByteArrayView> pieces;
        std::future<Replaced> writing;
    };
    // The writes in steps alive; the one whose file is being written.
    std::set<Stepped *> stepped;
    Stepped *writer = nullptr;

    // A change of one event (see IcsCalendarStore::update); with `read`,
    // only what differs from it is written.
    WriteResult update(const CalendarStoreEvent &wanted, const CalendarStoreEvent *read, EventFields &kept,
                       QString &error)
    {
        return tried([&] { return updateOnce(wanted, read, kept, error); }, filePathOf(wanted.identifier), error);
    }

    std::optional<WriteResult> updateOnce(const CalendarStoreEvent &wanted, const CalendarStoreEvent *read,
                                          EventFields &kept, QString &error)
    {
        kept = 0;
        const auto id = identify(wanted.identifier);
        WriteResult result = WriteResult::notFound;
        auto change = openForWrite(id, result, error, true);
        if (!change)
            return result;
        // Only the event named changes; the file's other events stay as written.
        icalcomponent *root = change->event.get();
        icalcomponent *master = masterOf(root);
        if (!master)
            return WriteResult::notFound;
        // The component that changes (none for an occurrence of the series
        // that has none of its own yet) and what the event holds now.
        icalcomponent *target = nullptr;
        std::optional<Occurrence> now;
        std::optional<qint64> rid;
        if (id->rid.isEmpty()) {
            if (isRecurring(master))
                return WriteResult::notFound;
            target = master;
        } else {
            rid = ridMs(id->rid);
            if (!rid || !isRecurring(master))
                return WriteResult::notFound;
            target = overrideFor(root, *rid);
            if (!target) {
                for (const Occurrence &o : expand(root, *rid, *rid + 1)) {
                    if (o.rid == id->rid)
                        now = o;
                }
                if (!now)
                    return WriteResult::notFound;
            }
        }
        if (target) {
            const auto t = timesOf(root, target);
            if (!t)
                return WriteResult::notFound;
            now = occurrenceOf(target, *t);
        }
        CalendarStoreEvent event = wanted;
        if (read) {
            CalendarStoreEvent current = wanted;
            current.title = now->title;
            current.notes = now->notes;
            current.start = QDateTime::fromMSecsSinceEpoch(now->start);
            current.end = QDateTime::fromMSecsSinceEpoch(now->end);
            event = merged(wanted, *read, current, kept);
            // What the calendar holds already is not written again.
            if (event.title == current.title && event.notes == current.notes && event.start == current.start
                && event.end == current.end)
                return WriteResult::done;
        }
        if (target) {
            const size_t at = change->indexOf(target);
            change->replace(target, changedText(change->text.text(at), target, root, event));
            return write(*id, *change, error);
        }
        // "This event only": an occurrence of its own after the event's last
        // component, the series' lines without its rules. It would be read
        // as one of the first series of its UID (see eventsOf).
        if (!change->takesOccurrences) {
            error = QStringLiteral("An occurrence is not changed alone in a series whose UID an earlier series has");
            failure = QStringLiteral("Ein einzelner Termin dieser Serie kann nicht geändert werden, weil ihre "
                                     "Kalenderdatei eine weitere Serie mit derselben Kennung (UID) enthält. Bitte "
                                     "ändern Sie ihn in dem Kalenderprogramm, mit dem die Serie angelegt wurde.");
            return WriteResult::failed;
        }
        TimeForm form;
        propertyMs(root, master, ICAL_DTSTART_PROPERTY, &form);
        IcsComponentLines lines(change->text.text(change->indexOf(master)));
        for (const char *rule : {"RRULE", "RDATE", "EXDATE", "EXRULE"})
            lines.remove(rule);
        lines.add(lineOf(timeProperty(ICAL_RECURRENCEID_PROPERTY, *rid, form)));
        const QByteArray occurrenceText = lines.text();
        const ComponentPtr occurrence = parse(occurrenceText);
        if (!occurrence) {
            error = QStringLiteral("Die Kalenderdatei ist kein gültiges iCalendar");
            return WriteResult::failed;
        }
        const size_t last = change->components.back();
        QByteArray lastText = change->text.text(last);
        if (!lastText.endsWith('\n') && !lastText.endsWith('\r'))
            lastText += lines.lineEnd();
        change->texts[last] = lastText + changedText(occurrenceText, occurrence.get(), root, event);
        return write(*id, *change, error);
    }

    // A removal of an event, or of one occurrence of a series (see
    // IcsCalendarStore::remove); none as for write().
    std::optional<WriteResult> removeOnce(const QString &identifier, QString &error)
    {
        const auto id = identify(identifier);
        WriteResult result = WriteResult::notFound;
        auto change = openForWrite(id, result, error);
        if (!change)
            return result;
        icalcomponent *root = change->event.get();
        icalcomponent *master = masterOf(root);

        if (id->rid.isEmpty()) {
            if (master && isRecurring(master))
                return WriteResult::notFound;
            // The file's other events and components stay: only this one's go.
            for (const size_t i : change->components)
                change->texts[i] = QByteArray();
            const auto &components = change->text.components();
            for (size_t i = 0; i < components.size(); ++i) {
                if (components[i].kind != "VTIMEZONE" && !change->texts.count(i))
                    return write(*id, *change, error);
            }
            // Through a link, the file it pointed to when read goes; the link stays.
            int code = 0;
            switch (change->file.remove(error, &code)) {
            case FileOperations::HeldFile::Outcome::done:
                break;
            case FileOperations::HeldFile::Outcome::changed:
                return std::nullopt;
            default:
                failedAt(code, change->file.target(), error);
                return WriteResult::failed;
            }
            replacedShown(*id, change->file, std::nullopt);
            if (calendars.contains(id->calendar) && calendars[id->calendar].files.remove(id->file))
                indexDirty = true;
            return WriteResult::done;
        }

        const auto rid = ridMs(id->rid);
        if (!master || !rid || !isRecurring(master))
            return WriteResult::notFound;
        bool known = false;
        for (icalcomponent *e : vevents(root)) {
            if (hasRecurrenceId(e) && propertyMs(root, e, ICAL_RECURRENCEID_PROPERTY) == *rid) {
                change->replace(e, QByteArray());
                known = true;
            }
        }
        if (!known) {
            for (const Occurrence &o : expand(root, *rid, *rid + 1))
                known = known || o.rid == id->rid;
        }
        if (!known)
            return WriteResult::notFound;
        TimeForm form;
        propertyMs(root, master, ICAL_DTSTART_PROPERTY, &form);
        IcsComponentLines lines(change->text.text(change->indexOf(master)));
        lines.add(lineOf(timeProperty(ICAL_EXDATE_PROPERTY, *rid, form)));
        stamp(lines, master);
        change->replace(master, lines.text());
        return write(*id, *change, error);
    }
};

IcsCalendarStore::IcsCalendarStore(const QString &root)
    : d(std::make_unique<Impl>())
{
    icalerror_set_errors_are_fatal(0);
    d->root = QDir::cleanPath(root);
    d->probe = &IcsCalendarStore::probeFolder;
}

IcsCalendarStore::~IcsCalendarStore()
{
    if (d->fetchingForWrite.valid())
        d->fetchingForWrite.wait();
    // A write in steps left over ends with its file written, and answers
    // as that went; one not yet writing fails.
    for (Impl::Stepped *write : d->stepped) {
        if (write->fetching.valid())
            write->fetching.wait();
        if (write->writing.valid()) {
            write->closedWith = WriteResult::failed;
            try {
                const Impl::Stepped::Replaced replaced = write->writing.get();
                if (replaced.outcome == FileOperations::HeldFile::Outcome::done)
                    write->closedWith = WriteResult::done;
                else if (replaced.outcome == FileOperations::HeldFile::Outcome::failed)
                    write->error = replaced.error;
            } catch (...) {
                write->error = QStringLiteral("The calendar file could not be written");
            }
        }
        write->d = nullptr;
    }
}

QString IcsCalendarStore::configuredRoot()
{
    const QString configured = QSettings().value(QStringLiteral("calendarRoot")).toString();
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Sorvalin/Kalender");
}

QString IcsCalendarStore::root() const
{
    return d->root;
}

void IcsCalendarStore::setAccessProbe(AccessProbe probe)
{
    d->probe = probe ? std::move(probe) : AccessProbe(&IcsCalendarStore::probeFolder);
}

IcsCalendarStore::Access IcsCalendarStore::probeFolder(const QString &root)
{
    const QByteArray path = QFile::encodeName(root);
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return errno == ENOENT ? AuthorizationStatus::notDetermined : AuthorizationStatus::denied;
    // With the rights the program's files are opened with.
    const auto allowed = [&](int mode) { return ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0; };
    if (!S_ISDIR(st.st_mode) || !allowed(R_OK | X_OK))
        return AuthorizationStatus::denied;
    if (!allowed(W_OK))
        return {AuthorizationStatus::restricted, errno};
    return AuthorizationStatus::authorized;
}

QString IcsCalendarStore::accessCause() const
{
    const Access access = d->probe(d->root);
    if (access.status != AuthorizationStatus::restricted && access.status != AuthorizationStatus::denied)
        return QString();
    const StoreCopy::Cause cause = StoreCopy::causeOfErrno(access.refusal);
    if (access.status == AuthorizationStatus::restricted
        && (cause == StoreCopy::Cause::ReadOnlyDisk || cause == StoreCopy::Cause::Locked))
        return LogManager::shown(Impl::refusalText(access.refusal, d->root));
    // A right the folder does not give (what "chmod -R 600" leaves: no right
    // to open it): which, and where to give it.
    const QByteArray path = QFile::encodeName(d->root);
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)
        || ::faccessat(AT_FDCWD, path.constData(), R_OK | W_OK | X_OK, AT_EACCESS) == 0)
        return QString();
    return LogManager::shown(refusalOf(d->root, EACCES));
}

QString IcsCalendarStore::filePath(const QString &identifier) const
{
    return d->filePathOf(identifier);
}

int IcsCalendarStore::filesParsed() const
{
    return d->parsed;
}

qint64 IcsCalendarStore::eventsParsed() const
{
    return d->eventsRead;
}

qint64 IcsCalendarStore::recurrenceSteps() const
{
    return d->steps;
}

CalendarStore::AuthorizationStatus IcsCalendarStore::authorizationStatus() const
{
    return d->probe(d->root).status;
}

void IcsCalendarStore::requestAccess(const std::function<void(bool, const QString &)> &completion)
{
    QString error;
    AuthorizationStatus status = authorizationStatus();
    if (status == AuthorizationStatus::notDetermined) {
        const QString parent = QFileInfo(d->root).path();
        if (!QDir().mkpath(parent))
            error = QStringLiteral("Der Ordner „%1“ konnte nicht angelegt werden").arg(parent);
        else
            FileOperations::makePrivateFolder(d->root, error);
        d->stale = true;
        status = authorizationStatus();
    }
    const bool granted = status == AuthorizationStatus::authorized;
    if (!granted && error.isEmpty())
        error = QStringLiteral("Kein Lese- und Schreibzugriff auf „%1“").arg(d->root);
    if (completion)
        completion(granted, granted ? QString() : error);
}

QString IcsCalendarStore::location() const
{
    return d->root;
}

QList<CalendarInfo> IcsCalendarStore::calendars()
{
    QList<CalendarInfo> out;
    const AuthorizationStatus status = authorizationStatus();
    if (status != AuthorizationStatus::authorized && status != AuthorizationStatus::restricted)
        return out;
    for (const Impl::Folder &f : d->calendarFolders())
        out.append({f.name, f.title, f.outOfReach()});
    return out;
}

bool IcsCalendarStore::readSome(int budgetMs)
{
    const AuthorizationStatus status = authorizationStatus();
    if (status != AuthorizationStatus::authorized && status != AuthorizationStatus::restricted)
        return true;
    return d->scanFor(budgetMs);
}

QList<QDate> IcsCalendarStore::takeCrowdedDays()
{
    return std::exchange(d->crowded, {});
}

bool IcsCalendarStore::takeChangedByOthers()
{
    return std::exchange(d->changedByOthers, false);
}

QList<SkippedCalendarFile> IcsCalendarStore::skippedFiles()
{
    QList<SkippedCalendarFile> out;
    for (auto c = d->calendars.cbegin(); c != d->calendars.cend(); ++c) {
        if (!c->notShown.isEmpty())
            out.append({d->folder(c.key()), c->notShown, c->title != c.key() ? c->title : QString()});
        for (auto f = c->files.cbegin(); f != c->files.cend(); ++f) {
            if (!f->notShown.isEmpty())
                out.append({d->folder(c.key()) + QLatin1Char('/') + f.key(), f->notShown});
        }
        out.append(c->keptVersions);
    }
    return out;
}

QStringList IcsCalendarStore::takeNotices()
{
    return std::exchange(d->notices, {});
}

QString IcsCalendarStore::failureCause() const
{
    return d->failure;
}

QStringList IcsCalendarStore::takeIncompleteSeries()
{
    return std::exchange(d->incomplete, {});
}

QList<CalendarStoreEvent> IcsCalendarStore::events(const QDateTime &from, const QDateTime &to)
{
    QList<CalendarStoreEvent> out;
    const AuthorizationStatus status = authorizationStatus();
    if (status != AuthorizationStatus::authorized && status != AuthorizationStatus::restricted)
        return out;
    d->scan();
    const qint64 f = from.toMSecsSinceEpoch();
    const qint64 t = to.toMSecsSinceEpoch();
    d->rebuildIndex();
    auto take = [&](const Impl::Slot &slot) {
        d->occurrences(slot, f, t, [&](const Occurrence &o) {
            out.append(Impl::toEvent(*slot.calendar, *slot.file, *slot.entry, o));
        });
    };
    // Events that overlap the interval start at most the longest event before it.
    auto it = std::lower_bound(d->singles.begin(), d->singles.end(), f - d->longest,
                               [](const Impl::Slot &slot, qint64 value) { return slot.start < value; });
    // A day of more appointments than a day cell can show (a file of nothing
    // else) would hold the window while they were made: the first ones.
    const qint64 most = qint64(kMaxEventsPerDay) * std::max<qint64>(1, (t - f + dayMs - 1) / dayMs);
    for (; it != d->singles.end() && it->start <= t; ++it) {
        if (out.size() >= most) {
            if (!d->toldCrowded.contains(f)) {
                d->toldCrowded.insert(f);
                d->crowded.append(from.date());
                LOG_ERROR(QStringLiteral("A day holds more appointments than are shown; only the first %1 are shown")
                              .arg(most));
            }
            break;
        }
        take(*it);
    }
    for (const Impl::Slot &slot : d->series)
        take(slot);
    std::stable_sort(out.begin(), out.end(), [](const CalendarStoreEvent &a, const CalendarStoreEvent &b) {
        return a.start < b.start;
    });
    return out;
}

std::optional<CalendarStoreEvent> IcsCalendarStore::event(const QString &identifier)
{
    const auto id = d->identify(identifier);
    const AuthorizationStatus status = authorizationStatus();
    if (!id || (status != AuthorizationStatus::authorized && status != AuthorizationStatus::restricted))
        return std::nullopt;
    // From the index while it holds the file as it is, else read alone.
    std::optional<Impl::EventEntry> peeked;
    Impl::EventEntry *entry = nullptr;
    if (d->current(id->calendar, id->file)) {
        entry = d->fileEntry(id->calendar, id->file)->event(*id);
    } else if ((peeked = d->peek(*id))) {
        entry = &*peeked;
    }
    if (!entry)
        return std::nullopt;
    if (id->rid.isEmpty()) {
        if (entry->recurring)
            return std::nullopt;
        return Impl::toEvent(id->calendar, id->file, *entry, entry->single);
    }
    const auto rid = ridMs(id->rid);
    if (!entry->recurring || !rid)
        return std::nullopt;
    // The occurrence, also when it was moved away from its original time.
    const auto all = expand(entry->recurring.get(), *rid, *rid + 1, nullptr, &entry->marks);
    for (const Occurrence &o : all) {
        if (o.rid == id->rid)
            return Impl::toEvent(id->calendar, id->file, *entry, o);
    }
    icalcomponent *root = entry->recurring.get();
    if (icalcomponent *changed = overrideFor(root, *rid)) {
        if (const auto t = timesOf(root, changed)) {
            Occurrence o = occurrenceOf(changed, *t);
            o.rid = id->rid;
            return Impl::toEvent(id->calendar, id->file, *entry, o);
        }
    }
    return std::nullopt;
}

std::optional<QString> IcsCalendarStore::add(const CalendarStoreEvent &event, const QString &calendarTitle,
                                             QString &error)
{
    d->failure.clear();
    if (!d->canWrite(error)) {
        d->failure = error;
        return std::nullopt;
    }
    const auto calendar = d->calendarFolder(calendarTitle, event.calendarIdentifier, error);
    if (!calendar)
        return std::nullopt;
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString file = uid + QStringLiteral(".ics");

    ComponentPtr root(icalcomponent_new_vcalendar());
    icalcomponent_add_property(root.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(root.get(), icalproperty_new_prodid(productId));
    icalcomponent *vevent = icalcomponent_new_vevent();
    const QByteArray title = event.title.toUtf8();
    icalcomponent_add_property(vevent, icalproperty_new_uid(uid.toUtf8().constData()));
    icalcomponent_add_property(vevent, icalproperty_new_dtstamp(nowUtc()));
    TimeForm utc;
    icalcomponent_add_property(vevent, timeProperty(ICAL_DTSTART_PROPERTY, event.start.toMSecsSinceEpoch(), utc));
    icalcomponent_add_property(vevent, timeProperty(ICAL_DTEND_PROPERTY, event.end.toMSecsSinceEpoch(), utc));
    icalcomponent_add_property(vevent, icalproperty_new_summary(title.constData()));
    // A property without a value is an error to libical and other programs.
    if (!event.notes.isEmpty())
        icalcomponent_add_property(vevent, icalproperty_new_description(event.notes.toUtf8().constData()));
    for (const qint64 offset : event.alarmOffsets) {
        icalcomponent *alarm = icalcomponent_new_valarm();
        icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        icalcomponent_add_property(alarm, icalproperty_new_description(title.constData()));
        icaltriggertype trigger;
        trigger.time = icaltime_null_time();
        trigger.duration = icaldurationtype_null_duration();
        const quint64 seconds = quint64(offset < 0 ? -offset : offset);
        trigger.duration.is_neg = offset < 0 ? 1 : 0;
        if (seconds % 60 == 0)
            trigger.duration.minutes = static_cast<unsigned int>(seconds / 60);
        else
            trigger.duration.seconds = static_cast<unsigned int>(seconds);
        icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
        icalcomponent_add_component(vevent, alarm);
    }
    icalcomponent_add_component(root.get(), vevent);

    if (!d->write(*calendar, file, serialize(root.get()), error))
        return std::nullopt;
    return identifierOf(*calendar, file, uid);
}

CalendarStore::WriteResult IcsCalendarStore::update(const CalendarStoreEvent &event, QString &error)
{
    EventFields kept = 0;
    return d->update(event, nullptr, kept, error);
}

CalendarStore::WriteResult IcsCalendarStore::update(const CalendarStoreEvent &changed, const CalendarStoreEvent &read,
                                                    EventFields &kept, QString &error)
{
    return d->update(changed, &read, kept, error);
}

CalendarStore::WriteResult IcsCalendarStore::remove(const QString &identifier, QString &error)
{
    return d->tried([&] { return d->removeOnce(identifier, error); }, d->filePathOf(identifier), error);
}

std::unique_ptr<CalendarStore::SteppedWrite> IcsCalendarStore::updateInSteps(const CalendarStoreEvent &changed,
                                                                             const CalendarStoreEvent &read)
{
    return std::make_unique<Impl::Stepped>(d.get(), changed.identifier, [changed, read](Impl::Stepped &write) {
        return write.d->updateOnce(changed, &read, write.kept, write.error);
    });
}

std::unique_ptr<CalendarStore::SteppedWrite> IcsCalendarStore::removeInSteps(const QString &identifier)
{
    return std::make_unique<Impl::Stepped>(d.get(), identifier, [identifier](Impl::Stepped &write) {
        return write.d->removeOnce(identifier, write.error);
    });
}

bool IcsCalendarStore::readForWriteWaits() const
{
    return d->fetchingForWrite.valid()
        && d->fetchingForWrite.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

bool IcsCalendarStore::readForWrite(const QString &identifier, int budgetMs)
{
    const auto id = splitIdentifier(identifier);
    const AuthorizationStatus status = authorizationStatus();
    if (!id || (status != AuthorizationStatus::authorized && status != AuthorizationStatus::restricted))
        return true;
    return d->readForWrite(*id, budgetMs);
}

void IcsCalendarStore::refresh()
{
    d->stale = true;
    // The page reads the appointments again, with the identifiers they have now.
    d->renamed.clear();
}
