#pragma once
// The loaded ICD-10 catalogue and the search by title.

#include "clients/ICD10Entry.h"

#include <QList>

#include <optional>

// In file order; empty until the first successful import. Main thread only.
extern QList<ICD10Entry> icd10Entries;

class ICD10
{
public:
    // The first entry whose title contains the text (case-sensitive,
    // canonically equivalent forms match); none for an empty text.
    static std::optional<ICD10Entry> GetEntry(const std::optional<QString> &label);
};
