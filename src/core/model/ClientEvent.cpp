#include "model/ClientEvent.h"

#include "model/Client.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> ClientEvent::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("dateTime"), AttributeType::Date)
        .transformable(QStringLiteral("log"), QStringLiteral("EncryptedStringTransformer"))
        .attribute(QStringLiteral("dateTimeCreated"), AttributeType::Date)
        .toOne(QStringLiteral("clientEventClient"), QStringLiteral("Client"), QStringLiteral("eventLogs"), store::DeleteRule::Nullify)
        .record<ClientEvent>()
        .build();
}

Client *ClientEvent::clientEventClient() const
{
    return toOneAs<Client>(QStringLiteral("clientEventClient"));
}

void ClientEvent::setClientEventClient(Client *v)
{
    setToOne(QStringLiteral("clientEventClient"), v);
}
