#include "model/DatedDiff.h"

#include "model/ProtocolItem.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> DatedDiff::describe()
{
    return store::EntityBuilder(entityName())
        .transformable(QStringLiteral("crushedDiffv2"), QStringLiteral("EncryptedStringTransformer"))
        .attribute(QStringLiteral("diffDatev2"), AttributeType::Date)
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
