#pragma once
// The practitioner profile: root of all user data, one record per login user name.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QStringList>

#include <optional>

namespace store { class EntityDescription; }
class AccElement;
class BrunnelhavenAuthentication;
class Client;
class DrivingLog;
class Settings;
class TemplateContainer;

class Therapist : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Therapist"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString name() const { return stringValue(QStringLiteral("name")); }
    void setName(const QString &v) { setValue(QStringLiteral("name"), RecordValues::nullable(v)); }
    QString adressStreetHouse() const { return stringValue(QStringLiteral("adressStreetHouse")); }
    void setAdressStreetHouse(const QString &v) { setValue(QStringLiteral("adressStreetHouse"), RecordValues::nullable(v)); }
    QString adressVillage() const { return stringValue(QStringLiteral("adressVillage")); }
    void setAdressVillage(const QString &v) { setValue(QStringLiteral("adressVillage"), RecordValues::nullable(v)); }
    QString profession() const { return stringValue(QStringLiteral("profession")); }
    void setProfession(const QString &v) { setValue(QStringLiteral("profession"), RecordValues::nullable(v)); }
    QString bankData() const { return stringValue(QStringLiteral("bankData")); }
    void setBankData(const QString &v) { setValue(QStringLiteral("bankData"), RecordValues::nullable(v)); }
    QString psychotherapyType() const { return stringValue(QStringLiteral("psychotherapyType")); }
    void setPsychotherapyType(const QString &v) { setValue(QStringLiteral("psychotherapyType"), RecordValues::nullable(v)); }
    QString note() const { return stringValue(QStringLiteral("note")); }
    void setNote(const QString &v) { setValue(QStringLiteral("note"), RecordValues::nullable(v)); }
    QString userName() const { return stringValue(QStringLiteral("userName")); }
    void setUserName(const QString &v) { setValue(QStringLiteral("userName"), RecordValues::nullable(v)); }
    qint32 numberOfDaysForPayment() const { return RecordValues::int32(value(QStringLiteral("numberOfDaysForPayment"))); }
    void setNumberOfDaysForPayment(qint32 v) { setValue(QStringLiteral("numberOfDaysForPayment"), v); }
    qint32 numberOfBills() const { return RecordValues::int32(value(QStringLiteral("numberOfBills"))); }
    void setNumberOfBills(qint32 v) { setValue(QStringLiteral("numberOfBills"), v); }
    std::optional<QStringList> codes() const { return RecordValues::optionalStringList(value(QStringLiteral("codes"))); }
    void setCodes(const std::optional<QStringList> &v) { setValue(QStringLiteral("codes"), RecordValues::nullable(v)); }
    std::optional<QStringList> unique_BillCodes() const { return RecordValues::optionalStringList(value(QStringLiteral("unique_BillCodes"))); }
    void setUnique_BillCodes(const std::optional<QStringList> &v) { setValue(QStringLiteral("unique_BillCodes"), RecordValues::nullable(v)); }
    std::optional<QStringList> unique_SpendingCodes() const { return RecordValues::optionalStringList(value(QStringLiteral("unique_SpendingCodes"))); }
    void setUnique_SpendingCodes(const std::optional<QStringList> &v) { setValue(QStringLiteral("unique_SpendingCodes"), RecordValues::nullable(v)); }
    std::optional<qint64> currentCustomerNumber() const { return RecordValues::optionalInteger(value(QStringLiteral("currentCustomerNumber"))); }
    void setCurrentCustomerNumber(std::optional<qint64> v) { setValue(QStringLiteral("currentCustomerNumber"), RecordValues::nullable(v)); }
    bool dm() const { return boolValue(QStringLiteral("dm")); }
    void setDm(bool v) { setValue(QStringLiteral("dm"), v); }
    bool excelLeaveOpen() const { return boolValue(QStringLiteral("excelLeaveOpen")); }
    void setExcelLeaveOpen(bool v) { setValue(QStringLiteral("excelLeaveOpen"), v); }
    qint32 version() const { return RecordValues::int32(value(QStringLiteral("version"))); }
    void setVersion(qint32 v) { setValue(QStringLiteral("version"), v); }
    QString savedCoredataVersion() const { return stringValue(QStringLiteral("savedCoredataVersion")); }
    void setSavedCoredataVersion(const QString &v) { setValue(QStringLiteral("savedCoredataVersion"), RecordValues::nullable(v)); }

    Settings *settings() const;
    void setSettings(Settings *v);
    TemplateContainer *templates() const;
    void setTemplates(TemplateContainer *v);
    BrunnelhavenAuthentication *brunnelhavenAuthentication() const;
    void setBrunnelhavenAuthentication(BrunnelhavenAuthentication *v);
    QList<Client *> clients() const;
    void setClients(const QList<Client *> &v);
    QList<AccElement *> accElements() const;
    void setAccElements(const QList<AccElement *> &v);
    QList<AccElement *> accElementsSpendings() const;
    void setAccElementsSpendings(const QList<AccElement *> &v);
    QList<DrivingLog *> drivingLogs() const;
    void setDrivingLogs(const QList<DrivingLog *> &v);
};
