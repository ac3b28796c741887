#include "model/Goal.h"

#include "model/Client.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> Goal::describe()
{
    return store::EntityBuilder(entityName())
        .transformable(QStringLiteral("expression"), QStringLiteral("EncryptedStringTransformer"))
        .attribute(QStringLiteral("reached"), AttributeType::Boolean)
        .attribute(QStringLiteral("addedDate"), AttributeType::Date)
        .attribute(QStringLiteral("dateTimeCreated"), AttributeType::Date)
        .toOne(QStringLiteral("goalClient"), QStringLiteral("Client"), QStringLiteral("goals"), store::DeleteRule::Nullify)
        .record<Goal>()
        .build();
}

Client *Goal::goalClient() const
{
    return toOneAs<Client>(QStringLiteral("goalClient"));
}

void Goal::setGoalClient(Client *v)
{
    setToOne(QStringLiteral("goalClient"), v);
}
