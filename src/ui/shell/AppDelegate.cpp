/*
 * Runs the application-wide actions: quitting, saving, the preferences window, the menu bar,
 * notification replies and bringing a window to the front. Closing the last window and the quit
 * menu entry both end in requestQuit(), which first lets applicationShouldTerminate() save or ask,
 * then runs the main window's closing steps if they are still due, and only then calls terminate.
 * AppState::closeStepsRan tells the two routes apart, and m_ending marks an end begun by the last
 * window's closing. Much of the menu works through shellHooks(), so those hooks have to be set
 * before the menu bar is filled.
 */
#include "shell/AppDelegate.h"

#include "shell/AppState.h"
#include "shell/DesktopOpener.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/NotificationCenter.h"
#include "shell/PreferencesWindowController.h"
#include "shell/SaveHook.h"
#include "shell/ShellHooks.h"
#include "shell/UserNotification.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QSettings>
#include <QWindow>

#include <cstdio>

AppDelegate::AppDelegate(QObject *parent) : QObject(parent)
{
    terminate = [] { QCoreApplication::exit(0); };
    connect(&NotificationCenter::current(), &NotificationCenter::responseReceived, this,
            &AppDelegate::didReceiveNotificationResponse);
}

AppDelegate::~AppDelegate()
{
    // The controller is created without a parent, so it is deleted here; if the preferences were
    // never opened the pointer is null and nothing happens.
    delete m_preferencesController;
}

void AppDelegate::setBackupMenuItemHidden(bool hidden)
{
    // The signal goes out only on a real change, so the menu entries listening to it are not
    // updated for nothing.
    if (m_backupMenuItemHidden == hidden)
        return;
    m_backupMenuItemHidden = hidden;
    Q_EMIT backupMenuItemHiddenChanged(hidden);
}

void AppDelegate::showPreferences(QObject *, int tabIndex)
{
    // The window is built on first use and kept, so the panes are installed once and later calls
    // only show it at the wanted tab.
    if (!m_preferencesController) {
        m_preferencesController = new PreferencesWindowController;
        if (installPreferencePanes)
            installPreferencePanes(*m_preferencesController);
    }
    m_preferencesController->showWindow(tabIndex);
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    // Without a data key the store is not touched and nobody is asked.
    if (!AppState::dataKey)
        return TerminateReply::TerminateNow;
    if (!AppState::closeStepsRan)
        return confirmLosingUnsavedChanges() ? TerminateReply::TerminateNow : TerminateReply::TerminateCancel;
    // The main window's closing asked already, and there is no window left
    // to go back to: what its closing steps changed is saved if it can be.
    SaveHook &store = SaveHook::current();
    // The save is skipped if the commit is refused, and a failed save is only logged: from here on
    // the answer is to terminate in either case.
    if (store.commitEditing() && store.hasChanges())
        if (const auto failed = store.saveUserData())
            LOG_ERROR_E(failed->detail);
    return TerminateReply::TerminateNow;
}

bool AppDelegate::confirmLosingUnsavedChanges()
{
    // An open popup (an appointment's, say) writes back what it shows as it
    // closes: closed first, its change is saved with the rest.
    while (QWidget *popup = QApplication::activePopupWidget()) {
        // A popup that refuses to close would stay the active one, and without this break the loop
        // would never end.
        if (!popup->close())
            break;
    }
    // Once the user has agreed to lose the changes, a later pass through here neither saves nor
    // asks again.
    if (m_unsavedChangesGiven)
        return true;
    SaveHook &store = SaveHook::current();
    // An edit that cannot be committed counts as a cancel, so requestQuit() stops and the program
    // goes on running.
    if (!store.commitEditing()) {
        qWarning("AppDelegate unable to commit editing to terminate");
        return false;
    }
    if (!store.hasChanges())
        return true;
    const std::optional<SaveHook::SaveFailure> failed = store.saveUserData();
    if (!failed)
        return true;
    LOG_ERROR_E(failed->detail);
    AlertRequest ask;
    ask.messageText = QStringLiteral("Änderungen nicht gespeichert");
    ask.informativeText = failed->lostAtQuit;
    ask.buttons = {QStringLiteral("Trotzdem beenden"), QStringLiteral("Abbrechen")};
    // The first button is "Trotzdem beenden", so the order of the list above decides what counts
    // as consent.
    m_unsavedChangesGiven = MessageBoxPresenter::current().run(ask).button == AlertResponse::FirstButton;
    return m_unsavedChangesGiven;
}

