#pragma once
// The cash-register credentials of a therapist; at most one per therapist.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <optional>

namespace store { class EntityDescription; }
class Therapist;

class BrunnelhavenAuthentication : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("BrunnelhavenAuthentication"); }
    static std::unique_ptr<store::EntityDescription> describe();

    qint32 activeBrunnelhavenType() const { return RecordValues::int32(value(QStringLiteral("activeBrunnelhavenType"))); }
    void setActiveBrunnelhavenType(qint32 v) { setValue(QStringLiteral("activeBrunnelhavenType"), v); }
    QString helloCashAuthenticationString() const { return stringValue(QStringLiteral("helloCashAuthenticationString")); }
    void setHelloCashAuthenticationString(const QString &v) { setValue(QStringLiteral("helloCashAuthenticationString"), RecordValues::nullable(v)); }

    Therapist *craTherapist() const;
    void setCraTherapist(Therapist *v);
};
