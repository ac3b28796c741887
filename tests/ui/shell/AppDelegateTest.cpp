#include "TempHome.h"

#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/PreferencesWindowController.h"
#include "shell/RecordingMessageBox.h"
#include "shell/RecordingNotificationCenter.h"
#include "CallbackSaveHook.h"
#include "shell/ShellHooks.h"
#include "shell/TempFolderRegistry.h"
#include "shell/UserNotification.h"

#include <QApplication>
#include <QFileInfo>
#include <QTabWidget>

#include <gtest/gtest.h>

class AppDelegateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppState::resetForTests();
        LogManager::clearForTests();
        UserNotification::resetForTests();
        SaveHook::setCurrent(&hook);
        TempFolderRegistry::setCurrent(&registry);
        hook.saveData = [this] { calls << QStringLiteral("SaveData"); };
        hook.changes = [this] { return changes; };
        hook.saveUser = [this]() -> std::optional<QString> {
            calls << QStringLiteral("saveUserData");
            return saveError;
        };
        shellHooks().detachAllMountedDevices = [this] { calls << QStringLiteral("detachAll"); };
        delegate = std::make_unique<AppDelegate>();
        delegate->terminate = [this] { calls << QStringLiteral("terminate"); };
    }
    void TearDown() override
    {
        delegate.reset();
        shellHooks() = ShellHooks();
        TempFolderRegistry::setCurrent(nullptr);
        SaveHook::setCurrent(nullptr);
        LogManager::setUploader({});
        LogManager::clearForTests();
        AppState::resetForTests();
    }

    TempHome home;
    RecordingNotificationCenter center;
    RecordingMessageBox boxes;
    CallbackSaveHook hook;
    InMemoryTempFolderRegistry registry;
    std::unique_ptr<AppDelegate> delegate;
    QStringList calls;
    bool changes = false;
    std::optional<QString> saveError;
};

TEST_F(AppDelegateTest, QuitBeforeLoginNeitherSavesNorAsks)
{
    changes = true;
    delegate->requestQuit();
    EXPECT_EQ(calls, QStringList{QStringLiteral("terminate")});
    EXPECT_TRUE(boxes.alerts.isEmpty());
}

TEST_F(AppDelegateTest, QuitWhileLoggedInSavesAndCleansUp)
{
    AppState::dataKey = QStringLiteral("key");
    changes = true;
    const std::optional<QString> exportFolder = lib::GetTempPath();
    ASSERT_TRUE(exportFolder);
    delegate->requestQuit();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("saveUserData"), QStringLiteral("SaveData"), QStringLiteral("detachAll"),
                                  QStringLiteral("SaveData"), QStringLiteral("terminate")}));
    EXPECT_FALSE(QFileInfo::exists(*exportFolder)) << "no export folder stays on disk";
}

TEST_F(AppDelegateTest, FailedSaveOnQuitAsksAndCancelKeepsRunning)
{
    AppState::dataKey = QStringLiteral("key");
    changes = true;
    saveError = QStringLiteral("disk I/O error");
    boxes.answer(AlertResponse::FirstButton);   // the error itself
    boxes.answer(AlertResponse::SecondButton);  // "Cancel"
    delegate->requestQuit();
    EXPECT_EQ(calls, QStringList{QStringLiteral("saveUserData")});
    ASSERT_EQ(boxes.alerts.size(), 2);
    EXPECT_EQ(boxes.alerts[1].messageText, QStringLiteral("Could not save changes while quitting. Quit anyway?"));
    EXPECT_EQ(boxes.alerts[1].informativeText,
              QStringLiteral("Quitting now will lose any changes you have made since the last successful save"));
    EXPECT_EQ(boxes.alerts[1].buttons, (QStringList{QStringLiteral("Quit anyway"), QStringLiteral("Cancel")}));

    calls.clear();
    boxes.answer(AlertResponse::FirstButton);
    boxes.answer(AlertResponse::FirstButton);  // "Quit anyway"
    delegate->requestQuit();
    EXPECT_EQ(calls.last(), QStringLiteral("terminate"));
    EXPECT_TRUE(calls.contains(QStringLiteral("detachAll")));
}

TEST_F(AppDelegateTest, NoChangesQuitsWithoutSavingTheUserData)
{
    AppState::dataKey = QStringLiteral("key");
    hook.commit = [] { return true; };
    delegate->requestQuit();
    EXPECT_FALSE(calls.contains(QStringLiteral("saveUserData")));
    EXPECT_EQ(calls.last(), QStringLiteral("terminate"));
}

TEST_F(AppDelegateTest, FailedCommitCancelsTheQuit)
{
    AppState::dataKey = QStringLiteral("key");
    hook.commit = [] { return false; };
    EXPECT_EQ(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::TerminateCancel);
}

TEST_F(AppDelegateTest, LastWindowClosedUploadsTheLogFirst)
{
    EXPECT_TRUE(delegate->applicationShouldTerminateAfterLastWindowClosed()) << "empty log: ends at once";
    EXPECT_EQ(calls, QStringList{QStringLiteral("terminate")});

    calls.clear();
    LOG_ERROR(QStringLiteral("something failed"));
    std::function<void()> finishUpload;
    LogManager::setUploader([&](const QString &, bool, std::function<void()> done) { finishUpload = done; });
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_TRUE(calls.isEmpty()) << "the program waits for the upload";
    ASSERT_TRUE(finishUpload);
    finishUpload();
    QApplication::processEvents();
    EXPECT_EQ(calls, QStringList{QStringLiteral("terminate")});
}

TEST_F(AppDelegateTest, PreferencesAreOneWindowAtTheRequestedTab)
{
    delegate->showPreferences(nullptr, 3);
    PreferencesWindowController *first = delegate->preferencesController();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->tabView()->currentIndex(), 3);
    EXPECT_EQ(first->tabView()->tabText(3), QStringLiteral("Dokumentvorlagen"));
    EXPECT_EQ(first->tabView()->tabText(4), QStringLiteral("Finanzen"));
    delegate->showPreferences(nullptr, 0);
    EXPECT_EQ(delegate->preferencesController(), first);
    EXPECT_EQ(first->tabView()->currentIndex(), 0);
    EXPECT_TRUE(first->isVisible());
}

TEST_F(AppDelegateTest, NotificationButtonsReachTheirCommands)
{
    int mailed = 0, second = 0;
    UserNotification::NewNotifyEmail(QStringLiteral("Beleg erstellt"), QStringLiteral("t"), [&] { ++mailed; });
    delegate->action2Func = [&] { ++second; };
    center.click(center.posted.last());
    center.click(center.posted.last(), QStringLiteral("action2"));
    center.click(center.posted.last(), QStringLiteral("default"));
    EXPECT_EQ(mailed, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(AppDelegateTest, BackupEntryFollowsTheFlag)
{
    EXPECT_TRUE(delegate->backupMenuItemHidden());
    bool seen = true;
    QObject::connect(delegate.get(), &AppDelegate::backupMenuItemHiddenChanged, [&](bool hidden) { seen = hidden; });
    delegate->setBackupMenuItemHidden(false);
    EXPECT_FALSE(seen);
}
