/*
 * Declares how a driving log is stored and gives typed access to its links with a therapist, a
 * session, a client and another driving log. The accessors find a link by its name, so each name
 * used below must match the one in describe().
 */
#include "accounting/DrivingLog.h"

#include "model/Client.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "store/ModelDescription.h"

using store::AttributeType;

// Each link names its opposite on the other entity, and the two sides must agree. Only
// retourDrivingLog cascades: deleting a log takes its retour log along, while deleting the retour
// log merely clears the link of the main one.
std::unique_ptr<store::EntityDescription> DrivingLog::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("id"), AttributeType::String)
        .attribute(QStringLiteral("date"), AttributeType::Date)
        .attribute(QStringLiteral("from"), AttributeType::String)
        .attribute(QStringLiteral("to"), AttributeType::String)
        .attribute(QStringLiteral("distance"), AttributeType::Double)
        .attribute(QStringLiteral("reason"), AttributeType::String)
        .attribute(QStringLiteral("paid"), AttributeType::Boolean)
        .toOne(QStringLiteral("dlTherapist"), QStringLiteral("Therapist"), QStringLiteral("drivingLogs"), store::DeleteRule::Nullify)
        .toOne(QStringLiteral("retourDrivingLog"), QStringLiteral("DrivingLog"), QStringLiteral("mainDrivingLog"), store::DeleteRule::Cascade)
        .toOne(QStringLiteral("mainDrivingLog"), QStringLiteral("DrivingLog"), QStringLiteral("retourDrivingLog"), store::DeleteRule::Nullify)
        .toOne(QStringLiteral("dlSession"), QStringLiteral("Session"), QStringLiteral("drivingLog"), store::DeleteRule::Nullify)
        .toOne(QStringLiteral("dlDefaultClient"), QStringLiteral("Client"), QStringLiteral("defaultDrivingLog"), store::DeleteRule::Nullify)
        .record<DrivingLog>()
        .build();
}

Therapist *DrivingLog::dlTherapist() const
{
    return toOneAs<Therapist>(QStringLiteral("dlTherapist"));
}

void DrivingLog::setDlTherapist(Therapist *v)
{
    setToOne(QStringLiteral("dlTherapist"), v);
}

DrivingLog *DrivingLog::retourDrivingLog() const
{
    return toOneAs<DrivingLog>(QStringLiteral("retourDrivingLog"));
}

// A log set here shares the fate of this one, because the link cascades on deletion.
void DrivingLog::setRetourDrivingLog(DrivingLog *v)
{
    setToOne(QStringLiteral("retourDrivingLog"), v);
}

// The opposite end of retourDrivingLog; both ends lie on the same entity.
DrivingLog *DrivingLog::mainDrivingLog() const
{
    return toOneAs<DrivingLog>(QStringLiteral("mainDrivingLog"));
}

void DrivingLog::setMainDrivingLog(DrivingLog *v)
{
    setToOne(QStringLiteral("mainDrivingLog"), v);
}

Session *DrivingLog::dlSession() const
{
    return toOneAs<Session>(QStringLiteral("dlSession"));
}

// The link is of the nullify kind, so deleting the log leaves the session in place.
void DrivingLog::setDlSession(Session *v)
{
    setToOne(QStringLiteral("dlSession"), v);
}

Client *DrivingLog::dlDefaultClient() const
{
    return toOneAs<Client>(QStringLiteral("dlDefaultClient"));
}

void DrivingLog::setDlDefaultClient(Client *v)
{
    setToOne(QStringLiteral("dlDefaultClient"), v);
}
