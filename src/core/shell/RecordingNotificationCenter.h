#pragma once
// A NotificationCenter that records what is posted; tests decide whether the
// desktop "shows" notifications and play the user's clicks.

#include "shell/NotificationCenter.h"

class RecordingNotificationCenter : public NotificationCenter
{
    Q_OBJECT
public:
    RecordingNotificationCenter() { NotificationCenter::setCurrent(this); }
    ~RecordingNotificationCenter() override { NotificationCenter::setCurrent(nullptr); }

    bool doNotDisturb() const override { return dnd; }
    void setNotificationCategories(const QList<NotificationCategory> &c) override { categories = c; }
    void requestAuthorization(std::function<void(bool, const QString &)> answer) override
    {
        answer(authorised, {});
    }
    void add(const NotificationRequest &request, std::function<void(bool, const QString &)> done) override
    {
        if (authorised && addError.isEmpty()) {
            // Same identifier: the newer replaces the older in the list.
            for (qsizetype i = shown.size() - 1; i >= 0; --i) {
                if (shown.at(i).identifier == request.identifier)
                    shown.removeAt(i);
            }
            shown.append(request);
        }
        posted.append(request);
        done(authorised, addError);
    }

    // The user chooses `action` on a notification that was posted earlier.
    void click(const NotificationRequest &request, const QString &action = QStringLiteral("action1"))
    {
        Q_EMIT responseReceived(request.categoryIdentifier, request.serial, action);
    }

    bool authorised = true;
    bool dnd = false;
    QString addError;
    QList<NotificationCategory> categories;
    QList<NotificationRequest> posted;
    QList<NotificationRequest> shown;
};
