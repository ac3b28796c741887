#pragma once
// One record code handed out to a therapist's records. Kept one row per code,
// so issuing a code writes a single row however many were issued before.

#include "store/ManagedObject.h"

#include <QString>

#include <memory>

namespace store { class EntityDescription; struct MigrationStep; }
class Therapist;

class IssuedCode : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("IssuedCode"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> code{u"code", store::Indexed};
        static constexpr store::ToOne<Therapist> therapist{u"therapist", store::DeleteRule::Nullify};
    };
    // Stores of model version 1 kept all codes in one list on the therapist;
    // this step moves them into rows while the store opens.
    static store::MigrationStep migrationFromCodeList(int toVersion);

    QString code() const { return value(Keys::code); }
    void setCode(const QString &v) { set(Keys::code, v); }
    Therapist *therapist() const;
    void setTherapist(Therapist *v);
};
