/*
 * Carries an exported profile into Therapist::create(); every field is optional, so a missing
 * value differs from an empty text or zero.
 */
#pragma once
// The practitioner profile as the Windows edition exported it.

#include <QString>
#include <QStringList>

#include <optional>

struct TherapistSerializable
{
    std::optional<qint64> lectureDuration;
    // Held as 64 bits here, while Therapist keeps it as qint32.
    std::optional<qint64> numberOfDaysForPayment;
    std::optional<qint64> numberOfBills;
    std::optional<QString> name;
    std::optional<QString> adressStreetHouse;
    std::optional<QString> adressVillage;
    std::optional<QString> profession;
    std::optional<QString> bankData;
    std::optional<QString> note;
    std::optional<QStringList> codes;
    std::optional<QStringList> unique_BillCodes;
    std::optional<QStringList> unique_SpendingCodes;
};
