#pragma once
// A kept record kind of a PID entry.

#include "store/ManagedObject.h"

#include <optional>

namespace store { class EntityDescription; }

class PIDChanges : public store::ManagedObject
{
public:
    using store::ManagedObject::setValue;
    using store::ManagedObject::value;

    static QString entityName() { return QStringLiteral("PIDChanges"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> value{u"value", store::Encrypted::String};
    };

    QString value() const { return value(Keys::value); }
    void setValue(const QString &v) { set(Keys::value, v); }
};
