#include "model/Therapist.h"

#include "accounting/BillCodeManager.h"

#include "model/TemplateContainer.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> Therapist::describe()
{
    return store::EntityBuilder(entityName())
        .toOne(QStringLiteral("templates"), QStringLiteral("TemplateContainer"), QStringLiteral("templateTherapist"),
               store::DeleteRule::Cascade)
        // --- reference numbers ---
        .toOne(QStringLiteral("billCodePrinter"), QStringLiteral("BillCodeManager"), QString(),
               store::DeleteRule::Cascade)
        // --- end reference numbers ---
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

// --- reference numbers ---
BillCodeManager *Therapist::billCodePrinter() const
{
    return toOneAs<BillCodeManager>(QStringLiteral("billCodePrinter"));
}

void Therapist::setBillCodePrinter(BillCodeManager *manager)
{
    setToOne(QStringLiteral("billCodePrinter"), manager);
}
// --- end reference numbers ---
