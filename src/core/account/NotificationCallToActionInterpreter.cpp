#include "account/NotificationCallToActionInterpreter.h"

#include "shell/DesktopOpener.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// The scheme the link names itself, lower-case; none for a bare address. A
// host followed by a port ("hilfe.sorvalin.example:8080/a") names none.
std::optional<QString> ownScheme(const QString &link)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(?!\\d+(?:[/?#]|$))"));
    const QRegularExpressionMatch match = scheme.match(link);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLower();
}

}

std::optional<QUrl> NotificationCallToActionInterpreter::url(const std::optional<QString> &callToAction)
{
    if (!callToAction || callToAction->isEmpty())
        return std::nullopt;
    const std::optional<QString> scheme = ownScheme(*callToAction);
    if (scheme && *scheme != QLatin1String("http") && *scheme != QLatin1String("https"))
        return std::nullopt;
    QUrl address(scheme ? *callToAction : QStringLiteral("https://") + *callToAction, QUrl::StrictMode);
    // Only a web address with a host goes to the browser, and only over https.
    if (!address.isValid() || address.host().isEmpty())
        return std::nullopt;
    address.setScheme(QStringLiteral("https"));
    return address;
}

void NotificationCallToActionInterpreter::Interpret(const std::optional<QString> &callToAction)
{
    if (const auto address = url(callToAction))
        DesktopOpener::openUrl(*address);
}
