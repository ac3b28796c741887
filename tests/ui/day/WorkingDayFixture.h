#pragma once
// The whole program as main() starts it (Program), in a fresh home, against
// the local account server and the cash register stand-in in test mode, with
// the desktop's services replaced by recorders: alerts, notifications, the
// opener, the mail program, the file dialogs. The calendar is a folder of
// the test's own. Helpers drive the windows through their widgets and read
// what a user would see, to compare it with the records of the store.

#include "Program.h"

#include "account/LoginWindow.h"
#include "account/MailComposer.h"
#include "calendar/CalendarStore.h"
#include "calendar/EventsCalendarManager.h"
#include "calendar/IcsCalendarStore.h"
#include "model/CoreDataManager.h"
#include "model/TherapistManager.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/DesktopOpener.h"
#include "shell/FilePicker.h"
#include "shell/LogManager.h"
#include "shell/MainWindowController.h"
#include "shell/NavigationBarViewController.h"
#include "shell/RecordingMessageBox.h"
#include "shell/RecordingNotificationCenter.h"
#include "shell/Shell.h"
#include "shell/ShellViewController.h"
#include "shell/SingleInstance.h"
#include "shell/Theme.h"
#include "shell/UserNotification.h"
#include "shell/WindowPlacement.h"

#include "DevServerProcess.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// An Austrian practice: the day runs in Vienna time, so a date kept in one
// zone and shown in another differs here as it would for a user.
inline const bool workingDayRunsInVienna = [] {
    setenv("TZ", "Europe/Vienna", 1);
    tzset();
    return true;
}();

// Readable failures for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// The file dialogs: each question takes the next answer (nothing when none
// is left, as a cancelled dialog).
class QueuedFiles : public FilePicker
{
public:
    QueuedFiles() { FilePicker::install(this); }
    ~QueuedFiles() override { FilePicker::install(nullptr); }
    std::optional<QUrl> pickFile(const QString &, bool, const std::optional<QStringList> &) override
    {
        if (answers.empty())
            return std::nullopt;
        const QUrl answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<QUrl> answers;
};

// Acts on a window of its own (a dialog run with exec(), a sheet) once it is
// shown, from the event loop that shows it.
class WindowWatcher : public QObject
{
    Q_OBJECT
public:
    WindowWatcher() { qApp->installEventFilter(this); }
    ~WindowWatcher() override { qApp->removeEventFilter(this); }

    // The next window of the kind.
    template<class T>
    void whenShown(std::function<void(T *)> act)
    {
        m_watches.push_back({true, actOn<T>(std::move(act))});
    }
    // Every window of the kind.
    template<class T>
    void whenEverShown(std::function<void(T *)> act)
    {
        m_watches.push_back({false, actOn<T>(std::move(act))});
    }
    // No window that was waited for once is still awaited.
    bool idle() const
    {
        return std::none_of(m_watches.begin(), m_watches.end(), [](const Watch &w) { return w.once; });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType() || !static_cast<QWidget *>(watched)->isWindow())
            return false;
        auto *window = static_cast<QWidget *>(watched);
        for (auto it = m_watches.begin(); it != m_watches.end();)
            it = it->act(window) && it->once ? m_watches.erase(it) : std::next(it);
        return false;
    }

private:
    struct Watch
    {
        bool once;
        std::function<bool(QWidget *)> act;
    };
    template<class T>
    static std::function<bool(QWidget *)> actOn(std::function<void(T *)> act)
    {
        return [act = std::move(act)](QWidget *w) {
            T *window = qobject_cast<T *>(w);
            if (!window)
                return false;
            QPointer<T> guard(window);
            QTimer::singleShot(0, window, [guard, act] {
                if (guard)
                    act(guard.data());
            });
            return true;
        };
    }

    std::vector<Watch> m_watches;
};

class WorkingDayFixture : public ::testing::Test
{
protected:
    using Tab = ShellViewController::navigationTabs;

    void SetUp() override
    {
        const QString state = home.path() + QStringLiteral("/devserver-state.json");
        // The trial account scripts/run offers: its terms not yet accepted, a code for a new password.
        startDevServer(server,
                       {QStringLiteral("--accounts"),
                        QStringLiteral(SORVALIN_SOURCE_DIR "/tools/devserver/trial-accounts.json"),
                        QStringLiteral("--state"), state, QStringLiteral("--hellocash-test-mode")},
                       origin);
        ASSERT_FALSE(HasFatalFailure());
        // What scripts/run hands the program.
        const QString base = origin.toString();
        setEnv("SORVALIN_ACCOUNT_URL", base + QStringLiteral("/account/"));
        setEnv("SORVALIN_CLOUDCONVERT_URL", base + QStringLiteral("/"));
        setEnv("SORVALIN_HELLOCASH_URL", base + QStringLiteral("/api/v1/"));
        // In the build tree the tools lie beside the program.
        Shell::setToolFolder(QStringLiteral(SORVALIN_BIN_DIR));
        calendar = std::make_unique<IcsCalendarStore>(home.path() + QStringLiteral("/Kalender"));
        CalendarStore::setCurrent(calendar.get());
        // What main() does before it starts the program.
        qApp->setStyleSheet(Theme::styleSheet());
        placement = std::make_unique<WindowPlacement>();
        LogManager::clearForTests();
    }

