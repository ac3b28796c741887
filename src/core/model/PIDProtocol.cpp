/*
 * Describes the record behind a single protocol value and inserts new, still empty ones into the
 * context of the user data.
 */
#include "model/PIDProtocol.h"

#include "model/CoreDataManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> PIDProtocol::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::value)
        .record<PIDProtocol>()
        .build();
}

PIDProtocol *PIDProtocol::create()
{
    return CoreDataManager::shared().contextUserData()->insert<PIDProtocol>();
}
