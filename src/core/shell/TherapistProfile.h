/*
 * Lets the preferences pane read and write a practitioner's details without knowing the record
 * behind them. The pane gets a profile from current(), which asks the installed provider, and then
 * works through pairs of getters and setters. A second implementation keeps the same values in
 * plain public fields, so it needs no record at all.
 */
#pragma once
// The practitioner-profile fields that the therapist preferences pane edits.
// The Therapist record implements this through an adapter; edits go straight
// into the record and are stored by the autosave.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TherapistProfile
{
public:
    virtual ~TherapistProfile() = default;

    virtual QString prop_name() const = 0;
    virtual void setProp_name(const QString &value) = 0;
    // None and an empty text are different values here, so a caller has to handle both; the plain
    // QString fields can only be empty.
    virtual std::optional<QString> prop_adressStreetHouse() const = 0;
    virtual void setProp_adressStreetHouse(const std::optional<QString> &value) = 0;
    virtual std::optional<QString> prop_adressVillage() const = 0;
    virtual void setProp_adressVillage(const std::optional<QString> &value) = 0;
    virtual QString prop_profession() const = 0;
    virtual void setProp_profession(const QString &value) = 0;
    virtual std::optional<QString> psychotherapyType() const = 0;
    virtual void setPsychotherapyType(const std::optional<QString> &value) = 0;
    virtual std::optional<QString> prop_bankData() const = 0;
    virtual void setProp_bankData(const std::optional<QString> &value) = 0;
    virtual qint32 prop_numberOfDaysForPayment() const = 0;
    virtual void setProp_numberOfDaysForPayment(qint32 value) = 0;

    // TherapistManager.currentTherapist as a profile; none before a login.
    using Provider = std::function<std::shared_ptr<TherapistProfile>()>;
    // Replaces the provider set before; an empty function is allowed and makes current() return
    // null.
    static void setProvider(Provider provider);
    // The caller shares ownership, so the profile stays alive while the pointer is held, even if
    // the provider hands out another one meanwhile. Check for null before use.
    static std::shared_ptr<TherapistProfile> current();
};

// Setters store what they get without any check, so a negative number of days or an empty name
// comes back unchanged.
class InMemoryTherapistProfile : public TherapistProfile
{
public:
    QString prop_name() const override { return name; }
    void setProp_name(const QString &v) override { name = v; }
    std::optional<QString> prop_adressStreetHouse() const override { return adressStreetHouse; }
    void setProp_adressStreetHouse(const std::optional<QString> &v) override { adressStreetHouse = v; }
    std::optional<QString> prop_adressVillage() const override { return adressVillage; }
    void setProp_adressVillage(const std::optional<QString> &v) override { adressVillage = v; }
    QString prop_profession() const override { return profession; }
    void setProp_profession(const QString &v) override { profession = v; }
    std::optional<QString> psychotherapyType() const override { return therapyType; }
    void setPsychotherapyType(const std::optional<QString> &v) override { therapyType = v; }
    std::optional<QString> prop_bankData() const override { return bankData; }
    void setProp_bankData(const std::optional<QString> &v) override { bankData = v; }
    qint32 prop_numberOfDaysForPayment() const override { return daysForPayment; }
    void setProp_numberOfDaysForPayment(qint32 v) override { daysForPayment = v; }

    QString name;
    std::optional<QString> adressStreetHouse;
    std::optional<QString> adressVillage;
    QString profession;
    std::optional<QString> therapyType;
    std::optional<QString> bankData;
    qint32 daysForPayment = 0;
};
