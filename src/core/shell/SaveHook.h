#pragma once
// What the shell needs of the persistence stack: saving, the autosave timer
// and the quit request's save. CoreDataManager plugs in through a
// CallbackSaveHook (or its own subclass); tests count the calls.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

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
    // The error text of a failed save; none on success.
    virtual std::optional<QString> saveUserData() = 0;

    // Never null: before anything is plugged in, a hook that has nothing to save.
    static SaveHook &current();
    // Takes no ownership; nullptr goes back to the empty hook.
    static void setCurrent(SaveHook *hook);
};

// The one repeating autosave timer. Starting again replaces the running
// timer, so there is never more than one.
class AutoSaveTimer : public QObject
{
    Q_OBJECT
public:
    static constexpr int intervalMs = 3000;

    explicit AutoSaveTimer(QObject *parent = nullptr);
    void start(std::function<void()> tick);
    void stop();
    bool timerActive() const { return m_timerActive; }
    void setTimerActive(bool active) { m_timerActive = active; }
    // The running timer; nullptr when stopped.
    QTimer *timer() const { return m_timer; }

private:
    QTimer *m_timer = nullptr;
    bool m_timerActive = false;
};

// A SaveHook over plain callbacks; unset callbacks do nothing.
class CallbackSaveHook : public SaveHook
{
public:
    std::function<void()> saveData;
    // The tick's body; runs only while timerActive.
    std::function<void()> autoSaveTick;
    std::function<bool()> commit;
    std::function<bool()> changes;
    std::function<std::optional<QString>()> saveUser;

    void SaveData() override;
    void startAutoSave() override;
    void stopAutoSave() override;
    bool commitEditing() override;
    bool hasChanges() override;
    std::optional<QString> saveUserData() override;

    AutoSaveTimer &autoSave() { return m_timer; }

private:
    AutoSaveTimer m_timer;
};
