#pragma once
// Prepares the logged-in user's data after a login, in a fixed order. The
// steps belong to other parts of the program; main fills them in, and an
// unset step is skipped.

#include <QString>

#include <functional>

struct PostLoginSteps
{
    std::function<void()> createAutoBackup;          // BackupManager.createAutoBackup(): its start
    std::function<void()> finishAutoBackup;          // its end, once the other steps ran
    std::function<bool()> checkStore;                // the user-data store can be written now; false (and told) when not
    std::function<void()> rebuildMarkedIndexes;      // BackupManager.rebuildMarkedIndexes(), before the store opens
    std::function<bool()> loadTherapist;             // TherapistManager.loadTherapist(); false when it failed
    std::function<bool()> storeDamaged;              // a read found the user-data store damaged or unreadable
    std::function<void()> removeTutorialLeftovers;   // Accounting.RemoveTutorialTransactions()
    std::function<void()> showBackupMenuItem;        // appDelegate.backupMenuItemHidden = false
    std::function<int()> profileCount;               // currentTherapist.prop_clients.count
    std::function<void(int count)> setProfileCount;  // SVServer.SetProfileCount(count:)
    std::function<void()> importICD10Entries;        // Assets.ImportICD10EntriesAsset()
    std::function<void()> importAutoCompleteAssets;  // AutoCompleteAssetManager.ImportAutoCompleteAssets()
    std::function<bool()> firstLogin;                // currentTherapist.settings.firstLogin
    std::function<void()> ensureStorageImage;        // reading Therapist.storageImage
    std::function<void()> createSampleClients;       // ClientManager.CreateSampleClients()
    std::function<void()> setupCashRegister;         // BrunnelhavenManager.Setup(therapist:)
    std::function<void(const QString &user, const QString &password)> downloadNotifications;
    std::function<void()> uploadCrashReports;        // SystemLogs().UploadCrashReports()
};

// The steps the program runs; filled in by main.
PostLoginSteps &postLoginSteps();

enum class PostLoginOutcome {
    Ready,
    // The practice data could not be loaded: the setup stopped there, and
    // the login must not go on to the main window.
    NotLoaded,
    // A read found the stored data damaged: the setup stopped at the step
    // that found it, and the login must not show what was read as the
    // practice.
    Damaged,
    // The store cannot be written or another program holds it: the user was
    // told why, and nothing was rebuilt or read.
    NotOpened,
};

PostLoginOutcome PostLoginSetup();
PostLoginOutcome PostLoginSetup(const PostLoginSteps &steps);
