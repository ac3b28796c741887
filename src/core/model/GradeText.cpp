/*
 * Declares how a grade scale's title is stored and makes the default scales. createDefaults()
 * calls createDefault() for each position, and both insert into the shared user-data context
 * without saving.
 */
#include "model/GradeText.h"

#include "clients/DefaultText.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> GradeText::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::text)
        .add(Keys::position)
        .add(Keys::gtClient)
        .record<GradeText>()
        .build();
}

Client *GradeText::gtClient() const
{
    return toOne(Keys::gtClient);
}

void GradeText::setGtClient(Client *v)
{
    set(Keys::gtClient, v);
}

GradeText *GradeText::createDefault(int position)
{
    auto *g = CoreDataManager::shared().contextUserData()->insert<GradeText>();
    // The position picks the default title as well as the place, so the two belong together.
    g->setText(DefaultText::GetGradeTextTitle(position));
    g->setPosition(position);
    return g;
}

QList<GradeText *> GradeText::createDefaults()
{
    QList<GradeText *> out;
    for (int n = 0; n < 3; ++n)
        out.append(createDefault(n));
    return out;
}
