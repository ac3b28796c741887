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
    DeleteTempFolders();
    SaveHook::current().SaveData();
    if (shellHooks().detachAllMountedDevices)
        shellHooks().detachAllMountedDevices();
    SaveHook::current().SaveData();
}
