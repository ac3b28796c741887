/*
 * Sends notifications as asynchronous D-Bus calls and turns the server's signals back into
 * responses. add() takes the buttons from the categories set before it; the reply brings the
 * server's id, under which the category and serial are kept. A later ActionInvoked signal finds
 * them by that id, and NotificationClosed drops them.
 */
#include "shell/FreedesktopNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QVariantMap>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QObject *parent) : NotificationCenter(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The parameter types of the slots must match the D-Bus signature of the signals, or the
        // connection fails.
        m_connected = bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                                  SLOT(onActionInvoked(uint, QString)));
        bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
    }
}

bool FreedesktopNotificationCenter::serviceAvailable() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Activatable services count: the desktop starts its daemon on demand.
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(service);
    if (registered.isValid() && registered.value())
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

void FreedesktopNotificationCenter::setNotificationCategories(const QList<NotificationCategory> &categories)
{
    m_actions.clear();
    for (const NotificationCategory &c : categories)
        m_actions.insert(c.identifier, c.actions);
}

void FreedesktopNotificationCenter::requestAuthorization(std::function<void(bool, const QString &)> answer)
{
    // Nobody is asked: whether the service can be reached is the answer, given before this call
    // returns.
    answer(serviceAvailable(), QString());
}

void FreedesktopNotificationCenter::add(const NotificationRequest &request,
                                        std::function<void(bool, const QString &)> done)
{
    if (!serviceAvailable()) {
        // false means that no service is there. A call that fails later reports true with the
        // error's name and message.
        done(false, QString());
        return;
    }
    QStringList actions;
    // The service expects one flat list of key and label in turn. The key comes back as
    // `actionKey` when the user clicks.
    for (const NotificationAction &a : m_actions.value(request.categoryIdentifier))
        actions << a.identifier << a.title;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("sorvalin"));

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // QtDBus derives the signature from the C++ types, so 0u and qint32 must keep theirs. An id of
    // 0 asks for a new notification, another one replaces that notification, and -1 leaves the
    // display time to the server.
    call << QCoreApplication::applicationName() << m_lastId.value(request.identifier, 0u) << QString()
         << request.title << request.body << actions << hints << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    const QString identifier = request.identifier;
    const Posted posted{request.categoryIdentifier, request.serial};
    // Identifier and posted data are captured by value, as `request` may be gone when the reply
    // comes. With `this` as context, `done` is not called once the object is destroyed.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, identifier, posted, done] {
        watcher->deleteLater();
        QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            done(true, reply.error().name() + QStringLiteral(": ") + reply.error().message());
            return;
        }
        const uint id = reply.value();
        m_lastId.insert(identifier, id);
        // A replacement keeps its id, so this overwrites the older serial and a click reports the
        // newest one.
        m_posted.insert(id, posted);
        done(true, QString());
    });
}

void FreedesktopNotificationCenter::onActionInvoked(uint id, const QString &actionKey)
{
    const auto it = m_posted.constFind(id);
    // The signal can also reach us for notifications of other applications, whose ids are not in
    // m_posted.
    if (it == m_posted.constEnd())
        return;
    Q_EMIT responseReceived(it->categoryIdentifier, it->serial, actionKey);
}

void FreedesktopNotificationCenter::onNotificationClosed(uint id, uint)
{
    // m_lastId keeps its entry; only the lookup for clicks ends here.
    m_posted.remove(id);
}
