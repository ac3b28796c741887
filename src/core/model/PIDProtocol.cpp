#include "model/PIDProtocol.h"

#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> PIDProtocol::describe()
{
    return store::EntityBuilder(entityName())
        .transformable(QStringLiteral("value"), QStringLiteral("EncryptedStringTransformer"))
        .record<PIDProtocol>()
        .build();
}
