// What a new user's logins and the end of the program do to the stores.

#include "ModelFixture.h"

#include "backup/BackupTexts.h"
#include "clients/ClientManager.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/ProtocolChangeTracker.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/ShellBindings.h"
#include "shell/AppDelegate.h"
#include "shell/MainWindowController.h"
#include "shell/PostLoginSetup.h"
#include "shell/PrivateFiles.h"
#include "shell/RecordingMessageBox.h"
#include "shell/SaveHook.h"
#include "shell/TempFolderRegistry.h"

#include "SqliteDiskFull.h"
#include "StoreDamage.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

// The first-login part of the program's post-login steps.
PostLoginSteps firstLoginSteps()
{
    PostLoginSteps steps;
    steps.firstLogin = [] {
        const Therapist *t = TherapistManager::currentTherapist;
        return t && t->settings() && t->settings()->firstLogin();
    };
    steps.createSampleClients = [] { ClientManager::CreateSampleClientsOnce(); };
    return steps;
}

QStringList codeNames(Therapist *t)
{
    QStringList names;
    for (Client *c : t->prop_clients())
        names << c->person()->codeName();
    names.sort();
    return names;
}

// Opens the stores, logs in and lets the protocol tracker watch the user
// data, as the autosave tick does after a login.
void loginWithWatchedStore(const QString &dataFolder)
{
    CoreDataManager::setDataFolder(dataFolder);
    AppState::loginUserName = QStringLiteral("anna");
    Therapist *t = Therapist::loadOrCreate();
    TherapistManager::currentTherapist = t;
    ClientManager::CreateSampleClients();
    ProtocolChangeTracker::shared().recordPendingChanges(t);
    CoreDataManager::shared().SaveData();
}

mode_t modeOf(const QString &path)
{
    struct stat st = {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

void writeFile(const QString &path, mode_t mode)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// Every folder below `root` 0700, every file 0600; links are not looked at.
void expectPrivate(const QString &root)
{
    EXPECT_EQ(modeOf(root), 0700u) << root.toStdString();
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        if (info.isSymLink())
            continue;
        EXPECT_EQ(modeOf(info.filePath()), info.isDir() ? 0700u : 0600u) << info.filePath().toStdString();
    }
}

}

TEST_F(ModelFixture, ProgramFilesArePrivateWhateverTheUmask)
{
    const mode_t startedWith = ::umask(022);
    const QString appFolder = QDir::home().filePath(QStringLiteral(".Sorvalin"));
    // What an older version left readable by everyone, and a link to a file
    // of the user's own that must stay as it is.
    ASSERT_TRUE(QDir().mkpath(appFolder + QStringLiteral("/ErrorLogs")));
    ::chmod(QFile::encodeName(appFolder).constData(), 0755);
    writeFile(appFolder + QStringLiteral("/ErrorLogs/log.txt"), 0644);
    writeFile(home.path() + QStringLiteral("/own.txt"), 0644);
    ASSERT_TRUE(QFile::link(home.path() + QStringLiteral("/own.txt"), appFolder + QStringLiteral("/own-link")));

    // The store files are private even before the program sets its umask.
    login();
    ASSERT_FALSE(context()->save());
    const QString store = QDir(home.dataFolder()).filePath(QStringLiteral("Sorvalin.sqlite"));
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        ASSERT_TRUE(QFile::exists(store + suffix)) << suffix.toStdString();
        EXPECT_EQ(modeOf(store + suffix), 0600u) << suffix.toStdString();
    }

    PrivateFiles::protectProgramFiles();
    ASSERT_TRUE(QDir().mkpath(appFolder + QStringLiteral("/AutoBackups/new")));
    QFile made(appFolder + QStringLiteral("/AutoBackups/new/file"));
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    CoreDataManager::shared().SaveData();
    ::umask(startedWith);

    expectPrivate(appFolder);
    expectPrivate(home.dataFolder());
    EXPECT_EQ(modeOf(home.path() + QStringLiteral("/own.txt")), 0644u);
}

