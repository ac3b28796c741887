#include "model/PIDChanges.h"

#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> PIDChanges::describe()
{
    return store::EntityBuilder(entityName())
        .transformable(QStringLiteral("value"), QStringLiteral("EncryptedStringTransformer"))
        .record<PIDChanges>()
        .build();
}
