#include "AppServices.h"
#include "MainWindowPages.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/CrashReporter.h"
#include "shell/LoadingOverlay.h"
#include "shell/LocalTimeZone.h"
#include "shell/FreedesktopNotificationCenter.h"
#include "shell/GermanLocale.h"
#include "shell/LogManager.h"
#include "shell/MainWindowController.h"
#include "shell/MessageBox.h"
#include "shell/PostLoginSetup.h"
#include "shell/PrivateFiles.h"
#include "shell/QtMessageBoxPresenter.h"
#include "shell/SaveHook.h"
#include "shell/Shell.h"
#include "shell/ShellHooks.h"
#include "shell/SingleInstance.h"
#include "shell/Theme.h"
#include "shell/WindowPlacement.h"
#include "account/LoginState.h"
#include "account/LoginWindow.h"
#include "model/ExternalInvoice.h"
#include "backup/BackupCreateViewController.h"
#include "backup/BackupImportViewController.h"
#include "backup/DeleteDataViewController.h"
#include "backup/DeveloperConsoleViewController.h"
#include "backup/StagingFolder.h"
#include "backup/WinToMacConverter.h"
#include "shell/FileDialog.h"
#include "model/CoreDataManager.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/ValueTransformers.h"
#include "shell/CountryLocalization.h"
#include "shell/UserNotification.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Alerts written to a file and answered with their first button, for runs
// without anyone at the screen (the start-up tests).
class AlertLogPresenter : public MessageBoxPresenter
{
public:
    explicit AlertLogPresenter(const QString &path) : m_path(path) {}
    AlertResponse run(const AlertRequest &request) override
    {
        QFile f(m_path);
        if (f.open(QIODevice::Append)) {
            f.write((request.messageText + QLatin1Char('\n') + request.informativeText + QLatin1Char('\n')
                     + request.buttons.join(QLatin1Char('|')) + QLatin1Char('\n'))
                        .toUtf8());
        }
        return AlertResponse{AlertResponse::FirstButton, {}};
    }

private:
    QString m_path;
};

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &c, 1);
}

// A termination signal (logout, kill) takes the same way as quitting from the
// menu, so a logged-in session is saved and cleaned up.
void routeTerminationSignals(AppDelegate *delegate)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, delegate);
    QObject::connect(notifier, &QSocketNotifier::activated, delegate, [delegate] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[1], &c, 1);
        delegate->requestQuit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// In the build tree the tools lie beside the program; installed, they lie in
// a private folder off the PATH.
void useInstalledTools()
{
    const QDir own(QCoreApplication::applicationDirPath());
    const QString installed = QDir::cleanPath(own.filePath(QStringLiteral(SORVALIN_TOOLS_FROM_BIN)));
    if (!QFileInfo::exists(own.filePath(QStringLiteral("hdiutil")))
        && QFileInfo::exists(QDir(installed).filePath(QStringLiteral("hdiutil"))))
        Shell::setToolFolder(installed);
}

}