// A start takes others' rights away and gives the owner none: a calendar
// folder the user closed (a sync folder not ready, "chmod -R 600") stays
// closed, and the calendar page names it, until the user opens it again.
TEST_F(ModelFixture, AStartLeavesWhatTheOwnerMayDoInAFolderAsItIs)
{
    const QString calendars = QDir(home.dataFolder()).filePath(QStringLiteral("Kalender"));
    const struct
    {
        const char *name;
        mode_t before;
        mode_t after;
    } folders[] = {
        {"Praxis", 0755, 0700}, {"Team", 0600, 0600}, {"Privat", 0300, 0300}, {"Alt", 0000, 0000}, {"Geteilt", 0670, 0600},
    };
    for (const auto &f : folders) {
        const QString path = calendars + QLatin1Char('/') + QLatin1String(f.name);
        ASSERT_TRUE(QDir().mkpath(path));
        ::chmod(QFile::encodeName(path).constData(), f.before);
    }
    const mode_t startedWith = ::umask(022);
    PrivateFiles::protectProgramFiles();
    ::umask(startedWith);
    for (const auto &f : folders) {
        const QString path = calendars + QLatin1Char('/') + QLatin1String(f.name);
        EXPECT_EQ(modeOf(path), f.after) << f.name;
        ::chmod(QFile::encodeName(path).constData(), 0700);
    }
}

TEST_F(ModelFixture, SampleClientsComeOnceWhileTheWizardIsStillDue)
{
    const PostLoginSteps steps = firstLoginSteps();
    for (int loginNo = 0; loginNo < 3; ++loginNo) {
        Therapist *t = login();
        ASSERT_TRUE(t->settings()->firstLogin());
        PostLoginSetup(steps);
        EXPECT_EQ(codeNames(t), (QStringList{QStringLiteral("MaMu85 (Bsp)"), QStringLiteral("NiMu86 (Bsp)")}))
            << "login " << loginNo;
        int sessions = 0;
        for (Client *c : t->prop_clients())
            sessions += int(c->prop_sessions().size());
        EXPECT_EQ(sessions, 4);
        // Quitting without a save: the first login saved what it made.
        CoreDataManager::resetForTests();
        AppState::resetForTests();
    }
}

TEST_F(ModelFixture, AProfileThatAlreadyHoldsClientsGetsNoSamples)
{
    // A profile from an older version, whose samples (or own clients) exist
    // but whose settings do not say so yet.
    Therapist *t = login();
    ClientManager::CreateSampleClients();
    saveAndRestart();
    t = login();
    ASSERT_FALSE(t->settings()->sampleClientsCreated());
    PostLoginSetup(firstLoginSteps());
    EXPECT_EQ(t->prop_clients().size(), 2);
    EXPECT_TRUE(t->settings()->sampleClientsCreated());

    // A user who deleted the samples does not get them back.
    for (Client *c : t->prop_clients())
        context()->deleteObject(c);
    saveAndRestart();
    t = login();
    PostLoginSetup(firstLoginSteps());
    EXPECT_TRUE(t->prop_clients().isEmpty());
}

