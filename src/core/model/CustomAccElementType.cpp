/*
 * Lists the record's keys for the store, resolves its link to the settings and inserts new records
 * into the user-data context.
 */
#include "model/CustomAccElementType.h"

#include "model/Settings.h"
#include "model/CoreDataManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> CustomAccElementType::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::name)
        .add(Keys::code)
        .add(Keys::customAccSettings)
        .record<CustomAccElementType>()
        .build();
}

Settings *CustomAccElementType::customAccSettings() const
{
    return toOne(Keys::customAccSettings);
}

void CustomAccElementType::setCustomAccSettings(Settings *v)
{
    set(Keys::customAccSettings, v);
}

CustomAccElementType *CustomAccElementType::create()
{
    // The record starts without settings; until the caller links it, customAccSettings() has
    // nothing to return.
    return CoreDataManager::shared().contextUserData()->insert<CustomAccElementType>();
}
