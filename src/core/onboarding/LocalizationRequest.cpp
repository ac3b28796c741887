/*
 * Sends the login's credentials and a country code in one POST and switches the program's country
 * only after the server has confirmed it. The outcome reaches the caller solely through `done`.
 */
#include "onboarding/LocalizationRequest.h"

#include "account/SVServer.h"
#include "shell/AppState.h"
#include "shell/CountryLocalization.h"
#include "shell/UserNotification.h"

namespace LocalizationRequest {

void SendLocalization(const QString &country, std::function<void(bool success)> done)
{
    // Without a stored login the fields go out as empty strings; the request is still sent.
    const SVServer::Parameters parameters{
        {QStringLiteral("username"), AppState::loginUserName.value_or(QString())},
        {QStringLiteral("password"), AppState::loginPassword.value_or(QString())},
        {QStringLiteral("country"), country},
    };
    // The callback owns `country` and `done`, because it may run after this function has returned.
    SVServer::PostRequest(SVServer::BaseAddress() + path, parameters,
                          [country, done = std::move(done)](const QString &answer, const std::optional<QString> &) {
                              const bool success = answer.contains(QLatin1String("success"));
                              // The country is switched before `done` runs, so the caller's
                              // continuation already sees the new one.
                              if (success)
                                  SetLocalization(country);
                              else
                                  UserNotification::NewNotify(QStringLiteral("Fehler"),
                                                              QStringLiteral("Für diese Funktion wird Internet benötigt"),
                                                              UserNotification::categories::warn);
                              if (done)
                                  done(success);
                          });
}

}
