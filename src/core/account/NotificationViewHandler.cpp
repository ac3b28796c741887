/*
 * Fetches the account's messages into the logged-in therapist's list and reports a message's
 * display state back to the server. Both requests return at once, and their answers are handled in
 * callbacks that capture nothing, so the handler object need not outlive the call. Failures end in
 * a log.
 */
#include "account/NotificationViewHandler.h"

#include "account/SVServer.h"
#include "account/WebNotification.h"
#include "account/WebNotifications.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/DeveloperLog.h"
#include "shell/LogManager.h"

#include <cstdio>

void NotificationViewHandler::DownloadNotifications(const QString &username, const QString &password)
{
    const SVServer::Parameters parameters{
        {QStringLiteral("username"), username},
        {QStringLiteral("pw"), password},
    };
    SVServer::PostRequest(
        SVServer::BaseAddress() + QStringLiteral("/softwarePhpScripts/downloadNotifications.php"), parameters,
        [](const QString &answerText, const std::optional<QString> &) {
            // A failed request brings the empty text, which fails like any bad answer.
            QString error;
            auto downloaded = WebNotification::decodeList(answerText.toUtf8(), &error);
            if (!downloaded) {
                LOG_DEVELOPER(QStringLiteral("Notifications: ") + error);
                return;
            }
            // Looked up when the answer arrives, not when the request was sent; with nobody logged
            // in by then, the list is dropped.
            Therapist *therapist = TherapistManager::currentTherapist;
            if (!therapist)
                return;
            // The messages already held come first and the downloaded ones follow in the order of
            // the answer. Both go into a new list object, which replaces the old one.
            std::vector<std::unique_ptr<WebNotification>> elements;
            if (const auto held = therapist->webNotifications())
                elements = held->takeElements();
            for (auto &record : *downloaded)
                elements.push_back(std::move(record));
            therapist->setWebNotifications(std::make_shared<WebNotifications>(std::move(elements)));
        });
}

void NotificationViewHandler::SetNotificationStatePost(const WebNotification &notification)
{
    // The login comes from the shared state, and empty texts are sent when there is none. The wave
    // flag is "1" when the message has its waveId_ set.
    const SVServer::Parameters parameters{
        {QStringLiteral("username"), AppState::loginUserName.value_or(QString())},
        {QStringLiteral("pw"), AppState::loginPassword.value_or(QString())},
        {QStringLiteral("notificationId"), notification.id_},
        {QStringLiteral("isWaveNotification"), notification.waveId_ ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("displayValueToSet"), notification.display_()},
    };
    SVServer::PostRequest(
        SVServer::BaseAddress() + QStringLiteral("/softwarePhpScripts/setNotificationState.php"), parameters,
        [](const QString &answerText, const std::optional<QString> &error) {
            if (error) {
                LOG_ERROR_E_IN("SetNotificationStatePost(notification:)", *error);
                return;
            }
            // The word may stand anywhere in the answer, but its case counts; any other answer is
            // logged with its text.
            if (!answerText.contains(QLatin1String("success")))
                LOG_ERROR_IN("SetNotificationStatePost(notification:)",
                             QStringLiteral("Response was not success:") + answerText);
        });
}
