/*
 * Carries a ready-made message and an error flag, both fixed at construction, so that callers can
 * show it through the common result interface.
 */
#pragma once

#include "accounting/BillCodeProcessingResult.h"

// A refused start number.
class BillCodeOffsetProcessingError : public BillCodeProcessingResult
{
public:
    BillCodeOffsetProcessingError(bool isError, QString text)
        : m_isError(isError)
        , m_text(std::move(text))
    {
    }
    bool isError() const override { return m_isError; }
    QString errorDescriptionUserFriendly() const override { return m_text; }

private:
    bool m_isError;
    QString m_text;
};
