#include "model/Therapist.h"

#include "model/TemplateContainer.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> Therapist::describe()
{
    return store::EntityBuilder(entityName())
        .toOne(QStringLiteral("templates"), QStringLiteral("TemplateContainer"), QStringLiteral("templateTherapist"),
               store::DeleteRule::Cascade)
        .record<Therapist>()
        .build();
}

TemplateContainer *Therapist::templates() const
{
    return toOneAs<TemplateContainer>(QStringLiteral("templates"));
}

void Therapist::setTemplates(TemplateContainer *t)
{
    setToOne(QStringLiteral("templates"), t);
}
