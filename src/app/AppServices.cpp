/*
 * Wires the subsystems to each other by storing lambdas in their handler slots, through which the
 * shell reaches the backup, client, account and finance code. Some install calls take effect at
 * once; the stored lambdas run only when their slot is called. The post-login steps look up
 * TherapistManager::currentTherapist at that moment and not here, since loading the therapist is
 * itself one of them. The disk images' notifier holds the delegate by reference, so the delegate
 * has to live as long as that notifier can be called.
 */
#include "AppServices.h"

#include "account/NotificationViewHandler.h"
#include "account/SVServer.h"
#include "account/SystemLogs.h"
#include "accounting/Accounting.h"
#include "backup/BackupManager.h"
#include "backup/StoreCopy.h"
#include "clients/Assets.h"
#include "clients/ClientManager.h"
#include "diskimage/DmgStorageManager.h"
#include "documents/TemplateManager.h"
#include "finances/BrunnelhavenManager.h"
#include "model/AutoCompleteAssetManager.h"
#include "model/CoreDataManager.h"
#include "model/OpenDocuments.h"
#include "model/Settings.h"
#include "model/ShellBindings.h"
#include "model/StoreFailureTexts.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/TherapistSteps.h"
#include "model/UserMessages.h"
#include "shell/AppDelegate.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/PostLoginSetup.h"
#include "shell/ShellHooks.h"
#include "shell/UserNotification.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdlib>

namespace {

UserNotification::categories categoryOf(const QString &raw)
{
    // Starts as info so that a category is returned even where fromRawValue leaves it untouched;
    // what that call returns is not looked at.
    UserNotification::categories c = UserNotification::categories::info;
    UserNotification::fromRawValue(raw, &c);
    return c;
}

}

// Program calls this before it makes the login window, so that the slots are filled by the time a
// login can run the post-login setup.
void installAppServices(AppDelegate &delegate)
{
    installTherapistSteps();
    installShellBindings();
    installAccountServices();
    TemplateManager::install();

    // Through the program's alerts, as every other message of the start.
    CoreDataManager::setFatalHandler([](const QString &text) {
        MessageBox::Critical(QStringLiteral("Die gespeicherten Daten konnten nicht geöffnet werden. Sorvalin wird "
                                            "beendet; die Daten bleiben unverändert."),
                             text);
    });
    // With the delegate as context the connection ends when the delegate goes, and a notice
    // emitted on another thread is shown on the delegate's.
    QObject::connect(&CoreDataManager::shared(), &CoreDataManager::notify, &delegate,
                     [](const QString &title, const QString &text, const QString &category) {
                         UserNotification::NewNotify(title, text, categoryOf(category));
                     });
    UserMessages::showHandler = [](const QString &text) { MessageBox::Show(text); };

    // Asked anew at each call, because the therapist is loaded after this wiring; nullopt tells
    // the storage manager that there is no folder to name.
    DmgStorageManager::setSaveFolderProvider([]() -> std::optional<QString> {
        if (!TherapistManager::currentTherapist)
            return std::nullopt;
        return Therapist::saveFolder();
    });
    // Disk-image work may report from a background queue.
    DmgStorageManager::setNotifier([&delegate](const QString &header, const QString &body) {
        // Called on another thread, this queues the notice for the delegate's event loop; called
        // on the delegate's own, it shows it directly. The texts are captured by value because the
        // queued call can run after the caller has returned.
        QMetaObject::invokeMethod(&delegate, [header, body] {
            UserNotification::NewNotify(header, body, UserNotification::categories::warn);
        });
    });
    // A document still open for writing in another program keeps the image
    // attached until the user has closed it.
    DmgStorageManager::setBusyHandler(OpenDocuments::askToClose);
    shellHooks().detachAllMountedDevices = [] { DmgStorageManager::detachAllMountedDevices(); };

    BackupManager::supportAddress = [] { return AppDelegate::links().support.path(); };

    // A reference to the shared set of steps: Program has already put showBackupMenuItem into it,
    // so the fields are filled one by one and the set is not replaced as a whole.
    PostLoginSteps &steps = postLoginSteps();
    steps.createAutoBackup = [] { BackupManager::beginAutoBackup(); };
    steps.finishAutoBackup = [] { BackupManager::endAutoBackup(); };
    steps.checkStore = [] {
        const auto refused = CoreDataManager::checkUserDataWritable();
        // Only NotWritable and Busy fail the step, with a log line and a warning. A refusal with
        // another code returns true like no refusal at all, and does so without a message.
        if (!refused || (refused->code != store::ErrorCode::NotWritable && refused->code != store::ErrorCode::Busy))
            return true;
        LOG_ERROR(QStringLiteral("The store cannot be opened for writing: ") + refused->description);
        const QString file = CoreDataManager::userDataStoreFile();
        MessageBox::Warning(StoreFailureTexts::notOpened(*refused, file, StoreCopy::indexesMarkedForRebuild(file)),
                            StoreFailureTexts::notOpenedTitle(*refused));
        return false;
    };
    steps.rebuildMarkedIndexes = [] { BackupManager::rebuildMarkedIndexes(); };
    steps.loadTherapist = [] {
        if (TherapistManager::loadTherapist())
            return true;
        LOG_ERROR(QStringLiteral("The therapist could not be loaded; the setup stops"));
        return false;
    };
    steps.storeDamaged = [] { return CoreDataManager::shared().userDataDamaged(); };
    steps.removeTutorialLeftovers = [] { Accounting::RemoveTutorialTransactions(); };
    steps.profileCount = [] {
        return TherapistManager::currentTherapist ? int(TherapistManager::currentTherapist->prop_clients().size()) : 0;
    };
    steps.setProfileCount = [](int count) {
        // profileCount gives 0 when no therapist is loaded; this test keeps such a 0 from being
        // passed to SVServer as if it were a real count.
        if (TherapistManager::currentTherapist)
            SVServer::SetProfileCount(count);
    };
    steps.importICD10Entries = [] { Assets::ImportICD10EntriesAsset(); };
    steps.importAutoCompleteAssets = [] { AutoCompleteAssetManager::ImportAutoCompleteAssets(); };
    steps.createSampleClients = [] { ClientManager::CreateSampleClientsOnce(); };
    steps.firstLogin = [] {
        const Therapist *t = TherapistManager::currentTherapist;
        // The order of the tests guards the pointers: without a therapist or without settings the
        // answer is false, and neither is followed.
        return t && t->settings() && t->settings()->firstLogin();
    };
    steps.downloadNotifications = [](const QString &user, const QString &password) {
        if (TherapistManager::currentTherapist)
            NotificationViewHandler().DownloadNotifications(user, password);
    };
    steps.uploadCrashReports = [] {
        if (TherapistManager::currentTherapist)
            SystemLogs().UploadCrashReports();
    };
    // Runs now, during the wiring, while Setup and the settling of cancellations wait for the
    // step, in that order.
    BrunnelhavenManager::InstallBridge();
    steps.setupCashRegister = [] {
        BrunnelhavenManager::Setup(TherapistManager::currentTherapist);
        BrunnelhavenManager::SettleUnansweredCancellations();
    };
    steps.ensureStorageImage = [] {
        if (TherapistManager::currentTherapist)
            TherapistManager::currentTherapist->storageImage();
    };
}
