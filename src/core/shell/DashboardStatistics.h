#pragma once
// What the dashboard shows, counted without any widget from what the
// practice index keeps of the therapist's records (PracticeIndex, read
// before): the activity of the last 20 calendar days, the clients and
// sessions by group, and the totals. The clock is passed in.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <array>

class Client;
class PracticeIndex;
class Therapist;

namespace DashboardStatistics {

inline constexpr int activityDays = 20;

struct ActivityDay
{
    QDate date;
    QString dateString; // "dd.MM.yyyy"
    int v1 = 0;         // sessions that day
    int v2 = 0;         // transactions that day, income and expense alike
    // The clients with a session that day, by key, in list order, and
    // "\n  - <code name>" for each: the names are read when the day is
    // shown (clientsText), as each is stored encrypted.
    QList<qint64> clientKeys;
    QString clients;
    int valuePos() const { return v1 + v2; }
};

// The therapist's share of the index, read once for all counts of one
// appearance: its clients as prop_clients() gives them (in list order) and
// its spendings, by key.
struct Scope
{
    PracticeIndex *index = nullptr;
    qint64 therapist = 0;
    Therapist *owner = nullptr;
    QList<qint64> clients;
    bool inactiveNotLoaded = false;
};
Scope scopeOf(PracticeIndex &index, Therapist &therapist);

// The 20 calendar days ending today in `zone`, oldest first. Days step back
// by the calendar, so a clock change never drops or repeats a day.
QList<ActivityDay> therapistActivity(const Scope &scope, const QDateTime &now,
                                     const QTimeZone &zone = QTimeZone::systemTimeZone());
// The same a part at a time, over the index as it is at each part: count()
// looks at `keys` more keys of the sessions, then of the transactions, and
// is true once every row was counted; then days() holds the activity.
class ActivityCount
{
public:
    ActivityCount(const Scope &scope, const QDateTime &now, const QTimeZone &zone = QTimeZone::systemTimeZone());
    bool count(qint64 keys);
    QList<ActivityDay> days() const;
    const Scope &scope() const { return m_scope; }

private:
    int dayOf(qint64 msecs) const;

    Scope m_scope;
    std::array<qint64, activityDays + 1> m_starts{};
    QList<ActivityDay> m_days;
    QHash<qint64, qsizetype> m_place;
    // Per day, the places of its clients in the list.
    std::array<QList<qsizetype>, activityDays> m_seen;
    qint64 m_next = 0;
    bool m_transactions = false;
};
// "\n  - <code name>" per client, in the list's order.
QString clientsText(const QList<Client *> &clients);

struct ClientGroups
{
    int active = 0;
    int inactive = 0;
    // Inactive profiles are not loaded: the inactive count is then 0.
    bool inactiveNotLoaded = false;
    QString inactiveLabel() const;
};
ClientGroups clientGroups(const Scope &scope);

// A session can count in two groups (billed and excluded).
struct SessionGroups
{
    int paid = 0;
    int unpaid = 0;
    int unbilled = 0;
    int excluded = 0;
};
SessionGroups sessionGroups(const Scope &scope);

// "%02d Tage %02d Stunden %02d Minuten %02d Sekunden"
QString durationText(qint64 seconds);

QString totalDuration(const Scope &scope);
qint64 totalNumberOfSessions(const Scope &scope);

}
