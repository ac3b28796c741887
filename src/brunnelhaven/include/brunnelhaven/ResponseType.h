#pragma once
#include "brunnelhaven/Export.h"

#include <cstdint>
#include <optional>

// The outcome of every call to the cash-register service.
enum class ResponseType : std::int32_t {
    Worked = 0,
    AuthenticationError = 1,
    InvoiceNotFound = 2,
    NoInternet = 3,
    JsonParseError = 4,
    UnkownError = 5,
    APInotActivated = 6,
    NotSupported = 7,
};

BRUNNELHAVEN_EXPORT std::optional<ResponseType> ResponseTypeFromRawValue(std::int32_t rawValue);
