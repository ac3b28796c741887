/*
 * Counts the dashboard figures from the index's rows, without loading client or session objects.
 * scopeOf gathers the therapist's share once, and the counting functions take that Scope. The
 * groups and totals add up per-client figures over scope.clients. The activity needs a pass over
 * the stored rows, so ActivityCount does it in resumable steps, sessions first and transactions
 * second, and therapistActivity simply runs those steps to the end.
 */
#include "shell/DashboardStatistics.h"

#include "model/Client.h"
#include "model/Person.h"
#include "model/PracticeIndex.h"
#include "model/Settings.h"
#include "model/Therapist.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <limits>

namespace DashboardStatistics {

Scope scopeOf(PracticeIndex &index, Therapist &therapist)
{
    Scope scope;
    // The scope keeps plain pointers to the index and the therapist, so both must outlive it and
    // every ActivityCount made from it.
    scope.index = &index;
    scope.therapist = therapist.primaryKey();
    scope.owner = &therapist;
    scope.clients = index.clientKeys(&therapist);
    scope.inactiveNotLoaded = therapist.settings() && therapist.settings()->doNotLoadInactiveProfiles();
    return scope;
}

QList<ActivityDay> therapistActivity(const Scope &scope, const QDateTime &now, const QTimeZone &zone)
{
    ActivityCount count(scope, now, zone);
    while (!count.count(std::numeric_limits<qint64>::max())) {
    }
    return count.days();
}

// The range includes today: with today the 20th, first is the 1st. There is one start more than
// there are days, the beginning of tomorrow, which closes the last day.
ActivityCount::ActivityCount(const Scope &scope, const QDateTime &now, const QTimeZone &zone)
    : m_scope(scope), m_days(activityDays)
{
    const QDate today = now.toTimeZone(zone).date();
    const QDate first = today.addDays(1 - activityDays);
    // A moment's day is found among the days' starts (made once, each by the
    // calendar of `zone`) rather than by converting every moment.
    for (int i = 0; i <= activityDays; ++i)
        m_starts[size_t(i)] = first.addDays(i).startOfDay(zone).toMSecsSinceEpoch();
    for (int i = 0; i < activityDays; ++i) {
        m_days[i].date = first.addDays(i);
        m_days[i].dateString = m_days[i].date.toString(QStringLiteral("dd.MM.yyyy"));
    }
    for (qsizetype i = 0; i < scope.clients.size(); ++i)
        m_place.insert(scope.clients[i], i);
}

// upper_bound finds the first start later than the moment, so the day is the one before it; a
// moment exactly at midnight belongs to the day that begins. A moment before the first day gives
// -1 and one from tomorrow on gives 20, and both return -1.
int ActivityCount::dayOf(qint64 msecs) const
{
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), msecs);
    const auto i = after - m_starts.cbegin() - 1;
    return i >= 0 && i < activityDays ? int(i) : -1;
}

// m_next is the key to resume from and turns negative when a table is finished. The call that
// finishes the sessions goes straight on to the transactions with a fresh allowance of keys.
bool ActivityCount::count(qint64 keys)
{
    if (!m_transactions) {
        m_next = m_scope.index->sessions().rows().forEachFrom(m_next, keys, [&](qint64, const SessionRows::Row &row) {
            const int day = row.hasDate ? dayOf(row.date) : -1;
            if (day < 0)
                return;
            // Sessions of clients outside the scope are not counted.
            const auto at = m_place.constFind(row.client);
            if (at == m_place.constEnd())
                return;
            ++m_days[day].v1;
            // One entry per session, so a client seen twice that day appears twice until days()
            // removes the repeats.
            m_seen[size_t(day)].append(*at);
        });
        if (m_next >= 0)
            return false;
        m_transactions = true;
        m_next = 0;
    }
    // Further calls after the end return true without counting anything again.
    if (m_next < 0)
        return true;
    // Counting needs no order: the transactions as stored.
    m_next = m_scope.index->transactions().rows().forEachFrom(m_next, keys, [&](qint64 key, const TransactionRows::Row &row) {
        const int day = row.hasDate ? dayOf(row.date) : -1;
        // A transaction counts once, even if it carries the therapist's key and is a spending too.
        if (day >= 0 && (row.therapist == m_scope.therapist || m_scope.index->isSpending(m_scope.owner, key)))
            ++m_days[day].v2;
    });
    return m_next < 0;
}

QList<ActivityDay> ActivityCount::days() const
{
    // Works on a copy and leaves the counters alone, so it can be called repeatedly. The clients
    // text stays empty here.
    QList<ActivityDay> days = m_days;
    for (int day = 0; day < activityDays; ++day) {
        QList<qsizetype> places = m_seen[size_t(day)];
        // Sorting by place restores the order of the client list and puts repeats side by side,
        // which unique requires.
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        for (qsizetype p : std::as_const(places))
            days[day].clientKeys.append(m_scope.clients[p]);
    }
    return days;
}

QString clientsText(const QList<Client *> &clients)
{
    QString text;
    for (const Client *client : clients)
        text += QStringLiteral("\n  - ") + client->person()->codeName();
    return text;
}

QString ClientGroups::inactiveLabel() const
{
    return inactiveNotLoaded ? QStringLiteral("Inaktiv (nicht geladen)") : QStringLiteral("Inaktiv");
}

ClientGroups clientGroups(const Scope &scope)
{
    ClientGroups groups;
    const auto &rows = scope.index->clients().rows();
    for (qint64 client : scope.clients)
        rows.value(client).active ? ++groups.active : ++groups.inactive;
    groups.inactiveNotLoaded = scope.inactiveNotLoaded;
    return groups;
}

SessionGroups sessionGroups(const Scope &scope)
{
    SessionGroups groups;
    for (qint64 client : scope.clients) {
        const SessionRows::PerClient c = scope.index->sessions().perClient(client);
        groups.paid += int(c.paid);
        groups.unpaid += int(c.unpaid);
        groups.unbilled += int(c.unbilled);
        groups.excluded += int(c.excluded);
    }
    return groups;
}

// Each unit is what the larger one leaves over: 93784 seconds are 1 day, 2 hours, 3 minutes and 4
// seconds, shown as "01 Tage 02 Stunden 03 Minuten 04 Sekunden".
QString durationText(qint64 seconds)
{
    return QStringLiteral("%1 Tage %2 Stunden %3 Minuten %4 Sekunden")
        .arg(seconds / 86400, 2, 10, QLatin1Char('0'))
        .arg(seconds % 86400 / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString totalDuration(const Scope &scope)
{
    qint64 total = 0;
    for (qint64 client : scope.clients)
        total += scope.index->sessions().perClient(client).duration;
    return durationText(total);
}

qint64 totalNumberOfSessions(const Scope &scope)
{
    qint64 total = 0;
    for (qint64 client : scope.clients)
        total += scope.index->sessions().perClient(client).count;
    return total;
}

}
