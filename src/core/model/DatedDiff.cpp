#include "model/DatedDiff.h"

#include "model/CoreDataManager.h"
#include "model/ProtocolItem.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> DatedDiff::describe()
{
    return store::EntityBuilder(entityName())
        .transformable(QStringLiteral("crushedDiffv2"), QStringLiteral("EncryptedStringTransformer"))
        .attribute(QStringLiteral("diffDatev2"), AttributeType::Date)
        // Where older versions kept the same two values; the data conversion
        // moves them over and clears these.
        .transformable(QStringLiteral("crushedDiff"), QStringLiteral("EncryptedStringTransformer"))
        .attribute(QStringLiteral("diffDate"), AttributeType::Date)
        .toOne(QStringLiteral("diffProtocolItem"), QStringLiteral("ProtocolItem"), QStringLiteral("changes"), store::DeleteRule::Nullify)
        .record<DatedDiff>()
        .build();
}

ProtocolItem *DatedDiff::diffProtocolItem() const
{
    return toOneAs<ProtocolItem>(QStringLiteral("diffProtocolItem"));
}

void DatedDiff::setDiffProtocolItem(ProtocolItem *v)
{
    setToOne(QStringLiteral("diffProtocolItem"), v);
}

DatedDiff *DatedDiff::create(const QString &crushedDiff, const QDateTime &date)
{
    auto *d = CoreDataManager::shared().contextUserData()->insert<DatedDiff>();
    d->setCrushedDiffv2(crushedDiff);
    d->setDiffDatev2(date);
    return d;
}
