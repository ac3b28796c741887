/*
 * Posts desktop notifications and falls back to modal alerts when the notification centre refuses
 * or fails. The public calls move to the main thread, then post() stores the command under its
 * category with a fresh serial and hands the request to the installed centre. A click comes back
 * through handleResponse(), which runs the command only if category and serial still match.
 * Commands, counter and installed centre are shared by the whole process, and the command table
 * has no lock, so it relies on staying on one thread.
 */
#include "shell/UserNotification.h"

#include "shell/DeveloperLog.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/NotificationCenter.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>

#include <cstdio>

namespace {

// The latest command of one category, with the serial of the notification it belongs to. The
// command may be empty.
struct StoredCommand
{
    quint64 serial = 0;
    std::function<void()> command;
};

// Touched on the main thread only.
QHash<QString, StoredCommand> &commands()
{
    static QHash<QString, StoredCommand> c;
    return c;
}

// Counts up across all categories. The first post gets 1, so the default 0 of a StoredCommand
// never belongs to a posted notification.
quint64 &serialCounter()
{
    static quint64 s = 0;
    return s;
}

// Runs the work at once when already on the main thread or when there is no application object;
// otherwise queues it and returns without waiting.
void onMainThread(std::function<void()> work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        work();
    else
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// Also from the main thread: a modal alert inside the operation that posted
// it would stop that operation half-way while its event loop runs the
// autosave (a new client saved without its creation date).
void laterOnMainThread(std::function<void()> work)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    else
        work();
}

// Stands in while no centre is installed. It refuses at once with an empty error, so post() logs
// nothing and queues the alert.
class SilentCenter : public NotificationCenter
{
    Q_OBJECT
public:
    void setNotificationCategories(const QList<NotificationCategory> &) override {}
    void requestAuthorization(std::function<void(bool, const QString &)> answer) override { answer(false, {}); }
    void add(const NotificationRequest &, std::function<void(bool, const QString &)> done) override
    {
        done(false, {});
    }
};

NotificationCenter *&installedCenter()
{
    static NotificationCenter *c = nullptr;
    return c;
}

// Shows the alert and blocks until it is answered. The command comes as an argument, not from the
// stored table, so a newer post in the same category does not disable it here.
void fallbackAlert(const QString &header, const QString &body, UserNotification::categories category,
                   const std::function<void()> &command)
{
    AlertRequest r;
    // Only a warning shows the warning sign; the others tell of work done.
    r.style = category == UserNotification::categories::warn ? AlertRequest::Style::Warning
                                                              : AlertRequest::Style::Informational;
    r.messageText = LogManager::shown(header);
    r.informativeText = LogManager::shown(body);
    switch (category) {
    case UserNotification::categories::info:
        r.buttons = {QStringLiteral("OK")};
        break;
    case UserNotification::categories::open:
        r.buttons = {QStringLiteral("Öffnen"), QStringLiteral("Zurück")};
        break;
    case UserNotification::categories::warn:
        break;
    case UserNotification::categories::email:
        r.buttons = {QStringLiteral("Email senden"), QStringLiteral("Zurück")};
        break;
    }
    // The first button is the acting one: "Öffnen" runs the command, "Zurück" does nothing.
    if (MessageBoxPresenter::current().run(r).button == AlertResponse::FirstButton && command)
        command();
}

void post(const QString &header, const QString &body, UserNotification::categories category,
          const std::function<void()> &command)
{
    const QString raw = UserNotification::rawValue(category);
    // Makes older notifications of the category stale: if 7 and then 8 are posted as open, a click
    // on 7 finds serial 8 stored and runs nothing.
    const quint64 serial = ++serialCounter();
    // Every post takes over its category, with or without a command, so an
    // older command is never run from the newer notification either.
    commands().insert(raw, StoredCommand{serial, command});

    NotificationRequest request;
    // The same for each post of a category; only the serial tells two of them apart.
    request.identifier = UserNotification::identifierPrefix() + QLatin1Char('.') + raw;
    // A text composed for the log as well names the user's files as they are.
    request.title = LogManager::shown(header);
    request.body = LogManager::shown(body);
    request.categoryIdentifier = raw;
    request.serial = serial;
    // Captures copies, because the centre may answer after post() has returned and its reference
    // parameters are gone.
    NotificationCenter::current().add(request, [header, body, category, command](bool authorised,
                                                                                 const QString &error) {
        if (!error.isEmpty())
            LOG_ERROR_E_IN("NewNotify(Header:Body:category:commandButton:)", error);
        // A notification that did not reach the desktop is shown as an alert,
        // so the user always learns of it.
        if (!authorised || !error.isEmpty())
            laterOnMainThread([=] { fallbackAlert(header, body, category, command); });
    });
}

}

