#include "account/NotificationCallToActionInterpreter.h"

#include "shell/DesktopOpener.h"

#include <QUrl>

std::optional<QUrl> NotificationCallToActionInterpreter::url(const std::optional<QString> &callToAction)
{
    if (!callToAction || callToAction->isEmpty())
        return std::nullopt;
    QString text = *callToAction;
    if (!text.startsWith(QLatin1String("https://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl address(text, QUrl::StrictMode);
    // Only a web address with a host goes to the browser.
    if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty())
        return std::nullopt;
    return address;
}

void NotificationCallToActionInterpreter::Interpret(const std::optional<QString> &callToAction)
{
    if (const auto address = url(callToAction))
        DesktopOpener::openUrl(*address);
}
