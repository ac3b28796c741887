#include "model/Client.h"

#include "accounting/DrivingLog.h"
#include "model/ClientEvent.h"
#include "model/ContingentElement.h"
#include "model/Diagnostic.h"
#include "model/Goal.h"
#include "model/GradeText.h"
#include "model/Medic.h"
#include "model/PIDEntry.h"
#include "model/Person.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> Client::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("id"), AttributeType::String)
        .attribute(QStringLiteral("active"), AttributeType::Boolean, true)
        .attribute(QStringLiteral("avatar1"), AttributeType::String)
        .attribute(QStringLiteral("avatar2"), AttributeType::String)
        .transformable(QStringLiteral("costPerHour_"), QStringLiteral("EncryptedNSNumberTransformer"))
        .attribute(QStringLiteral("unitDuration_"), AttributeType::Double)
        .attribute(QStringLiteral("useUnitsAsDuration"), AttributeType::Boolean)
        .attribute(QStringLiteral("roundDurationToUnits"), AttributeType::Boolean)
        .attribute(QStringLiteral("goalNumberOfSessions"), AttributeType::Integer32)
        .attribute(QStringLiteral("nrOfSessionsOffset"), AttributeType::Integer64)
        .transformable(QStringLiteral("note"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("telnumber"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("nameUnEdited"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("realNameUnEdited"), QStringLiteral("EncryptedStringTransformer"))
        .attribute(QStringLiteral("version"), AttributeType::Integer32)
        .attribute(QStringLiteral("customerNumber"), AttributeType::Integer64)
        .attribute(QStringLiteral("connectCallId"), AttributeType::String)
        .attribute(QStringLiteral("dateTimeCreated"), AttributeType::Date)
        .attribute(QStringLiteral("defaultTypeOfService"), AttributeType::String)
        .attribute(QStringLiteral("defaultContingent"), AttributeType::String)
        .attribute(QStringLiteral("defaultInvoiceTemplateFileName"), AttributeType::String)
        .attribute(QStringLiteral("defaultAskToSaveTemplate"), AttributeType::Boolean)
        .toOne(QStringLiteral("therapist"), QStringLiteral("Therapist"), QStringLiteral("clients"), store::DeleteRule::Nullify)
        .toOne(QStringLiteral("person"), QStringLiteral("Person"), QStringLiteral("personClient"), store::DeleteRule::Cascade)
        .toOne(QStringLiteral("substitutePerson"), QStringLiteral("Person"), QStringLiteral("person2Client"), store::DeleteRule::Cascade)
        .toMany(QStringLiteral("sessions"), QStringLiteral("Session"), QStringLiteral("client"), store::DeleteRule::Cascade)
        .toMany(QStringLiteral("diagnostics"), QStringLiteral("Diagnostic"), QString(), store::DeleteRule::Cascade)
        .toMany(QStringLiteral("medics"), QStringLiteral("Medic"), QString(), store::DeleteRule::Cascade)
        .toMany(QStringLiteral("goals"), QStringLiteral("Goal"), QStringLiteral("goalClient"), store::DeleteRule::Cascade)
        .toMany(QStringLiteral("eventLogs"), QStringLiteral("ClientEvent"), QStringLiteral("clientEventClient"), store::DeleteRule::Cascade)
        .toMany(QStringLiteral("contingents"), QStringLiteral("ContingentElement"), QStringLiteral("contClient"), store::DeleteRule::Cascade)
        .toMany(QStringLiteral("gradeText"), QStringLiteral("GradeText"), QStringLiteral("gtClient"), store::DeleteRule::Cascade)
        .toMany(QStringLiteral("pidEntries"), QStringLiteral("PIDEntry"), QStringLiteral("pidClient"), store::DeleteRule::Cascade)
        .toMany(QStringLiteral("anamnesis"), QStringLiteral("ProtocolItem"), QStringLiteral("clientProtocolItems"), store::DeleteRule::Cascade, true)
        .toOne(QStringLiteral("defaultDrivingLog"), QStringLiteral("DrivingLog"), QStringLiteral("dlDefaultClient"), store::DeleteRule::Cascade)
        .record<Client>()
        .build();
}

Therapist *Client::therapist() const
{
    return toOneAs<Therapist>(QStringLiteral("therapist"));
}

void Client::setTherapist(Therapist *v)
{
    setToOne(QStringLiteral("therapist"), v);
}

Person *Client::person() const
{
    return toOneAs<Person>(QStringLiteral("person"));
}

void Client::setPerson(Person *v)
{
    setToOne(QStringLiteral("person"), v);
}

Person *Client::substitutePerson() const
{
    return toOneAs<Person>(QStringLiteral("substitutePerson"));
}

void Client::setSubstitutePerson(Person *v)
{
    setToOne(QStringLiteral("substitutePerson"), v);
}

QList<Session *> Client::sessions() const
{
    return toManyAs<Session>(QStringLiteral("sessions"));
}

void Client::setSessions(const QList<Session *> &v)
{
    setToMany(QStringLiteral("sessions"), RecordValues::objects(v));
}

QList<Diagnostic *> Client::diagnostics() const
{
    return toManyAs<Diagnostic>(QStringLiteral("diagnostics"));
}

void Client::setDiagnostics(const QList<Diagnostic *> &v)
{
    setToMany(QStringLiteral("diagnostics"), RecordValues::objects(v));
}

QList<Medic *> Client::medics() const
{
    return toManyAs<Medic>(QStringLiteral("medics"));
}

void Client::setMedics(const QList<Medic *> &v)
{
    setToMany(QStringLiteral("medics"), RecordValues::objects(v));
}

QList<Goal *> Client::goals() const
{
    return toManyAs<Goal>(QStringLiteral("goals"));
}

void Client::setGoals(const QList<Goal *> &v)
{
    setToMany(QStringLiteral("goals"), RecordValues::objects(v));
}

QList<ClientEvent *> Client::eventLogs() const
{
    return toManyAs<ClientEvent>(QStringLiteral("eventLogs"));
}

void Client::setEventLogs(const QList<ClientEvent *> &v)
{
    setToMany(QStringLiteral("eventLogs"), RecordValues::objects(v));
}

QList<ContingentElement *> Client::contingents() const
{
    return toManyAs<ContingentElement>(QStringLiteral("contingents"));
}

void Client::setContingents(const QList<ContingentElement *> &v)
{
    setToMany(QStringLiteral("contingents"), RecordValues::objects(v));
}

QList<GradeText *> Client::gradeText() const
{
    return toManyAs<GradeText>(QStringLiteral("gradeText"));
}

void Client::setGradeText(const QList<GradeText *> &v)
{
    setToMany(QStringLiteral("gradeText"), RecordValues::objects(v));
}

QList<PIDEntry *> Client::pidEntries() const
{
    return toManyAs<PIDEntry>(QStringLiteral("pidEntries"));
}

void Client::setPidEntries(const QList<PIDEntry *> &v)
{
    setToMany(QStringLiteral("pidEntries"), RecordValues::objects(v));
}

QList<ProtocolItem *> Client::anamnesis() const
{
    return toManyAs<ProtocolItem>(QStringLiteral("anamnesis"));
}

void Client::setAnamnesis(const QList<ProtocolItem *> &v)
{
    setToMany(QStringLiteral("anamnesis"), RecordValues::objects(v));
}

DrivingLog *Client::defaultDrivingLog() const
{
    return toOneAs<DrivingLog>(QStringLiteral("defaultDrivingLog"));
}

void Client::setDefaultDrivingLog(DrivingLog *v)
{
    setToOne(QStringLiteral("defaultDrivingLog"), v);
}
