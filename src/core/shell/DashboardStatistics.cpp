#include "shell/DashboardStatistics.h"

#include "model/AccElement.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"

#include <array>

namespace DashboardStatistics {

namespace {

// A record's day among the 20. Dates read from the store are in local time:
// their calendar day is at hand, while a conversion to an instant would ask
// the C library for the zone once per record. Other dates are converted.
struct DayIndex
{
    QDate first;
    QTimeZone zone;
    bool zoneIsLocal;
    int operator()(const QDateTime &moment) const
    {
        if (!moment.isValid())
            return -1;
        const QDate day =
            zoneIsLocal && moment.timeSpec() == Qt::LocalTime ? moment.date() : moment.toTimeZone(zone).date();
        const qint64 i = first.daysTo(day);
        return i >= 0 && i < activityDays ? int(i) : -1;
    }
};

}

QList<ActivityDay> therapistActivity(const QList<Client *> &clients, const QList<AccElement *> &transactions,
                                     const QDateTime &now, const QTimeZone &zone)
{
    const QDate today = now.toTimeZone(zone).date();
    const QDate first = today.addDays(1 - activityDays);
    const DayIndex dayOf{first, zone, zone == QTimeZone::systemTimeZone()};
    QList<ActivityDay> days(activityDays);
    for (int i = 0; i < activityDays; ++i) {
        days[i].date = first.addDays(i);
        days[i].dateString = days[i].date.toString(QStringLiteral("dd.MM.yyyy"));
    }
    for (const Client *client : clients) {
        std::array<bool, activityDays> seen{};
        for (const Session *session : client->sessions()) {
            const int i = dayOf(session->prop_dateTime());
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
        const int i = dayOf(transaction->dateTime());
        if (i >= 0)
            ++days[i].v2;
    }
    return days;
}

QList<ActivityDay> therapistActivity(const Therapist &therapist, const QDateTime &now)
{
    // Counting needs no order: the transactions as stored, not sorted by reference number.
    return therapistActivity(therapist.prop_clients(), therapist.accElements() + therapist.accElementsSpendings(),
                             now);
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
        for (const Session *s : client->sessions()) {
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
        total += int(client->sessions().size());
    return total;
}

}
