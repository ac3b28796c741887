#include "model/Person.h"

#include "model/Client.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "store/ModelDescription.h"

#include <QTextBoundaryFinder>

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
        .affects({QStringLiteral("firstName")}, QStringLiteral("firstNameComputeCodename"))
        .affects({QStringLiteral("firstNameComputeCodename")}, QStringLiteral("firstName"))
        .affects({QStringLiteral("lastName")}, QStringLiteral("lastNameComputeCodename"))
        .affects({QStringLiteral("lastNameComputeCodename")}, QStringLiteral("lastName"))
        .affects({QStringLiteral("firstName"), QStringLiteral("lastName")}, QStringLiteral("codeName"))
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

QString Person::fullName() const
{
    QStringList parts;
    for (const QString &p : {title(), firstName(), middleName(), lastName(), titlePost()})
        if (!p.isEmpty())
            parts.append(p);
    return parts.join(QLatin1Char(' '));
}

std::optional<QString> Person::minimalName() const
{
    const QString first = firstName();
    const QString last = lastName();
    if (!first.isNull() && !last.isNull()) {
        const Therapist *t = TherapistManager::currentTherapist;
        const bool swapped = t && t->settings() && t->settings()->showProfileNameSwapped();
        return swapped ? last + QLatin1Char(' ') + first : first + QLatin1Char(' ') + last;
    }
    if (!first.isNull())
        return first;
    if (!last.isNull())
        return last;
    return std::nullopt;
}

void Person::setBirthdayUsed(bool used)
{
    setBirthday(used ? QDate(1980, 1, 1).startOfDay() : QDateTime());
}

void Person::setFirstNameComputeCodename(const QString &v)
{
    setFirstName(v);
    ComputeCodeName();
}

void Person::setLastNameComputeCodename(const QString &v)
{
    setLastName(v);
    ComputeCodeName();
}

void Person::ComputeCodeName()
{
    const QString first = firstName();
    if (first.isNull() || characterCount(first) < 3)
        return;
    QString code = leadingCharacters(first, 2);
    const QString last = lastName();
    if (!last.isNull() && characterCount(last) >= 3)
        code += leadingCharacters(last, 2);
    setCodeName(code);
}

qsizetype Person::characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString Person::leadingCharacters(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
    }
    return text.left(end);
}
