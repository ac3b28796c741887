#pragma once
// One medication of a client.

#include "store/ManagedObject.h"

#include <QDateTime>

#include <QStringList>

#include <optional>

namespace store { class EntityDescription; }
struct MedicSerealizable;

class Medic : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Medic"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> medicName{u"medicName", store::Encrypted::String};
        static constexpr store::Attr<QString> issuerName{u"issuerName", store::Encrypted::String};
        static constexpr store::Attr<QString> note{u"note", store::Encrypted::String};
        static constexpr store::Attr<QDateTime> dateTimeCreated{u"dateTimeCreated"};
    };

    QString medicName() const { return value(Keys::medicName); }
    void setMedicName(const QString &v) { set(Keys::medicName, v); }
    QString issuerName() const { return value(Keys::issuerName); }
    void setIssuerName(const QString &v) { set(Keys::issuerName, v); }
    QString note() const { return value(Keys::note); }
    void setNote(const QString &v) { set(Keys::note, v); }
    QDateTime dateTimeCreated() const { return value(Keys::dateTimeCreated); }
    void setDateTimeCreated(const QDateTime &v) { set(Keys::dateTimeCreated, v); }

    // Insert into the user data with "-" for name, issuer and note; nothing
    // is saved and no client is attached.
    static Medic *create();
    static Medic *create(const MedicSerealizable &serialized);

    // Chronicle entry.
    int chronProfileEventType = 5;
    QString informationPrim() const { return medicName().isNull() ? QStringLiteral("") : medicName(); }
    QString informationSec() const;
    void action1() const {}
    void action2() const {}
    std::optional<QString> actionText1() const { return std::nullopt; }
    std::optional<QString> actionText2() const { return std::nullopt; }
    QDateTime dateCreation() const { return dateTimeCreated(); }
    QStringList search() const;
};

// Holds one medication; nothing in the program makes one yet.
class MedicWrapper
{
public:
    Medic *medic = nullptr;
};
