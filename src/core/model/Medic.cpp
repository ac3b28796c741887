#include "model/Medic.h"

#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> Medic::describe()
{
    return store::EntityBuilder(entityName())
        .transformable(QStringLiteral("medicName"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("issuerName"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("note"), QStringLiteral("EncryptedStringTransformer"))
        .attribute(QStringLiteral("dateTimeCreated"), AttributeType::Date)
        .record<Medic>()
        .build();
}
