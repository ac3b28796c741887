/*
 * Takes an AppDelegate through quitting, saving, preferences and notification clicks, with
 * callbacks and recorders in place of real saving, message boxes and program end. The fixture's
 * callbacks append their names to one shared list, so a test can check which steps ran and in
 * which order. Two further members decide what the save hook answers, and a test that needs a
 * logged-in user sets the data key itself. The global state is put in place before the delegate is
 * built and taken away only after it is destroyed.
 */
#include "TempHome.h"

#include "calendar/EventsCalendarManager.h"
#include "calendar/RecordingCalendarStore.h"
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
#include <QFrame>
#include <QScopeGuard>
#include <QTabWidget>

#include <gtest/gtest.h>

class AppDelegateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These hold state for the whole process, so what an earlier test left behind would
        // otherwise count in this one.
        AppState::resetForTests();
        LogManager::clearForTests();
        UserNotification::resetForTests();
        SaveHook::setCurrent(&hook);
        TempFolderRegistry::setCurrent(&registry);
        hook.saveData = [this] { calls << QStringLiteral("SaveData"); };
        // Reads the member at each call, so a test can still set it after SetUp has run.
        hook.changes = [this] { return changes; };
        // The attempt is logged before its result is decided, so a failing save shows up in calls
        // as well. With saveError set, the failure carries that raw error, then the text a save
        // from the menu shows, then the text a quit shows.
        hook.saveUser = [this]() -> std::optional<SaveHook::SaveFailure> {
            calls << QStringLiteral("saveUserData");
            if (!saveError)
                return std::nullopt;
            return SaveHook::SaveFailure{*saveError, QStringLiteral("Fehler beim Speichern: Ursache"),
                                         QStringLiteral("Verloren beim Beenden")};
        };
        shellHooks().detachAllMountedDevices = [this] { calls << QStringLiteral("detachAll"); };
        // Built after the hook, the registry and the detach callback are installed.
        delegate = std::make_unique<AppDelegate>();
        // Records the end instead of carrying it out, since the test process has to live on.
        delegate->terminate = [this] { calls << QStringLiteral("terminate"); };
    }
    void TearDown() override
    {
        // The delegate goes first, while everything it could still call is installed.
        delegate.reset();
        shellHooks() = ShellHooks();
        // The registry and the hook are members of this fixture, so the global pointers to them
        // must be cleared before the fixture is destroyed.
        TempFolderRegistry::setCurrent(nullptr);
        SaveHook::setCurrent(nullptr);
        // Drops an uploader set by a test, whose lambda may refer to locals of a test body that
        // has already returned.
        LogManager::setUploader({});
        LogManager::clearForTests();
        AppState::resetForTests();
    }

    // Declared first, so it is built before the other members and destroyed after them.
    TempHome home;
    RecordingNotificationCenter center;
    RecordingMessageBox boxes;
    CallbackSaveHook hook;
    InMemoryTempFolderRegistry registry;
    std::unique_ptr<AppDelegate> delegate;
    QStringList calls;
    bool changes = false;
    // Unset means that saving succeeds; a value is the raw error text of the failure.
    std::optional<QString> saveError;
};

TEST_F(AppDelegateTest, QuitBeforeLoginNeitherSavesNorAsks)
{
    // Changes are pending, so it is the missing login that keeps the quit from saving, not a lack
    // of anything to save.
    changes = true;
    delegate->requestQuit();
    EXPECT_EQ(calls, QStringList{QStringLiteral("terminate")});
    EXPECT_TRUE(boxes.alerts.isEmpty());
}

TEST_F(AppDelegateTest, QuitWhileLoggedInSavesAndCleansUp)
{
    AppState::dataKey = QStringLiteral("key");
    changes = true;
    // Requested before the quit so that the clean-up has a folder to remove.
    const std::optional<QString> exportFolder = lib::GetTempPath();
    ASSERT_TRUE(exportFolder);
    delegate->requestQuit();
    // SaveData is expected twice, after the user data and again after detachAll; terminate comes
    // last, so nothing is saved after the end was asked for.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("saveUserData"), QStringLiteral("SaveData"), QStringLiteral("detachAll"),
                                  QStringLiteral("SaveData"), QStringLiteral("terminate")}));
    EXPECT_FALSE(QFileInfo::exists(*exportFolder)) << "no export folder stays on disk";
}

