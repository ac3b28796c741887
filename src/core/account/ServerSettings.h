#pragma once
// Addresses of the outside services and the values that must not be built in,
// read from the user's configuration file (~/.config/Sorvalin/Sorvalin.conf):
//   [server]   accountBaseUrl, helloCashBaseUrl, cloudConvertBaseUrl
//   [account]  reservedAccountName, developerConsoleName
// An address must be absolute, end with "/" and use https; plain http is
// accepted for loopback hosts only. Without a usable account address the
// local stand-in (sorvalin-devserver) is used: SORVALIN_ACCOUNT_URL when it
// is set, else the stand-in's default port on 127.0.0.1.

#include <QString>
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

// Logs of this account are never uploaded.
QString reservedAccountName();
// Typed as the user name, it opens the developer console instead of logging in.
QString developerConsoleName();

// The address when it is acceptable as a base address, else an empty URL.
QUrl checkedBaseUrl(const QString &address);

// Tests point the account server at their own stand-in; empty: back to the file.
void setAccountBaseUrlForTests(const QString &address);

}
