/*
 * Tests the manager of the two stores, one for the user's data and one for general data, from
 * opening and version check to autosave and the messages about failures. Most tests make a change,
 * let SaveData() or a tick run and then look at the notices, the log and what is still unsaved.
 * Failures are injected into a context, forced through SQLite's file access or caused by damage to
 * the file. Manager, application state and login steps are static, so the fixture resets them
 * around each test, and restart() makes a test read from disk again.
 */
#include "model/CoreDataManager.h"
#include "model/StoreFailureTexts.h"
#include "model/SoftwareDataDeposit.h"
#include "model/TherapistManager.h"
#include "model/Therapist.h"
#include "model/TemplateContainer.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "store/Context.h"

#include "PrivateMount.h"
#include "SqliteDiskFull.h"
#include "StoreDamage.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>

class CoreDataManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old state goes first, then the folder is set: stores used from here on are files in
        // this test's temporary home.
        CoreDataManager::resetForTests();
        CoreDataManager::setDataFolder(home.dataFolder());
        AppState::resetForTests();
        LogManager::clearForTests();
    }
    void TearDown() override
    {
        // The stores are let go before the folder setting is cleared and before `home`, a member,
        // is destroyed after this method.
        CoreDataManager::resetForTests();
        CoreDataManager::setDataFolder({});
        CoreDataManager::setProgramVersionForTests(std::nullopt);
        // The login steps are static, and a test may have installed lambdas that capture its local
        // variables by reference. They must not be callable once that test is over.
        TherapistManager::steps() = {};
    }
    // Forgets everything in memory, as a new start of the program would.
    void restart()
    {
        // The data folder stays set, so the next use of shared() opens the same files and shows
        // what was really written.
        CoreDataManager::resetForTests();
        AppState::resetForTests();
    }

    TempHome home;
};

TEST_F(CoreDataManagerTest, StoresAreFilesInWalModeInTheDataFolder)
{
    auto &m = CoreDataManager::shared();
    m.contextUserData()->insert<Therapist>()->setTemplates(m.contextUserData()->insert<TemplateContainer>());
    SoftwareDataDeposit::shared()->setLastUsername(QStringLiteral("anna"));
    m.SaveData();
    const QDir dir(home.dataFolder());
    // SQLite keeps the -wal and -shm files beside a store while it is open in WAL mode, and
    // normally removes them at the last close. They are therefore looked for before the restart.
    for (const char *f : {"Sorvalin.sqlite", "Sorvalin.sqlite-wal", "Sorvalin.sqlite-shm", "SorvalinGeneralData.sqlite"})
        EXPECT_TRUE(dir.exists(QString::fromLatin1(f))) << f;
    EXPECT_EQ(m.persistentContainerUserData().storeFile(), dir.filePath(QStringLiteral("Sorvalin.sqlite")));

    restart();
    EXPECT_EQ(SoftwareDataDeposit::shared()->lastUsername(), QStringLiteral("anna"));
    auto therapists = CoreDataManager::shared().contextUserData()->fetch<Therapist>();
    ASSERT_EQ(therapists->size(), 1);
    // Checks that the link between the two records was stored, not only the records.
    EXPECT_NE(therapists->first()->templates(), nullptr);
}

