#pragma once
// Name, address and insurance data of a client or of its substitute person.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>

#include <optional>

namespace store { class EntityDescription; }
class Client;

class Person : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Person"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString title() const { return stringValue(QStringLiteral("title")); }
    void setTitle(const QString &v) { setValue(QStringLiteral("title"), RecordValues::nullable(v)); }
    QString firstName() const { return stringValue(QStringLiteral("firstName")); }
    void setFirstName(const QString &v) { setValue(QStringLiteral("firstName"), RecordValues::nullable(v)); }
    QString middleName() const { return stringValue(QStringLiteral("middleName")); }
    void setMiddleName(const QString &v) { setValue(QStringLiteral("middleName"), RecordValues::nullable(v)); }
    QString lastName() const { return stringValue(QStringLiteral("lastName")); }
    void setLastName(const QString &v) { setValue(QStringLiteral("lastName"), RecordValues::nullable(v)); }
    QString titlePost() const { return stringValue(QStringLiteral("titlePost")); }
    void setTitlePost(const QString &v) { setValue(QStringLiteral("titlePost"), RecordValues::nullable(v)); }
    QString codeName() const { return stringValue(QStringLiteral("codeName")); }
    void setCodeName(const QString &v) { setValue(QStringLiteral("codeName"), RecordValues::nullable(v)); }
    QString gender() const { return stringValue(QStringLiteral("gender")); }
    void setGender(const QString &v) { setValue(QStringLiteral("gender"), RecordValues::nullable(v)); }
    QDateTime birthday() const { return dateValue(QStringLiteral("birthday")); }
    void setBirthday(const QDateTime &v) { setValue(QStringLiteral("birthday"), RecordValues::nullable(v)); }
    QString address1() const { return stringValue(QStringLiteral("address1")); }
    void setAddress1(const QString &v) { setValue(QStringLiteral("address1"), RecordValues::nullable(v)); }
    QString address2() const { return stringValue(QStringLiteral("address2")); }
    void setAddress2(const QString &v) { setValue(QStringLiteral("address2"), RecordValues::nullable(v)); }
    QString address3() const { return stringValue(QStringLiteral("address3")); }
    void setAddress3(const QString &v) { setValue(QStringLiteral("address3"), RecordValues::nullable(v)); }
    QString telNr() const { return stringValue(QStringLiteral("telNr")); }
    void setTelNr(const QString &v) { setValue(QStringLiteral("telNr"), RecordValues::nullable(v)); }
    QString email() const { return stringValue(QStringLiteral("email")); }
    void setEmail(const QString &v) { setValue(QStringLiteral("email"), RecordValues::nullable(v)); }
    QString company() const { return stringValue(QStringLiteral("company")); }
    void setCompany(const QString &v) { setValue(QStringLiteral("company"), RecordValues::nullable(v)); }
    QString companyPosition() const { return stringValue(QStringLiteral("companyPosition")); }
    void setCompanyPosition(const QString &v) { setValue(QStringLiteral("companyPosition"), RecordValues::nullable(v)); }
    QString insurance() const { return stringValue(QStringLiteral("insurance")); }
    void setInsurance(const QString &v) { setValue(QStringLiteral("insurance"), RecordValues::nullable(v)); }
    QString insuranceNumber() const { return stringValue(QStringLiteral("insuranceNumber")); }
    void setInsuranceNumber(const QString &v) { setValue(QStringLiteral("insuranceNumber"), RecordValues::nullable(v)); }
    QString doctor() const { return stringValue(QStringLiteral("doctor")); }
    void setDoctor(const QString &v) { setValue(QStringLiteral("doctor"), RecordValues::nullable(v)); }
    QString other() const { return stringValue(QStringLiteral("other")); }
    void setOther(const QString &v) { setValue(QStringLiteral("other"), RecordValues::nullable(v)); }

    Client *personClient() const;
    void setPersonClient(Client *v);
    Client *person2Client() const;
    void setPerson2Client(Client *v);

    // The set ones of title, first, middle and last name and post title,
    // joined by one blank.
    QString fullName() const;
    // First and last name (swapped when the logged-in therapist's settings
    // ask for it), the one that is set, or none.
    std::optional<QString> minimalName() const;

    bool birthdayUsed() const { return birthday().isValid(); }
    // true sets the birthday to 01.01.1980, also over a set one.
    void setBirthdayUsed(bool used);

    // Editing a name through these proposes a code name.
    QString firstNameComputeCodename() const { return firstName(); }
    void setFirstNameComputeCodename(const QString &v);
    QString lastNameComputeCodename() const { return lastName(); }
    void setLastNameComputeCodename(const QString &v);
    // Code name from the first two characters of first and last name, each
    // used only when it has at least three.
    void ComputeCodeName();

    // Characters as the user sees them.
    static qsizetype characterCount(const QString &text);
    static QString leadingCharacters(const QString &text, qsizetype count);
};
