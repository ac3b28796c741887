#pragma once
// One therapy session of a client.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

#include <optional>

namespace store { class EntityDescription; }
class Client;
class ContingentElement;
class DrivingLog;
class ProtocolItem;
class Template;
struct SessionSerealized;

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

    // Making sessions.
    static Session *create();
    static Session *createDummy();
    static Session *create(const SessionSerealized &serialized);

    // The three grades; fewer than three stored are replaced by [0, 0, 0].
    QList<qint64> gradeValues();
    void setGradeValues(const QList<qint64> &grades);
    qint64 prop_grade1() { return gradeAt(0); }
    void setProp_grade1(qint64 v) { setGradeAt(0, v); }
    qint64 prop_grade2() { return gradeAt(1); }
    void setProp_grade2(qint64 v) { setGradeAt(1, v); }
    qint64 prop_grade3() { return gradeAt(2); }
    void setProp_grade3(qint64 v) { setGradeAt(2, v); }
    QString grade1Text();
    qint64 grade1Scaled() { return prop_grade1() * 10; }

    std::optional<QString> prop_typeOfService() const;
    void setProp_typeOfService(const std::optional<QString> &v);
    QDateTime prop_dateTime() const { return dateTime(); }
    void setProp_dateTime(const QDateTime &v) { setDateTime(v); }
    QString prop_paid() const;
    void setProp_paid(const QString &v) { setPpaid(v != QLatin1String("false")); }
    bool ppaid() const { return paid(); }
    void setPpaid(bool v) { setPaid(v); }
    QString prop_contingentUsedName() const { return contingentUsedName(); }
    void setProp_contingentUsedName(const QString &v) { setContingentUsedName(v); }
    bool prop_CanNotCreateInvoice() const { return billWritten() || ignoreInFinance(); }
    bool prop_ignoreInFinance() const { return ignoreInFinance(); }
    // Refused with a notification while the session is paid or billed.
    void setProp_ignoreInFinance(bool v);
    bool paidOrIgnored() const { return ppaid() || ignoreInFinance(); }
    QString billCodeText() const;
    void setBillCodeText(const QString &v) { setBillCode(v); }
    double billWrittenValue() const { return billWritten() ? 1.0 : 0.0; }
    bool isToday() const;
    // The contingent of `selectedClient` (the client list's selection) the session is booked on.
    ContingentElement *usedContingent(Client *selectedClient) const;
    double roundTripDistance() const;

    // Length and price.
    double prop_duration2() const { return double(duration()); }
    void setProp_duration2(double seconds);
    QDateTime prop_durationDate() const;
    void setProp_durationDate(const QDateTime &v);
    std::optional<double> prop_durationUnitMode() const;
    void setProp_durationUnitMode(std::optional<double> units);
    double units(double unitLength) const;
    // Units billed for the session: its length over the unit length, to two
    // decimals; 0 for a unit length that is not positive.
    double UnitCount(double unitDuration) const { return unitDuration > 0 ? units(unitDuration) : 0.0; }
    void SetUnitDuration(double units, double unitLength);
    double cost() const { return cost_().value_or(0.0); }
    void setCost(double v) { setCost_(v); }
    double costValue() const { return cost(); }
    std::optional<double> nilableCost() const { return cost(); }
    void setNilableCost(std::optional<double> v) { setCost(v.value_or(0.0)); }
    QString prop_cost() const;
    void setProp_cost(const QString &text);

    // Protocols, template, recording and document.
    QList<ProtocolItem *> prop_shortProtocols() const { return shortProtocols(); }
    void setProp_shortProtocols(const QList<ProtocolItem *> &v) { setShortProtocols(v); }
    QList<ProtocolItem *> prop_longProtocols() const { return longProtocols(); }
    void setProp_longProtocols(const QList<ProtocolItem *> &v) { setLongProtocols(v); }
    std::shared_ptr<Template> sessionTemplate() const;
    void setSessionTemplate(const std::shared_ptr<Template> &t);
    QUrl sessionDocument() const { return sessionVoiceProtocoll(); }
    void setSessionDocument(const QUrl &v) { setSessionVoiceProtocoll(v); }
    QString prop_sessionRecording() const;
    QString prop_sessionDocument() const;
    void RecordProtocolChanges();
    QStringList protocolHeaderValuePairs() const;

    // Chronicle entry.
    int chronProfileEventType = 0;
    QString informationPrim() const;
    std::optional<QString> informationSec() const;
    void action1();
    void action2();
    std::optional<QString> actionText1() const { return QStringLiteral("Protokolle zeigen"); }
    std::optional<QString> actionText2() const { return QStringLiteral("Session bearbeiten"); }
    QDateTime dateCreation() const { return dateTimeCreated(); }
    QStringList search() const;
    // The session pages install what the two chronicle buttons do.
    static inline std::function<void(Session *)> openProtocolsWindow;
    static inline std::function<void(Session *)> showInViewSessionPage;

private:
    qint64 gradeAt(int index);
    void setGradeAt(int index, qint64 value);
};
