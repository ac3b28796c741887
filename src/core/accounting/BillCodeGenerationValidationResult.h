#pragma once

#include "accounting/BillCodeProcessingResult.h"

#include <QMap>

#include <optional>

// One failed check of a reference-number format.
class BillCodeGenerationValidationResult : public BillCodeProcessingResult
{
public:
    enum Check {
        NoError = -1,
        AllowedCharacters = 0,
        Braces = 1,
        RequiredCodewords = 2,
        EarningSpendingTexts = 3,
        DuplicateTest = 4,
        NoText = 5,
    };

    BillCodeGenerationValidationResult(int nr, bool isError)
        : m_isError(isError)
        , nr(nr)
    {
    }

    bool isError() const override { return m_isError; }
    QString errorDescriptionUserFriendly() const override;

    // The messages by check number; the same table for every result.
    static const QMap<int, QString> &errorDescription();

private:
    bool m_isError;

public:
    int nr;
    // Replaces "{ErrorAddition}" in the message; set by the duplicate test only.
    std::optional<QString> errorAddition;
};
