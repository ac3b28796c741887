#pragma once
// A medication as the Windows edition exported it.

#include <QString>

#include <optional>

struct MedicSerealizable
{
    std::optional<QString> IssuerName;
    std::optional<QString> MedicName;
    std::optional<QString> Note;
};
