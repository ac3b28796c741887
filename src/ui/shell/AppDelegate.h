#pragma once
// Carries the application's menu actions, answers notification buttons and
// decides how the program quits: at once before a login, after saving and
// cleaning up once somebody is logged in.

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QMainWindow;
class QWidget;
class PreferencesWindowController;

class AppDelegate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool backupMenuItemHidden READ backupMenuItemHidden WRITE setBackupMenuItemHidden NOTIFY
                   backupMenuItemHiddenChanged)
public:
    enum class TerminateReply { TerminateNow, TerminateCancel };

    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    bool backupMenuItemHidden() const { return m_backupMenuItemHidden; }
    void setBackupMenuItemHidden(bool hidden);

    PreferencesWindowController *preferencesController() const { return m_preferencesController; }
    void showPreferences(QObject *sender, int tabIndex);
    // Puts the subsystems' panes into the preferences window when it is made.
    std::function<void(PreferencesWindowController &)> installPreferencePanes;

    // The answer to a quit request; asks the user when saving failed.
    TerminateReply applicationShouldTerminate();
    // Before the program ends while the main window is open: saves the
    // changes, and when that fails (a damaged store, a full disk, a folder
    // that may not be written) asks once, in German, whether to end all the
    // same ("Abbrechen" goes back to the window). true when there is nothing
    // to lose or the user chose to end; that answer holds for the rest of
    // the run.
    bool confirmLosingUnsavedChanges();
    // A quit request (menu, Ctrl+Q, a termination signal): asks, and when the
    // answer is yes runs the closing steps for a logged-in user and ends.
    void requestQuit();
    // The last window was closed: uploads the error log and ends afterwards,
    // once however many windows close after it. true when the program ends
    // at once.
    bool applicationShouldTerminateAfterLastWindowClosed();

    // A notification button chosen by the user.
    void didReceiveNotificationResponse(const QString &categoryIdentifier, quint64 serial,
                                        const QString &actionIdentifier);
    std::function<void()> action2Func;

    // Adds the application menu to a window.
    void populateMenuBar(QMainWindow *window);

    // The addresses behind the help entries; settings of the program.
    struct Links
    {
        QUrl help;
        QUrl support;
        QUrl videos;
        QUrl social;
    };
    static Links links();

    // Ends the event loop; tests replace it.
    std::function<void()> terminate;

public Q_SLOTS:
    void saveAction();
    void importWindowsData();
    void showHelp();
    void getSupport();
    void openYoutube();
    void openFacebook();
    // Another start asked this program to come to the front.
    void activate();

Q_SIGNALS:
    void backupMenuItemHiddenChanged(bool hidden);

private:
    bool m_backupMenuItemHidden = true;
    bool m_unsavedChangesGiven = false;
    // The last window closed and the program's end has begun.
    bool m_ending = false;
    PreferencesWindowController *m_preferencesController = nullptr;
};
