/*
 * Describes the event entity to the store, creates events and derives the texts under which they
 * are shown and searched. The description lists the same keys that the accessors read and write,
 * so a new stored value needs both. The derived texts are computed from the stored values on each
 * call.
 */
#include "model/ClientEvent.h"

#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "shell/Extensions.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> ClientEvent::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::dateTime)
        .add(Keys::log)
        .add(Keys::dateTimeCreated)
        .add(Keys::clientEventClient)
        .record<ClientEvent>()
        .build();
}

Client *ClientEvent::clientEventClient() const
{
    return toOne(Keys::clientEventClient);
}

void ClientEvent::setClientEventClient(Client *v)
{
    set(Keys::clientEventClient, v);
}

ClientEvent *ClientEvent::create()
{
    // Only the event date is set here; the creation date, log text and client are left to the
    // caller.
    auto *e = CoreDataManager::shared().contextUserData()->insert<ClientEvent>();
    e->setDateTime(QDateTime::currentDateTime());
    return e;
}

std::optional<QString> ClientEvent::informationPrim() const
{
    // Only a null log counts as missing; an empty one is returned as a present, empty text.
    return log().isNull() ? std::nullopt : std::optional<QString>(log());
}

QString ClientEvent::informationSec() const
{
    if (!dateTime().isValid())
        return QStringLiteral("");
    return QStringLiteral("Ereignis am: ") + toString(dateTime(), QStringLiteral("dd.MM.yyyy"));
}

QStringList ClientEvent::search() const
{
    QStringList out;
    if (!log().isNull())
        out.append(log());
    // An event without a valid date adds an empty term here, not none.
    out.append(informationSec());
    if (dateTimeCreated().isValid())
        out.append(toString(dateTimeCreated(), QStringLiteral("dd.MM.yyyy")));
    out.append(QStringLiteral("Ereignis"));
    return out;
}
