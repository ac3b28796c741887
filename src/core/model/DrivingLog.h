#pragma once
// One trip of the driving log, possibly paired with its return trip.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>

#include <optional>

namespace store { class EntityDescription; }
class Client;
class Session;
class Therapist;

class DrivingLog : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("DrivingLog"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString id() const { return stringValue(QStringLiteral("id")); }
    void setId(const QString &v) { setValue(QStringLiteral("id"), RecordValues::nullable(v)); }
    QDateTime date() const { return dateValue(QStringLiteral("date")); }
    void setDate(const QDateTime &v) { setValue(QStringLiteral("date"), RecordValues::nullable(v)); }
    QString from() const { return stringValue(QStringLiteral("from")); }
    void setFrom(const QString &v) { setValue(QStringLiteral("from"), RecordValues::nullable(v)); }
    QString to() const { return stringValue(QStringLiteral("to")); }
    void setTo(const QString &v) { setValue(QStringLiteral("to"), RecordValues::nullable(v)); }
    std::optional<double> distance() const { return RecordValues::optionalDouble(value(QStringLiteral("distance"))); }
    void setDistance(std::optional<double> v) { setValue(QStringLiteral("distance"), RecordValues::nullable(v)); }
    QString reason() const { return stringValue(QStringLiteral("reason")); }
    void setReason(const QString &v) { setValue(QStringLiteral("reason"), RecordValues::nullable(v)); }
    bool paid() const { return boolValue(QStringLiteral("paid")); }
    void setPaid(bool v) { setValue(QStringLiteral("paid"), v); }

    Therapist *dlTherapist() const;
    void setDlTherapist(Therapist *v);
    DrivingLog *retourDrivingLog() const;
    void setRetourDrivingLog(DrivingLog *v);
    DrivingLog *mainDrivingLog() const;
    void setMainDrivingLog(DrivingLog *v);
    Session *dlSession() const;
    void setDlSession(Session *v);
    Client *dlDefaultClient() const;
    void setDlDefaultClient(Client *v);

    static DrivingLog *CreateDrivingLog();
    static DrivingLog *createDummy();
    static DrivingLog *createDummyNewSession();

    // `distance`, or 0 when unset.
    double prop_distance() const { return distance().value_or(0.0); }
    void setProp_distance(double v) { setDistance(v); }
    // "1x 12.0 km", "2x …" with a return trip; none without a distance.
    std::optional<QString> distanceLabel() const;
    QString status() const { return paid() ? QStringLiteral("Verbucht") : QStringLiteral("nicht Verbucht"); }
    bool IsValid() const;

    void CopyFrom(DrivingLog *source);
    // Books the trip (and, when asked, its return trip) into the driving log.
    bool AddToTAccount();
    // Deletes the trip and its return trip unless booked or billed with its
    // session; asks first unless the caller has asked already.
    void DeleteFromTAccount(bool ask = true);

    // In memory only: booking also makes the return trip.
    bool createRetourElementOnSave = false;

private:
    static DrivingLog *placeholder(const QString &id, const char *function);
};
