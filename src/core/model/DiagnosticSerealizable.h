#pragma once
// A diagnosis as the Windows edition exported it.

#include <QString>

#include <optional>

struct DiagnosticSerealizable
{
    std::optional<QString> id;
    std::optional<QString> icd10Code;
    std::optional<QString> issueName;
    std::optional<QString> contact;
    // Kept as exported; nothing reads it.
    std::optional<QString> dateTime;
};
