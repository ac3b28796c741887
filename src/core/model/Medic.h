#pragma once
// One medication of a client.

#include "model/RecordValues.h"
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

    QString medicName() const { return stringValue(QStringLiteral("medicName")); }
    void setMedicName(const QString &v) { setValue(QStringLiteral("medicName"), RecordValues::nullable(v)); }
    QString issuerName() const { return stringValue(QStringLiteral("issuerName")); }
    void setIssuerName(const QString &v) { setValue(QStringLiteral("issuerName"), RecordValues::nullable(v)); }
    QString note() const { return stringValue(QStringLiteral("note")); }
    void setNote(const QString &v) { setValue(QStringLiteral("note"), RecordValues::nullable(v)); }
    QDateTime dateTimeCreated() const { return dateValue(QStringLiteral("dateTimeCreated")); }
    void setDateTimeCreated(const QDateTime &v) { setValue(QStringLiteral("dateTimeCreated"), RecordValues::nullable(v)); }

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
