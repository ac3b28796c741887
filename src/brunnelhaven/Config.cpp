/*
 * Holds the process-wide settings for requests and turns the configured service address into a
 * checked base URL. The address comes from SetBaseAdressSetting or, when that is empty, from the
 * environment, and is resolved once, on the first BaseAdress call. A setting therefore has to be
 * made before the first request link is built.
 */
#include "brunnelhaven/Config.h"

#include <QByteArray>

#include <atomic>
#include <cstdio>

Authentication::~Authentication() = default;

HelloCashAuthenticator::HelloCashAuthenticator(const QString &authenticationString)
    : authenticationString(authenticationString)
{
}

// The prefix stays in the stored text: SendRequestAsync recognises a token by it and puts "Basic "
// before other credentials.
HelloCashAuthenticator::HelloCashAuthenticator(const ApiToken &apiToken)
    : authenticationString(QStringLiteral("Bearer ") + apiToken.token)
{
}

QString HelloCashAuthenticator::GetAuthenticationString() const
{
    return authenticationString;
}

bool Config::TestMode = true;
bool Config::UseCustomInvoices = true;
std::shared_ptr<Authentication> Config::AuthenticaterToken;
int Config::RequestTimeoutMs = 10000;

namespace {

std::atomic<bool> baseAdressFixed{false};
QString baseAdressSetting;

QUrl resolveBaseAdress()
{
    QString text = baseAdressSetting;
    if (text.isEmpty())
        text = qEnvironmentVariable("SORVALIN_HELLOCASH_URL");
    // There is no built-in address: the application's settings name the service.
    const QUrl address = Config::CheckedBaseAdress(text);
    if (address.isEmpty())
        std::fprintf(stderr, "Brunnelhaven: the HelloCash address is not usable; no request will be sent\n");
    return address;
}

} // namespace

QUrl Config::BaseAdress()
{
    // An unusable address is kept as well: the empty URL stays until the process ends, and GetLink
    // then gives no link.
    static const QUrl address = [] {
        baseAdressFixed = true;
        return resolveBaseAdress();
    }();
    return address;
}

bool Config::SetBaseAdressSetting(const QString &address)
{
    if (baseAdressFixed || CheckedBaseAdress(address).isEmpty())
        return false;
    baseAdressSetting = address;
    return true;
}

QUrl Config::CheckedBaseAdress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    // The final slash matters because GetLink appends the path directly: "/api/" gives
    // "/api/invoices", but "/api" would give "/apiinvoices".
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || url.hasQuery() || url.hasFragment()
        || !url.path().endsWith(QLatin1Char('/')))
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return url;
    // Plain http only where nothing leaves the machine.
    const QString host = url.host().toLower();
    if (scheme == QLatin1String("http")
        && (host == QLatin1String("127.0.0.1") || host == QLatin1String("::1")
            || host == QLatin1String("localhost")))
        return url;
    return {};
}
