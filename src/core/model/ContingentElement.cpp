#include "model/ContingentElement.h"

#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Session.h"
#include "model/UserMessages.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> ContingentElement::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::key)
        .add(Keys::totalValue)
        .add(Keys::contClient)
        .affects({Keys::prop_totalValue, store::path(Keys::contClient, Client::Keys::sessions)}, Keys::value)
        .record<ContingentElement>()
        .build();
}

Client *ContingentElement::contClient() const
{
    return toOne(Keys::contClient);
}

void ContingentElement::setContClient(Client *v)
{
    set(Keys::contClient, v);
}

ContingentElement *ContingentElement::create()
{
    auto *c = CoreDataManager::shared().contextUserData()->insert<ContingentElement>();
    c->setKey(QStringLiteral("Neues Kontingent"));
    c->setTotalValue(0);
    return c;
}

void ContingentElement::setProp_name(const QString &name)
{
    if (const Client *client = contClient()) {
        for (const ContingentElement *other : client->contingents()) {
            if (other->key() == name) {
                UserMessages::show(QStringLiteral("Kontingent mit diesem Namen wurde bereits erstellt.\nName konnte nicht "
                                                  "gewählt werden."));
                return;
            }
        }
    }
    setKey(name);
}

qint64 ContingentElement::value() const
{
    const Client *client = contClient();
    if (!client)
        return 0;
    const QString name = key().isNull() ? QStringLiteral("") : key();
    qint64 used = 0;
    for (const Session *s : client->sessions()) {
        const QString booked = s->contingentUsedName().isNull() ? QStringLiteral("") : s->contingentUsedName();
        if (booked == name)
            ++used;
    }
    return qint64(totalValue()) - used;
}
