#include "TempHome.h"
#include "WaitUntil.h"

#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/CountryLocalization.h"
#include "shell/GeneralHelpers.h"
#include "shell/MainWindowController.h"
#include "shell/RecordingMessageBox.h"
#include "CallbackSaveHook.h"
#include "shell/ShellHooks.h"
#include "shell/ShellViewController.h"
#include "shell/TempFolderRegistry.h"
#include "shell/TherapistAccess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
// Records the calls of the persistence stack and the disk-image tool in one
// list, so their order shows.
class RecordingSaveHook : public CallbackSaveHook
{
public:
    explicit RecordingSaveHook(QStringList *calls) : m_calls(calls)
    {
        saveData = [this] { m_calls->append(QStringLiteral("SaveData")); };
        autoSaveTick = [this] { ++ticks; };
    }
    int ticks = 0;

private:
    QStringList *m_calls;
};
}

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppState::resetForTests();
        SaveHook::setCurrent(&hook);
        TempFolderRegistry::setCurrent(&registry);
        shellHooks().detachAllMountedDevices = [this] { calls << QStringLiteral("detachAll"); };
    }
    void TearDown() override
    {
        shellHooks() = ShellHooks();
        TempFolderRegistry::setCurrent(nullptr);
        SaveHook::setCurrent(nullptr);
        TherapistAccess::setCurrent(nullptr);
        AppState::resetForTests();
    }

    TempHome home;
    QStringList calls;
    RecordingSaveHook hook{&calls};
    InMemoryTempFolderRegistry registry;
};

TEST_F(MainWindowTest, OneThreeSecondAutosaveTimerWhileOpen)
{
    // Started before the timer is: a loaded machine delays a tick, never
    // brings it forward, so the first comes no sooner than the interval
    // (less a coarse timer's 5 %) after this.
    QElapsedTimer clock;
    clock.start();
    MainWindowController window;
    window.show();
    QApplication::processEvents();

    // Window and shell both start autosaving; the second start replaces the first.
    QTimer *timer = hook.autoSave().timer();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 3000);
    EXPECT_EQ(hook.autoSave().findChildren<QTimer *>().size(), 1);
    EXPECT_TRUE(hook.autoSave().timerActive());

    ASSERT_TRUE(waitUntil([&] { return hook.ticks >= 1; }));
    EXPECT_GE(clock.elapsed(), 2850) << "ticks come every 3 seconds, not more often";

    // Restore and import switch autosaving off and on again: still one timer.
    hook.stopAutoSave();
    EXPECT_FALSE(hook.autoSave().timer());
    hook.startAutoSave();
    EXPECT_EQ(hook.autoSave().findChildren<QTimer *>().size(), 1);
}

TEST_F(MainWindowTest, LoadingDetachesLeftoverImagesAndSetsTheCloseAction)
{
    MainWindowController window;
    EXPECT_EQ(calls, QStringList{QStringLiteral("detachAll")});
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(AppState::closeMainWindowAction);
    AppState::closeMainWindowAction();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, ClosingDeletesTrackedFoldersSavesAndDetaches)
{
    MainWindowController window;
    window.show();
    QApplication::processEvents();
    calls.clear();

    const std::optional<QString> exportFolder = lib::GetTempPath();
    ASSERT_TRUE(exportFolder);
    // A save that would run before the deletion would store the folder still
    // listed; the order matters.
    hook.saveData = [this] {
        calls.append(registry.urlToDelete().value_or(QStringList()).isEmpty() ? QStringLiteral("SaveData")
                                                                                : QStringLiteral("SaveData (folders left)"));
    };
    window.close();
    EXPECT_FALSE(QFileInfo::exists(*exportFolder));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("SaveData"), QStringLiteral("detachAll"), QStringLiteral("SaveData")}));
}

// Closing the window is followed by the quit of the last window closed
// (main connects QGuiApplication::lastWindowClosed, which only comes while
// exec() runs): the closing steps run once, not again on the way out.
TEST_F(MainWindowTest, ClosingTheWindowWhileLoggedInRunsTheClosingStepsOnce)
{
    AppState::dataKey = QStringLiteral("key");
    AppDelegate delegate;
    delegate.terminate = [this] { calls << QStringLiteral("terminate"); };
    const QStringList once = {QStringLiteral("SaveData"), QStringLiteral("detachAll"), QStringLiteral("SaveData"),
                              QStringLiteral("terminate")};
    {
        MainWindowController window;
        window.show();
        QApplication::processEvents();
        calls.clear();
        window.close();
        delegate.applicationShouldTerminateAfterLastWindowClosed();
    }
    EXPECT_EQ(calls, once);

    // A quit with the window still open runs them itself.
    AppState::closeStepsRan = false;
    MainWindowController window;
    window.show();
    QApplication::processEvents();
    calls.clear();
    delegate.requestQuit();
    EXPECT_EQ(calls, once);
}

// The user closes the window with changes the store does not take now
// (damaged, a full disk, ...): asked first, "Abbrechen" keeps the window
// open for them and runs none of the closing steps; the other button closes
// it as usual, and the quit that follows does not ask again.
TEST_F(MainWindowTest, ClosingWithChangesThatCannotBeSavedAsksFirst)
{
    AppState::dataKey = QStringLiteral("key");
    AppDelegate delegate;
    AppState::appDelegate = &delegate;
    delegate.terminate = [this] { calls << QStringLiteral("terminate"); };
    RecordingMessageBox alerts;
    hook.changes = [] { return true; };
    hook.saveUser = [] {
        return std::optional(SaveHook::SaveFailure{QStringLiteral("database or disk is full"), QString(), QString()});
    };
    MainWindowController window;
    window.show();
    QApplication::processEvents();
    calls.clear();

    alerts.answer(AlertResponse::SecondButton); // "Abbrechen"
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(calls.isEmpty());
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Änderungen nicht gespeichert"));

    alerts.answer(AlertResponse::FirstButton); // "Trotzdem beenden"
    EXPECT_TRUE(window.close());
    delegate.applicationShouldTerminateAfterLastWindowClosed();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("SaveData"), QStringLiteral("detachAll"), QStringLiteral("SaveData"),
                                  QStringLiteral("terminate")}));
    EXPECT_EQ(alerts.alerts.size(), 2);
}

TEST_F(MainWindowTest, FirstRunWizardSheets)
{
    InMemoryTherapist therapist;
    TherapistAccess::setCurrent(&therapist);
    QList<bool> shown;
    shellHooks().showFirstRunWizard = [&](bool onlyCountry) { shown << onlyCountry; };

    therapist.m_firstLogin = true;
    SetLocalization(QStringLiteral("at"));
    {
        MainWindowController window;
        window.show();
        QApplication::processEvents();
    }
    therapist.m_firstLogin = false;
    SetLocalization(std::nullopt);
    {
        MainWindowController window;
        window.show();
        QApplication::processEvents();
    }
    SetLocalization(QStringLiteral("de"));
    {
        MainWindowController window;
        window.show();
        QApplication::processEvents();
    }
    EXPECT_EQ(shown, (QList<bool>{false, true})) << "whole wizard, then the country page alone, then nothing";
}
