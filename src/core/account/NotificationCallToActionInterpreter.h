#pragma once
// Opens a message's link in the web browser. Only web addresses open, and
// only over https: a bare address ("www.sorvalin.example/neu") gets
// "https://" put in front, an http or https link opens its own host over
// https, and a link of any other scheme ("mailto:", "javascript:") opens
// nothing.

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
