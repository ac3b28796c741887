/*
 * Turns each kind of question or notice into an AlertRequest, has the current presenter run it,
 * and translates the button number that comes back into a bool, an optional or a callback. Apart
 * from Critical, which fills its own request, the dialogs pass through runAlert. Both ways send
 * the texts through LogManager::shown, so the user reads marked names in full. The two Show
 * overloads check the thread and queue themselves when needed; the functions that return an answer
 * run directly on the caller's thread.
 */
#include "shell/MessageBox.h"

#include "shell/LogManager.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

namespace {

// Until a real presenter is installed nothing can be shown; the text still
// reaches standard output so it is not lost.
class PrintingPresenter : public MessageBoxPresenter
{
public:
    // The default response carries button 0, which is neither button, so callers see an alert
    // closed without an answer: Question gives false, and Choose computes 0 - 1000 = -1000 and
    // gives nothing.
    AlertResponse run(const AlertRequest &request) override
    {
        std::fprintf(stdout, "%s %s\n", request.messageText.toUtf8().constData(),
                     request.informativeText.toUtf8().constData());
        std::fflush(stdout);
        return {};
    }
};

// Hands out a reference to the pointer itself, so setCurrent can assign through it and current can
// read it.
MessageBoxPresenter *&installed()
{
    static MessageBoxPresenter *p = nullptr;
    return p;
}

// Without an application object there is no event loop to queue to, so the alert then runs
// directly.
bool onMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

AlertResponse runAlert(const QString &message, const QString &informative, const QStringList &buttons,
                       AlertRequest::Accessory accessory = AlertRequest::Accessory::None,
                       const QString &accessoryText = {},
                       AlertRequest::Style style = AlertRequest::Style::Warning)
{
    // A text composed for the log as well names the user's files as they are.
    AlertRequest r;
    r.style = style;
    r.messageText = LogManager::shown(message);
    r.informativeText = LogManager::shown(informative);
    r.buttons = buttons;
    r.accessory = accessory;
    r.accessoryText = LogManager::shown(accessoryText);
    return MessageBoxPresenter::current().run(r);
}

// Answers are judged by a button's position, not its label: the affirmative one has to stay first
// in each list.
const QString ok = QStringLiteral("Ok");
const QString ja = QStringLiteral("Ja");
const QString nein = QStringLiteral("Nein");
const QString abbrechen = QStringLiteral("Abbrechen");

}

MessageBoxPresenter &MessageBoxPresenter::current()
{
    static PrintingPresenter printing;
    return installed() ? *installed() : printing;
}

// Only the pointer is kept, so the presenter must outlive its time as the current one.
void MessageBoxPresenter::setCurrent(MessageBoxPresenter *presenter)
{
    installed() = presenter;
}

void MessageBox::Show(const QString &text)
{
    // Off the main thread this returns before the user has seen anything; the queued call enters
    // Show again and then passes this check.
    if (!onMainThread()) {
        ShowOnMainQueue(text);
        return;
    }
    runAlert(text, {}, {ok}, AlertRequest::Accessory::None, {}, AlertRequest::Style::Informational);
}

void MessageBox::Show(const QString &text, const QString &header)
{
    if (!onMainThread()) {
        ShowOnMainQueue(text, header);
        return;
    }
    runAlert(header, text, {ok}, AlertRequest::Accessory::None, {}, AlertRequest::Style::Informational);
}

void MessageBox::ShowOnMainQueue(const QString &text)
{
    // The text is captured by copy because the lambda runs after the caller has moved on, even
    // when queued from the main thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [text] { Show(text); }, Qt::QueuedConnection);
}

void MessageBox::ShowOnMainQueue(const QString &text, const QString &header)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [text, header] { Show(text, header); },
                              Qt::QueuedConnection);
}

bool MessageBox::Question(const QString &text)
{
    return runAlert(text, {}, {ja, nein}).button == AlertResponse::FirstButton;
}

bool MessageBox::Question(const QString &text, const QString &header)
{
    return runAlert(header, text, {ja, nein}).button == AlertResponse::FirstButton;
}

std::optional<QString> MessageBox::Input(const QString &header, const QString &text)
{
    const AlertResponse r = runAlert(header, text, {QStringLiteral("OK"), abbrechen},
                                     AlertRequest::Accessory::TextInput);
    // Nothing means cancelled or closed; a confirmed empty field still returns a string, an empty
    // one.
    if (r.button != AlertResponse::FirstButton)
        return std::nullopt;
    return r.inputText;
}

std::optional<QString> MessageBox::PasswordInput(const QString &header, const QString &text)
{
    const AlertResponse r = runAlert(header, text, {QStringLiteral("OK"), abbrechen},
                                     AlertRequest::Accessory::PasswordInput);
    if (r.button != AlertResponse::FirstButton)
        return std::nullopt;
    return r.inputText;
}

void MessageBox::ShowWithAction(const QString &text, const QString &header, const QString &buttonTitle,
                                const std::function<void()> &action)
{
    // The action runs after the alert has closed; an empty one is skipped, since calling it would
    // throw.
    if (runAlert(header, text, {buttonTitle, abbrechen}).button == AlertResponse::FirstButton && action)
        action();
}

void MessageBox::Choice(const QString &header, const QString &firstButton,
                        const std::function<void()> &firstAction, const QString &secondButton,
                        const std::function<void()> &secondAction)
{
    const int answer = runAlert(header, {}, {firstButton, secondButton}).button;
    if (answer == AlertResponse::FirstButton) {
        if (firstAction)
            firstAction();
    } else if (answer == AlertResponse::SecondButton) {
        if (secondAction)
            secondAction();
    }
}

std::optional<int> MessageBox::Choose(const QString &header, const QString &text, const QStringList &buttons)
{
    // Button numbers count up from 1000: with three buttons, 1002 gives index 2, while 1003 gives
    // 3 and is rejected. An empty list never yields an index.
    const int index = runAlert(header, text, buttons).button - AlertResponse::FirstButton;
    if (index < 0 || index >= buttons.size())
        return std::nullopt;
    return index;
}

void MessageBox::ShowScrollableText(const QString &text, const QString &header)
{
    runAlert(header, {}, {ok}, AlertRequest::Accessory::ScrollableText, text);
}

void MessageBox::Warning(const QString &text)
{
    runAlert(text, {}, {ok});
}

void MessageBox::Warning(const QString &text, const QString &header, const QString &details)
{
    runAlert(header, text, {ok},
             details.isEmpty() ? AlertRequest::Accessory::None : AlertRequest::Accessory::ScrollableText, details);
}

void MessageBox::Critical(const QString &message, const QString &informativeText)
{
    AlertRequest r;
    r.style = AlertRequest::Style::Critical;
    r.messageText = LogManager::shown(message);
    r.informativeText = LogManager::shown(informativeText);
    r.buttons = {QStringLiteral("OK")};
    MessageBoxPresenter::current().run(r);
}