void AppDelegate::requestQuit()
{
    if (applicationShouldTerminate() == TerminateReply::TerminateCancel) {
        // After a cancel the program lives on, and clearing the mark lets the next closing of the
        // last window begin the end anew.
        m_ending = false;
        return;
    }
    // Quitting with the main window open skips its closing, so its steps run
    // here: no decrypted image stays attached and no export folder stays
    // behind. After the window's own closing they are done already.
    if (AppState::dataKey && !AppState::closeStepsRan) {
        // Set before the steps run, so that a quit requested while they are still at work does not
        // start them a second time.
        AppState::closeStepsRan = true;
        RunMainWindowCloseSteps();
    }
    if (terminate)
        terminate();
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed()
{
    // A box shown after the main window closed (a detach refused, a failed
    // save) is a last window too: the end under way is not begun again.
    if (m_ending)
        return false;
    m_ending = true;
    // If an upload starts, the result is false and the program stays alive until the callback asks
    // for the quit. The queued call runs requestQuit() from the event loop of this object's
    // thread, not inside the callback. If none starts, requestQuit() runs directly and the result
    // is true.
    const bool started = UploadErrorLog([this] {
        QMetaObject::invokeMethod(this, [this] { requestQuit(); }, Qt::QueuedConnection);
    });
    if (!started)
        requestQuit();
    return !started;
}

void AppDelegate::didReceiveNotificationResponse(const QString &categoryIdentifier, quint64 serial,
                                                 const QString &actionIdentifier)
{
    // Only "action1" passes the category and serial on to the notification's handler; "action2"
    // just runs the function stored for it, and other identifiers are ignored.
    if (actionIdentifier == QStringLiteral("action1")) {
        // The notification's button brings the program to the front.
        activate();
        UserNotification::handleResponse(categoryIdentifier, serial, actionIdentifier);
    } else if (actionIdentifier == QStringLiteral("action2")) {
        if (action2Func)
            action2Func();
    }
}

void AppDelegate::populateMenuBar(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    QMenu *app = bar->addMenu(QStringLiteral("Sorvalin"));
    QAction *prefs = app->addAction(QStringLiteral("Einstellungen …"), this, [this] { showPreferences(this, 0); });
    prefs->setShortcut(QKeySequence::Preferences);
    QAction *backup = app->addAction(QStringLiteral("Backup …"), this, [] {
        if (shellHooks().showBackup)
            shellHooks().showBackup();
    });
    // The signal reports later changes only, so the state at this moment has to be applied by
    // hand.
    backup->setVisible(!m_backupMenuItemHidden);
    // Whether the hook exists is checked once, while the menu is built: one set afterwards leaves
    // the entry greyed out, although the click itself looks the hook up afresh.
    backup->setEnabled(bool(shellHooks().showBackup));
    connect(this, &AppDelegate::backupMenuItemHiddenChanged, backup, [backup](bool hidden) {
        backup->setVisible(!hidden);
    });
    QAction *restore = app->addAction(QStringLiteral("Backup importieren …"), this, [] {
        if (shellHooks().showBackupImport)
            shellHooks().showBackupImport();
    });
    restore->setVisible(!m_backupMenuItemHidden);
    restore->setEnabled(bool(shellHooks().showBackupImport));
    connect(this, &AppDelegate::backupMenuItemHiddenChanged, restore, [restore](bool hidden) {
        restore->setVisible(!hidden);
    });
    QAction *import = app->addAction(QStringLiteral("Daten der Windows-Version importieren …"), this,
                                     &AppDelegate::importWindowsData);
    import->setEnabled(bool(shellHooks().importWindowsData));
    QAction *deleteData = app->addAction(QStringLiteral("Daten löschen …"), this, [] {
        if (shellHooks().showDeleteData)
            shellHooks().showDeleteData();
    });
    deleteData->setEnabled(bool(shellHooks().showDeleteData));
    app->addSeparator();
    QAction *save = app->addAction(QStringLiteral("Speichern"), this, &AppDelegate::saveAction);
    save->setShortcut(QKeySequence::Save);
    app->addSeparator();
    // This entry goes straight to requestQuit() while the main window may still be open, without
    // the log upload that closing the last window tries first.
    QAction *quit = app->addAction(QStringLiteral("Beenden"), this, &AppDelegate::requestQuit);
    quit->setShortcut(QKeySequence::Quit);

    QMenu *help = bar->addMenu(QStringLiteral("Hilfe"));
    help->addAction(QStringLiteral("Sorvalin-Hilfe"), this, &AppDelegate::showHelp);
    help->addAction(QStringLiteral("Support kontaktieren"), this, &AppDelegate::getSupport);
    help->addAction(QStringLiteral("Video-Anleitungen"), this, &AppDelegate::openYoutube);
    help->addAction(QStringLiteral("Sorvalin in sozialen Netzwerken"), this, &AppDelegate::openFacebook);
}

AppDelegate::Links AppDelegate::links()
{
    // The settings are read on each call, so a changed address takes effect at the next click; a
    // key missing from the "Links" group falls back to the default beside it.
    QSettings settings;
    settings.beginGroup(QStringLiteral("Links"));
    return Links{
        QUrl(settings.value(QStringLiteral("help"), QStringLiteral("https://sorvalin.example/hilfe")).toString()),
        QUrl(settings.value(QStringLiteral("support"), QStringLiteral("mailto:support@sorvalin.example")).toString()),
        QUrl(settings.value(QStringLiteral("videos"), QStringLiteral("https://sorvalin.example/videos")).toString()),
        QUrl(settings.value(QStringLiteral("social"), QStringLiteral("https://sorvalin.example/social")).toString()),
    };
}

void AppDelegate::saveAction()
{
    SaveHook &store = SaveHook::current();
    // Unlike quitting, a refused commit does not stop this: whatever the store already counts as
    // changed is still saved.
    if (!store.commitEditing())
        qWarning("AppDelegate unable to commit editing before saving");
    if (!store.hasChanges())
        return;
    if (const std::optional<SaveHook::SaveFailure> failed = store.saveUserData()) {
        LOG_ERROR_E(failed->detail);
        // A failure with an empty notice is left to the log and shows no box.
        if (!failed->notice.isEmpty())
            MessageBox::Warning(failed->notice, failed->header);
    }
}

void AppDelegate::importWindowsData()
{
    if (shellHooks().importWindowsData)
        shellHooks().importWindowsData();
}

void AppDelegate::showHelp()
{
    DesktopOpener::openUrl(links().help);
}

void AppDelegate::getSupport()
{
    DesktopOpener::openUrl(links().support);
}

void AppDelegate::openYoutube()
{
    DesktopOpener::openUrl(links().videos);
}

void AppDelegate::openFacebook()
{
    DesktopOpener::openUrl(links().social);
}

void AppDelegate::activate()
{
    QWidget *target = QApplication::activeWindow();
    if (!target) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // With no active window the first visible top-level one is taken; menus are windows of
            // their own in Qt and are passed over.
            if (w->isVisible() && w->isWindow() && !w->inherits("QMenu")) {
                target = w;
                break;
            }
        }
    }
    // Printed before the check for a window, so the line appears even when there is none to raise,
    // and flushed so that it does not wait in the buffer when the output is a pipe.
    std::fprintf(stdout, "Activation requested by another start\n");
    std::fflush(stdout);
    if (!target)
        return;
    // Only the minimized bit is cleared and the rest is kept: a window that is minimized and
    // maximized comes back maximized and active.
    target->setWindowState((target->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    target->raise();
    target->activateWindow();
}