// Runs the check made before a login against a stored user and a stored version. A refusal leaves
// the stored version alone, while a pass raises it to the program's.
TEST_F(CoreDataManagerTest, CheckStoredData)
{
    struct Case {
        const char *storedUser;
        const char *storedVersion; // nullptr: none stored
        const char *program;
        const char *typed;
        bool refused;
        // Null means that no version may be stored afterwards, as when another user's data are
        // refused before any version was written.
        const char *versionAfter;
    };
    // An empty stored user fits any name, while Anna and anna are two users. Versions are compared
    // part by part as numbers, so 1.10 is newer than 1.9, and 2.0.1 is newer than 2.0. Data newer
    // than the program are refused.
    const Case cases[] = {
        {"", nullptr, "1.9", "Anna", false, "1.9"},
        {"anna", nullptr, "1.9", "Anna", true, nullptr},
        {"anna", nullptr, "1.9", "anna", false, "1.9"},
        {"", "1.10", "1.9", "x", true, "1.10"},
        {"", "1.9", "1.10", "x", false, "1.10"},
        {"", "2.0.1", "2.0", "x", true, "2.0.1"},
        {"", "2.0", "2.0", "x", false, "2.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.storedUser) + "/" + (c.storedVersion ? c.storedVersion : "-") + "/" + c.program);
        restart();
        // Removed only after restart() has let go of the store. The log and shared-memory files go
        // with it, so that nothing of the previous case reaches the new store.
        QFile::remove(QDir(home.dataFolder()).filePath(QStringLiteral("SorvalinGeneralData.sqlite")));
        QFile::remove(QDir(home.dataFolder()).filePath(QStringLiteral("SorvalinGeneralData.sqlite-wal")));
        QFile::remove(QDir(home.dataFolder()).filePath(QStringLiteral("SorvalinGeneralData.sqlite-shm")));
        auto *d = SoftwareDataDeposit::shared();
        d->setLastUsername(QString::fromLatin1(c.storedUser));
        d->setCoreDataVersion(c.storedVersion ? std::optional<QString>(QString::fromLatin1(c.storedVersion)) : std::nullopt);
        // Saved first, so that the later test for unsaved changes speaks only of what the check
        // itself did.
        ASSERT_FALSE(CoreDataManager::shared().contextGeneralData()->save());
        CoreDataManager::setProgramVersionForTests(QString::fromLatin1(c.program));

        const auto text = CoreDataManager::shared().checkStoredData(QString::fromLatin1(c.typed));
        EXPECT_EQ(text.has_value(), c.refused);
        EXPECT_FALSE(CoreDataManager::shared().contextGeneralData()->hasChanges()) << "refusal stores nothing, a pass saves";
        // Forgets the record in memory, so the version compared next comes from the file.
        restart();
        const auto stored = SoftwareDataDeposit::shared()->coreDataVersion();
        EXPECT_EQ(stored.has_value(), c.versionAfter != nullptr);
        // Entered only when both exist; a difference in presence has been reported by the line
        // above.
        if (stored && c.versionAfter) {
            EXPECT_EQ(*stored, QString::fromLatin1(c.versionAfter));
        }
    }
    EXPECT_EQ(compareVersionsNumeric(QStringLiteral("1.10"), QStringLiteral("1.9")), 1);
    // 09 and 9 are the same number, so a leading zero makes no difference.
    EXPECT_EQ(compareVersionsNumeric(QStringLiteral("1.09"), QStringLiteral("1.9")), 0);
}

TEST_F(CoreDataManagerTest, RefusalTexts)
{
    SoftwareDataDeposit::shared()->setLastUsername(QStringLiteral("anna"));
    EXPECT_EQ(*CoreDataManager::shared().checkStoredData(QStringLiteral("Anna")),
              QStringLiteral("Es sind Daten eines anderen Benutzers gespeichert.\nAus Sicherheitsgründen ist ein Einloggen leider nicht möglich.\nBitte löschen Sie die gespeicherten Daten oder wenden Sie sich an den Support."));
    // Lifts the first reason for refusal, so that only the version can cause the next one. The
    // program's version is not set in this test, and 99.0 merely has to lie above it.
    SoftwareDataDeposit::shared()->setLastUsername(QString(""));
    SoftwareDataDeposit::shared()->setCoreDataVersion(QStringLiteral("99.0"));
    EXPECT_EQ(*CoreDataManager::shared().checkStoredData(QStringLiteral("Anna")),
              QStringLiteral("Diese Version von Sorvalin ist älter als die Version der gespeicherten Daten.\nDer Import ist leider nicht möglich. Bitte wenden Sie sich an den Support"));
}

namespace {

// What the login and a start say of a store on a read-only disk: that the
// folder lies on a read-only disk and that its write protection is to be
// lifted; no right is asked for.
struct ReadOnlyStoreTexts
{
    explicit ReadOnlyStoreTexts(const QString &dataFolder)
        : onDisk(QStringLiteral("Der Ordner „%1“ liegt auf einem schreibgeschützten Datenträger.").arg(dataFolder)),
          atLogin(onDisk
                  + QStringLiteral(" Damit nichts verloren geht, was Sie eingeben, öffnet Sorvalin Ihre Praxis jetzt "
                                   "nicht; Ihre Daten bleiben unverändert.\n\nBitte heben Sie den Schreibschutz des "
                                   "Datenträgers auf und melden Sie sich dann erneut an.")),
          atStart(onDisk
                  + QStringLiteral(" Bitte heben Sie den Schreibschutz des Datenträgers auf und starten Sie Sorvalin "
                                   "dann erneut."))
    {
    }
    // Has to stay declared before the other two: members are initialised in the order of their
    // declaration, and both texts below are built from this one.
    QString onDisk;
    QString atLogin;
    QString atStart;
};

}

// The practice's data folder on a disk mounted read-only (for this thread
// alone, where the tests may mount): the check finds the store not writable,
// and the login and a start say why, also where SQLite only reports the
// store read-only without the system's errno: the disk tells.
TEST_F(CoreDataManagerTest, AStoreOnAReadOnlyDiskIsToldAsOne)
{
    CoreDataManager::shared().contextUserData()->insert<Therapist>();
    CoreDataManager::shared().SaveData();
    // The store is written and let go before the mount, since nothing could be saved in the folder
    // afterwards.
    restart();
    const QString store = CoreDataManager::userDataStoreFile();
    const ReadOnlyStoreTexts told(home.dataFolder());
    PrivateMount mount(home.dataFolder(), PrivateMount::Disk::readOnly);
    // Mounting needs rights that not every machine gives its tests; without them this test is
    // skipped, not failed.
    if (!mount.available())
        GTEST_SKIP() << mount.why().toStdString();
    const auto refused = CoreDataManager::checkUserDataWritable();
    ASSERT_TRUE(refused);
    // Compared as int, so that a failure prints plain numbers; the description says what the check
    // came upon.
    EXPECT_EQ(int(refused->code), int(store::ErrorCode::NotWritable)) << refused->description.toStdString();
    EXPECT_EQ(StoreFailureTexts::notOpenedTitle(*refused), QStringLiteral("Gespeicherte Daten schreibgeschützt"));
    EXPECT_EQ(StoreFailureTexts::notOpened(*refused, store, false), told.atLogin);
    EXPECT_EQ(StoreFailureTexts::notOpenedAtStart(*refused, store), told.atStart);
    // Carries SQLite's code but no errno. The same text must still come out, so the cause has to
    // be found from the disk itself, which is why the mount is still in place here.
    const store::StoreError openReadOnly{store::ErrorCode::NotWritable, QStringLiteral("The store file is open read-only"),
                                         SQLITE_READONLY};
    EXPECT_EQ(StoreFailureTexts::notOpened(openReadOnly, store, false), told.atLogin);
}

// The system's answer EROFS, as the check gets it on a read-only disk, is
// told as one; a file the user may not change (EACCES) still asks for the
// right.
TEST_F(CoreDataManagerTest, AStoreRefusedByTheSystemIsToldByItsErrno)
{
    CoreDataManager::shared().contextUserData()->insert<Therapist>();
    CoreDataManager::shared().SaveData();
    restart();
    const QString store = CoreDataManager::userDataStoreFile();
    const ReadOnlyStoreTexts told(home.dataFolder());
    // The folder is writable here, as the save above shows, so only the EROFS in the last field
    // can lead to the read-only text.
    const store::StoreError readOnly{store::ErrorCode::NotWritable, QStringLiteral("The store file may not be written"),
                                     0, EROFS};
    EXPECT_EQ(StoreFailureTexts::notOpened(readOnly, store, false), told.atLogin);
    EXPECT_EQ(StoreFailureTexts::notOpenedAtStart(readOnly, store), told.atStart);
    // Same code and same description as above, with only the errno changed. The choice of text
    // must therefore rest on the errno and not on the words.
    const store::StoreError noRight{store::ErrorCode::NotWritable, readOnly.description, 0, EACCES};
    EXPECT_TRUE(StoreFailureTexts::notOpened(noRight, store, false)
                    .startsWith(QStringLiteral("Sorvalin darf die Datei „%1“ Ihrer gespeicherten Daten nicht ändern.")
                                    .arg(store)));
    EXPECT_TRUE(StoreFailureTexts::notOpenedAtStart(noRight, store).contains(QStringLiteral("das Recht")));
}

TEST_F(CoreDataManagerTest, AutosaveKeepsAtMostOneTimer)
{
    auto &m = CoreDataManager::shared();
    m.startAutoSave();
    m.startAutoSave();
    EXPECT_TRUE(m.timerActive());
    // Counts the timers the manager owns, not just the current one, so a timer left over from the
    // first start would be found.
    EXPECT_EQ(m.findChildren<QTimer *>().size(), 1);
    EXPECT_EQ(m.timer()->interval(), 3000);
    EXPECT_TRUE(m.timer()->isActive());
    m.stopAutoSave();
    EXPECT_FALSE(m.timerActive());
    EXPECT_EQ(m.timer(), nullptr);
    // No events are processed since the stop, so the timer has to be gone when stopAutoSave()
    // returns; a deletion put off to the event loop would fail here.
    EXPECT_TRUE(m.findChildren<QTimer *>().isEmpty());
}

// Calls the tick directly instead of waiting for the timer's 3000 milliseconds. Saving depends on
// autosave being started, and recording protocol changes also needs a current therapist.
TEST_F(CoreDataManagerTest, TickSavesOnlyWhileActiveAndRecordsProtocolsOfTheTherapist)
{
    auto &m = CoreDataManager::shared();
    int recorded = 0;
    m.recordProtocolChanges = [&] { ++recorded; };
    // Gives the context an unsaved change, by which the test can tell whether a tick has saved.
    m.contextUserData()->insert<Therapist>();
    m.autoSaveTick();
    EXPECT_TRUE(m.contextUserData()->hasChanges()) << "inactive tick does nothing";
    m.startAutoSave();
    m.autoSaveTick();
    EXPECT_FALSE(m.contextUserData()->hasChanges());
    EXPECT_EQ(recorded, 0) << "no therapist, no clients";
    TherapistManager::currentTherapist = m.contextUserData()->fetch<Therapist>()->first();
    m.autoSaveTick();
    EXPECT_EQ(recorded, 1);
}

TEST_F(CoreDataManagerTest, FailedSaveNotifiesOnceLogsOnceAndKeepsChanges)
{
    auto &m = CoreDataManager::shared();
    QSignalSpy notes(&m, &CoreDataManager::notify);
    m.contextUserData()->insert<Therapist>();
    SoftwareDataDeposit::shared()->setLastUsername(QStringLiteral("x"));
    // Only one failure is injected, and the user data must meet it. SaveData() saves them first
    // and stops there, so the general data stay unsaved too.
    m.contextUserData()->injectSaveFailures(1);
    m.SaveData();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.at(0).at(0).toString(), QStringLiteral("Fehler"));
    EXPECT_TRUE(notes.at(0).at(1).toString().startsWith(QStringLiteral("Fehler beim Speichern: Es ist ein unbekannter "
                                                                       "Fehler aufgetreten.")))
        << notes.at(0).at(1).toString().toStdString();
    EXPECT_EQ(notes.at(0).at(2).toString(), QStringLiteral("warnCategory"));
    EXPECT_EQ(LogManager::errorLog().count(QStringLiteral("ERROR at")), 1);
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral(" : SaveData() -> ")));
    EXPECT_TRUE(m.contextUserData()->hasChanges());
    EXPECT_TRUE(m.contextGeneralData()->hasChanges()) << "general data is not saved after a failed user-data save";
    // The injected failure is used up, so this call saves both stores and announces the recovery
    // in a second notice.
    m.SaveData();
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes.at(1).at(0).toString(), QStringLiteral("Wieder gespeichert"));
    EXPECT_FALSE(m.contextUserData()->hasChanges());
    EXPECT_FALSE(m.contextGeneralData()->hasChanges());
}

