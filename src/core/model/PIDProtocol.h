#pragma once
// One of the four values of a PID entry.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <optional>

namespace store { class EntityDescription; }

class PIDProtocol : public store::ManagedObject
{
public:
    using store::ManagedObject::setValue;
    using store::ManagedObject::value;

    static QString entityName() { return QStringLiteral("PIDProtocol"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString value() const { return stringValue(QStringLiteral("value")); }
    void setValue(const QString &v) { setValue(QStringLiteral("value"), RecordValues::nullable(v)); }

    // One empty value record in the user data; nothing is saved.
    static PIDProtocol *create();
};
