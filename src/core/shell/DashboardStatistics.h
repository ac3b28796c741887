#pragma once
// What the dashboard shows, counted from the logged-in therapist's records
// without any widget: the activity of the last 20 calendar days, the clients
// and sessions by group, and the totals. Each record is looked at once; the
// clock is passed in.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

class AccElement;
class Client;
class Therapist;

namespace DashboardStatistics {

inline constexpr int activityDays = 20;

struct ActivityDay
{
    QDate date;
    QString dateString; // "dd.MM.yyyy"
    int v1 = 0;         // sessions that day
    int v2 = 0;         // transactions that day, income and expense alike
    // "\n  - <code name>" per client with a session that day, in list order.
    QString clients;
    int valuePos() const { return v1 + v2; }
};

// The 20 calendar days ending today in `zone`, oldest first. Days step back
// by the calendar, so a clock change never drops or repeats a day.
QList<ActivityDay> therapistActivity(const QList<Client *> &clients, const QList<AccElement *> &transactions,
                                     const QDateTime &now, const QTimeZone &zone = QTimeZone::systemTimeZone());
QList<ActivityDay> therapistActivity(const Therapist &therapist, const QDateTime &now);

struct ClientGroups
{
    int active = 0;
    int inactive = 0;
    // Inactive profiles are not loaded: the inactive count is then 0.
    bool inactiveNotLoaded = false;
    QString inactiveLabel() const;
};
ClientGroups clientGroups(const Therapist &therapist);

// A session can count in two groups (billed and excluded).
struct SessionGroups
{
    int paid = 0;
    int unpaid = 0;
    int unbilled = 0;
    int excluded = 0;
};
SessionGroups sessionGroups(const QList<Client *> &clients);

// "%02d Tage %02d Stunden %02d Minuten %02d Sekunden"
QString durationText(qint64 seconds);

QString totalDuration(const Therapist &therapist);
int totalNumberOfSessions(const Therapist &therapist);

}
