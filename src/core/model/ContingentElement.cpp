#include "model/ContingentElement.h"

#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Session.h"
#include "model/UserMessages.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

namespace {

// An unset name on either side counts as the empty text.
QString bookedName(const Session *session)
{
    const QString name = session->contingentUsedName();
    return name.isNull() ? QStringLiteral("") : name;
}

}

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
    Client *client = contClient();
    if (!client) {
        setKey(name);
        return;
    }
    // "Kein" is among the names: it stands for no contingent in the session
    // form.
    if (client->contingentNames().contains(name)) {
        UserMessages::show(QStringLiteral("Kontingent mit diesem Namen wurde bereits erstellt.\nName konnte nicht "
                                          "gewählt werden."));
        return;
    }
    if (name.trimmed().isEmpty()) {
        UserMessages::show(QStringLiteral("Ein Kontingent braucht einen Namen.\nName konnte nicht gewählt werden."));
        return;
    }
    // Sessions are booked on a contingent by its name: they go along with
    // it, so its used units stay used, and so does the client's default for
    // the next session.
    const QString old = prop_name();
    setKey(name);
    for (Session *s : client->sessions()) {
        if (bookedName(s) == old)
            s->setProp_contingentUsedName(name);
    }
    if (!old.isEmpty() && client->defaultContingent() == old)
        client->setDefaultContingent(name);
}

qint64 ContingentElement::value() const
{
    const Client *client = contClient();
    if (!client)
        return 0;
    const QString name = prop_name();
    qint64 used = 0;
    for (const Session *s : client->sessions()) {
        if (bookedName(s) == name)
            ++used;
    }
    return qint64(totalValue()) - used;
}
