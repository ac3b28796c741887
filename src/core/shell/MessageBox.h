#pragma once
// Modal alerts: every place where the program asks or tells the user
// something in a dialog goes through MessageBox. The dialogs themselves are
// drawn by a MessageBoxPresenter (the widget one in the interface library, a
// recording one in tests), so the rules about buttons and answers live here.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct AlertRequest
{
    enum class Style { Warning, Informational, Critical };
    enum class Accessory { None, TextInput, PasswordInput, ScrollableText };

    Style style = Style::Warning;
    QString messageText;
    QString informativeText;
    // In order; the first is the default button. Empty: the platform's one
    // default button.
    QStringList buttons;
    Accessory accessory = Accessory::None;
    // The text of the scrollable accessory.
    QString accessoryText;
};

struct AlertResponse
{
    static constexpr int FirstButton = 1000;
    static constexpr int SecondButton = 1001;
    // 1000 for the first button, 1001 for the second; anything else when the
    // alert was closed otherwise.
    int button = 0;
    // What the input accessory held when the alert closed.
    QString inputText;
};

class MessageBoxPresenter
{
public:
    virtual ~MessageBoxPresenter() = default;
    // Runs the alert modally on the main thread and returns the answer.
    virtual AlertResponse run(const AlertRequest &request) = 0;

    // Never null once main (or the test main) installed one; before that a
    // presenter that answers every alert as closed and prints it.
    static MessageBoxPresenter &current();
    // Takes no ownership; nullptr goes back to the printing presenter.
    static void setCurrent(MessageBoxPresenter *presenter);
};

class MessageBox
{
public:
    // Tell the user something (information sign). Safe from any thread: off
    // the main thread they queue themselves.
    static void Show(const QString &text);
    static void Show(const QString &text, const QString &header);
    static void ShowOnMainQueue(const QString &text);
    static void ShowOnMainQueue(const QString &text, const QString &header);

    // Main thread only.
    static bool Question(const QString &text);
    static bool Question(const QString &text, const QString &header);
    static std::optional<QString> Input(const QString &header, const QString &text);
    static std::optional<QString> PasswordInput(const QString &header, const QString &text);
    static void ShowWithAction(const QString &text, const QString &header, const QString &buttonTitle,
                               const std::function<void()> &action);
    static void Choice(const QString &header, const QString &firstButton,
                       const std::function<void()> &firstAction, const QString &secondButton,
                       const std::function<void()> &secondAction);
    // Asks with buttons of its own (the first is the default, the last also
    // answers Escape): the index of the one chosen, none when the alert was
    // closed otherwise.
    static std::optional<int> Choose(const QString &header, const QString &text, const QStringList &buttons);
    static void ShowScrollableText(const QString &text, const QString &header);
    // Tell the user of a failure or a refusal (warning sign); `details`, when
    // given, in a scrollable text under it. Main thread only.
    static void Warning(const QString &text);
    static void Warning(const QString &text, const QString &header, const QString &details = {});
    // A critical alert with one "OK" button (used before a window exists).
    static void Critical(const QString &message, const QString &informativeText);
};
