#include "shell/DashboardStatistics.h"

#include "accounting/AccElement.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"

#include <array>

namespace DashboardStatistics {

namespace {

// The index of a moment's local calendar day among the 20, or -1.
int dayIndex(const QDateTime &moment, const QDate &first, const QTimeZone &zone)
{
    if (!moment.isValid())
        return -1;
    const qint64 index = first.daysTo(moment.toTimeZone(zone).date());
    return index >= 0 && index < activityDays ? int(index) : -1;
}

}

QList<ActivityDay> therapistActivity(const QList<Client *> &clients, const QList<AccElement *> &transactions,
                                     const QDateTime &now, const QTimeZone &zone)
{
    const QDate today = now.toTimeZone(zone).date();
    const QDate first = today.addDays(1 - activityDays);
    QList<ActivityDay> days(activityDays);
    for (int i = 0; i < activityDays; ++i) {
        days[i].date = first.addDays(i);
        days[i].dateString = days[i].date.toString(QStringLiteral("dd.MM.yyyy"));
    }
    for (const Client *client : clients) {
        std::array<bool, activityDays> seen{};
        for (const Session *session : client->prop_sessions()) {
            const int i = dayIndex(session->prop_dateTime(), first, zone);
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
        const int i = dayIndex(transaction->dateTime(), first, zone);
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
