/*
 * Holds the one save hook of the process and stands in a do-nothing hook while none is installed,
 * so callers need no null check.
 */
#include "shell/SaveHook.h"

namespace {
// Before the store is plugged in there is nothing to save.
class NoSaveHook : public SaveHook
{
public:
    void SaveData() override {}
    void startAutoSave() override {}
    void stopAutoSave() override {}
    // Reports success, so a caller isn't held up by an absent store.
    bool commitEditing() override { return true; }
    bool hasChanges() override { return false; }
    std::optional<SaveFailure> saveUserData() override { return std::nullopt; }
};

SaveHook *&installedHook()
{
    static SaveHook *h = nullptr;
    return h;
}
}

SaveHook &SaveHook::current()
{
    static NoSaveHook empty;
    return installedHook() ? *installedHook() : empty;
}

void SaveHook::setCurrent(SaveHook *hook)
{
    installedHook() = hook;
}
