#include "Program.h"

#include "AppServices.h"
#include "MainWindowPages.h"
#include "account/LoginState.h"
#include "account/LoginWindow.h"
#include "backup/BackupCreateViewController.h"
#include "backup/BackupImportViewController.h"
#include "backup/BackupTexts.h"
#include "backup/DeleteDataViewController.h"
#include "backup/DeveloperConsoleViewController.h"
#include "backup/StagingFolder.h"
#include "backup/WinToMacConverter.h"
#include "model/CoreDataManager.h"
#include "model/ExternalInvoice.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/ValueTransformers.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/CountryLocalization.h"
#include "shell/FileDialog.h"
#include "shell/GeneralHelpers.h"
#include "shell/LoadingOverlay.h"
#include "shell/MainWindowController.h"
#include "shell/MessageBox.h"
#include "shell/PostLoginSetup.h"
#include "shell/ShellHooks.h"
#include "shell/UserNotification.h"
#include "shell/WheelNeedsFocus.h"
#include "store/LongWork.h"

#include <QApplication>

struct Program::Private
{
    // Before the first window, so that every box is polished under the rule.
    WheelNeedsFocus wheelNeedsFocus;
    AppDelegate delegate;
    std::unique_ptr<MainWindowController> mainWindow;
    std::unique_ptr<LoginWindow> login;
};

Program::Program() : d(std::make_unique<Private>())
{
    registerValueTransformers();
    // What a run that died left in the data folder goes first: a swap it was
    // in the middle of is rolled back, unpacked backups are removed.
    const QStringList keptStaging = StagingFolder::recoverAbandoned();
    UserNotification::registerCategories();

    AppDelegate &delegate = d->delegate;
    AppState::appDelegate = &delegate;
    delegate.installPreferencePanes = installPreferencePanes;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &delegate,
                     [&delegate] { delegate.applicationShouldTerminateAfterLastWindowClosed(); });

    postLoginSteps().showBackupMenuItem = [&delegate] { delegate.setBackupMenuItemHidden(false); };

    installAppServices(delegate);
    StagingFolder::keepAndTell(keptStaging);
    // Files a killed run left in its temporary folders (a bill's filled
    // invoice, an export's copies) go as the next run starts.
    DeleteTempFoldersOfEndedRuns();
    LoginState::setLocalization = [](const std::optional<QString> &country) { SetLocalization(country); };

    Private *p = d.get();
    shellHooks().showBackup = [p] {
        if (p->mainWindow)
            BackupCreateViewController::present(p->mainWindow.get());
    };
    shellHooks().showBackupImport = [p] {
        if (p->mainWindow)
            BackupImportViewController::present(p->mainWindow.get());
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
    WinToMacConverter::showProgress = [p](const QString &text, int percent) {
        LoadingOverlay::showOverWindow(p->mainWindow.get(), text, percent);
    };
    // The store's own long work (a large index rebuilt) shows over the window
    // in front: a dialog, the main window or the login window.
    store::LongWork::setDisplay([p](const QString &text, int percent) {
        QWidget *window = QApplication::activeModalWidget();
        if (!window && p->mainWindow && p->mainWindow->isVisible())
            window = p->mainWindow.get();
        if (!window && p->login && p->login->isVisible())
            window = p->login.get();
        LoadingOverlay::paintOverWindow(window, text, percent);
    });
    shellHooks().importWindowsData = [] { WinToMacConverter().StartImport(); };
    p->login = std::make_unique<LoginWindow>();
    LoginWindow *login = p->login.get();
    login->openDataDeletion = [endAfterDeletion] { DeleteDataViewController::present(endAfterDeletion); };
    login->openDeveloperConsole = [] { DeveloperConsoleViewController::present(); };
    login->postLoginSetup = [] { return PostLoginSetup(); };
    login->openRestore = [login] {
        BackupImportViewController sheet(login);
        return sheet.exec() == QDialog::Accepted && CoreDataManager::shared().userDataOpen()
            && !CoreDataManager::shared().userDataDamaged();
    };
    // Damage found once the practice is shown; the login tells its own.
    QObject::connect(&CoreDataManager::shared(), &CoreDataManager::userDataDamageFound, &delegate, [p] {
        if (p->mainWindow)
            MessageBox::Warning(BackupTexts::storeDamagedInSession(), QStringLiteral("Gespeicherte Daten beschädigt"));
    }, Qt::QueuedConnection);
    QObject::connect(login, &LoginWindow::loginFinished, &delegate, [p] {
        if (!TherapistManager::currentTherapist) {
            MessageBox::Show(QStringLiteral("Ihr Profil konnte nicht geladen werden. Sorvalin wird beendet; Ihre "
                                            "Daten bleiben unverändert."),
                             QStringLiteral("Fehler"));
            QCoreApplication::exit(1);
            return;
        }
        p->mainWindow = std::make_unique<MainWindowController>();
        installPages(*p->mainWindow->shellViewController());
        p->mainWindow->show();
        p->login->hide();
    });
    login->show();
}

Program::~Program()
{
    store::LongWork::setDisplay({});
    d->mainWindow.reset();
    d->login.reset();
    CoreDataManager::closeStores();
    AppState::appDelegate = nullptr;
}

QStringList Program::lockedFolders()
{
    return {CoreDataManager::dataFolder(), Therapist::saveFolder()};
}

AppDelegate &Program::delegate()
{
    return d->delegate;
}

LoginWindow *Program::loginWindow() const
{
    return d->login.get();
}

MainWindowController *Program::mainWindow() const
{
    return d->mainWindow.get();
}
