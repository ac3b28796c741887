/*
 * Creates and refreshes the remembered texts, setting the use date and reuse count that
 * AutoCompleteAssetManager ranks them by.
 */
#include "model/AutoCompleteTextAsset.h"

#include "model/CoreDataManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> AutoCompleteTextAsset::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::type)
        .add(Keys::text)
        .add(Keys::lastUse)
        .add(Keys::nrOfUses)
        .record<AutoCompleteTextAsset>()
        .build();
}

AutoCompleteTextAsset *AutoCompleteTextAsset::Create()
{
    auto *a = CoreDataManager::shared().contextUserData()->insert<AutoCompleteTextAsset>();
    a->setNrOfUses(0);
    a->setLastUse(QDateTime::currentDateTime());
    return a;
}

void AutoCompleteTextAsset::MarkUsed()
{
    setLastUse(QDateTime::currentDateTime());
    // An unset count is taken as 0, so the first reuse gives 1 either way.
    setNrOfUses(nrOfUses().value_or(0) + 1);
}
