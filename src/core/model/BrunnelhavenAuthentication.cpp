#include "model/BrunnelhavenAuthentication.h"

#include "model/Therapist.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> BrunnelhavenAuthentication::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("activeBrunnelhavenType"), AttributeType::Integer32)
        .transformable(QStringLiteral("helloCashAuthenticationString"), QStringLiteral("EncryptedStringTransformer"))
        .toOne(QStringLiteral("craTherapist"), QStringLiteral("Therapist"), QStringLiteral("brunnelhavenAuthentication"), store::DeleteRule::Nullify)
        .record<BrunnelhavenAuthentication>()
        .build();
}

Therapist *BrunnelhavenAuthentication::craTherapist() const
{
    return toOneAs<Therapist>(QStringLiteral("craTherapist"));
}

void BrunnelhavenAuthentication::setCraTherapist(Therapist *v)
{
    setToOne(QStringLiteral("craTherapist"), v);
}
