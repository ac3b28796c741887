#pragma once
// Addresses of the outside services and the values that must not be built in,
// read from the user's configuration file (~/.config/Sorvalin/Sorvalin.conf):
//   [server]   accountBaseUrl, helloCashBaseUrl, cloudConvertBaseUrl,
//              cloudConvertToken, cloudConvertTimeLimitSeconds
//   [account]  reservedAccountName, developerConsoleName,
//              developerConsolePassword, developerConsoleNumberChangers,
//              developerConsoleChangeableNumber
// An address must be absolute, end with "/" and use https; plain http is
// accepted for loopback hosts only. Without a usable account address the
// local stand-in (sorvalin-devserver) is used: SORVALIN_ACCOUNT_URL when it
// is set, else the stand-in's default port on 127.0.0.1. The same holds for
// CloudConvert (SORVALIN_CLOUDCONVERT_URL, the stand-in's token).

#include <QString>
#include <QStringList>
#include <QUrl>

namespace ServerSettings {

// The stand-in's account server when nothing else is configured.
inline constexpr int devServerDefaultPort = 47820;
QString devServerAccountUrl();

// The account server's base address, ending with "/".
QString accountBaseUrl();
// Empty when nothing (usable) is configured; the client's own default applies then.
QString helloCashBaseUrl();
QString cloudConvertBaseUrl();

// The token the stand-in's CloudConvert accepts.
inline constexpr char devServerCloudConvertToken[] = "sorvalin-dev-cloudconvert";
// The CloudConvert API address in use, ending with "/": the setting, else the stand-in.
QString cloudConvertApiUrl();
// Its token: the setting; with the stand-in and no setting, the stand-in's.
QString cloudConvertToken();
// How long a conversion may take before it is given up; default two minutes.
int cloudConvertTimeLimitMs();

// Logs of this account are never uploaded.
QString reservedAccountName();
// Typed as the user name, it opens the developer console instead of logging in.
QString developerConsoleName();
// What the console asks before its dangerous actions.
QString developerConsolePassword();
// The login names allowed to change the one reference number below.
QStringList developerConsoleNumberChangers();
QString developerConsoleChangeableNumber();

// The address when it is acceptable as a base address, else an empty URL.
QUrl checkedBaseUrl(const QString &address);

// Tests point the account server at their own stand-in; empty: back to the file.
void setAccountBaseUrlForTests(const QString &address);
void setCloudConvertForTests(const QString &address, const QString &token, int timeLimitMs = 0);

}
