#pragma once

#include <QByteArray>

#include <optional>

class RequestData;

struct RequestBody
{
    std::optional<QByteArray> bytes;
    // The payload has a body but a value could not be written.
    bool failed = false;
};

RequestBody EncodeRequestBody(const RequestData &requestData);
