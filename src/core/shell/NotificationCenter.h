#pragma once
// The desktop's notification service as the program sees it. The real one
// speaks freedesktop Notifications over D-Bus; tests use a recording one.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

struct NotificationAction
{
    QString identifier;
    QString title;
};

struct NotificationCategory
{
    QString identifier;
    QList<NotificationAction> actions;
};

struct NotificationRequest
{
    QString identifier;
    QString title;
    QString body;
    QString categoryIdentifier;
    // Tells this notification apart from earlier ones of its category.
    quint64 serial = 0;
};

class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Do-Not-Disturb as far as the desktop reveals it.
    virtual bool doNotDisturb() const { return false; }
    virtual void setNotificationCategories(const QList<NotificationCategory> &categories) = 0;
    // Answers on the main thread whether notifications can be shown at all.
    virtual void requestAuthorization(std::function<void(bool granted, const QString &error)> answer) = 0;
    // Posts the request. `done` runs on the main thread: authorised false
    // when no service shows notifications, an error text when posting failed.
    virtual void add(const NotificationRequest &request,
                     std::function<void(bool authorised, const QString &error)> done) = 0;

    // Never null once main installed one; before that a center that shows
    // nothing (every post falls back to an alert).
    static NotificationCenter &current();
    // Takes no ownership; nullptr goes back to the fallback center.
    static void setCurrent(NotificationCenter *center);

Q_SIGNALS:
    // The user chose an action of a posted notification.
    void responseReceived(const QString &categoryIdentifier, quint64 serial, const QString &actionIdentifier);
};
