#include "model/GradeText.h"

#include "model/Client.h"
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
