#pragma once
// One trip of the driving log, possibly paired with its return trip.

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

    // The stored values and relations, and the computed keys announced with
    // them. The places and the purpose may name a client: encrypted.
    struct Keys
    {
        static constexpr store::Attr<QString> id{u"id", store::Indexed};
        static constexpr store::Attr<QDateTime> date{u"date"};
        static constexpr store::Attr<QString> from{u"from", store::Encrypted::String};
        static constexpr store::Attr<QString> to{u"to", store::Encrypted::String};
        static constexpr store::Attr<std::optional<double>> distance{u"distance"};
        static constexpr store::Attr<QString> reason{u"reason", store::Encrypted::String};
        static constexpr store::Attr<bool> paid{u"paid"};
        static constexpr store::ToOne<Therapist> dlTherapist{u"dlTherapist", u"drivingLogs", store::DeleteRule::Nullify};
        static constexpr store::ToOne<DrivingLog> retourDrivingLog{u"retourDrivingLog", u"mainDrivingLog", store::DeleteRule::Cascade};
        static constexpr store::ToOne<DrivingLog> mainDrivingLog{u"mainDrivingLog", u"retourDrivingLog", store::DeleteRule::Nullify};
        static constexpr store::ToOne<Session> dlSession{u"dlSession", u"drivingLog", store::DeleteRule::Nullify};
        static constexpr store::ToOne<Client> dlDefaultClient{u"dlDefaultClient", u"defaultDrivingLog", store::DeleteRule::Nullify};
        static constexpr store::Key distanceLabel{u"distanceLabel"};
        static constexpr store::Key status{u"status"};
    };

    QString id() const { return value(Keys::id); }
    void setId(const QString &v) { set(Keys::id, v); }
    QDateTime date() const { return value(Keys::date); }
    void setDate(const QDateTime &v) { set(Keys::date, v); }
    QString from() const { return value(Keys::from); }
    void setFrom(const QString &v) { set(Keys::from, v); }
    QString to() const { return value(Keys::to); }
    void setTo(const QString &v) { set(Keys::to, v); }
    std::optional<double> distance() const { return value(Keys::distance); }
    void setDistance(std::optional<double> v) { set(Keys::distance, v); }
    QString reason() const { return value(Keys::reason); }
    void setReason(const QString &v) { set(Keys::reason, v); }
    bool paid() const { return value(Keys::paid); }
    void setPaid(bool v) { set(Keys::paid, v); }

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
    // "Verbucht" once booked, and for a trip of a billed session whose
    // booking older data never recorded.
    QString status() const { return isBooked() ? QStringLiteral("Verbucht") : QStringLiteral("nicht Verbucht"); }
    bool IsValid() const;
    // Whether places and distance make a trip: both places named and at
    // least one whole kilometre.
    static bool isValidTrip(const QString &from, const QString &to, std::optional<double> distance);

    // The session the trip was made for: its own, on a return trip its
    // outward trip's.
    Session *owningSession() const;
    // Booked, or made for a session that is billed.
    bool isBooked() const;
    // Tells why the trip may not change (its session billed, or booked)
    // and gives true; false when it may.
    bool refuseChange() const;

    void CopyFrom(DrivingLog *source);
    // Books the trip (and, when asked, its return trip) into the driving
    // log; refused for a trip of a billed session and when `forSession`,
    // the session it is booked for, is billed.
    bool AddToTAccount(const Session *forSession = nullptr);
    // The linked return trip (made and booked when missing) takes this
    // trip's places swapped, its distance and its date.
    void updateRetour();
    // Unbooks and deletes the linked return trip.
    void removeRetour();
    // Deletes the trip and its return trip unless booked or billed with its
    // session; asks first unless the caller has asked already.
    void DeleteFromTAccount(bool ask = true);

    // In memory only: booking also makes the return trip.
    bool createRetourElementOnSave = false;

private:
    static DrivingLog *placeholder(const QString &id, const char *function);
};
