#include "model/Diagnostic.h"

#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> Diagnostic::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("id"), AttributeType::String)
        .transformable(QStringLiteral("icd10Code"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("issuerName"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("contact"), QStringLiteral("EncryptedStringTransformer"))
        .attribute(QStringLiteral("dateTime"), AttributeType::Date)
        .attribute(QStringLiteral("dateTimeCreated"), AttributeType::Date)
        .attribute(QStringLiteral("isActive"), AttributeType::Boolean, true)
        .record<Diagnostic>()
        .build();
}
