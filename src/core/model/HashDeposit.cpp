/*
 * Declares the stored login record and fetches or makes it in the general-data context, not in the
 * user-data one.
 */
#include "model/HashDeposit.h"

#include "model/CoreDataManager.h"
#include "shell/LogManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> HashDeposit::describe()
{
    // passwordSalt, lockSalt and surrogateKey are declared by the stored
    // format and left empty.
    return store::EntityBuilder(entityName())
        .add(Keys::userName)
        .add(Keys::passwordHash)
        .add(Keys::loginReqAnswer)
        .add(Keys::passwordSalt)
        .add(Keys::lockSalt)
        .add(Keys::surrogateKey)
        .record<HashDeposit>()
        .build();
}

HashDeposit *HashDeposit::getOrCreate()
{
    store::Context *context = CoreDataManager::shared().contextGeneralData();
    auto found = context->fetch<HashDeposit>();
    // A failed fetch is logged and then goes on to the insert, just as an empty result does;
    // otherwise the first record found is returned.
    if (!found)
        LOG_ERROR_E_IN("getOrCreate()", found.error().description);
    else if (!found->isEmpty())
        return found->first();
    return context->insert<HashDeposit>();
}
