#include "shell/SaveHook.h"

#include <QTimer>

namespace {
SaveHook *&installedHook()
{
    static SaveHook *h = nullptr;
    return h;
}
}

SaveHook &SaveHook::current()
{
    static CallbackSaveHook empty;
    return installedHook() ? *installedHook() : empty;
}

void SaveHook::setCurrent(SaveHook *hook)
{
    installedHook() = hook;
}

AutoSaveTimer::AutoSaveTimer(QObject *parent) : QObject(parent) {}

void AutoSaveTimer::start(std::function<void()> tick)
{
    m_timerActive = true;
    stop();
    m_timer = new QTimer(this);
    m_timer->setInterval(intervalMs);
    m_timer->setSingleShot(false);
    connect(m_timer, &QTimer::timeout, this, [this, tick] {
        if (m_timerActive && tick)
            tick();
    });
    m_timer->start();
}

void AutoSaveTimer::stop()
{
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
        m_timer = nullptr;
    }
}

void CallbackSaveHook::SaveData()
{
    if (saveData)
        saveData();
}

void CallbackSaveHook::startAutoSave()
{
    m_timer.start([this] {
        if (autoSaveTick)
            autoSaveTick();
    });
}

void CallbackSaveHook::stopAutoSave()
{
    m_timer.setTimerActive(false);
    m_timer.stop();
}

bool CallbackSaveHook::commitEditing()
{
    return commit ? commit() : true;
}

bool CallbackSaveHook::hasChanges()
{
    return changes ? changes() : false;
}

std::optional<QString> CallbackSaveHook::saveUserData()
{
    return saveUser ? saveUser() : std::nullopt;
}
