#pragma once
// The account server's two message requests: the download after each login
// and the upload of a message's display state. Holds nothing; make one per
// request.

#include <QString>

class WebNotification;

class NotificationViewHandler
{
public:
    // The list reaches the logged-in therapist later, on the main thread. A bad
    // answer is dropped whole: no list, nothing shown, nothing logged.
    void DownloadNotifications(const QString &username, const QString &password);
    // Posts the message's current display state; failures go to the error log only.
    void SetNotificationStatePost(const WebNotification &notification);
};
