#include "model/ProtocolItem.h"

#include "model/Client.h"
#include "model/DatedDiff.h"
#include "model/Session.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> ProtocolItem::describe()
{
    return store::EntityBuilder(entityName())
        .transformable(QStringLiteral("content"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("attributedContent"), QStringLiteral("EncryptedAttributedStringTransformer"))
        .attribute(QStringLiteral("header"), AttributeType::String)
        .attribute(QStringLiteral("style"), AttributeType::Binary)
        .attribute(QStringLiteral("xmlElementId"), AttributeType::String)
        .toOne(QStringLiteral("clientProtocolItems"), QStringLiteral("Client"), QStringLiteral("anamnesis"), store::DeleteRule::Nullify)
        .toOne(QStringLiteral("shortProtocolSession"), QStringLiteral("Session"), QStringLiteral("shortProtocols"), store::DeleteRule::Nullify)
        .toOne(QStringLiteral("longProtocolSession"), QStringLiteral("Session"), QStringLiteral("longProtocols"), store::DeleteRule::Nullify)
        .toMany(QStringLiteral("changes"), QStringLiteral("DatedDiff"), QStringLiteral("diffProtocolItem"), store::DeleteRule::Cascade)
        .record<ProtocolItem>()
        .build();
}

Client *ProtocolItem::clientProtocolItems() const
{
    return toOneAs<Client>(QStringLiteral("clientProtocolItems"));
}

void ProtocolItem::setClientProtocolItems(Client *v)
{
    setToOne(QStringLiteral("clientProtocolItems"), v);
}

Session *ProtocolItem::shortProtocolSession() const
{
    return toOneAs<Session>(QStringLiteral("shortProtocolSession"));
}

void ProtocolItem::setShortProtocolSession(Session *v)
{
    setToOne(QStringLiteral("shortProtocolSession"), v);
}

Session *ProtocolItem::longProtocolSession() const
{
    return toOneAs<Session>(QStringLiteral("longProtocolSession"));
}

void ProtocolItem::setLongProtocolSession(Session *v)
{
    setToOne(QStringLiteral("longProtocolSession"), v);
}

QList<DatedDiff *> ProtocolItem::changes() const
{
    return toManyAs<DatedDiff>(QStringLiteral("changes"));
}

void ProtocolItem::setChanges(const QList<DatedDiff *> &v)
{
    setToMany(QStringLiteral("changes"), RecordValues::objects(v));
}
