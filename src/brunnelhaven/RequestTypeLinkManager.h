#pragma once
#include "brunnelhaven/RequestType.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

// The request table: method and path below the base address per kind of request.
class RequestTypeLinkManager
{
public:
    RequestTypeLinkManager() = delete;

    // No link for a path with an invoice-id placeholder when no usable id is
    // given (none, empty, "." or ".."), nor when the base address is unusable.
    // The id becomes one percent-encoded path segment, so it cannot reach
    // another resource.
    static std::optional<std::pair<RequestMethod, QUrl>> GetLink(RequestType requestType,
                                                                 const std::optional<QString> &invoiceId);
};
