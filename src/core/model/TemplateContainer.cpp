/*
 * Registers the template URLs and the link to the therapist with the store, and reads that link
 * back.
 */
#include "model/TemplateContainer.h"

#include "model/Therapist.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> TemplateContainer::describe()
{
    // A key left out here would not be part of the entity's description.
    return store::EntityBuilder(entityName())
        .add(Keys::templateInvoice)
        .add(Keys::templateInvoiceVat)
        .add(Keys::templateShortprotocol)
        .add(Keys::templateLongprotocol)
        .add(Keys::templateProof)
        .add(Keys::templateFinance)
        .add(Keys::templateProfit)
        .add(Keys::templateTherapist)
        .record<TemplateContainer>()
        .build();
}

Therapist *TemplateContainer::templateTherapist() const
{
    return toOne(Keys::templateTherapist);
}