// A popup open at the quit (an appointment's, whose closing writes it back)
// closes before anything is saved.
TEST_F(AppDelegateTest, AQuitClosesAnOpenPopupBeforeItSaves)
{
    AppState::dataKey = QStringLiteral("key");
    changes = true;
    QWidget window;
    window.show();
    auto *popup = new QFrame(&window, Qt::Popup);
    // The popup deletes itself once closed, so it is made on the heap and must not be touched
    // after the quit.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    // Logs the popup's hiding into the same list as the saves, which makes their order comparable.
    struct Closing : QObject
    {
        QStringList &calls;
        explicit Closing(QStringList &c) : calls(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Hide)
                calls << QStringLiteral("popup closed");
            // False passes the event on, so the popup closes as it would without the filter.
            return false;
        }
    } closing(calls);
    popup->installEventFilter(&closing);
    popup->show();
    ASSERT_EQ(QApplication::activePopupWidget(), popup);
    delegate->requestQuit();
    // Guards first() and last() below, which need a list that is not empty.
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first(), QStringLiteral("popup closed"));
    EXPECT_EQ(calls.last(), QStringLiteral("terminate"));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// One question in German, with what the store says a quit would lose; no
// box of the store's own words. "Abbrechen" keeps the program; the answer
// to end holds for the rest of the run.
TEST_F(AppDelegateTest, FailedSaveOnQuitAsksOnceInGermanAndCancelKeepsRunning)
{
    AppState::dataKey = QStringLiteral("key");
    changes = true;
    saveError = QStringLiteral("database or disk is full");
    // The answer is queued before the quit, because the box is asked and answered inside
    // requestQuit.
    boxes.answer(AlertResponse::SecondButton); // "Abbrechen"
    delegate->requestQuit();
    // After the cancel nothing follows the failed save: no SaveData, no detaching, no terminate.
    EXPECT_EQ(calls, QStringList{QStringLiteral("saveUserData")});
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Änderungen nicht gespeichert"));
    EXPECT_EQ(boxes.alerts[0].informativeText, QStringLiteral("Verloren beim Beenden"));
    // The order matters, as the answers name buttons by position: the first ends the program, the
    // second keeps it running.
    EXPECT_EQ(boxes.alerts[0].buttons, (QStringList{QStringLiteral("Trotzdem beenden"), QStringLiteral("Abbrechen")}));

    calls.clear();
    boxes.answer(AlertResponse::FirstButton); // "Trotzdem beenden"
    delegate->requestQuit();
    EXPECT_EQ(calls.last(), QStringLiteral("terminate"));
    EXPECT_TRUE(calls.contains(QStringLiteral("detachAll")));
    // The alerts are not cleared in between, so 2 means one question for each of the two quits.
    EXPECT_EQ(boxes.alerts.size(), 2);
}

// A change of an appointment still waiting at the quit, which its calendar
// then refuses: told in a box before the program ends, not by a desktop
// notification sent as it goes.
TEST_F(AppDelegateTest, ACalendarChangeThatFailsAtTheQuitIsToldInABoxBeforeTheEnd)
{
    AppState::dataKey = QStringLiteral("key");
    RecordingCalendarStore calendar;
    CalendarStoreEvent supervision;
    supervision.title = QStringLiteral("Supervision");
    supervision.start = QDateTime(QDate(2026, 12, 18), QTime(10, 0));
    supervision.end = supervision.start.addSecs(3600);
    calendar.put(supervision);
    EventsCalendarManager::resetShared();
    // Declared after the calendar, so the manager is reset while the store still exists, even if
    // an ASSERT leaves the test early.
    const auto forget = qScopeGuard([] { EventsCalendarManager::resetShared(); });
    const auto shown = EventsCalendarManager::shared().getEvents(supervision.start);
    ASSERT_EQ(shown.size(), 1);
    shown.first()->title = QStringLiteral("Supervision Raum 3");
    EventsCalendarManager::shared().updateEventInSteps(shown.first(), {});
    // Writes fail only from here on, after the change was handed over and before any event is
    // processed, so the refusal comes up during the quit.
    calendar.failWrites = QStringLiteral("No space left on device");
    // The end of the event loop, which announces the quit.
    delegate->terminate = [this] {
        calls << QStringLiteral("terminate");
        // The signal is private to Qt and can't be emitted from outside, so it is invoked by name.
        ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
    };

    delegate->requestQuit();
    EXPECT_EQ(calls.last(), QStringLiteral("terminate"));
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Fehler"));
    EXPECT_EQ(boxes.alerts[0].informativeText, QStringLiteral("Der Termin konnte nicht gespeichert werden."));
    EXPECT_TRUE(center.posted.isEmpty());
    // Nothing may stay in the queue after the refusal.
    EXPECT_FALSE(EventsCalendarManager::shared().isSaving());
}

