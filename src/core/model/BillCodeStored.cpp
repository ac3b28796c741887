/*
 * Declares the record of an issued number to the store and creates such records; the short form of
 * Create() uses the shared user-data context.
 */
#include "model/BillCodeStored.h"

#include "model/BillCodeFormat.h"
#include "model/BillCodeKey.h"
#include "model/CoreDataManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> BillCodeStored::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::format)
        .add(Keys::dateTimeAdded)
        .add(Keys::pickedByHand)
        .indexed() // the few picked by hand are looked up among every number issued
        .add(Keys::bcsBillCodeKey)
        .add(Keys::bcsBillCodeFormat)
        .record<BillCodeStored>()
        .build();
}

BillCodeStored *BillCodeStored::Create(const QString &code, const QDateTime &dateTimeAdded)
{
    return Create(CoreDataManager::shared().contextUserData(), code, dateTimeAdded);
}

// The new record is linked to no circle yet, and pickedByHand keeps its default of false. A number
// typed by the user therefore has to be marked, and any number filed under its key, after this
// call.
BillCodeStored *BillCodeStored::Create(store::Context *context, const QString &code, const QDateTime &dateTimeAdded)
{
    auto *stored = context->insert<BillCodeStored>();
    stored->setFormat(code);
    stored->setDateTimeAdded(dateTimeAdded);
    return stored;
}

BillCodeKey *BillCodeStored::bcsBillCodeKey() const
{
    return toOne(Keys::bcsBillCodeKey);
}

BillCodeFormat *BillCodeStored::bcsBillCodeFormat() const
{
    return toOne(Keys::bcsBillCodeFormat);
}
