#include "shell/DashboardStatistics.h"

#include "accounting/AccElement.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"

#include <algorithm>
#include <array>

namespace DashboardStatistics {

namespace {

// The 20 days as instants: the start of each day in the zone and the end of
// the last. A record's day is found among them without converting its date
// into the zone, which is costly for 30,000 sessions.
struct DayBounds
{
    std::array<qint64, activityDays + 1> starts{};
    DayBounds(const QDate &first, const QTimeZone &zone)
    {
        for (int i = 0; i <= activityDays; ++i)
            starts[i] = first.addDays(i).startOfDay(zone).toMSecsSinceEpoch();
    }
    int index(const QDateTime &moment) const
    {
        if (!moment.isValid())
            return -1;
        const qint64 at = moment.toMSecsSinceEpoch();
        if (at < starts.front() || at >= starts.back())
            return -1;
        return int(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
    }
};

}

QList<ActivityDay> therapistActivity(const QList<Client *> &clients, const QList<AccElement *> &transactions,
                                     const QDateTime &now, const QTimeZone &zone)
{
    const QDate today = now.toTimeZone(zone).date();
    const QDate first = today.addDays(1 - activityDays);
    const DayBounds bounds(first, zone);
    QList<ActivityDay> days(activityDays);
    for (int i = 0; i < activityDays; ++i) {
        days[i].date = first.addDays(i);
        days[i].dateString = days[i].date.toString(QStringLiteral("dd.MM.yyyy"));
    }
    for (const Client *client : clients) {
        std::array<bool, activityDays> seen{};
        for (const Session *session : client->prop_sessions()) {
            const int i = bounds.index(session->prop_dateTime());
            if (i < 0)
                continue;
            ++days[i].v1;
            if (!seen[i]) {
                seen[i] = true;
                days[i].clients += QStringLiteral("\n  - ") + client->person()->codeName();
            }
        }
    }
    for (const AccElement *transaction : transactions) {
        const int i = bounds.index(transaction->dateTime());
        if (i >= 0)
            ++days[i].v2;
    }
    return days;
}

QList<ActivityDay> therapistActivity(const Therapist &therapist, const QDateTime &now)
{
    return therapistActivity(therapist.prop_clients(),
                             therapist.prop_accElements() + therapist.prop_accElementsSpendings(), now);
}

QString ClientGroups::inactiveLabel() const
{
    return inactiveNotLoaded ? QStringLiteral("Inaktiv (nicht geladen)") : QStringLiteral("Inaktiv");
}

ClientGroups clientGroups(const Therapist &therapist)
{
    ClientGroups groups;
    const QList<Client *> clients = therapist.prop_clients();
    for (const Client *client : clients)
        client->active() ? ++groups.active : ++groups.inactive;
    groups.inactiveNotLoaded = therapist.settings() && therapist.settings()->doNotLoadInactiveProfiles();
    return groups;
}

SessionGroups sessionGroups(const QList<Client *> &clients)
{
    SessionGroups groups;
    for (const Client *client : clients) {
        for (const Session *s : client->prop_sessions()) {
            if (s->billWritten())
                s->ppaid() ? ++groups.paid : ++groups.unpaid;
            if (!s->prop_CanNotCreateInvoice())
                ++groups.unbilled;
            if (s->ignoreInFinance())
                ++groups.excluded;
        }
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

QString totalDuration(const Therapist &therapist)
{
    qint64 total = 0;
    for (const Client *client : therapist.prop_clients())
        total += client->totalDuration();
    return durationText(total);
}

int totalNumberOfSessions(const Therapist &therapist)
{
    int total = 0;
    for (const Client *client : therapist.prop_clients())
        total += int(client->prop_sessions().size());
    return total;
}

}
