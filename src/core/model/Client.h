#pragma once
// One client profile of the logged-in therapist.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>

#include <optional>

namespace store { class EntityDescription; }
class ClientEvent;
class ContingentElement;
class Diagnostic;
class DrivingLog;
class Goal;
class GradeText;
class Medic;
class PIDEntry;
class Person;
class ProtocolItem;
class Session;
class Therapist;

class Client : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Client"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString id() const { return stringValue(QStringLiteral("id")); }
    void setId(const QString &v) { setValue(QStringLiteral("id"), RecordValues::nullable(v)); }
    bool active() const { return boolValue(QStringLiteral("active")); }
    void setActive(bool v) { setValue(QStringLiteral("active"), v); }
    QString avatar1() const { return stringValue(QStringLiteral("avatar1")); }
    void setAvatar1(const QString &v) { setValue(QStringLiteral("avatar1"), RecordValues::nullable(v)); }
    QString avatar2() const { return stringValue(QStringLiteral("avatar2")); }
    void setAvatar2(const QString &v) { setValue(QStringLiteral("avatar2"), RecordValues::nullable(v)); }
    std::optional<double> costPerHour_() const { return RecordValues::optionalDouble(value(QStringLiteral("costPerHour_"))); }
    void setCostPerHour_(std::optional<double> v) { setValue(QStringLiteral("costPerHour_"), RecordValues::nullable(v)); }
    std::optional<double> unitDuration_() const { return RecordValues::optionalDouble(value(QStringLiteral("unitDuration_"))); }
    void setUnitDuration_(std::optional<double> v) { setValue(QStringLiteral("unitDuration_"), RecordValues::nullable(v)); }
    bool useUnitsAsDuration() const { return boolValue(QStringLiteral("useUnitsAsDuration")); }
    void setUseUnitsAsDuration(bool v) { setValue(QStringLiteral("useUnitsAsDuration"), v); }
    bool roundDurationToUnits() const { return boolValue(QStringLiteral("roundDurationToUnits")); }
    void setRoundDurationToUnits(bool v) { setValue(QStringLiteral("roundDurationToUnits"), v); }
    qint32 goalNumberOfSessions() const { return RecordValues::int32(value(QStringLiteral("goalNumberOfSessions"))); }
    void setGoalNumberOfSessions(qint32 v) { setValue(QStringLiteral("goalNumberOfSessions"), v); }
    std::optional<qint64> nrOfSessionsOffset() const { return RecordValues::optionalInteger(value(QStringLiteral("nrOfSessionsOffset"))); }
    void setNrOfSessionsOffset(std::optional<qint64> v) { setValue(QStringLiteral("nrOfSessionsOffset"), RecordValues::nullable(v)); }
    QString note() const { return stringValue(QStringLiteral("note")); }
    void setNote(const QString &v) { setValue(QStringLiteral("note"), RecordValues::nullable(v)); }
    QString telnumber() const { return stringValue(QStringLiteral("telnumber")); }
    void setTelnumber(const QString &v) { setValue(QStringLiteral("telnumber"), RecordValues::nullable(v)); }
    QString nameUnEdited() const { return stringValue(QStringLiteral("nameUnEdited")); }
    void setNameUnEdited(const QString &v) { setValue(QStringLiteral("nameUnEdited"), RecordValues::nullable(v)); }
    QString realNameUnEdited() const { return stringValue(QStringLiteral("realNameUnEdited")); }
    void setRealNameUnEdited(const QString &v) { setValue(QStringLiteral("realNameUnEdited"), RecordValues::nullable(v)); }
    qint32 version() const { return RecordValues::int32(value(QStringLiteral("version"))); }
    void setVersion(qint32 v) { setValue(QStringLiteral("version"), v); }
    std::optional<qint64> customerNumber() const { return RecordValues::optionalInteger(value(QStringLiteral("customerNumber"))); }
    void setCustomerNumber(std::optional<qint64> v) { setValue(QStringLiteral("customerNumber"), RecordValues::nullable(v)); }
    QString connectCallId() const { return stringValue(QStringLiteral("connectCallId")); }
    void setConnectCallId(const QString &v) { setValue(QStringLiteral("connectCallId"), RecordValues::nullable(v)); }
    QDateTime dateTimeCreated() const { return dateValue(QStringLiteral("dateTimeCreated")); }
    void setDateTimeCreated(const QDateTime &v) { setValue(QStringLiteral("dateTimeCreated"), RecordValues::nullable(v)); }
    QString defaultTypeOfService() const { return stringValue(QStringLiteral("defaultTypeOfService")); }
    void setDefaultTypeOfService(const QString &v) { setValue(QStringLiteral("defaultTypeOfService"), RecordValues::nullable(v)); }
    QString defaultContingent() const { return stringValue(QStringLiteral("defaultContingent")); }
    void setDefaultContingent(const QString &v) { setValue(QStringLiteral("defaultContingent"), RecordValues::nullable(v)); }
    QString defaultInvoiceTemplateFileName() const { return stringValue(QStringLiteral("defaultInvoiceTemplateFileName")); }
    void setDefaultInvoiceTemplateFileName(const QString &v) { setValue(QStringLiteral("defaultInvoiceTemplateFileName"), RecordValues::nullable(v)); }
    bool defaultAskToSaveTemplate() const { return boolValue(QStringLiteral("defaultAskToSaveTemplate")); }
    void setDefaultAskToSaveTemplate(bool v) { setValue(QStringLiteral("defaultAskToSaveTemplate"), v); }

    Therapist *therapist() const;
    void setTherapist(Therapist *v);
    Person *person() const;
    void setPerson(Person *v);
    Person *substitutePerson() const;
    void setSubstitutePerson(Person *v);
    QList<Session *> sessions() const;
    void setSessions(const QList<Session *> &v);
    QList<Diagnostic *> diagnostics() const;
    void setDiagnostics(const QList<Diagnostic *> &v);
    QList<Medic *> medics() const;
    void setMedics(const QList<Medic *> &v);
    QList<Goal *> goals() const;
    void setGoals(const QList<Goal *> &v);
    QList<ClientEvent *> eventLogs() const;
    void setEventLogs(const QList<ClientEvent *> &v);
    QList<ContingentElement *> contingents() const;
    void setContingents(const QList<ContingentElement *> &v);
    QList<GradeText *> gradeText() const;
    void setGradeText(const QList<GradeText *> &v);
    QList<PIDEntry *> pidEntries() const;
    void setPidEntries(const QList<PIDEntry *> &v);
    QList<ProtocolItem *> anamnesis() const;
    void setAnamnesis(const QList<ProtocolItem *> &v);
    DrivingLog *defaultDrivingLog() const;
    void setDefaultDrivingLog(DrivingLog *v);
};