int main(int argc, char **argv)
{
    pinLocalTimeZone();
    GermanLocale::use();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorvalin"));
    // Qt's own dialogs (file, folder and print panels, standard buttons) speak German too.
    GermanLocale::installQtTranslations();
    QApplication::setOrganizationName(QStringLiteral("Sorvalin"));
    QApplication::setApplicationVersion(QStringLiteral(SORVALIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("sorvalin"));
    QApplication::setQuitOnLastWindowClosed(false);
    PrivateFiles::protectProgramFiles();

    QtMessageBoxPresenter widgetAlerts;
    const QString alertLog = qEnvironmentVariable("SORVALIN_ALERT_LOG");
    AlertLogPresenter loggedAlerts(alertLog);
    MessageBoxPresenter::setCurrent(alertLog.isEmpty() ? static_cast<MessageBoxPresenter *>(&widgetAlerts)
                                                       : &loggedAlerts);

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/desktop/sorvalin.svg")));
    // Every window of its own (preferences, sheets, message boxes) takes the
    // program's look, not only the main and login windows.
    app.setStyleSheet(Theme::styleSheet());
    WindowPlacement windowPlacement;
    useInstalledTools();

    registerValueTransformers();
    CrashReporter::install();

    SingleInstance instance;
    // The stores and the documents: another XDG_DATA_HOME on the same home
    // still writes the same document image.
    const SingleInstance::Claim claim = instance.claim({CoreDataManager::dataFolder(), Therapist::saveFolder()});
    if (claim == SingleInstance::Claim::LockUnusable) {
        MessageBox::Critical(
            QStringLiteral("Sorvalin kann nicht gestartet werden."),
            QStringLiteral("Die Sperrdatei \"%1\" ist keine gewöhnliche Datei (zum Beispiel ein Ordner oder eine "
                           "Verknüpfung). Sie verhindert, dass zwei geöffnete Sorvalin dieselben Daten ändern. Bitte "
                           "entfernen Sie sie und starten Sie Sorvalin erneut. Ihre Daten bleiben unverändert.")
                .arg(instance.unusableLock()));
        return 1;
    }
    if (claim == SingleInstance::Claim::AnotherRuns) {
        MessageBox::Critical(
            QStringLiteral("Das Programm ") + QApplication::applicationName() + QStringLiteral(" ist bereits geöffnet."),
            QStringLiteral("Die geöffnete Version wird nun aktiviert. Sollte Sorvalin nicht geöffnet werden, "
                           "beenden Sie das laufende Sorvalin über die Systemüberwachung Ihres Desktops."));
        instance.activateRunningInstance();
        return 0;
    }
    // What a run that died left in the data folder goes first: a swap it was
    // in the middle of is rolled back, unpacked backups are removed.
    const QStringList keptStaging = StagingFolder::recoverAbandoned();

    FreedesktopNotificationCenter notifications;
    NotificationCenter::setCurrent(&notifications);
    UserNotification::registerCategories();

    AppDelegate delegate;
    AppState::appDelegate = &delegate;
    delegate.installPreferencePanes = installPreferencePanes;
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate, &AppDelegate::activate);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &delegate,
                     [&delegate] { delegate.applicationShouldTerminateAfterLastWindowClosed(); });
    routeTerminationSignals(&delegate);

    postLoginSteps().showBackupMenuItem = [&delegate] { delegate.setBackupMenuItemHidden(false); };

    installAppServices(delegate);
    StagingFolder::keepAndTell(keptStaging);
    LoginState::setLocalization = [](const std::optional<QString> &country) { SetLocalization(country); };

    std::unique_ptr<MainWindowController> mainWindow;
    shellHooks().showBackup = [&mainWindow] {
        if (mainWindow)
            BackupCreateViewController::present(mainWindow.get());
    };
    shellHooks().showBackupImport = [&mainWindow] {
        if (mainWindow)
            BackupImportViewController::present(mainWindow.get());
    };
    // After a deletion the program ends: with saving for the finance data,
    // without (and without the quit path) once all data are gone.
    const auto endAfterDeletion = [&delegate](bool saving) {
        if (saving)
            delegate.requestQuit();
        else
            QCoreApplication::exit(0);
    };
    shellHooks().showDeleteData = [endAfterDeletion] { DeleteDataViewController::present(endAfterDeletion); };
    WinToMacConverter::chooseBackupFile = [] {
        return FileDialog::OpenFile(QStringLiteral("Windows Backup auswählen"), false, QStringList{QStringLiteral("sv")});
    };
    ExternalInvoice::openPanel = [](const QString &title) { return FileDialog::OpenFile(title, false, std::nullopt); };
    WinToMacConverter::showProgress = [&mainWindow](const QString &text, int percent) {
        LoadingOverlay::showOverWindow(mainWindow.get(), text, percent);
    };
    shellHooks().importWindowsData = [] { WinToMacConverter().StartImport(); };
    auto login = std::make_unique<LoginWindow>();
    login->openDataDeletion = [endAfterDeletion] { DeleteDataViewController::present(endAfterDeletion); };
    login->openDeveloperConsole = [] { DeveloperConsoleViewController::present(); };
    login->postLoginSetup = [] { return PostLoginSetup(); };
    QObject::connect(login.get(), &LoginWindow::loginFinished, &delegate, [&] {
        if (!TherapistManager::currentTherapist) {
            MessageBox::Show(QStringLiteral("Ihr Profil konnte nicht geladen werden. Sorvalin wird beendet; Ihre "
                                            "Daten bleiben unverändert."),
                             QStringLiteral("Fehler"));
            QCoreApplication::exit(1);
            return;
        }
        mainWindow = std::make_unique<MainWindowController>();
        installPages(*mainWindow->shellViewController());
        mainWindow->show();
        login->hide();
    });
    login->show();

    const int result = app.exec();
    // Windows first, then the stores, then the services: nothing that watches
    // a store may outlive it, and no store may outlive QApplication.
    mainWindow.reset();
    login.reset();
    CoreDataManager::closeStores();
    NotificationCenter::setCurrent(nullptr);
    MessageBoxPresenter::setCurrent(nullptr);
    AppState::appDelegate = nullptr;
    return result;
}