// Every tick tries a failing save again: on a full disk the user hears of it
// once, with its cause and not in SQLite's words, and the log has it once,
// until a save succeeds; a later failure is told again.
// The tick fails every few seconds: each cause is told once as it comes (a
// full disk, the drive gone, the disk full again), and a save that works
// again after that is told too, once.
TEST_F(CoreDataManagerTest, EachCauseOfAFailingSaveIsToldOnceAndSoIsTheSaveThatWorksAgain)
{
    auto &m = CoreDataManager::shared();
    QSignalSpy notes(&m, &CoreDataManager::notify);
    m.contextUserData()->insert<Therapist>();
    const QString full = QStringLiteral(
        "Fehler beim Speichern: Auf dem Datenträger ist nicht genug Platz. Ihre Änderungen bleiben erhalten, solange "
        "Sorvalin geöffnet ist, und Sorvalin versucht weiter, sie zu speichern; wenn Sie Sorvalin vorher beenden, gehen "
        "sie verloren. Bitte schaffen Sie Platz auf dem Datenträger und lassen Sie Sorvalin geöffnet.");
    const QString unknown = QStringLiteral(
        "Fehler beim Speichern: Es ist ein unbekannter Fehler aufgetreten. Ihre Änderungen bleiben erhalten, solange "
        "Sorvalin geöffnet ist, und Sorvalin versucht weiter, sie zu speichern; wenn Sie Sorvalin vorher beenden, gehen "
        "sie verloren.");
    // The same cause comes first and last, so the test can tell a notice for each change of cause
    // from one notice per kind of cause.
    const struct
    {
        int error;
        QString told;
    } causes[] = {{ENOSPC, full}, {EIO, unknown}, {ENOSPC, full}};
    // The failure is lifted at the end of each pass, but no save runs in between. To the manager
    // it is one unbroken run of nine failing saves whose cause changes twice.
    for (const auto &cause : causes) {
        SqliteDiskFull failing(0, cause.error);
        for (int tick = 0; tick < 3; ++tick)
            m.SaveData();
    }
    QStringList told;
    // Title, text and category are joined into one string, so a single comparison covers the
    // content, number and order of the notices.
    for (const auto &note : std::as_const(notes))
        told << note.at(0).toString() + QLatin1Char('|') + note.at(1).toString() + QLatin1Char('|') + note.at(2).toString();
    EXPECT_EQ(told, (QStringList{QStringLiteral("Fehler|") + full + QStringLiteral("|warnCategory"),
                                 QStringLiteral("Fehler|") + unknown + QStringLiteral("|warnCategory"),
                                 QStringLiteral("Fehler|") + full + QStringLiteral("|warnCategory")}));
    // Nine failing saves give three entries: the two repeats of each cause are not logged again.
    EXPECT_EQ(LogManager::errorLog().count(QStringLiteral("ERROR at")), 3) << "each failure as it comes";
    // The log keeps SQLite's own words, which the notices to the user avoid.
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("database or disk is full")));
    EXPECT_TRUE(m.contextUserData()->hasChanges());

    notes.clear();
    // The first call succeeds and is announced; the second has nothing to report, so the count
    // below must be one.
    m.SaveData();
    m.SaveData();
    EXPECT_FALSE(m.contextUserData()->hasChanges());
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.at(0).at(0).toString(), QStringLiteral("Wieder gespeichert"));
    EXPECT_EQ(notes.at(0).at(1).toString(), QStringLiteral("Sorvalin kann wieder speichern: Alle Ihre Änderungen sind gespeichert."));
    EXPECT_EQ(notes.at(0).at(2).toString(), QStringLiteral("infoCategory"));

    // A new change is needed, since everything was saved above and the injected failure has to
    // meet a save with something to write.
    m.contextUserData()->insert<Therapist>();
    m.contextUserData()->injectSaveFailures(1);
    m.SaveData();
    EXPECT_EQ(notes.size(), 2) << "told again after a save succeeded";
}