// The end of main: stores still open after a login, the protocol tracker
// watching them, then the process ends (statics are torn down in reverse
// order of their making). Each case runs in a child process.
TEST_F(ModelFixture, EndingTheProgramAfterALoginExitsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString folder = home.dataFolder();
    EXPECT_EXIT(
        {
            loginWithWatchedStore(folder);
            CoreDataManager::closeStores();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "the program's own order: stores closed at the end of main";
    EXPECT_EXIT(
        {
            loginWithWatchedStore(folder);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "stores left open until the statics go";
    // Qt ends the program with exit(1) from inside the event loop when the
    // display goes away: the windows of main's frame still live then and
    // would react to records torn down under them, with the statics they
    // use already gone.
    EXPECT_EXIT(
        {
            loginWithWatchedStore(folder);
            auto *page = new QObject; // a window of main's frame: never destroyed
            QObject::connect(TherapistManager::currentTherapist->prop_clients().constFirst()->notifier(),
                             &QObject::destroyed, page, [] { std::abort(); });
            std::exit(1);
        },
        ::testing::ExitedWithCode(1), "")
        << "records torn down under a window that still lives";
}

// The sessions' table is found damaged while the window is open, after the
// user changed a client: the store takes nothing more, so the change is lost
// when the program ends. The quit says so; "Abbrechen" goes back to copy it
// out, the other button ends. Found damaged with nothing changed, the quit
// asks nothing.
TEST_F(ModelFixture, TheQuitAfterDamageAsksBeforeChangesThatCannotBeSavedAreLost)
{
    installShellBindings();
    RecordingMessageBox alerts;
    AppDelegate delegate;
    int ended = 0;
    delegate.terminate = [&] { ++ended; };
    login();
    ClientManager::CreateSampleClients();
    saveAndRestart();
    ASSERT_TRUE(damageATablePage(QDir(home.dataFolder()).filePath(QStringLiteral("Sorvalin.sqlite")), QStringLiteral("Session")));

    AppState::dataKey = QStringLiteral("Datenpasswort");
    Client *client = login()->prop_clients().constFirst();
    client->prop_sessions();
    ASSERT_TRUE(CoreDataManager::shared().userDataDamaged());
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::TerminateNow);
    EXPECT_TRUE(alerts.alerts.isEmpty());

    client->person()->setCodeName(QStringLiteral("AnBe90"));
    alerts.answer(AlertResponse::SecondButton); // "Abbrechen"
    delegate.requestQuit();
    EXPECT_EQ(ended, 0);
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Änderungen nicht gespeichert"));
    EXPECT_EQ(alerts.alerts[0].informativeText,
              QStringLiteral("Ihre gespeicherten Daten sind beschädigt, deshalb konnte Sorvalin Ihre letzten Änderungen "
                             "nicht mehr speichern. Wenn Sie Sorvalin jetzt beenden, gehen sie verloren.\n\nMit „Abbrechen“ "
                             "kehren Sie zu Sorvalin zurück und können sie abschreiben oder in ein anderes Programm kopieren."));
    EXPECT_EQ(alerts.alerts[0].buttons, (QStringList{QStringLiteral("Trotzdem beenden"), QStringLiteral("Abbrechen")}));
    EXPECT_EQ(client->person()->codeName(), QStringLiteral("AnBe90")) << "still there to be copied";

    alerts.answer(AlertResponse::FirstButton); // "Trotzdem beenden"
    delegate.requestQuit();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(alerts.alerts.size(), 2);
    SaveHook::setCurrent(nullptr);
    TempFolderRegistry::setCurrent(nullptr);
}

// The sessions' page is damaged while the practice is open and its notes
// read; the menu's "Speichern" is the first write to meet it. The user hears
// of it once, by the damage notice (userDataDamageFound), not again by the
// save's own box. A later "Speichern" answers with the damage notice.
TEST_F(ModelFixture, DamageMetByTheMenusSaveIsToldOnceAsDamage)
{
    installShellBindings();
    RecordingMessageBox alerts;
    AppDelegate delegate;
    login();
    ClientManager::CreateSampleClients();
    saveAndRestart();
    AppState::dataKey = QStringLiteral("Datenpasswort");
    const QList<Session *> sessions = login()->prop_clients().constFirst()->prop_sessions();
    ASSERT_GE(sessions.size(), 2);
    ASSERT_TRUE(damageATablePage(QDir(home.dataFolder()).filePath(QStringLiteral("Sorvalin.sqlite")), QStringLiteral("Session")));
    sqlite3_db_release_memory(context()->database()); // the page is read again
    QSignalSpy damage(&CoreDataManager::shared(), &CoreDataManager::userDataDamageFound);

    sessions.first()->setNote(QStringLiteral("Notiz nach dem Schaden"));
    delegate.saveAction();
    EXPECT_TRUE(CoreDataManager::shared().userDataDamaged());
    EXPECT_EQ(damage.size(), 1);
    EXPECT_EQ(alerts.alerts.size(), 0) << "the damage notice tells it";

    delegate.saveAction();
    EXPECT_EQ(damage.size(), 1);
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Gespeicherte Daten beschädigt"));
    EXPECT_EQ(alerts.alerts[0].informativeText, BackupTexts::storeDamagedInSession());
    SaveHook::setCurrent(nullptr);
    TempFolderRegistry::setCurrent(nullptr);
}

// The disk fills while the practice is open, after a client was changed:
// the tick tells it once. "Beenden" and, apart from it, closing the window
// ask one question in German, without SQLite's words, and "Abbrechen" keeps
// the program and its window, which still takes changes; nothing of the
// error log leaves meanwhile. Once space is freed the next tick saves
// everything and says so, and the window closes without a question; the
// log goes once, however many windows close after it.
TEST_F(ModelFixture, AQuitOrACloseThatCannotSaveOnAFullDiskAsksInGermanAndKeepsTheWindow)
{
    installShellBindings();
    RecordingMessageBox alerts;
    AppDelegate delegate;
    int ended = 0;
    delegate.terminate = [&] { ++ended; };
    int uploads = 0;
    LogManager::setUploader([&](const QString &, bool, std::function<void()> done) {
        ++uploads;
        done();
    });
    login();
    ClientManager::CreateSampleClients();
    saveAndRestart();
    AppState::appDelegate = &delegate;
    AppState::dataKey = QStringLiteral("Datenpasswort");
    Client *client = login()->prop_clients().constFirst();
    CoreDataManager::shared().contextGeneralData(); // as the login opens it
    QSignalSpy notes(&CoreDataManager::shared(), &CoreDataManager::notify);
    auto window = std::make_unique<MainWindowController>();
    window->show();
    QApplication::processEvents();

    client->person()->setCodeName(QStringLiteral("AnBe90"));
    const QString lost = QStringLiteral(
        "Sorvalin konnte Ihre letzten Änderungen nicht speichern: Auf dem Datenträger ist nicht genug Platz. Wenn Sie "
        "Sorvalin jetzt beenden, gehen sie verloren.\n\nMit „Abbrechen“ kehren Sie zu Sorvalin zurück, und Sorvalin "
        "versucht weiter, sie zu speichern. Bitte schaffen Sie Platz auf dem Datenträger und lassen Sie Sorvalin "
        "geöffnet.");
    {
        SqliteDiskFull full(0);
        CoreDataManager::shared().autoSaveTick();
        CoreDataManager::shared().autoSaveTick();
        ASSERT_EQ(notes.size(), 1);
        EXPECT_TRUE(notes.at(0).at(1).toString().contains(QStringLiteral("nicht genug Platz")));

        alerts.answer(AlertResponse::SecondButton); // "Abbrechen"
        delegate.requestQuit();
        EXPECT_EQ(ended, 0);
        alerts.answer(AlertResponse::SecondButton); // "Abbrechen"
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());
        ASSERT_EQ(alerts.alerts.size(), 2) << "one question each time, nothing else";
        for (const AlertRequest &asked : std::as_const(alerts.alerts)) {
            EXPECT_EQ(asked.messageText, QStringLiteral("Änderungen nicht gespeichert"));
            EXPECT_EQ(asked.informativeText, lost);
            EXPECT_EQ(asked.buttons, (QStringList{QStringLiteral("Trotzdem beenden"), QStringLiteral("Abbrechen")}));
        }
        client->person()->setFirstName(QStringLiteral("Anna"));
        EXPECT_EQ(uploads, 0);
    }

    CoreDataManager::shared().autoSaveTick();
    EXPECT_FALSE(context()->hasChanges());
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes.at(1).at(0).toString(), QStringLiteral("Wieder gespeichert"));
    EXPECT_TRUE(window->close());
    delegate.applicationShouldTerminateAfterLastWindowClosed();
    delegate.applicationShouldTerminateAfterLastWindowClosed();
    QApplication::processEvents();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(alerts.alerts.size(), 2);

    window.reset();
    AppState::appDelegate = nullptr;
    LogManager::setUploader({});
    SaveHook::setCurrent(nullptr);
    TempFolderRegistry::setCurrent(nullptr);
    saveAndRestart();
    QStringList names;
    for (Client *c : login()->prop_clients())
        names << c->person()->codeName() + QLatin1Char('/') + c->person()->firstName();
    EXPECT_TRUE(names.contains(QStringLiteral("AnBe90/Anna"))) << names.join(u',').toStdString();
}
