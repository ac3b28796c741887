#include "model/TemplateContainer.h"

#include "model/Therapist.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> TemplateContainer::describe()
{
    store::EntityBuilder b(entityName());
    for (const char *name : {"templateInvoice", "templateInvoiceVat", "templateShortprotocol", "templateLongprotocol",
                             "templateProof", "templateFinance", "templateProfit"})
        b.attribute(QString::fromLatin1(name), AttributeType::Url);
    return b.add(Keys::templateTherapist)
        .record<TemplateContainer>()
        .build();
}

Therapist *TemplateContainer::templateTherapist() const
{
    return toOne(Keys::templateTherapist);
}
