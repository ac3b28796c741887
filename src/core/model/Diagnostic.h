#pragma once
// One ICD-10 diagnosis of a client.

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

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> id{u"id", store::Indexed};
        static constexpr store::Attr<QString> icd10Code{u"icd10Code", store::Encrypted::String};
        static constexpr store::Attr<QString> issuerName{u"issuerName", store::Encrypted::String};
        static constexpr store::Attr<QString> contact{u"contact", store::Encrypted::String};
        static constexpr store::Attr<QDateTime> dateTime{u"dateTime"};
        static constexpr store::Attr<QDateTime> dateTimeCreated{u"dateTimeCreated"};
        static constexpr store::Attr<bool> isActive{u"isActive", true};
        static constexpr store::Key icd10Definition{u"icd10Definition"};
        static constexpr store::Key icd10Excl{u"icd10Excl"};
        static constexpr store::Key icd10Inkl{u"icd10Inkl"};
        static constexpr store::Key icd10Label{u"icd10Label"};
    };

    QString id() const { return value(Keys::id); }
    void setId(const QString &v) { set(Keys::id, v); }
    QString icd10Code() const { return value(Keys::icd10Code); }
    void setIcd10Code(const QString &v) { set(Keys::icd10Code, v); }
    QString issuerName() const { return value(Keys::issuerName); }
    void setIssuerName(const QString &v) { set(Keys::issuerName, v); }
    QString contact() const { return value(Keys::contact); }
    void setContact(const QString &v) { set(Keys::contact, v); }
    QDateTime dateTime() const { return value(Keys::dateTime); }
    void setDateTime(const QDateTime &v) { set(Keys::dateTime, v); }
    QDateTime dateTimeCreated() const { return value(Keys::dateTimeCreated); }
    void setDateTimeCreated(const QDateTime &v) { set(Keys::dateTimeCreated, v); }
    bool isActive() const { return value(Keys::isActive); }
    void setIsActive(bool v) { set(Keys::isActive, v); }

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