// The therapists' table is damaged while the store is open and a change is
// saved: the save meets the damage, which is told once, as damage (by the
// signal the window answers with its box); the failing-save notice says
// nothing of it, then or at the ticks after.
TEST_F(CoreDataManagerTest, DamageMetByASaveIsToldOnceAsDamage)
{
    auto &m = CoreDataManager::shared();
    m.contextUserData()->insert<Therapist>()->setUserName(QStringLiteral("dora"));
    m.SaveData();
    restart();
    // Fetched again because restart() has reset the manager; the spies and saves below have to use
    // the one that opened the store anew.
    auto &reopened = CoreDataManager::shared();
    const auto therapists = reopened.contextUserData()->fetch<Therapist>();
    ASSERT_TRUE(therapists);
    ASSERT_EQ(therapists->size(), 1);
    // Done behind the back of the open store, after the therapist has been read, so the damage can
    // come to light only at the save.
    ASSERT_TRUE(damageATablePage(reopened.persistentContainerUserData().storeFile(), QStringLiteral("Therapist")));
    sqlite3_db_release_memory(reopened.contextUserData()->database()); // the page is read again

    QSignalSpy notes(&reopened, &CoreDataManager::notify);
    QSignalSpy damage(&reopened, &CoreDataManager::userDataDamageFound);
    therapists->first()->setUserName(QStringLiteral("dora.lindqvist"));
    // The first save meets the damage. The other two stand for the later ticks, which must neither
    // signal it again nor add a notice.
    for (int tick = 0; tick < 3; ++tick)
        reopened.SaveData();
    EXPECT_TRUE(reopened.userDataDamaged());
    EXPECT_EQ(damage.size(), 1);
    EXPECT_EQ(notes.size(), 0) << (notes.isEmpty() ? "" : notes.at(0).at(1).toString().toStdString());
}

