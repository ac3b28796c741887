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

QString ContingentElement::normalizedName(const QString &name)
{
    QString visible;
    visible.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        // Every kind of space (no-break, narrow, thin, ideographic, a tab)
        // reads as a blank.
        if (QChar::isSpace(c))
            visible.append(QLatin1Char(' '));
        else if (QChar::category(c) != QChar::Other_Format)
            visible.append(QChar::fromUcs4(c));
    }
    return visible.normalized(QString::NormalizationForm_C).simplified();
}

std::optional<QString> ContingentElement::nameRefusal(const Client &client, const QString &name, Naming naming)
{
    const QString wanted = normalizedName(name);
    if (wanted.isEmpty())
        return QStringLiteral("Ein Kontingent braucht einen Namen");
    // The session form offers "Kein" for a session without a contingent.
    if (wanted.toCaseFolded() == QStringLiteral("kein"))
        return QStringLiteral("„Kein“ steht für Sessions ohne Kontingent");
    for (const ContingentElement *c : client.contingents()) {
        if (normalizedName(c->prop_name()) == wanted)
            return QStringLiteral("Kontingent mit diesem Namen wurde bereits erstellt");
    }
    if (naming == Naming::Adding)
        return std::nullopt;
    // A removed contingent leaves its name on its sessions; a contingent
    // renamed so would count them as its own.
    for (const Session *s : client.sessions()) {
        if (normalizedName(bookedName(s)) == wanted)
            return QStringLiteral("Sessions dieses Klienten tragen diesen Namen noch von einem entfernten Kontingent");
    }
    return std::nullopt;
}

void ContingentElement::setProp_name(const QString &name)
{
    const QString wanted = normalizedName(name);
    Client *client = contClient();
    if (!client) {
        setKey(wanted);
        return;
    }
    const QString old = prop_name();
    if (wanted == normalizedName(old))
        return;
    if (const auto refusal = nameRefusal(*client, wanted, Naming::Renaming)) {
        UserMessages::show(*refusal + QStringLiteral(".\nName konnte nicht gewählt werden."));
        return;
    }
    // Sessions are booked on a contingent by its name: they go along with
    // it, so its used units stay used, and so does the client's default for
    // the next session.
    setKey(wanted);
    for (Session *s : client->sessions()) {
        if (bookedName(s) == old)
            s->setProp_contingentUsedName(wanted);
    }
    if (!old.isEmpty() && client->defaultContingent() == old)
        client->setDefaultContingent(wanted);
}

qint64 ContingentElement::adoptBookedSessions()
{
    Client *client = contClient();
    if (!client)
        return 0;
    const QString name = prop_name();
    qint64 booked = 0;
    for (Session *s : client->sessions()) {
        const QString carried = bookedName(s);
        if (normalizedName(carried) != name)
            continue;
        if (carried != name)
            s->setProp_contingentUsedName(name);
        ++booked;
    }
    return booked;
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
