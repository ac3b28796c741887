/*
 * Maps a numbering circle to its stored record and links the numbers it holds to the format it
 * belongs to.
 */
#include "model/BillCodeKey.h"

#include "model/BillCodeFormat.h"
#include "model/BillCodeStored.h"
#include "model/CoreDataManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> BillCodeKey::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::year)
        .add(Keys::direction)
        .add(Keys::billCodeStored)
        .add(Keys::bckBillCodeFormat)
        .record<BillCodeKey>()
        .build();
}

BillCodeKey *BillCodeKey::Create(qint32 year, AccElementDirection direction)
{
    return Create(CoreDataManager::shared().contextUserData(), year, direction);
}

// The new circle belongs to no format yet; the caller attaches it, as BillCodeFormat::GetKey does
// right afterwards.
BillCodeKey *BillCodeKey::Create(store::Context *context, qint32 year, AccElementDirection direction)
{
    auto *key = context->insert<BillCodeKey>();
    key->setYear(year);
    // Kept as the raw value, which is what GetKey compares against.
    key->setDirection(rawValue(direction));
    return key;
}

std::optional<qint64> BillCodeKey::direction() const
{
    return value(Keys::direction);
}

void BillCodeKey::setDirection(std::optional<qint64> raw)
{
    set(Keys::direction, raw);
}

// Hands out the whole list, which grows with each number issued; where only the size matters,
// BillCodeManager asks for count() instead.
QList<BillCodeStored *> BillCodeKey::storedCodes() const
{
    return toMany(Keys::billCodeStored);
}

void BillCodeKey::setStoredCodes(const QList<BillCodeStored *> &codes)
{
    QList<store::ManagedObject *> objects(codes.cbegin(), codes.cend());
    setToMany(Keys::billCodeStored, objects);
}

BillCodeFormat *BillCodeKey::bckBillCodeFormat() const
{
    return toOne(Keys::bckBillCodeFormat);
}
