#include "model/PIDEntry.h"

#include "model/Client.h"
#include "model/PIDChanges.h"
#include "model/PIDProtocol.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> PIDEntry::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("id"), AttributeType::String)
        .attribute(QStringLiteral("nr"), AttributeType::Integer32)
        .attribute(QStringLiteral("dateTime"), AttributeType::Date)
        .toMany(QStringLiteral("protocols"), QStringLiteral("PIDProtocol"), QString(), store::DeleteRule::Cascade)
        .toMany(QStringLiteral("changes"), QStringLiteral("PIDChanges"), QString(), store::DeleteRule::Cascade)
        .toOne(QStringLiteral("pidClient"), QStringLiteral("Client"), QStringLiteral("pidEntries"), store::DeleteRule::Nullify)
        .record<PIDEntry>()
        .build();
}

QList<PIDProtocol *> PIDEntry::protocols() const
{
    return toManyAs<PIDProtocol>(QStringLiteral("protocols"));
}

void PIDEntry::setProtocols(const QList<PIDProtocol *> &v)
{
    setToMany(QStringLiteral("protocols"), RecordValues::objects(v));
}

QList<PIDChanges *> PIDEntry::changes() const
{
    return toManyAs<PIDChanges>(QStringLiteral("changes"));
}

void PIDEntry::setChanges(const QList<PIDChanges *> &v)
{
    setToMany(QStringLiteral("changes"), RecordValues::objects(v));
}

Client *PIDEntry::pidClient() const
{
    return toOneAs<Client>(QStringLiteral("pidClient"));
}

void PIDEntry::setPidClient(Client *v)
{
    setToOne(QStringLiteral("pidClient"), v);
}
