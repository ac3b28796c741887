/*
 * Declares the stored form of an attached invoice and its link to the transaction. The names in
 * describe() are the keys that the accessors use, so they must be changed together.
 */
#include "accounting/ExternalInvoice.h"

#include "accounting/AccElement.h"
#include "store/ModelDescription.h"

using store::AttributeType;

// The link to the transaction nullifies, so deleting this record does not delete the transaction.
std::unique_ptr<store::EntityDescription> ExternalInvoice::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("anonymity"), AttributeType::Integer32)
        .attribute(QStringLiteral("dateTimeAdded"), AttributeType::Date)
        .attribute(QStringLiteral("filePath"), AttributeType::Url)
        .toOne(QStringLiteral("accElExternalInvoice"), QStringLiteral("AccElement"), QStringLiteral("externalInvoice"), store::DeleteRule::Nullify)
        .record<ExternalInvoice>()
        .build();
}

AccElement *ExternalInvoice::accElExternalInvoice() const
{
    return toOneAs<AccElement>(QStringLiteral("accElExternalInvoice"));
}

void ExternalInvoice::setAccElExternalInvoice(AccElement *v)
{
    setToOne(QStringLiteral("accElExternalInvoice"), v);
}
