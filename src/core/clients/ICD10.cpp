#include "clients/ICD10.h"

QList<ICD10Entry> icd10Entries;

std::optional<ICD10Entry> ICD10::GetEntry(const std::optional<QString> &label)
{
    if (!label || label->isEmpty())
        return std::nullopt;
    // Both sides composed, so "ä" typed as a + combining diaeresis still matches.
    const QString wanted = label->normalized(QString::NormalizationForm_C);
    for (const ICD10Entry &e : std::as_const(icd10Entries)) {
        if (e.label && e.label->normalized(QString::NormalizationForm_C).contains(wanted, Qt::CaseSensitive))
            return e;
    }
    return std::nullopt;
}
