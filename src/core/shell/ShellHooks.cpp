/*
 * Holds the program's one shared hook table and runs the closing steps, saving both before and
 * after the detach.
 */
#include "shell/ShellHooks.h"

#include "shell/GeneralHelpers.h"
#include "shell/SaveHook.h"

ShellHooks &shellHooks()
{
    static ShellHooks hooks;
    return hooks;
}

void RunMainWindowCloseSteps()
{
    // Tested first because calling an empty std::function throws std::bad_function_call.
    if (shellHooks().removeTutorialTransactions)
        shellHooks().removeTutorialTransactions();
    DeleteTempFolders();
    SaveHook::current().SaveData();
    if (shellHooks().detachAllMountedDevices)
        shellHooks().detachAllMountedDevices();
    SaveHook::current().SaveData();
}
