/*
 * Builds the two store models and hands out one shared, read-only object of each. A builder
 * collects the entity descriptions, the user data also its migration steps, and passes the model
 * through finished(), which ends the process when the model reports a problem. That check runs at
 * the first call, so a description that does not fit the others stops the program before a store
 * can be opened with it.
 */
#include "model/DataModels.h"

#include "model/AccElement.h"
#include "model/DrivingLog.h"
#include "model/ExternalInvoice.h"
#include "model/AutoCompleteTextAsset.h"
#include "model/BrunnelhavenAuthentication.h"
#include "model/Client.h"
#include "model/ClientEvent.h"
#include "model/ContingentElement.h"
#include "model/CustomAccElementType.h"
#include "model/DatedDiff.h"
#include "model/Diagnostic.h"
#include "model/Goal.h"
#include "model/GradeText.h"
#include "model/Medic.h"
#include "model/ModelMigrations.h"
#include "model/PIDChanges.h"
#include "model/PIDEntry.h"
#include "model/PIDProtocol.h"
#include "model/Person.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/BillCodeFormat.h"
#include "model/BillCodeKey.h"
#include "model/BillCodeManager.h"
#include "model/BillCodeOffset.h"
#include "model/BillCodeStored.h"

#include "model/HashDeposit.h"
#include "model/IssuedCode.h"
#include "model/ListedCode.h"
#include "model/SoftwareDataDeposit.h"
#include "model/TemplateContainer.h"
#include "model/Therapist.h"
#include "store/ModelDescription.h"

#include <QtGlobal>

namespace {
// Takes the model by value, completes it and moves it into a const object, so no entity or step
// can be added once it is shared.
std::shared_ptr<const store::Model> finished(store::Model model)
{
    const QString problem = model.finish();
    // An empty text means the model holds together. qFatal does not return, so callers need no
    // check for a missing model.
    if (!problem.isEmpty())
        qFatal("Data model %s is inconsistent: %s", qPrintable(model.name()), qPrintable(problem));
    return std::make_shared<const store::Model>(std::move(model));
}
}

namespace DataModels {

std::shared_ptr<const store::Model> userData()
{
    // The initialiser runs once, at the first call, and C++ makes other threads wait for it; later
    // calls only copy the pointer.
    static const auto model = [] {
        // Version 6; stores of versions 1 to 5 are migrated as they open
        // (4 keeps record codes one row each, as IssuedCode, not one list;
        // 5 does the same for the number lists, as ListedCode; 6 encrypts
        // a trip's places and purpose).
        store::Model m(QStringLiteral("Sorvalin"), 6);
        m.addEntity(Therapist::describe());
        m.addEntity(IssuedCode::describe());
        m.addEntity(ListedCode::describe());
        m.addEntity(TemplateContainer::describe());
        m.addEntity(Settings::describe());
        m.addEntity(CustomAccElementType::describe());
        m.addEntity(BrunnelhavenAuthentication::describe());
        m.addEntity(Client::describe());
        m.addEntity(Person::describe());
        m.addEntity(Session::describe());
        m.addEntity(ProtocolItem::describe());
        m.addEntity(DatedDiff::describe());
        m.addEntity(Diagnostic::describe());
        m.addEntity(Medic::describe());
        m.addEntity(Goal::describe());
        m.addEntity(ClientEvent::describe());
        m.addEntity(PIDEntry::describe());
        m.addEntity(PIDProtocol::describe());
        m.addEntity(PIDChanges::describe());
        m.addEntity(ContingentElement::describe());
        m.addEntity(GradeText::describe());
        m.addEntity(AutoCompleteTextAsset::describe());
        m.addEntity(AccElement::describe());
        m.addEntity(DrivingLog::describe());
        m.addEntity(ExternalInvoice::describe());
        m.addEntity(BillCodeManager::describe());
        m.addEntity(BillCodeFormat::describe());
        m.addEntity(BillCodeKey::describe());
        m.addEntity(BillCodeStored::describe());
        m.addEntity(BillCodeOffset::describe());
        // One step for each version change, in ascending order. The numbers passed are the
        // versions the steps lead to: a store of version 3 still has the last three ahead of it.
        // Raising the version above means adding the matching step here.
        m.addMigrationStep(Clientv1tov2Person::step());
        m.addMigrationStep(Sessionv2tov3::step());
        m.addMigrationStep(IssuedCode::migrationFromCodeList(4));
        m.addMigrationStep(ListedCode::migrationFromTherapistLists(5));
        m.addMigrationStep(DrivingLogv5tov6Encryption::step(6));
        return finished(std::move(m));
    }();
    return model;
}

std::shared_ptr<const store::Model> generalData()
{
    static const auto model = [] {
        // Still at its first version, so there is nothing to migrate from.
        store::Model m(QStringLiteral("SorvalinGeneralData"), 1);
        m.addEntity(SoftwareDataDeposit::describe());
        m.addEntity(HashDeposit::describe());
        return finished(std::move(m));
    }();
    return model;
}

}
