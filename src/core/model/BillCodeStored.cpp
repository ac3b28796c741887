#include "model/BillCodeStored.h"

#include "model/BillCodeFormat.h"
#include "model/BillCodeKey.h"
#include "model/CoreDataManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> BillCodeStored::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("format"), store::AttributeType::String)
        .indexed()
        .attribute(QStringLiteral("dateTimeAdded"), store::AttributeType::Date)
        .attribute(QStringLiteral("pickedByHand"), store::AttributeType::Boolean, false)
        .toOne(QStringLiteral("bcsBillCodeKey"), QStringLiteral("BillCodeKey"), QStringLiteral("billCodeStored"))
        .toOne(QStringLiteral("bcsBillCodeFormat"), QStringLiteral("BillCodeFormat"), QString())
        .record<BillCodeStored>()
        .build();
}

BillCodeStored *BillCodeStored::Create(const QString &code, const QDateTime &dateTimeAdded)
{
    return Create(CoreDataManager::shared().contextUserData(), code, dateTimeAdded);
}

BillCodeStored *BillCodeStored::Create(store::Context *context, const QString &code, const QDateTime &dateTimeAdded)
{
    auto *stored = context->insert<BillCodeStored>();
    stored->setFormat(code);
    stored->setDateTimeAdded(dateTimeAdded);
    return stored;
}

BillCodeKey *BillCodeStored::bcsBillCodeKey() const
{
    return toOneAs<BillCodeKey>(QStringLiteral("bcsBillCodeKey"));
}

BillCodeFormat *BillCodeStored::bcsBillCodeFormat() const
{
    return toOneAs<BillCodeFormat>(QStringLiteral("bcsBillCodeFormat"));
}
