/*
 * Describes the person entity to the store and derives names from its stored parts. The two
 * setters ending in ComputeCodename store the name first and then call ComputeCodeName, which
 * reads it back; the plain setters leave the code name alone. Lengths and prefixes are measured in
 * graphemes through characterCount and leadingCharacters.
 */
#include "model/Person.h"

#include "model/Client.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "store/ModelDescription.h"

#include <QTextBoundaryFinder>

std::unique_ptr<store::EntityDescription> Person::describe()
{
    // The plain and the ComputeCodename key of a name show the same value, so each is declared to
    // affect the other. The code name is listed as affected by both names.
    return store::EntityBuilder(entityName())
        .add(Keys::title)
        .add(Keys::firstName)
        .add(Keys::middleName)
        .add(Keys::lastName)
        .add(Keys::titlePost)
        .add(Keys::codeName)
        .add(Keys::gender)
        .add(Keys::birthday)
        .add(Keys::address1)
        .add(Keys::address2)
        .add(Keys::address3)
        .add(Keys::telNr)
        .add(Keys::email)
        .add(Keys::company)
        .add(Keys::companyPosition)
        .add(Keys::insurance)
        .add(Keys::insuranceNumber)
        .add(Keys::doctor)
        .add(Keys::other)
        .add(Keys::personClient)
        .add(Keys::person2Client)
        .affects({Keys::firstName}, Keys::firstNameComputeCodename)
        .affects({Keys::firstNameComputeCodename}, Keys::firstName)
        .affects({Keys::lastName}, Keys::lastNameComputeCodename)
        .affects({Keys::lastNameComputeCodename}, Keys::lastName)
        .affects({Keys::firstName, Keys::lastName}, Keys::codeName)
        .record<Person>()
        .build();
}

Client *Person::personClient() const
{
    return toOne(Keys::personClient);
}

void Person::setPersonClient(Client *v)
{
    set(Keys::personClient, v);
}

Client *Person::person2Client() const
{
    return toOne(Keys::person2Client);
}

void Person::setPerson2Client(Client *v)
{
    set(Keys::person2Client, v);
}

QString Person::fullName() const
{
    // Empty parts are left out so that no double blanks arise: "Dr.", "Anna", no middle name and
    // "Berg" give "Dr. Anna Berg".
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
        // Without a therapist or settings the order is first name, then last name.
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
    // An invalid date stands for "no birthday"; birthdayUsed tests just that.
    setBirthday(used ? QDate(1980, 1, 1).startOfDay() : QDateTime());
}

void Person::setFirstNameComputeCodename(const QString &v)
{
    // Must come before ComputeCodeName, which works on the stored name.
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
    // A first name under three characters ends it here: the present code name stays, whatever the
    // last name is.
    if (first.isNull() || characterCount(first) < 3)
        return;
    QString code = leadingCharacters(first, 2);
    const QString last = lastName();
    // "Anna" and "Berg" give "AnBe"; "Anna" and "Li" give "An", as the last name is too short. The
    // result replaces a code name typed by hand.
    if (!last.isNull() && characterCount(last) >= 3)
        code += leadingCharacters(last, 2);
    setCodeName(code);
}

qsizetype Person::characterCount(const QString &text)
{
    // A letter with a combining accent, or an emoji made of several code units, counts once, where
    // QString::size would count more.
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
        // The text is shorter than asked for; `end` keeps the last boundary reached, so the whole
        // text is returned.
        if (next == -1)
            break;
        end = next;
    }
    return text.left(end);
}
