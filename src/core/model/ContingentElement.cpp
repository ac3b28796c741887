#include "model/ContingentElement.h"

#include "model/Client.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> ContingentElement::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("key"), AttributeType::String)
        .attribute(QStringLiteral("totalValue"), AttributeType::Integer32)
        .toOne(QStringLiteral("contClient"), QStringLiteral("Client"), QStringLiteral("contingents"), store::DeleteRule::Nullify)
        .record<ContingentElement>()
        .build();
}

Client *ContingentElement::contClient() const
{
    return toOneAs<Client>(QStringLiteral("contClient"));
}

void ContingentElement::setContClient(Client *v)
{
    setToOne(QStringLiteral("contClient"), v);
}