NotificationCenter &NotificationCenter::current()
{
    static SilentCenter silent;
    return installedCenter() ? *installedCenter() : silent;
}

void NotificationCenter::setCurrent(NotificationCenter *center)
{
    installedCenter() = center;
}

QString UserNotification::rawValue(categories category)
{
    switch (category) {
    case categories::info:
        return QStringLiteral("infoCategory");
    case categories::open:
        return QStringLiteral("openCategory");
    case categories::warn:
        return QStringLiteral("warnCategory");
    case categories::email:
        return QStringLiteral("emailCategory");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

// Tries each category's raw value, so the names are kept in rawValue() alone. On false, *category
// is left untouched; the pointer must not be null.
bool UserNotification::fromRawValue(const QString &raw, categories *category)
{
    for (categories c : {categories::info, categories::open, categories::warn, categories::email}) {
        if (rawValue(c) == raw) {
            *category = c;
            return true;
        }
    }
    return false;
}

QString UserNotification::identifierPrefix()
{
    return QStringLiteral("at.sorvalin.Sorvalin");
}

// Posts with an empty command, which also displaces a command stored earlier for the same
// category.
void UserNotification::NewNotify(const QString &Header, const QString &Body, categories category,
                                 const std::function<void()> &)
{
    // Captured by value, since the work may run after the caller's strings are gone.
    onMainThread([=] {
        // The text still reaches the user under do-not-disturb, as a message box, and no serial is
        // used up.
        if (NotificationCenter::current().doNotDisturb()) {
            MessageBox::ShowOnMainQueue(Body, Header);
            return;
        }
        post(Header, Body, category, {});
    });
}

// Does not ask about do-not-disturb and always goes through post().
void UserNotification::NewNotifyOpen(const QString &Header, const QString &Body,
                                     const std::function<void()> &commandButton)
{
    onMainThread([=] { post(Header, Body, categories::open, commandButton); });
}

void UserNotification::NewNotifyEmail(const QString &Header, const QString &Body,
                                      const std::function<void()> &commandButton)
{
    onMainThread([=] {
        // Drops the notice entirely. As post() is not reached, an earlier email notification keeps
        // its command.
        if (NotificationCenter::current().doNotDisturb())
            return;
        post(Header, Body, categories::email, commandButton);
    });
}

void UserNotification::registerCategories()
{
    NotificationCenter &center = NotificationCenter::current();
    center.requestAuthorization([](bool granted, const QString &error) {
        // Without a notification service the alerts stand in.
        if (!error.isEmpty())
            LOG_DEVELOPER(error);
        LOG_DEVELOPER(granted ? QStringLiteral("Permission granted") : QStringLiteral("Permission not granted"));
    });
    // The "action1" identifier must match the one handleResponse() accepts, or the buttons would
    // do nothing.
    center.setNotificationCategories({
        {rawValue(categories::open), {{QStringLiteral("action1"), QStringLiteral("Öffnen")}}},
        {rawValue(categories::info), {}},
        {rawValue(categories::warn), {}},
        {rawValue(categories::email), {{QStringLiteral("action1"), QStringLiteral("E-Mail verschicken")}}},
    });
}

// Returns true only when a command was run. Call it on the main thread, because it reads the
// command table.
bool UserNotification::handleResponse(const QString &categoryIdentifier, quint64 serial,
                                      const QString &actionIdentifier)
{
    if (actionIdentifier != QStringLiteral("action1"))
        return false;
    const auto it = commands().constFind(categoryIdentifier);
    // Refuses an unknown category, a stale serial and a notification posted without a command.
    if (it == commands().constEnd() || it->serial != serial || !it->command)
        return false;
    // A copy: the command may post a new notification of its own category.
    const std::function<void()> command = it->command;
    command();
    return true;
}

// The counter keeps its value, so a serial from before the reset cannot match a later post. The
// installed centre also stays.
void UserNotification::resetForTests()
{
    commands().clear();
}

#include "UserNotification.moc"
