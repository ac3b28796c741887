#include "model/AutoCompleteTextAsset.h"

#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> AutoCompleteTextAsset::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("type"), AttributeType::Integer32)
        .transformable(QStringLiteral("text"), QStringLiteral("EncryptedStringTransformer"))
        .attribute(QStringLiteral("lastUse"), AttributeType::Date)
        .attribute(QStringLiteral("nrOfUses"), AttributeType::Double)
        .record<AutoCompleteTextAsset>()
        .build();
}
