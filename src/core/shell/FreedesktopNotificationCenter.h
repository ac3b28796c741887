#pragma once
// Desktop notifications through the freedesktop Notifications service on the
// session bus. A newer notification of a category replaces the older one on
// screen, as the identifiers of one category are the same.

#include "shell/NotificationCenter.h"

#include <QHash>

class FreedesktopNotificationCenter : public NotificationCenter
{
    Q_OBJECT
public:
    explicit FreedesktopNotificationCenter(QObject *parent = nullptr);

    void setNotificationCategories(const QList<NotificationCategory> &categories) override;
    void requestAuthorization(std::function<void(bool granted, const QString &error)> answer) override;
    void add(const NotificationRequest &request,
             std::function<void(bool authorised, const QString &error)> done) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    bool serviceAvailable() const;

    struct Posted
    {
        QString categoryIdentifier;
        quint64 serial = 0;
    };
    QHash<QString, QList<NotificationAction>> m_actions;
    QHash<uint, Posted> m_posted;
    // The server's id of the last notification per request identifier.
    QHash<QString, uint> m_lastId;
    bool m_connected = false;
};