TEST_F(CoreDataManagerTest, FailedDepositFetchIsLoggedAndANewRecordMade)
{
    // The failing lookup must not end in a null record: the error is logged and a fresh, still
    // unsaved record with empty values takes its place.
    CoreDataManager::shared().contextGeneralData()->injectFetchFailures(1);
    auto *d = SoftwareDataDeposit::fetchOrCreate();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isInserted());
    EXPECT_EQ(d->lastUsername(), QString(""));
    EXPECT_TRUE(d->urlToDelete().isEmpty());
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral(" : fetchOrCreate() -> ")));
}

TEST_F(CoreDataManagerTest, LoadTherapistRunsItsStepsInOrder)
{
    QStringList order;
    // The steps are functions that can be replaced. Each one here only writes down its name, so
    // the order of the calls can be compared as a list.
    auto &steps = TherapistManager::steps();
    Therapist *t = CoreDataManager::shared().contextUserData()->insert<Therapist>();
    // Neither of the two levels exists yet, so the parent folder has to be created along with the
    // last one.
    const QString savePath = QDir(home.path()).filePath(QStringLiteral("save/folder"));
    steps.loadOrCreate = [&] { order << "load"; return t; };
    steps.importSessionTemplates = [&] { order << "templates"; };
    steps.runVersionLadder = [&] { order << "ladder"; };
    steps.savePath = [&](Therapist *) { order << "folder"; return savePath; };
    EXPECT_TRUE(TherapistManager::loadTherapist());
    EXPECT_EQ(order, (QStringList{"load", "templates", "ladder", "folder"}));
    EXPECT_EQ(TherapistManager::currentTherapist, t);
    EXPECT_TRUE(QDir(savePath).exists());

    order.clear();
    // The other steps stay installed and would still write their names, so a list with this one
    // entry proves that none of them ran.
    steps.loadOrCreate = [&] { order << "load"; return nullptr; };
    EXPECT_FALSE(TherapistManager::loadTherapist());
    EXPECT_EQ(order, QStringList{"load"}) << "a failed lookup stops the setup";
}
