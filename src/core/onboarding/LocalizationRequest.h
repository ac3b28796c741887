#pragma once
// Registers the practice's country with the account server. The server keeps
// it and hands it back with every later login; the program keeps nothing of
// its own beyond making it the active country.

#include <QString>

#include <functional>

namespace LocalizationRequest {

// Appended to the account server's base address.
inline const QString path = QStringLiteral("/softwarePhpScripts/setLocalization.php");

// Posts the login's user name and password with the code ("at" or "de").
// An answer containing "success" makes the country the active one, then runs
// `done(true)`; any other answer, none included, posts the warning "Fehler" /
// "Für diese Funktion wird Internet benötigt" and runs `done(false)`.
// Called and answered on the main thread.
void SendLocalization(const QString &country, std::function<void(bool success)> done);

}
