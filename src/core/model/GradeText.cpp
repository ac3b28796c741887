#include "model/GradeText.h"

#include "clients/DefaultText.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> GradeText::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("text"), AttributeType::String)
        .attribute(QStringLiteral("position"), AttributeType::Integer32)
        .toOne(QStringLiteral("gtClient"), QStringLiteral("Client"), QStringLiteral("gradeText"), store::DeleteRule::Nullify)
        .record<GradeText>()
        .build();
}

Client *GradeText::gtClient() const
{
    return toOneAs<Client>(QStringLiteral("gtClient"));
}

void GradeText::setGtClient(Client *v)
{
    setToOne(QStringLiteral("gtClient"), v);
}

GradeText *GradeText::createDefault(int position)
{
    auto *g = CoreDataManager::shared().contextUserData()->insert<GradeText>();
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
