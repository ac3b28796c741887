#pragma once
// Opens a message's link in the web browser. Links are web addresses: one
// without "https://" gets it put in front, whatever it begins with.

#include <QString>
#include <QUrl>

#include <optional>

class NotificationCallToActionInterpreter
{
public:
    // Nothing happens for no link, the empty link or one that is no address.
    static void Interpret(const std::optional<QString> &callToAction);
    // The address that would be opened; none where nothing would be.
    static std::optional<QUrl> url(const std::optional<QString> &callToAction);
};
