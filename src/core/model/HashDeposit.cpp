#include "model/HashDeposit.h"

#include "model/CoreDataManager.h"
#include "shell/LogManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> HashDeposit::describe()
{
    // passwordSalt, lockSalt and surrogateKey are declared by the stored
    // format and left empty.
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("userName"), AttributeType::String)
        .attribute(QStringLiteral("passwordHash"), AttributeType::String)
        .attribute(QStringLiteral("loginReqAnswer"), AttributeType::String)
        .attribute(QStringLiteral("passwordSalt"), AttributeType::String)
        .attribute(QStringLiteral("lockSalt"), AttributeType::String)
        .attribute(QStringLiteral("surrogateKey"), AttributeType::Variant)
        .record<HashDeposit>()
        .build();
}

std::optional<QString> HashDeposit::optionalString(const QString &key) const
{
    const QVariant v = value(key);
    if (v.isNull())
        return std::nullopt;
    return v.toString();
}

void HashDeposit::setOptionalString(const QString &key, const std::optional<QString> &v)
{
    setValue(key, v ? QVariant(*v) : QVariant());
}

HashDeposit *HashDeposit::getOrCreate()
{
    store::Context *context = CoreDataManager::shared().contextGeneralData();
    auto found = context->fetch<HashDeposit>();
    if (!found)
        LOG_ERROR_E_IN("getOrCreate()", found.error().description);
    else if (!found->isEmpty())
        return found->first();
    return context->insert<HashDeposit>();
}
