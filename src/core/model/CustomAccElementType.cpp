#include "model/CustomAccElementType.h"

#include "model/Settings.h"
#include "model/CoreDataManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> CustomAccElementType::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("name"), AttributeType::String)
        .attribute(QStringLiteral("code"), AttributeType::Integer64)
        .toOne(QStringLiteral("customAccSettings"), QStringLiteral("Settings"), QStringLiteral("customAccElementTypes"), store::DeleteRule::Nullify)
        .record<CustomAccElementType>()
        .build();
}

Settings *CustomAccElementType::customAccSettings() const
{
    return toOneAs<Settings>(QStringLiteral("customAccSettings"));
}

void CustomAccElementType::setCustomAccSettings(Settings *v)
{
    setToOne(QStringLiteral("customAccSettings"), v);
}

CustomAccElementType *CustomAccElementType::create()
{
    return CoreDataManager::shared().contextUserData()->insert<CustomAccElementType>();
}
