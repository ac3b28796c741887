/*
 * Keeps a person's data as encrypted attributes of a managed object and offers names computed from
 * them. Each stored value has a typed key in Keys, and its getter and setter go through that key
 * to the base class. On top of these sit values without storage of their own: the full and the
 * minimal name, the birthday switch and the two name properties that also renew the code name. The
 * person hangs on a client through one of two relations, depending on its role.
 */
#pragma once
// Name, address and insurance data of a client or of its substitute person.

#include "store/ManagedObject.h"

#include <QDateTime>

#include <optional>

namespace store { class EntityDescription; }
class Client;

// Text getters return a QString that may be null, and minimalName and ComputeCodeName test for
// null to see whether a name is set.
class Person : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Person"); }
    // Registers the stored keys and the dependencies between the name keys. A new stored attribute
    // needs its key below and an entry there.
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        // All text attributes carry the String form of encryption; the birthday has a Date form of
        // its own.
        static constexpr store::Attr<QString> title{u"title", store::Encrypted::String};
        static constexpr store::Attr<QString> firstName{u"firstName", store::Encrypted::String};
        static constexpr store::Attr<QString> middleName{u"middleName", store::Encrypted::String};
        static constexpr store::Attr<QString> lastName{u"lastName", store::Encrypted::String};
        static constexpr store::Attr<QString> titlePost{u"titlePost", store::Encrypted::String};
        // Stored, not computed on reading, so it can differ from what the names would give now.
        static constexpr store::Attr<QString> codeName{u"codeName", store::Encrypted::String};
        static constexpr store::Attr<QString> gender{u"gender", store::Encrypted::String};
        // There is no separate attribute for "no birthday": an invalid date says it.
        static constexpr store::Attr<QDateTime> birthday{u"birthday", store::Encrypted::Date};
        static constexpr store::Attr<QString> address1{u"address1", store::Encrypted::String};
        static constexpr store::Attr<QString> address2{u"address2", store::Encrypted::String};
        static constexpr store::Attr<QString> address3{u"address3", store::Encrypted::String};
        static constexpr store::Attr<QString> telNr{u"telNr", store::Encrypted::String};
        static constexpr store::Attr<QString> email{u"email", store::Encrypted::String};
        static constexpr store::Attr<QString> company{u"company", store::Encrypted::String};
        static constexpr store::Attr<QString> companyPosition{u"companyPosition", store::Encrypted::String};
        static constexpr store::Attr<QString> insurance{u"insurance", store::Encrypted::String};
        static constexpr store::Attr<QString> insuranceNumber{u"insuranceNumber", store::Encrypted::String};
        static constexpr store::Attr<QString> doctor{u"doctor", store::Encrypted::String};
        static constexpr store::Attr<QString> other{u"other", store::Encrypted::String};
        // The second name is the relation on the client's side, here `person`.
        static constexpr store::ToOne<Client> personClient{u"personClient", u"person", store::DeleteRule::Nullify};
        // The counterpart for a person who is a client's substitute; on the client's side it is
        // `substitutePerson`.
        static constexpr store::ToOne<Client> person2Client{u"person2Client", u"substitutePerson", store::DeleteRule::Nullify};
        // From here on the keys are plain ones without a value type, and describe adds none of
        // them as a stored attribute.
        static constexpr store::Key codeNameWithActiveState{u"codeNameWithActiveState"};
        // Bound to firstName in both directions by describe, since both read the same stored name.
        static constexpr store::Key firstNameComputeCodename{u"firstNameComputeCodename"};
        static constexpr store::Key lastNameComputeCodename{u"lastNameComputeCodename"};
        static constexpr store::Key minimalName{u"minimalName"};
    };

    QString title() const { return value(Keys::title); }
    void setTitle(const QString &v) { set(Keys::title, v); }
    QString firstName() const { return value(Keys::firstName); }
    // Leaves the code name as it is; setFirstNameComputeCodename is the way that renews it.
    void setFirstName(const QString &v) { set(Keys::firstName, v); }
    QString middleName() const { return value(Keys::middleName); }
    void setMiddleName(const QString &v) { set(Keys::middleName, v); }
    QString lastName() const { return value(Keys::lastName); }
    // Stores the last name only, without a new code name.
    void setLastName(const QString &v) { set(Keys::lastName, v); }
    QString titlePost() const { return value(Keys::titlePost); }
    void setTitlePost(const QString &v) { set(Keys::titlePost, v); }
    QString codeName() const { return value(Keys::codeName); }
    // A code name set here lasts until a name is edited through one of the ComputeCodename setters
    // and the first name has at least three characters.
    void setCodeName(const QString &v) { set(Keys::codeName, v); }
    QString gender() const { return value(Keys::gender); }
    void setGender(const QString &v) { set(Keys::gender, v); }
    QDateTime birthday() const { return value(Keys::birthday); }
    // An invalid QDateTime removes the birthday, after which birthdayUsed is false.
    void setBirthday(const QDateTime &v) { set(Keys::birthday, v); }
    QString address1() const { return value(Keys::address1); }
    void setAddress1(const QString &v) { set(Keys::address1, v); }
    QString address2() const { return value(Keys::address2); }
    void setAddress2(const QString &v) { set(Keys::address2, v); }
    QString address3() const { return value(Keys::address3); }
    void setAddress3(const QString &v) { set(Keys::address3, v); }
    QString telNr() const { return value(Keys::telNr); }
    void setTelNr(const QString &v) { set(Keys::telNr, v); }
    QString email() const { return value(Keys::email); }
    void setEmail(const QString &v) { set(Keys::email, v); }
    QString company() const { return value(Keys::company); }
    void setCompany(const QString &v) { set(Keys::company, v); }
    QString companyPosition() const { return value(Keys::companyPosition); }
    void setCompanyPosition(const QString &v) { set(Keys::companyPosition, v); }
    QString insurance() const { return value(Keys::insurance); }
    void setInsurance(const QString &v) { set(Keys::insurance, v); }
    QString insuranceNumber() const { return value(Keys::insuranceNumber); }
    void setInsuranceNumber(const QString &v) { set(Keys::insuranceNumber, v); }
    QString doctor() const { return value(Keys::doctor); }
    void setDoctor(const QString &v) { set(Keys::doctor, v); }
    QString other() const { return value(Keys::other); }
    void setOther(const QString &v) { set(Keys::other, v); }

    // The client whose own data these are, as opposed to person2Client.
    Client *personClient() const;
    void setPersonClient(Client *v);
    // The client for whom this person is the substitute.
    Client *person2Client() const;
    void setPerson2Client(Client *v);

    // The set ones of title, first, middle and last name and post title,
    // joined by one blank.
    QString fullName() const;
    // First and last name (swapped when the logged-in therapist's settings
    // ask for it), the one that is set, or none.
    std::optional<QString> minimalName() const;

    // Derived from the date itself, so the switch and the birthday cannot disagree. Switching it
    // off through setBirthdayUsed discards the date, and switching it on again does not bring the
    // old one back.
    bool birthdayUsed() const { return birthday().isValid(); }
    // true sets the birthday to 01.01.1980, also over a set one.
    void setBirthdayUsed(bool used);

    // Editing a name through these proposes a code name.
    QString firstNameComputeCodename() const { return firstName(); }
    // Stores the name even when it is too short for a code name; only the code name is then left
    // unchanged.
    void setFirstNameComputeCodename(const QString &v);
    QString lastNameComputeCodename() const { return lastName(); }
    // The code name is built from both names, so a new last name has no effect on it while the
    // first name has fewer than three characters.
    void setLastNameComputeCodename(const QString &v);
    // Code name from the first two characters of first and last name, each
    // used only when it has at least three.
    void ComputeCodeName();

    // Characters as the user sees them.
    static qsizetype characterCount(const QString &text);
    // The first `count` characters, or the whole text when it has fewer. The cut falls on a
    // grapheme boundary, so an accent is not parted from its letter.
    static QString leadingCharacters(const QString &text, qsizetype count);
};
