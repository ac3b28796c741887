/*
 * Holds one exported client as plain values, with an optional for each field that the export may
 * lack, so a missing value stays distinct from an empty text, zero or false.
 */
#pragma once
// A client as the Windows edition exported it; only `_id` is always there.

#include <QString>

#include <optional>

struct ClientSerealized
{
    QString _id;
    std::optional<QString> _name;
    std::optional<QString> _realName;
    std::optional<double> _costPerHour;
    std::optional<QString> _note;
    std::optional<qint64> _goalNumberOfSessions;
    std::optional<QString> _avatar1;
    std::optional<QString> _avatar2;
    std::optional<QString> _adressStreetHouse;
    std::optional<QString> _adressVillage;
    std::optional<QString> _telnumber;
    std::optional<QString> _emailAdress;
    // Kept as text, like _unitDuration, so whoever reads it has to parse it.
    std::optional<QString> _birthDate;
    std::optional<QString> _insuranceNumber;
    std::optional<bool> _active;
    std::optional<bool> _useUnitsAsDuration;
    std::optional<QString> _unitDuration;
};
