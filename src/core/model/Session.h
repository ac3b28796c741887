#pragma once
// One therapy session of a client.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>
#include <QUrl>

#include <optional>

namespace store { class EntityDescription; }
class Client;
class DrivingLog;
class ProtocolItem;

class Session : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Session"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString id() const { return stringValue(QStringLiteral("id")); }
    void setId(const QString &v) { setValue(QStringLiteral("id"), RecordValues::nullable(v)); }
    QString name() const { return stringValue(QStringLiteral("name")); }
    void setName(const QString &v) { setValue(QStringLiteral("name"), RecordValues::nullable(v)); }
    QDateTime dateTime() const { return dateValue(QStringLiteral("dateTime")); }
    void setDateTime(const QDateTime &v) { setValue(QStringLiteral("dateTime"), RecordValues::nullable(v)); }
    QDateTime dateTimeCreated() const { return dateValue(QStringLiteral("dateTimeCreated")); }
    void setDateTimeCreated(const QDateTime &v) { setValue(QStringLiteral("dateTimeCreated"), RecordValues::nullable(v)); }
    qint32 duration() const { return RecordValues::int32(value(QStringLiteral("duration"))); }
    void setDuration(qint32 v) { setValue(QStringLiteral("duration"), v); }
    std::optional<double> cost_() const { return RecordValues::optionalDouble(value(QStringLiteral("cost_"))); }
    void setCost_(std::optional<double> v) { setValue(QStringLiteral("cost_"), RecordValues::nullable(v)); }
    bool paid() const { return boolValue(QStringLiteral("paid")); }
    void setPaid(bool v) { setValue(QStringLiteral("paid"), v); }
    bool billWritten() const { return boolValue(QStringLiteral("billWritten")); }
    void setBillWritten(bool v) { setValue(QStringLiteral("billWritten"), v); }
    QString billCode() const { return stringValue(QStringLiteral("billCode")); }
    void setBillCode(const QString &v) { setValue(QStringLiteral("billCode"), RecordValues::nullable(v)); }
    bool ignoreInFinance() const { return boolValue(QStringLiteral("ignoreInFinance")); }
    void setIgnoreInFinance(bool v) { setValue(QStringLiteral("ignoreInFinance"), v); }
    bool didNotShowUp() const { return boolValue(QStringLiteral("didNotShowUp")); }
    void setDidNotShowUp(bool v) { setValue(QStringLiteral("didNotShowUp"), v); }
    bool iCloudCalendar() const { return boolValue(QStringLiteral("iCloudCalendar")); }
    void setICloudCalendar(bool v) { setValue(QStringLiteral("iCloudCalendar"), v); }
    QString typeOfService() const { return stringValue(QStringLiteral("typeOfService")); }
    void setTypeOfService(const QString &v) { setValue(QStringLiteral("typeOfService"), RecordValues::nullable(v)); }
    std::optional<QList<qint64>> grades() const { return RecordValues::optionalIntegerList(value(QStringLiteral("grades"))); }
    void setGrades(const std::optional<QList<qint64>> &v) { setValue(QStringLiteral("grades"), RecordValues::nullable(v)); }
    QString note() const { return stringValue(QStringLiteral("note")); }
    void setNote(const QString &v) { setValue(QStringLiteral("note"), RecordValues::nullable(v)); }
    QString contingentUsedName() const { return stringValue(QStringLiteral("contingentUsedName")); }
    void setContingentUsedName(const QString &v) { setValue(QStringLiteral("contingentUsedName"), RecordValues::nullable(v)); }
    QString sessionTemplateId() const { return stringValue(QStringLiteral("sessionTemplateId")); }
    void setSessionTemplateId(const QString &v) { setValue(QStringLiteral("sessionTemplateId"), RecordValues::nullable(v)); }
    QUrl sessionRecording() const { return urlValue(QStringLiteral("sessionRecording")); }
    void setSessionRecording(const QUrl &v) { setValue(QStringLiteral("sessionRecording"), RecordValues::nullable(v)); }
    QUrl sessionVoiceProtocoll() const { return urlValue(QStringLiteral("sessionVoiceProtocoll")); }
    void setSessionVoiceProtocoll(const QUrl &v) { setValue(QStringLiteral("sessionVoiceProtocoll"), RecordValues::nullable(v)); }
    QString shortProtocol1() const { return stringValue(QStringLiteral("shortProtocol1")); }
    void setShortProtocol1(const QString &v) { setValue(QStringLiteral("shortProtocol1"), RecordValues::nullable(v)); }
    QString shortProtocol2() const { return stringValue(QStringLiteral("shortProtocol2")); }
    void setShortProtocol2(const QString &v) { setValue(QStringLiteral("shortProtocol2"), RecordValues::nullable(v)); }
    QString shortProtocol3() const { return stringValue(QStringLiteral("shortProtocol3")); }
    void setShortProtocol3(const QString &v) { setValue(QStringLiteral("shortProtocol3"), RecordValues::nullable(v)); }
    QString shortProtocol4() const { return stringValue(QStringLiteral("shortProtocol4")); }
    void setShortProtocol4(const QString &v) { setValue(QStringLiteral("shortProtocol4"), RecordValues::nullable(v)); }
    QString shortProtocol5() const { return stringValue(QStringLiteral("shortProtocol5")); }
    void setShortProtocol5(const QString &v) { setValue(QStringLiteral("shortProtocol5"), RecordValues::nullable(v)); }
    QString shortProtocol6() const { return stringValue(QStringLiteral("shortProtocol6")); }
    void setShortProtocol6(const QString &v) { setValue(QStringLiteral("shortProtocol6"), RecordValues::nullable(v)); }
    QString shortProtocol7() const { return stringValue(QStringLiteral("shortProtocol7")); }
    void setShortProtocol7(const QString &v) { setValue(QStringLiteral("shortProtocol7"), RecordValues::nullable(v)); }
    QString shortProtocol8() const { return stringValue(QStringLiteral("shortProtocol8")); }
    void setShortProtocol8(const QString &v) { setValue(QStringLiteral("shortProtocol8"), RecordValues::nullable(v)); }
    QString shortProtocol9() const { return stringValue(QStringLiteral("shortProtocol9")); }
    void setShortProtocol9(const QString &v) { setValue(QStringLiteral("shortProtocol9"), RecordValues::nullable(v)); }
    QString shortProtocol10() const { return stringValue(QStringLiteral("shortProtocol10")); }
    void setShortProtocol10(const QString &v) { setValue(QStringLiteral("shortProtocol10"), RecordValues::nullable(v)); }
    QString longProtocol1() const { return stringValue(QStringLiteral("longProtocol1")); }
    void setLongProtocol1(const QString &v) { setValue(QStringLiteral("longProtocol1"), RecordValues::nullable(v)); }
    QString longProtocol2() const { return stringValue(QStringLiteral("longProtocol2")); }
    void setLongProtocol2(const QString &v) { setValue(QStringLiteral("longProtocol2"), RecordValues::nullable(v)); }
    QString longProtocol3() const { return stringValue(QStringLiteral("longProtocol3")); }
    void setLongProtocol3(const QString &v) { setValue(QStringLiteral("longProtocol3"), RecordValues::nullable(v)); }
    QString longProtocol4() const { return stringValue(QStringLiteral("longProtocol4")); }
    void setLongProtocol4(const QString &v) { setValue(QStringLiteral("longProtocol4"), RecordValues::nullable(v)); }
    QString longProtocol5() const { return stringValue(QStringLiteral("longProtocol5")); }
    void setLongProtocol5(const QString &v) { setValue(QStringLiteral("longProtocol5"), RecordValues::nullable(v)); }
    QString longProtocol6() const { return stringValue(QStringLiteral("longProtocol6")); }
    void setLongProtocol6(const QString &v) { setValue(QStringLiteral("longProtocol6"), RecordValues::nullable(v)); }
    QString longProtocol7() const { return stringValue(QStringLiteral("longProtocol7")); }
    void setLongProtocol7(const QString &v) { setValue(QStringLiteral("longProtocol7"), RecordValues::nullable(v)); }
    QString longProtocol8() const { return stringValue(QStringLiteral("longProtocol8")); }
    void setLongProtocol8(const QString &v) { setValue(QStringLiteral("longProtocol8"), RecordValues::nullable(v)); }
    QString longProtocol9() const { return stringValue(QStringLiteral("longProtocol9")); }
    void setLongProtocol9(const QString &v) { setValue(QStringLiteral("longProtocol9"), RecordValues::nullable(v)); }
    QString longProtocol10() const { return stringValue(QStringLiteral("longProtocol10")); }
    void setLongProtocol10(const QString &v) { setValue(QStringLiteral("longProtocol10"), RecordValues::nullable(v)); }

    Client *client() const;
    void setClient(Client *v);
    DrivingLog *drivingLog() const;
    void setDrivingLog(DrivingLog *v);
    QList<ProtocolItem *> shortProtocols() const;
    void setShortProtocols(const QList<ProtocolItem *> &v);
    QList<ProtocolItem *> longProtocols() const;
    void setLongProtocols(const QList<ProtocolItem *> &v);
};
