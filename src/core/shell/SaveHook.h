#pragma once
// What the shell needs of the persistence stack: saving, the autosave timer
// and the quit request's save. The records plug the store in; tests install
// a recording hook.

#include <QString>

#include <functional>
#include <optional>


class SaveHook
{
public:
    virtual ~SaveHook() = default;

    // CoreDataManager.SaveData(): both stores; reports its own errors.
    virtual void SaveData() = 0;
    // timerActive = true and exactly one repeating 3.0-second timer whose
    // ticks call autoSaveTick.
    virtual void startAutoSave() = 0;
    virtual void stopAutoSave() = 0;

    // The quit request's path over the user-data context.
    virtual bool commitEditing() = 0;
    virtual bool hasChanges() = 0;
    // A save of the user data that failed (the store found damaged, a full
    // disk, a folder that may not be written, ...): the error for the log,
    // and in German for the user its cause and what to do, as the notice of
    // a failed save (with its header; empty where the failure was told as it
    // was found, as damage is) and as what a quit now would lose.
    struct SaveFailure
    {
        QString detail;
        QString notice;
        QString lostAtQuit;
        QString header = QStringLiteral("Fehler");
    };
    // None on success.
    virtual std::optional<SaveFailure> saveUserData() = 0;

    // Never null: before anything is plugged in, a hook that has nothing to save.
    static SaveHook &current();
    // Takes no ownership; nullptr goes back to the empty hook.
    static void setCurrent(SaveHook *hook);
};
