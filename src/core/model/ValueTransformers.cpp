/*
 * Fills the store's transformer registry, pairing each name with one shared instance of the class
 * of the same name. The encrypted kinds come first, followed by those for status images, event
 * types and day ends. A lookup by name can find these entries only after
 * registerValueTransformers() has run, so it belongs before the first use of the data model.
 */
#include "model/ValueTransformers.h"

#include "finances/AccElementStatusToImageTransfomer.h"
#include "model/ChronProfileEventType.h"
#include "model/EncryptedTransformers.h"

#include <memory>

void registerValueTransformers()
{
    using store::ValueTransformerRegistry::setValueTransformer;
    // The key has to match the name in the data model letter for letter, so renaming a class must
    // not change its string.
    setValueTransformer(QStringLiteral("EncryptedStringTransformer"), std::make_shared<EncryptedStringTransformer>());
    setValueTransformer(QStringLiteral("EncryptedAttributedStringTransformer"), std::make_shared<EncryptedAttributedStringTransformer>());
    setValueTransformer(QStringLiteral("EncryptedDateTransformer"), std::make_shared<EncryptedDateTransformer>());
    setValueTransformer(QStringLiteral("EncryptedDataTransformer"), std::make_shared<EncryptedDataTransformer>());
    setValueTransformer(QStringLiteral("EncryptedNSNumberTransformer"), std::make_shared<EncryptedNSNumberTransformer>());
    setValueTransformer(QStringLiteral("EncryptedIntTransformer"), std::make_shared<EncryptedIntTransformer>());
    setValueTransformer(QStringLiteral("AccElementStatusToImageTransfomer"), std::make_shared<AccElementStatusToImageTransfomer>());
    setValueTransformer(QStringLiteral("ChronProfileEventTypeToStringTransformer"), std::make_shared<ChronProfileEventTypeToStringTransformer>());
    setValueTransformer(QStringLiteral("ChronProfileEventTypeToColorTransformer"), std::make_shared<ChronProfileEventTypeToColorTransformer>());
    setValueTransformer(QStringLiteral("DateToDayEndTransformer"), std::make_shared<DateToDayEndTransformer>());
}
