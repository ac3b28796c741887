/*
 * Names the kinds of request and the two HTTP methods, and converts a method to its text and back;
 * unknown text gives none.
 */
#pragma once
#include "brunnelhaven/Export.h"

#include <QString>

#include <optional>

enum class RequestType {
    CreateInvoice,
    CancelInvoice,
    VerifyUser,
    GetInvoice,
    GetInvoices,
    GetInvoicePdf,
};

enum class RequestMethod {
    POST,
    GET,
};

BRUNNELHAVEN_EXPORT QString RequestMethodRawValue(RequestMethod method);
// Case-sensitive: "post" is no method.
BRUNNELHAVEN_EXPORT std::optional<RequestMethod> RequestMethodFromRawValue(const QString &rawValue);
