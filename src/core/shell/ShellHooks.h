#pragma once
// Services of other parts of the program that the main window and the menu
// call; main fills them in as those parts arrive. Unset hooks do nothing.

#include <functional>

struct ShellHooks
{
    // DmgStorageManager.detachAllMountedDevices()
    std::function<void()> detachAllMountedDevices;
    // The first-run wizard as a sheet over the main window; onlyCountry shows
    // its country page alone.
    std::function<void(bool onlyCountry)> showFirstRunWizard;
    // Takes the running tutorial's transactions out of the books; the first
    // of the closing steps.
    std::function<void()> removeTutorialTransactions;
    // Menu entries of other subsystems; their entries stay disabled while unset.
    std::function<void()> importWindowsData;
    std::function<void()> showBackup;
    std::function<void()> showBackupImport;
    std::function<void()> showDeleteData;
};

ShellHooks &shellHooks();

// What closing the main window does, also run when the program quits while
// somebody is logged in: delete the tracked temporary folders, save, detach
// the document images, save again.
void RunMainWindowCloseSteps();
