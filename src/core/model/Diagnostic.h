#pragma once
// One ICD-10 diagnosis of a client.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>

#include <optional>

namespace store { class EntityDescription; }
class ICD10Entry;
struct DiagnosticSerealizable;

class Diagnostic : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Diagnostic"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString id() const { return stringValue(QStringLiteral("id")); }
    void setId(const QString &v) { setValue(QStringLiteral("id"), RecordValues::nullable(v)); }
    QString icd10Code() const { return stringValue(QStringLiteral("icd10Code")); }
    void setIcd10Code(const QString &v) { setValue(QStringLiteral("icd10Code"), RecordValues::nullable(v)); }
    QString issuerName() const { return stringValue(QStringLiteral("issuerName")); }
    void setIssuerName(const QString &v) { setValue(QStringLiteral("issuerName"), RecordValues::nullable(v)); }
    QString contact() const { return stringValue(QStringLiteral("contact")); }
    void setContact(const QString &v) { setValue(QStringLiteral("contact"), RecordValues::nullable(v)); }
    QDateTime dateTime() const { return dateValue(QStringLiteral("dateTime")); }
    void setDateTime(const QDateTime &v) { setValue(QStringLiteral("dateTime"), RecordValues::nullable(v)); }
    QDateTime dateTimeCreated() const { return dateValue(QStringLiteral("dateTimeCreated")); }
    void setDateTimeCreated(const QDateTime &v) { setValue(QStringLiteral("dateTimeCreated"), RecordValues::nullable(v)); }
    bool isActive() const { return boolValue(QStringLiteral("isActive")); }
    void setIsActive(bool v) { setValue(QStringLiteral("isActive"), v); }

    // Insert into the user data; nothing is saved and no client is attached.
    static Diagnostic *create();
    static Diagnostic *create(const DiagnosticSerealizable &serialized);
    // The one editing-buffer placeholder "DummyDiagnostic", found or made.
    static Diagnostic *createDummy();

    // Texts of the catalogue entry of the code: the code itself or else the
    // longest catalogue code it starts with, never cut back past the dot.
    std::optional<ICD10Entry> catalogueEntry() const;
    std::optional<QString> icd10Label() const;
    // Picks the entry whose title is exactly the text, else the first whose
    // title contains it; no entry clears the code.
    void setIcd10Label(const std::optional<QString> &label);
    std::optional<QString> icd10Definition() const;
    std::optional<QString> icd10Inkl() const;
    std::optional<QString> icd10Excl() const;
    QString icd10Header() const;

    // Chronicle entry.
    int chronProfileEventType = 4;
    QString informationPrim() const;
    QString informationSec() const;
    void action1() const;
    void action2() const {}
    std::optional<QString> actionText1() const { return QStringLiteral("Definition"); }
    std::optional<QString> actionText2() const { return std::nullopt; }
    QDateTime dateCreation() const { return dateTimeCreated(); }
    QStringList search() const;

    // Items one per line; leading empty items vanish, later ones stay as
    // empty lines.
    static QString joinNotes(const QStringList &items);
};
