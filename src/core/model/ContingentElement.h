#pragma once
// A named session quota of a client.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <optional>

namespace store { class EntityDescription; }
class Client;

class ContingentElement : public store::ManagedObject
{
public:
    using store::ManagedObject::setValue;
    using store::ManagedObject::value;

    static QString entityName() { return QStringLiteral("ContingentElement"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString key() const { return stringValue(QStringLiteral("key")); }
    void setKey(const QString &v) { setValue(QStringLiteral("key"), RecordValues::nullable(v)); }
    qint32 totalValue() const { return RecordValues::int32(value(QStringLiteral("totalValue"))); }
    void setTotalValue(qint32 v) { setValue(QStringLiteral("totalValue"), v); }

    Client *contClient() const;
    void setContClient(Client *v);
};
