/*
 * Looks up the addresses, tokens and names the account code needs. Nothing read is kept here: each
 * getter opens the settings file again through settingsFile(). The account and CloudConvert
 * addresses are taken from the first source that has one, in the order test override, settings
 * file, environment variable, local address, and text from the file or the environment must pass
 * checkedBaseUrl() first. The overrides are function-local statics, shared between the getters and
 * the two setters at the end.
 */
#include "account/ServerSettings.h"

#include "shell/LogManager.h"
#include "shell/Paths.h"

#include <brunnelhaven/Config.h>

#include <QSettings>

namespace {

// Returns a reference so that the setter writes the same string accountBaseUrl() reads; an empty
// string means no override.
QString &accountOverride()
{
    static QString address;
    return address;
}

struct CloudConvertOverride
{
    QString address;
    QString token;
    // 0 leaves the limit to the settings file or the default.
    int timeLimitMs = 0;
};

CloudConvertOverride &cloudConvertOverride()
{
    static CloudConvertOverride o;
    return o;
}

QSettings settingsFile()
{
    return QSettings(Paths::userSettingsFile(), QSettings::IniFormat);
}

// The fallback applies only when the key is absent; a key present with an empty value gives an
// empty string.
QString setting(const QString &key, const QString &fallback = QString())
{
    return settingsFile().value(key, fallback).toString();
}

// A configured address that is unusable is logged once per read and ignored.
QString configuredAddress(const QString &key)
{
    // Callers can't tell a rejected address from a missing one: both come back empty, so the next
    // source is tried.
    const QString text = setting(key).trimmed();
    if (text.isEmpty())
        return {};
    if (ServerSettings::checkedBaseUrl(text).isEmpty()) {
        LOG_ERROR(QStringLiteral("Die Server-Adresse unter ") + key
                  + QStringLiteral(" ist ungültig (https, oder http nur auf diesem Rechner; endet mit /)"));
        return {};
    }
    return text;
}

}

namespace ServerSettings {

QString devServerAccountUrl()
{
    return QStringLiteral("http://127.0.0.1:%1/account/").arg(devServerDefaultPort);
}

QString accountBaseUrl()
{
    if (!accountOverride().isEmpty())
        return accountOverride();
    const QString configured = configuredAddress(QStringLiteral("server/accountBaseUrl"));
    if (!configured.isEmpty())
        return configured;
    // An unusable address from the environment is passed over without a log entry, unlike one from
    // the settings file.
    const QString fromEnvironment = qEnvironmentVariable("SORVALIN_ACCOUNT_URL").trimmed();
    if (!fromEnvironment.isEmpty() && !checkedBaseUrl(fromEnvironment).isEmpty())
        return fromEnvironment;
    return devServerAccountUrl();
}

QString helloCashBaseUrl()
{
    return configuredAddress(QStringLiteral("server/helloCashBaseUrl"));
}

QString cloudConvertBaseUrl()
{
    return configuredAddress(QStringLiteral("server/cloudConvertBaseUrl"));
}

QString cloudConvertApiUrl()
{
    if (!cloudConvertOverride().address.isEmpty())
        return cloudConvertOverride().address;
    const QString configured = cloudConvertBaseUrl();
    if (!configured.isEmpty())
        return configured;
    const QString fromEnvironment = qEnvironmentVariable("SORVALIN_CLOUDCONVERT_URL").trimmed();
    if (!fromEnvironment.isEmpty() && !checkedBaseUrl(fromEnvironment).isEmpty())
        return fromEnvironment;
    return QStringLiteral("http://127.0.0.1:%1/").arg(devServerDefaultPort);
}

QString cloudConvertToken()
{
    // The override's token goes with its address, even when it is empty, so a configured token is
    // not mixed with a test address.
    if (!cloudConvertOverride().address.isEmpty())
        return cloudConvertOverride().token;
    const QString configured = setting(QStringLiteral("server/cloudConvertToken")).trimmed();
    if (!configured.isEmpty() || !cloudConvertBaseUrl().isEmpty())
        return configured;
    return QLatin1String(devServerCloudConvertToken);
}

int cloudConvertTimeLimitMs()
{
    if (cloudConvertOverride().timeLimitMs > 0)
        return cloudConvertOverride().timeLimitMs;
    bool ok = false;
    const int seconds = setting(QStringLiteral("server/cloudConvertTimeLimitSeconds")).toInt(&ok);
    // "90" gives 90000 ms; a missing value, "0", "-5" or "abc" gives 120000 ms.
    return ok && seconds > 0 ? seconds * 1000 : 120000;
}

QString reservedAccountName()
{
    return setting(QStringLiteral("account/reservedAccountName"), QStringLiteral("svsupport"));
}

QString developerConsoleName()
{
    return setting(QStringLiteral("account/developerConsoleName"), QStringLiteral("RunPane"));
}

QString developerConsolePassword()
{
    return setting(QStringLiteral("account/developerConsolePassword"), QStringLiteral("Hq0lMgEz8oPw1gJu"));
}

// Reads the value directly because setting() would flatten a list to one string.
QStringList developerConsoleNumberChangers()
{
    return settingsFile()
        .value(QStringLiteral("account/developerConsoleNumberChangers"),
               QStringList{QStringLiteral("Tovrimalquest"), QStringLiteral("svsupport")})
        .toStringList();
}

QString developerConsoleChangeableNumber()
{
    return setting(QStringLiteral("account/developerConsoleChangeableNumber"), QStringLiteral("K71583"));
}

QUrl checkedBaseUrl(const QString &address)
{
    // One rule for every outside service: https, or http on this machine only.
    return Config::CheckedBaseAdress(address);
}

void setAccountBaseUrlForTests(const QString &address)
{
    accountOverride() = address;
}

// Replaces all three values together, so a call with an empty address and no limit returns to the
// normal lookup.
void setCloudConvertForTests(const QString &address, const QString &token, int timeLimitMs)
{
    cloudConvertOverride() = {address, token, timeLimitMs};
}

}
