#include "FakeNotificationDaemon.h"

#include "shell/FreedesktopNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

#include "WaitUntil.h"

#include <gtest/gtest.h>

TEST(FreedesktopNotificationCenter, PostsReplacesAndReportsButtons)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess bus;
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(kGenerousWaitMs));
    ASSERT_TRUE(waitUntil([&] { return bus.canReadLine() || bus.waitForReadyRead(50); }));
    const QByteArray address = bus.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    const QByteArray oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    FreedesktopNotificationCenter center;
    center.setNotificationCategories({{QStringLiteral("openCategory"), {{QStringLiteral("action1"), QStringLiteral("Öffnen")}}}});
    NotificationRequest request;
    request.identifier = QStringLiteral("at.sorvalin.Sorvalin.openCategory");
    request.title = QStringLiteral("Export fertig!");
    request.body = QStringLiteral("Ihr Export wurde fertiggestellt! Wollen Sie ihn öffnen?");
    request.categoryIdentifier = QStringLiteral("openCategory");
    request.serial = 1;

    // Nobody shows notifications yet: the caller falls back to an alert.
    std::optional<bool> authorised;
    center.add(request, [&](bool ok, const QString &) { authorised = ok; });
    ASSERT_TRUE(waitUntil([&] { return authorised.has_value(); }));
    EXPECT_FALSE(*authorised);

    FakeNotificationDaemon fake;
    QDBusConnection fakeBus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fake-daemon"));
    ASSERT_TRUE(fakeBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fakeBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    QString error = QStringLiteral("unset");
    center.add(request, [&](bool ok, const QString &e) {
        authorised = ok;
        error = e;
    });
    ASSERT_TRUE(waitUntil([&] { return fake.calls.size() == 1 && error != QStringLiteral("unset"); }));
    EXPECT_TRUE(*authorised);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(fake.calls[0].summary, request.title);
    EXPECT_EQ(fake.calls[0].body, request.body);
    EXPECT_EQ(fake.calls[0].actions, (QStringList{QStringLiteral("action1"), QStringLiteral("Öffnen")}));
    EXPECT_EQ(fake.calls[0].replacesId, 0u);

    // The next one of the category takes the older one's place on screen.
    request.serial = 2;
    error = QStringLiteral("unset");
    center.add(request, [&](bool, const QString &e) { error = e; });
    ASSERT_TRUE(waitUntil([&] { return fake.calls.size() == 2 && error != QStringLiteral("unset"); }));
    EXPECT_EQ(fake.calls[1].replacesId, 41u);

    QList<QPair<QString, quint64>> responses;
    QObject::connect(&center, &NotificationCenter::responseReceived,
                     [&](const QString &category, quint64 serial, const QString &action) {
                         responses.append({category + QLatin1Char('/') + action, serial});
                     });
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << 41u << QStringLiteral("action1");
    ASSERT_TRUE(fakeBus.send(signal));
    QDBusMessage unknown = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                      QStringLiteral("org.freedesktop.Notifications"),
                                                      QStringLiteral("ActionInvoked"));
    unknown << 999u << QStringLiteral("action1");
    fakeBus.send(unknown);
    ASSERT_TRUE(waitUntil([&] { return !responses.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(responses.size(), 1) << "another program's notification is none of ours";
    EXPECT_EQ(responses[0].first, QStringLiteral("openCategory/action1"));
    EXPECT_EQ(responses[0].second, 2u) << "the button belongs to the notification now on screen";

    QDBusConnection::disconnectFromBus(QStringLiteral("fake-daemon"));
    bus.terminate();
    bus.waitForFinished(3000);
    if (oldAddress.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", oldAddress);
}
