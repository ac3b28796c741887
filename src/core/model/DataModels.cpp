#include "model/DataModels.h"

// --- reference numbers ---
#include "accounting/BillCodeFormat.h"
#include "accounting/BillCodeKey.h"
#include "accounting/BillCodeManager.h"
#include "accounting/BillCodeOffset.h"
#include "accounting/BillCodeStored.h"
// --- end reference numbers ---

#include "model/HashDeposit.h"
#include "model/SoftwareDataDeposit.h"
#include "model/TemplateContainer.h"
#include "model/Therapist.h"
#include "store/ModelDescription.h"

#include <QtGlobal>

namespace {
std::shared_ptr<const store::Model> finished(store::Model model)
{
    const QString problem = model.finish();
    if (!problem.isEmpty())
        qFatal("Data model %s is inconsistent: %s", qPrintable(model.name()), qPrintable(problem));
    return std::make_shared<const store::Model>(std::move(model));
}
}

namespace DataModels {

std::shared_ptr<const store::Model> userData()
{
    static const auto model = [] {
        store::Model m(QStringLiteral("Sorvalin"), 1);
        m.addEntity(Therapist::describe());
        m.addEntity(TemplateContainer::describe());
        // --- reference numbers ---
        m.addEntity(BillCodeManager::describe());
        m.addEntity(BillCodeFormat::describe());
        m.addEntity(BillCodeKey::describe());
        m.addEntity(BillCodeStored::describe());
        m.addEntity(BillCodeOffset::describe());
        // --- end reference numbers ---
        return finished(std::move(m));
    }();
    return model;
}

std::shared_ptr<const store::Model> generalData()
{
    static const auto model = [] {
        store::Model m(QStringLiteral("SorvalinGeneralData"), 1);
        m.addEntity(SoftwareDataDeposit::describe());
        m.addEntity(HashDeposit::describe());
        return finished(std::move(m));
    }();
    return model;
}

}
