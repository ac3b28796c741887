#include "shell/DashboardStatistics.h"

#include "model/Client.h"
#include "model/Person.h"
#include "model/PracticeIndex.h"
#include "model/Settings.h"
#include "model/Therapist.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace DashboardStatistics {

namespace {

// A moment's day among the 20, found among the days' starts (made once,
// each by the calendar of `zone`) rather than by converting every moment.
struct DayIndex
{
    std::array<qint64, activityDays + 1> starts{};
    int operator()(qint64 msecs) const
    {
        const auto after = std::upper_bound(starts.cbegin(), starts.cend(), msecs);
        const auto i = after - starts.cbegin() - 1;
        return i >= 0 && i < activityDays ? int(i) : -1;
    }
};

}

Scope scopeOf(PracticeIndex &index, Therapist &therapist)
{
    Scope scope;
    scope.index = &index;
    scope.therapist = therapist.primaryKey();
    scope.owner = &therapist;
    scope.clients = index.clientKeys(&therapist);
    scope.inactiveNotLoaded = therapist.settings() && therapist.settings()->doNotLoadInactiveProfiles();
    return scope;
}

QList<ActivityDay> therapistActivity(const Scope &scope, const QDateTime &now, const QTimeZone &zone)
{
    const QDate today = now.toTimeZone(zone).date();
    const QDate first = today.addDays(1 - activityDays);
    DayIndex dayOf;
    QList<ActivityDay> days(activityDays);
    for (int i = 0; i <= activityDays; ++i)
        dayOf.starts[size_t(i)] = first.addDays(i).startOfDay(zone).toMSecsSinceEpoch();
    for (int i = 0; i < activityDays; ++i) {
        days[i].date = first.addDays(i);
        days[i].dateString = days[i].date.toString(QStringLiteral("dd.MM.yyyy"));
    }
    const QList<qint64> &clients = scope.clients;
    QHash<qint64, qsizetype> place;
    for (qsizetype i = 0; i < clients.size(); ++i)
        place.insert(clients[i], i);
    // Per day, the places of its clients in the list.
    std::array<QList<qsizetype>, activityDays> seen;
    scope.index->sessions().rows().forEach([&](qint64, const SessionRows::Row &row) {
        const int day = row.hasDate ? dayOf(row.date) : -1;
        if (day < 0)
            return;
        const auto at = place.constFind(row.client);
        if (at == place.constEnd())
            return;
        ++days[day].v1;
        seen[size_t(day)].append(*at);
    });
    for (int day = 0; day < activityDays; ++day) {
        QList<qsizetype> &places = seen[size_t(day)];
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        for (qsizetype p : std::as_const(places))
            days[day].clientKeys.append(clients[p]);
    }
    // Counting needs no order: the transactions as stored.
    scope.index->transactions().rows().forEach([&](qint64 key, const TransactionRows::Row &row) {
        const int day = row.hasDate ? dayOf(row.date) : -1;
        if (day >= 0 && (row.therapist == scope.therapist || scope.index->isSpending(scope.owner, key)))
            ++days[day].v2;
    });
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
