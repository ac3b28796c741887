#pragma once
// Tells the user about something finished or failed without stopping the
// work: a desktop notification, or the same content as an alert where the
// desktop shows none.
//
// Each category keeps its own command, and only for the notification posted
// last in it: choosing the button of an older notification runs nothing, so
// an "Öffnen" can never run the newest "E-Mail verschicken".

#include <QString>

#include <functional>

class UserNotification
{
public:
    enum class categories { info, open, warn, email };
    static QString rawValue(categories category);
    static bool fromRawValue(const QString &raw, categories *category);

    // The reverse-domain prefix of the notification identifiers.
    static QString identifierPrefix();

    // Any thread. `commandButton` is accepted for the callers' sake; this form
    // stores no command.
    static void NewNotify(const QString &Header, const QString &Body, categories category,
                          const std::function<void()> &commandButton = {});
    static void NewNotifyOpen(const QString &Header, const QString &Body, const std::function<void()> &commandButton);
    static void NewNotifyEmail(const QString &Header, const QString &Body, const std::function<void()> &commandButton);

    // The categories with their buttons, handed to the notification center at
    // start-up.
    static void registerCategories();

    // A chosen notification action (main thread): "action1" runs the command
    // of its category when the notification is the category's latest.
    // true when a command ran.
    static bool handleResponse(const QString &categoryIdentifier, quint64 serial, const QString &actionIdentifier);

    // Forgets all stored commands; for tests.
    static void resetForTests();
};
