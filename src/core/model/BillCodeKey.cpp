#include "model/BillCodeKey.h"

#include "model/BillCodeFormat.h"
#include "model/BillCodeStored.h"
#include "model/CoreDataManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

namespace {
const QString kDirection = QStringLiteral("direction");
const QString kStored = QStringLiteral("billCodeStored");
}

std::unique_ptr<store::EntityDescription> BillCodeKey::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("year"), store::AttributeType::Integer32, 0)
        .attribute(kDirection, store::AttributeType::Integer64)
        .toMany(kStored, QStringLiteral("BillCodeStored"), QStringLiteral("bcsBillCodeKey"), store::DeleteRule::Cascade)
        .toOne(QStringLiteral("bckBillCodeFormat"), QStringLiteral("BillCodeFormat"), QStringLiteral("billCodeKeys"))
        .record<BillCodeKey>()
        .build();
}

BillCodeKey *BillCodeKey::Create(qint32 year, AccElementDirection direction)
{
    return Create(CoreDataManager::shared().contextUserData(), year, direction);
}

BillCodeKey *BillCodeKey::Create(store::Context *context, qint32 year, AccElementDirection direction)
{
    auto *key = context->insert<BillCodeKey>();
    key->setYear(year);
    key->setDirection(rawValue(direction));
    return key;
}

std::optional<qint64> BillCodeKey::direction() const
{
    const QVariant v = value(kDirection);
    if (v.isNull())
        return std::nullopt;
    return v.toLongLong();
}

void BillCodeKey::setDirection(std::optional<qint64> raw)
{
    setValue(kDirection, raw ? QVariant::fromValue<qint64>(*raw) : QVariant());
}

QList<BillCodeStored *> BillCodeKey::storedCodes() const
{
    return toManyAs<BillCodeStored>(kStored);
}

void BillCodeKey::setStoredCodes(const QList<BillCodeStored *> &codes)
{
    QList<store::ManagedObject *> objects(codes.cbegin(), codes.cend());
    setToMany(kStored, objects);
}

BillCodeFormat *BillCodeKey::bckBillCodeFormat() const
{
    return toOneAs<BillCodeFormat>(QStringLiteral("bckBillCodeFormat"));
}
