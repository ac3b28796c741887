#include "model/Person.h"

#include "model/Client.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> Person::describe()
{
    return store::EntityBuilder(entityName())
        .transformable(QStringLiteral("title"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("firstName"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("middleName"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("lastName"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("titlePost"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("codeName"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("gender"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("birthday"), QStringLiteral("EncryptedDateTransformer"))
        .transformable(QStringLiteral("address1"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("address2"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("address3"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("telNr"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("email"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("company"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("companyPosition"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("insurance"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("insuranceNumber"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("doctor"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("other"), QStringLiteral("EncryptedStringTransformer"))
        .toOne(QStringLiteral("personClient"), QStringLiteral("Client"), QStringLiteral("person"), store::DeleteRule::Nullify)
        .toOne(QStringLiteral("person2Client"), QStringLiteral("Client"), QStringLiteral("substitutePerson"), store::DeleteRule::Nullify)
        .record<Person>()
        .build();
}

Client *Person::personClient() const
{
    return toOneAs<Client>(QStringLiteral("personClient"));
}

void Person::setPersonClient(Client *v)
{
    setToOne(QStringLiteral("personClient"), v);
}

Client *Person::person2Client() const
{
    return toOneAs<Client>(QStringLiteral("person2Client"));
}

void Person::setPerson2Client(Client *v)
{
    setToOne(QStringLiteral("person2Client"), v);
}
