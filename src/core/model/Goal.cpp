/*
 * Declares how a goal is stored and builds the texts its chronicle entry shows. create() inserts
 * into the shared user-data context, and the two information methods feed search().
 */
#include "model/Goal.h"

#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "shell/Extensions.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> Goal::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::expression)
        .add(Keys::reached)
        .add(Keys::addedDate)
        .add(Keys::dateTimeCreated)
        .add(Keys::goalClient)
        .record<Goal>()
        .build();
}

Client *Goal::goalClient() const
{
    return toOne(Keys::goalClient);
}

void Goal::setGoalClient(Client *v)
{
    set(Keys::goalClient, v);
}

Goal *Goal::create()
{
    auto *g = CoreDataManager::shared().contextUserData()->insert<Goal>();
    // This stamps addedDate; dateTimeCreated is a separate value and is not set here.
    g->setAddedDate(QDateTime::currentDateTime());
    return g;
}

std::optional<QString> Goal::informationPrim() const
{
    // Only a null expression gives none; an empty one that is not null comes back as an empty
    // string.
    return expression().isNull() ? std::nullopt : std::optional<QString>(expression());
}

QString Goal::informationSec() const
{
    return QStringLiteral("Status: ") + (reached() ? QStringLiteral("Erreicht") : QStringLiteral("Nicht Erreicht"));
}

QStringList Goal::search() const
{
    QStringList out;
    if (!expression().isNull())
        out.append(expression());
    out.append(informationSec());
    // An unset date is not valid and adds no search term.
    if (dateTimeCreated().isValid())
        out.append(toString(dateTimeCreated(), QStringLiteral("dd.MM.yyyy")));
    return out;
}