    void TearDown() override
    {
        program.reset();
        instance.reset();
        placement.reset();
        qApp->setStyleSheet(QString());
        EventsCalendarManager::resetShared();
        CalendarStore::setCurrent(nullptr);
        Shell::setToolFolder(QString());
        for (const auto &[name, value] : savedEnv)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        server.kill();
        server.waitForFinished(5000);
    }

    void setEnv(const char *name, const QString &value)
    {
        savedEnv.emplace_back(name, qgetenv(name));
        qputenv(name, value.toUtf8());
    }

    // The program starts as main() starts it; its end is recorded instead of
    // leaving the event loop.
    void start()
    {
        instance = std::make_unique<SingleInstance>();
        ASSERT_EQ(instance->claim(Program::lockedFolders()), SingleInstance::Claim::First);
        program = std::make_unique<Program>();
        program->delegate().terminate = [this] { ++terminations; };
        settle();
    }
    // The end of main() once the program ended; what a new process would
    // not remember is forgotten.
    void endProcess()
    {
        program.reset();
        instance.reset();
        AppState::resetForTests();
        EventsCalendarManager::resetShared();
        UserNotification::resetForTests();
        settle();
    }

    LoginWindow *login() const { return program->loginWindow(); }
    MainWindowController *window() const { return program ? program->mainWindow() : nullptr; }
    ShellViewController *shell() const { return window()->shellViewController(); }
    template<class T>
    T *page(Tab tab) const
    {
        return qobject_cast<T *>(shell()->page(tab));
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    // Clicks the page's entry in the navigation bar.
    void go(Tab tab)
    {
        const QString title = ShellViewController::tabTitle(tab);
        NavigationBarViewController *bar = shell()->navigationBar();
        for (QListView *list : {bar->navbarTop(), bar->navbarBottom()}) {
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QModelIndex index = list->model()->index(row, 0);
                if (index.data().toString() != title)
                    continue;
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
                settle();
                ASSERT_EQ(shell()->activeView(), tab) << title.toStdString();
                return;
            }
        }
        FAIL() << "no navigation entry " << title.toStdString();
    }
    static void clickRow(QAbstractItemView *view, int row, Qt::KeyboardModifiers modifiers = {}, int column = 0)
    {
        const QRect cell = view->visualRect(view->model()->index(row, column));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, cell.center());
        settle();
    }
    // Clicks a check box or radio button on its mark, where a click always
    // counts (the middle of a wide one is beside its text).
    static void tick(QAbstractButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
        settle();
    }

    // A turn of the mouse wheel over the middle of `target`, as the window
    // system hands it to the window: the program finds the widget under the
    // pointer and passes the wheel on from there.
    static void wheelOver(QWidget *target, int deltaY)
    {
        QWidget *window = target->window();
        const QPoint middle = target->rect().center();
        QWheelEvent wheel(target->mapTo(window, middle), target->mapToGlobal(middle), QPoint(), QPoint(0, deltaY),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(window->windowHandle(), &wheel);
        settle();
    }

    // Types as the keyboard would, umlauts too.
    static void type(QWidget *field, const QString &text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 128) {
                QTest::keyClick(field, c.toLatin1());
            } else {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(field, &press);
                QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(field, &release);
            }
        }
    }

    // The texts of the alerts shown since the last call, "message | informative".
    QStringList takeAlerts()
    {
        QStringList out;
        for (const AlertRequest &a : alerts.alerts)
            out << (a.informativeText.isEmpty() ? a.messageText
                                                : a.messageText + QStringLiteral(" | ") + a.informativeText);
        alerts.alerts.clear();
        return out;
    }
    QStringList takeNotifications()
    {
        QStringList out;
        for (const NotificationRequest &n : notifications.posted)
            out << n.title + QStringLiteral(" | ") + n.body;
        notifications.posted.clear();
        return out;
    }
    // The error log's entries since the last call.
    QString takeErrorLog()
    {
        const QString log = LogManager::errorLog();
        const QString fresh = log.mid(errorLogSeen);
        errorLogSeen = log.size();
        return fresh;
    }

    // The step under way, named in every failure's trace.
    void step(const char *name) { currentStep = name; }

    TempHome home;
    QProcess server;
    QUrl origin;
    std::vector<std::pair<const char *, QByteArray>> savedEnv;
    RecordingNotificationCenter notifications;
    RecordingMessageBox alerts;
    RecordingDesktopOpener opener;
    RecordingMailComposer mail;
    QueuedFiles files;
    WindowWatcher windows;
    std::unique_ptr<IcsCalendarStore> calendar;
    std::unique_ptr<WindowPlacement> placement;
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<Program> program;
    int terminations = 0;
    qsizetype errorLogSeen = 0;
    std::string currentStep;
};
