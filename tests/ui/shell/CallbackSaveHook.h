#pragma once
// A save hook over plain callbacks with a timer of its own, so the shell's
// tests can count saves and ticks without a store.

#include "shell/SaveHook.h"

#include <QObject>
#include <QTimer>

#include <functional>

// The one repeating autosave timer. Starting again replaces the running
// timer, so there is never more than one.
class AutoSaveTimer : public QObject
{
    Q_OBJECT
public:
    static constexpr int intervalMs = 3000;
    explicit AutoSaveTimer(QObject *parent = nullptr) : QObject(parent) {}
    void start(std::function<void()> tick)
    {
        m_timerActive = true;
        stop();
        m_timer = new QTimer(this);
        m_timer->setInterval(intervalMs);
        connect(m_timer, &QTimer::timeout, this, [this, tick] {
            if (m_timerActive && tick)
                tick();
        });
        m_timer->start();
    }
    void stop()
    {
        delete m_timer;
        m_timer = nullptr;
    }
    bool timerActive() const { return m_timerActive; }
    void setTimerActive(bool active) { m_timerActive = active; }
    QTimer *timer() const { return m_timer; }

private:
    QTimer *m_timer = nullptr;
    bool m_timerActive = false;
};

// Unset callbacks do nothing.
class CallbackSaveHook : public SaveHook
{
public:
    std::function<void()> saveData;
    std::function<void()> autoSaveTick;
    std::function<bool()> commit;
    std::function<bool()> changes;
    std::function<std::optional<SaveFailure>()> saveUser;

    void SaveData() override
    {
        if (saveData)
            saveData();
    }
    void startAutoSave() override
    {
        m_timer.start([this] {
            if (autoSaveTick)
                autoSaveTick();
        });
    }
    void stopAutoSave() override
    {
        m_timer.setTimerActive(false);
        m_timer.stop();
    }
    bool commitEditing() override { return commit ? commit() : true; }
    bool hasChanges() override { return changes ? changes() : false; }
    std::optional<SaveFailure> saveUserData() override { return saveUser ? saveUser() : std::nullopt; }
    AutoSaveTimer &autoSave() { return m_timer; }

private:
    AutoSaveTimer m_timer;
};
