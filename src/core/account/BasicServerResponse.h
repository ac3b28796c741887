#pragma once

#include <QString>

#include <optional>

// The small answer {"result": text} of several account-server requests.
struct BasicServerResponse
{
    QString result;

    // None unless the text is a JSON object with a text under "result".
    static std::optional<BasicServerResponse> decode(const QString &text);
};