// The menu's "Speichern" that fails shows the store's German notice, not
// SQLite's words.
TEST_F(AppDelegateTest, AFailedSaveFromTheMenuIsToldInGerman)
{
    changes = true;
    saveError = QStringLiteral("database or disk is full");
    delegate->saveAction();
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Fehler"));
    EXPECT_EQ(boxes.alerts[0].informativeText, QStringLiteral("Fehler beim Speichern: Ursache"));
}

TEST_F(AppDelegateTest, NoChangesQuitsWithoutSavingTheUserData)
{
    AppState::dataKey = QStringLiteral("key");
    // The commit succeeds and changes stays false, so the quit runs through and just the user data
    // is left out.
    hook.commit = [] { return true; };
    delegate->requestQuit();
    EXPECT_FALSE(calls.contains(QStringLiteral("saveUserData")));
    EXPECT_EQ(calls.last(), QStringLiteral("terminate"));
}

TEST_F(AppDelegateTest, FailedCommitCancelsTheQuit)
{
    AppState::dataKey = QStringLiteral("key");
    hook.commit = [] { return false; };
    // Called directly, because requestQuit doesn't hand back the reply.
    EXPECT_EQ(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::TerminateCancel);
}

// The log goes once, however many windows close on the way out (a box shown
// after the main window closed is a last window too).
TEST_F(AppDelegateTest, LastWindowClosedUploadsTheLogFirstAndOnce)
{
    // SetUp cleared the log, so there is nothing to upload and the end is asked for within this
    // call.
    EXPECT_TRUE(delegate->applicationShouldTerminateAfterLastWindowClosed()) << "empty log: ends at once";
    EXPECT_EQ(calls, QStringList{QStringLiteral("terminate")});

    calls.clear();
    delegate = std::make_unique<AppDelegate>();
    // The callback from SetUp belonged to the delegate just replaced, so it has to be set again.
    delegate->terminate = [this] { calls << QStringLiteral("terminate"); };
    LOG_ERROR(QStringLiteral("something failed"));
    std::function<void()> finishUpload;
    int uploads = 0;
    // Keeps the completion callback instead of calling it, so the test decides when the upload
    // ends.
    LogManager::setUploader([&](const QString &, bool, std::function<void()> done) {
        ++uploads;
        finishUpload = done;
    });
    // Two calls stand for two windows closing while the upload is still running.
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_EQ(uploads, 1);
    EXPECT_TRUE(calls.isEmpty()) << "the program waits for the upload";
    ASSERT_TRUE(finishUpload);
    finishUpload();
    // Lets an end that was queued by the callback arrive before the check.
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
    // The same pointer shows that the second request reused the window and just changed its tab.
    EXPECT_EQ(delegate->preferencesController(), first);
    EXPECT_EQ(first->tabView()->currentIndex(), 0);
    EXPECT_TRUE(first->isVisible());
}

TEST_F(AppDelegateTest, NotificationButtonsReachTheirCommands)
{
    int mailed = 0, second = 0;
    UserNotification::NewNotifyEmail(QStringLiteral("Beleg erstellt"), QStringLiteral("t"), [&] { ++mailed; });
    delegate->action2Func = [&] { ++second; };
    // Three clicks on the one notification, yet each counter ends at 1: one of the clicks runs
    // neither command.
    center.click(center.posted.last());
    center.click(center.posted.last(), QStringLiteral("action2"));
    center.click(center.posted.last(), QStringLiteral("default"));
    EXPECT_EQ(mailed, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(AppDelegateTest, BackupEntryFollowsTheFlag)
{
    EXPECT_TRUE(delegate->backupMenuItemHidden());
    // Starts as true, so the false expected below can come only from the signal.
    bool seen = true;
    QObject::connect(delegate.get(), &AppDelegate::backupMenuItemHiddenChanged, [&](bool hidden) { seen = hidden; });
    delegate->setBackupMenuItemHidden(false);
    EXPECT_FALSE(seen);
}
