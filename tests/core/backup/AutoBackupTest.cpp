// The automatic copy of the store at every login and the store copy itself.

#include "backup/StoreCopy.h"

#include "BackupFixture.h"
#include "PrivateMount.h"
#include "SqliteDiskFull.h"
#include "WaitUntil.h"
#include "WithoutPermissionOverride.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

class AutoBackupTest : public BackupFixture
{
protected:
    QString autoBackups() const { return home.path() + QStringLiteral("/.Sorvalin/AutoBackups"); }
    QString today() const { return QStringLiteral("SVAutoBackup_") + QDate::currentDate().toString(QStringLiteral("ddMMyyyy")); }
    QString sql(const QString &file, const QString &statement) const
    {
        return run(QStringLiteral("sqlite3"), {file, statement}).trimmed();
    }
    // A table whose index holds its first row only: the check finds the
    // others missing, and their rebuild needs pages the store does not have.
    bool anIndexLackingItsRows(const QString &store) const
    {
        return sql(store, QStringLiteral("CREATE TABLE Nachtrag (k TEXT); "
                                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                         "INSERT INTO Nachtrag SELECT printf('Eintrag-%06d-einer-langen-Liste', i) FROM n; "
                                         "CREATE INDEX ix_nachtrag ON Nachtrag(k) WHERE rowid < 2; "
                                         "PRAGMA writable_schema = ON; "
                                         "UPDATE sqlite_master SET sql = 'CREATE INDEX ix_nachtrag ON Nachtrag(k)' "
                                         "WHERE name = 'ix_nachtrag';"))
            .isEmpty();
    }

    // A copy of the store in a data folder of its own, which the program
    // then uses: in WAL mode as the live store, one index lacking rows, and
    // marked for its rebuild at the next start.
    QString markedForItsIndexRebuild() const
    {
        const QString store = folder(QStringLiteral("Index")) + QStringLiteral("/Sorvalin.sqlite");
        EXPECT_FALSE(StoreCopy::copy(storeFile(), store));
        EXPECT_TRUE(anIndexLackingItsRows(store));
        EXPECT_EQ(sql(store, QStringLiteral("PRAGMA journal_mode=WAL")), QStringLiteral("wal"));
        EXPECT_TRUE(StoreCopy::markIndexesForRebuild(store));
        CoreDataManager::setDataFolder(QFileInfo(store).path());
        return store;
    }

    // What a copy or a rebuild may meet, for as long as the holder lives:
    // another program holding the store's write lock, a disk with room for
    // the store's files up to `bytes`, a folder the user may not write.
    static std::shared_ptr<void> heldByAnotherProgram(const QString &store)
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(store).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        return std::shared_ptr<void>(db, [](void *held) { sqlite3_close_v2(static_cast<sqlite3 *>(held)); });
    }
    static std::shared_ptr<void> fullDisk(qint64 bytes) { return std::make_shared<SqliteDiskFull>(off_t(bytes)); }
    struct ReadOnlyFolder
    {
        explicit ReadOnlyFolder(const QString &folder) : path(QFile::encodeName(folder)) { ::chmod(path.constData(), 0555); }
        ~ReadOnlyFolder() { ::chmod(path.constData(), 0700); }
        QByteArray path;
        WithoutPermissionOverride asTheUser;
    };
    static std::shared_ptr<void> readOnly(const QString &folder) { return std::make_shared<ReadOnlyFolder>(folder); }

    // Backups of `count` days from 1 January 2025 on, each with its store copy.
    void writeDatedBackups(int count) const
    {
        for (int i = 0; i < count; ++i)
            writeFile(autoBackups() + QStringLiteral("/SVAutoBackup_")
                          + QDate(2025, 1, 1).addDays(i).toString(QStringLiteral("ddMMyyyy")) + QStringLiteral("/Sorvalin.sqlite"),
                      "x");
    }
};

TEST_F(AutoBackupTest, OneConsistentFileADayAndNothingOnTheSecondLogin)
{
    ClientManager::CreateSampleClients();
    ASSERT_FALSE(context()->save());
    // The live store keeps its newest pages in the -wal until a checkpoint.
    ASSERT_TRUE(QFileInfo::exists(storeFile() + QStringLiteral("-wal")));

    BackupManager::createAutoBackup();
    const QString copy = autoBackups() + QLatin1Char('/') + today() + QStringLiteral("/Sorvalin.sqlite");
    ASSERT_TRUE(QFileInfo::exists(copy)) << LogManager::errorLog().toStdString();
    EXPECT_EQ(QDir(QFileInfo(copy).path()).entryList(QDir::Files | QDir::Hidden), QStringList(QStringLiteral("Sorvalin.sqlite")));
    EXPECT_EQ(sql(copy, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(sql(copy, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("delete"));
    EXPECT_EQ(sql(copy, QStringLiteral("SELECT count(*) FROM Client")), QStringLiteral("2"));
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    const QByteArray first = readAll(copy);

    therapist()->addClient(Client::create());
    ASSERT_FALSE(context()->save());
    BackupManager::createAutoBackup();
    EXPECT_EQ(readAll(copy), first);
    EXPECT_EQ(BackupManager::readAutoBackup().size(), 1);
}

// The setup after a login goes on while the day's backup is copied: the
// backup keeps the store as it was when it began, whatever is saved
// meanwhile, and its folder appears only when it ends.
TEST_F(AutoBackupTest, TheBackupKeepsTheStoreOfItsBeginWhileTheSetupGoesOn)
{
    ClientManager::CreateSampleClients();
    ASSERT_FALSE(context()->save());
    const QString day = autoBackups() + QLatin1Char('/') + today();

    // The copy waits, once it holds its snapshot, until the setup has saved.
    QSemaphore saved;
    BackupManager::testHooks().stepDone = [&](const QString &step) {
        if (step == QLatin1String("auto backup snapshot"))
            saved.acquire();
    };
    BackupManager::beginAutoBackup();
    for (int i = 0; i < 20; ++i)
        therapist()->addClient(Client::create());
    ASSERT_FALSE(context()->save());
    EXPECT_FALSE(QFileInfo::exists(day)) << "not before it ends";
    saved.release();
    BackupManager::endAutoBackup();
    BackupManager::testHooks().stepDone = nullptr;

    // Flushed to disk and put in place after the login went on.
    const QString copy = day + QStringLiteral("/Sorvalin.sqlite");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(copy); })) << LogManager::errorLog().toStdString();
    EXPECT_EQ(sql(copy, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(sql(copy, QStringLiteral("SELECT count(*) FROM Client")), QStringLiteral("2"));
    EXPECT_EQ(sql(storeFile(), QStringLiteral("SELECT count(*) FROM Client")), QStringLiteral("22"));
    EXPECT_EQ(QDir(autoBackups()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList(today()));
}

TEST_F(AutoBackupTest, KeepsFiftyOneAndListsOnlyDatedFolders)
{
    writeDatedBackups(51);
    QDir().mkpath(autoBackups() + QStringLiteral("/SVAutoBackup_notes"));
    writeFile(autoBackups() + QStringLiteral("/.DS_Store"), "x");

    BackupManager::createAutoBackup();

    const auto list = BackupManager::readAutoBackup();
    EXPECT_EQ(list.size(), 51);
    EXPECT_FALSE(QFileInfo::exists(autoBackups() + QStringLiteral("/SVAutoBackup_01012025")));
    EXPECT_TRUE(QFileInfo::exists(autoBackups() + QStringLiteral("/SVAutoBackup_02012025")));
    EXPECT_TRUE(QFileInfo::exists(autoBackups() + QLatin1Char('/') + today()));
    EXPECT_TRUE(QFileInfo::exists(autoBackups() + QStringLiteral("/SVAutoBackup_notes")));
    EXPECT_TRUE(QFileInfo::exists(autoBackups() + QStringLiteral("/.DS_Store")));
}

TEST_F(AutoBackupTest, AFailedBackupLeavesNothingThatCountsAndIsTriedAgainTheSameDay)
{
    // Fifty real backups and two empty dated folders that a failed run of
    // an older version left: the empty ones push no real backup out.
    writeDatedBackups(50);
    QDir().mkpath(autoBackups() + QStringLiteral("/SVAutoBackup_01011999"));
    QDir().mkpath(autoBackups() + QLatin1Char('/') + today());

    // A store that does not pass its check cannot be copied.
    const QString damaged = folder(QStringLiteral("Kaputt"));
    writeFile(damaged + QStringLiteral("/Sorvalin.sqlite"), QByteArray(8192, 'x'));
    CoreDataManager::setDataFolder(damaged);
    BackupManager::createAutoBackup();
    CoreDataManager::setDataFolder(home.dataFolder());
    EXPECT_FALSE(QFileInfo::exists(autoBackups() + QLatin1Char('/') + today())) << "no day's folder without its copy";
    EXPECT_EQ(QDir(autoBackups()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 51)
        << "nothing half written stays";
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("createAutoBackup()")));

    BackupManager::createAutoBackup();
    const QString copy = autoBackups() + QLatin1Char('/') + today() + QStringLiteral("/Sorvalin.sqlite");
    ASSERT_TRUE(QFileInfo::exists(copy)) << "the next login of the day tries again";
    EXPECT_EQ(sql(copy, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_TRUE(QFileInfo::exists(autoBackups() + QStringLiteral("/SVAutoBackup_01012025")));
}

// A copy cut off by a kill stays under its hidden name, a whole store that
// nothing lists: the next login removes those of every day, not only today's.
TEST_F(AutoBackupTest, CopiesCutOffOnEarlierDaysGoAtTheNextLogin)
{
    const QStringList days = {QDate::currentDate().addDays(-1).toString(QStringLiteral("ddMMyyyy")),
                              QStringLiteral("01012025")};
    for (const QString &day : days)
        writeFile(autoBackups() + QStringLiteral("/.SVAutoBackup_") + day + QStringLiteral(".part/Sorvalin.sqlite"), "x");

    BackupManager::createAutoBackup();

    EXPECT_EQ(QDir(autoBackups()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList(today()));
}

// A page of the store is damaged where the page count does not look (the
// clients' page, or the page of the model record), or a unique index lacks a
// key its table holds twice, so that its rebuild fails. The day's copy fails
// its check, never counts as a backup, pushes no good day out, and the user
// hears once that the data are damaged (not that the disk may be full).
TEST_F(AutoBackupTest, ADamagedStoreIsNotBackedUpAndKeepsTheGoodDays)
{
    ClientManager::CreateSampleClients();
    ASSERT_FALSE(context()->save());
    writeDatedBackups(51);
    const std::pair<const char *, std::function<bool(const QString &)>> damages[] = {
        {"Client", [](const QString &store) { return damageATablePage(store, QStringLiteral("Client")); }},
        {"z_metadata", [](const QString &store) { return damageATablePage(store, QStringLiteral("z_metadata")); }},
        {"UniqueKeyTwice", duplicateAKeyBehindAUniqueIndex},
    };
    for (const auto &[name, damage] : damages) {
        SCOPED_TRACE(name);
        const QString damaged = folder(QStringLiteral("Kaputt-") + QLatin1String(name)) + QStringLiteral("/Sorvalin.sqlite");
        ASSERT_FALSE(StoreCopy::copy(storeFile(), damaged));
        ASSERT_TRUE(damage(damaged));
        ASSERT_NE(sql(damaged, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));

        CoreDataManager::setDataFolder(QFileInfo(damaged).path());
        for (int login = 0; login < 2; ++login) {
            SCOPED_TRACE(login);
            alerts.alerts.clear();
            BackupManager::createAutoBackup();
            EXPECT_FALSE(QFileInfo::exists(autoBackups() + QLatin1Char('/') + today()));
            EXPECT_EQ(BackupManager::readAutoBackup().size(), 51);
            EXPECT_TRUE(QFileInfo::exists(autoBackups() + QStringLiteral("/SVAutoBackup_01012025"))) << "the oldest good day stays";
            EXPECT_EQ(QDir(autoBackups()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 51);
            ASSERT_TRUE(waitUntil([&] { return !alerts.alerts.isEmpty(); }));
            QCoreApplication::processEvents();
            ASSERT_EQ(alerts.alerts.size(), 1);
            EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("Automatisches Backup fehlgeschlagen"));
            EXPECT_TRUE(alerts.alerts.first().informativeText.contains(QStringLiteral("Die gespeicherten Daten sind beschädigt")))
                << alerts.alerts.first().informativeText.toStdString();
        }
        CoreDataManager::setDataFolder(home.dataFolder());
    }

    // A sound store again: the day's backup is made, and only now the oldest goes.
    alerts.alerts.clear();
    BackupManager::createAutoBackup();
    EXPECT_TRUE(QFileInfo::exists(autoBackups() + QLatin1Char('/') + today() + QStringLiteral("/Sorvalin.sqlite")));
    EXPECT_FALSE(QFileInfo::exists(autoBackups() + QStringLiteral("/SVAutoBackup_01012025")));
    EXPECT_EQ(BackupManager::readAutoBackup().size(), 51);
    QCoreApplication::processEvents();
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

// One index entry names a row that is not there; the store still reads
// whole. The day's copy has the index rebuilt from its table: it passes the
// check the restore makes and counts as a good day. The store keeps its
// index, and a lookup through it may miss a row: the user hears so once,
// and the next start rebuilds it after the day's backup has begun and
// before the store is opened, without a word more.
// Index damage of two kinds, the tables whole: an entry naming a row that is
// not there, which integrity_check lists, and an entry whose record header
// is malformed, on which integrity_check stops with "malformed" (and reads
// through the index end early). Either is mended in the copy, marked, told
// once as index damage and rebuilt in the store at the next start.
TEST_F(AutoBackupTest, ADamagedIndexIsRebuiltInTheCopyAndInTheStoreAtTheNextStart)
{
    ClientManager::CreateSampleClients();
    ASSERT_FALSE(context()->save());
    const struct
    {
        const char *name;
        bool (*damage)(const QString &, const QString &, const QString &);
    } cases[] = {
        {"an entry naming a missing row", damageAnIndexEntryOf},
        {"an entry with a malformed header", malformAnIndexEntryOf},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.alerts.clear();
        const QString damaged = folder(QString::fromLatin1(c.name)) + QStringLiteral("/Sorvalin.sqlite");
        ASSERT_FALSE(StoreCopy::copy(storeFile(), damaged));
        ASSERT_TRUE(c.damage(damaged, QStringLiteral("Client"), {}));
        ASSERT_EQ(sql(damaged, QStringLiteral("PRAGMA quick_check")), QStringLiteral("ok"));
        ASSERT_NE(sql(damaged, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        ASSERT_EQ(sql(damaged, QStringLiteral("PRAGMA journal_mode=WAL")), QStringLiteral("wal")) << "as the live store";

        CoreDataManager::setDataFolder(QFileInfo(damaged).path());
        BackupManager::createAutoBackup();
        const QString copy = autoBackups() + QLatin1Char('/') + today() + QStringLiteral("/Sorvalin.sqlite");
        ASSERT_TRUE(QFileInfo::exists(copy)) << LogManager::errorLog().toStdString();
        EXPECT_EQ(sql(copy, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        EXPECT_EQ(sql(copy, QStringLiteral("SELECT count(*) FROM Client")), QStringLiteral("2"));
        ASSERT_TRUE(waitUntil([&] { return !alerts.alerts.isEmpty(); }));
        ASSERT_EQ(alerts.alerts.size(), 1);
        EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("Fehlerhafter Index in Ihren Daten"));
        EXPECT_TRUE(alerts.alerts.first().informativeText.contains(QStringLiteral("beim nächsten Start")))
            << alerts.alerts.first().informativeText.toStdString();
        EXPECT_NE(sql(damaged, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok")) << "open stores are not touched";

        // A backup of the user's in the same session says nothing more.
        ASSERT_TRUE(BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))), std::nullopt, false));
        QCoreApplication::processEvents();
        EXPECT_EQ(alerts.alerts.size(), 1);

        // The next start, on a new day.
        ASSERT_TRUE(QDir(QFileInfo(copy).path()).removeRecursively());
        BackupManager::beginAutoBackup();
        BackupManager::rebuildMarkedIndexes();
        EXPECT_EQ(sql(damaged, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        BackupManager::endAutoBackup();
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(copy); })) << LogManager::errorLog().toStdString();
        EXPECT_EQ(sql(damaged, QStringLiteral("SELECT count(*) FROM Client")), QStringLiteral("2"));
        CoreDataManager::setDataFolder(home.dataFolder());
        QCoreApplication::processEvents();
        EXPECT_EQ(alerts.alerts.size(), 1) << alerts.alerts.last().messageText.toStdString();
        EXPECT_FALSE(StoreCopy::indexesMarkedForRebuild(damaged)) << "the start after that has nothing to do";
        ASSERT_TRUE(QDir(QFileInfo(copy).path()).removeRecursively());
    }
}

// The index of a store marked for its rebuild cannot be rebuilt: the table
// holds a key twice that its unique index allows once. The store is damaged,
// and the user is told so once: by the rebuild on a second login of the day,
// by the day's backup alone on the first.
TEST_F(AutoBackupTest, AnIndexThatCannotBeRebuiltIsToldAsDamageOnce)
{
    const QString damaged = folder(QStringLiteral("Doppelt")) + QStringLiteral("/Sorvalin.sqlite");
    ASSERT_FALSE(StoreCopy::copy(storeFile(), damaged));
    ASSERT_TRUE(duplicateAKeyBehindAUniqueIndex(damaged));
    ASSERT_EQ(sql(damaged, QStringLiteral("PRAGMA journal_mode=WAL")), QStringLiteral("wal"));
    ASSERT_TRUE(StoreCopy::markIndexesForRebuild(damaged));
    CoreDataManager::setDataFolder(QFileInfo(damaged).path());

    BackupManager::beginAutoBackup();
    BackupManager::rebuildMarkedIndexes();
    BackupManager::endAutoBackup();
    ASSERT_TRUE(waitUntil([&] { return !alerts.alerts.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("Automatisches Backup fehlgeschlagen"));
    EXPECT_TRUE(alerts.alerts.first().informativeText.contains(QStringLiteral("Die gespeicherten Daten sind beschädigt")));

    alerts.alerts.clear();
    BackupManager::rebuildMarkedIndexes();
    CoreDataManager::setDataFolder(home.dataFolder());
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("Gespeicherte Daten beschädigt"));
    EXPECT_TRUE(alerts.alerts.first().informativeText.startsWith(QStringLiteral("Die gespeicherten Daten sind beschädigt.")))
        << alerts.alerts.first().informativeText.toStdString();
    EXPECT_TRUE(StoreCopy::indexesMarkedForRebuild(damaged)) << "tried again at the next start";
}

// The rebuild at the start fails for a reason other than damage: another
// program holds the store (the rebuild waits out its busy time-out of 5 s),
// the disk is full, the store's folder may not be written. The user hears
// what happened, the store keeps its mark, and the start after that
// rebuilds the index without a word.
TEST_F(AutoBackupTest, ARebuildAtTheStartThatFailsSaysWhatHappenedAndIsTriedAgain)
{
    const QString store = markedForItsIndexRebuild();
    ASSERT_FALSE(HasFailure());
    const QString data = QFileInfo(store).path();

    struct Case
    {
        const char *name;
        std::function<std::shared_ptr<void>()> condition;
        QString told;
    };
    const Case cases[] = {
        {"read-only folder", [&] { return readOnly(data); },
         QStringLiteral("Sorvalin darf im Ordner „%1“ nicht schreiben.").arg(data)},
        {"held by another program", [&] { return heldByAnotherProgram(store); },
         QStringLiteral("Die gespeicherten Daten werden gerade von einem anderen Programm benutzt.")},
        {"full disk", [] { return fullDisk(64 * 1024); }, QStringLiteral("Auf dem Datenträger ist nicht genug Platz.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.alerts.clear();
        {
            const auto held = c.condition();
            BackupManager::rebuildMarkedIndexes();
        }
        ASSERT_EQ(alerts.alerts.size(), 1);
        EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("Fehlerhafter Index in Ihren Daten"));
        const QString text = alerts.alerts.first().informativeText;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Ein fehlerhafter Index Ihrer gespeicherten Daten ließ sich nicht neu "
                                                   "aufbauen: ")
                                    + c.told))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("Sorvalin versucht es beim nächsten Start erneut."))) << text.toStdString();
        EXPECT_TRUE(StoreCopy::indexesMarkedForRebuild(store));
        EXPECT_NE(sql(store, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    }

    alerts.alerts.clear();
    BackupManager::rebuildMarkedIndexes();
    CoreDataManager::setDataFolder(home.dataFolder());
    EXPECT_TRUE(alerts.alerts.isEmpty());
    EXPECT_FALSE(StoreCopy::indexesMarkedForRebuild(store));
    EXPECT_EQ(sql(store, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

// The store file on a disk mounted read-only (for this thread alone, where
// the tests may mount): an index rebuild at the start, and one asked for
// while the program reads, name the read-only disk and not a missing right,
// as the store's opening does.
TEST_F(AutoBackupTest, AnIndexRebuildOnAReadOnlyDiskNamesTheDisk)
{
    const QString store = markedForItsIndexRebuild();
    ASSERT_FALSE(HasFailure());
    const QString data = QFileInfo(store).path();
    const auto restore = qScopeGuard([this] { CoreDataManager::setDataFolder(home.dataFolder()); });
    const QString onDisk = QStringLiteral("Der Ordner „%1“ liegt auf einem schreibgeschützten Datenträger.").arg(data);
    {
        const PrivateMount disk(store, PrivateMount::Disk::readOnly);
        if (!disk.available())
            GTEST_SKIP() << disk.why().toStdString();
        BackupManager::rebuildMarkedIndexes();
        ASSERT_EQ(alerts.alerts.size(), 1);
        EXPECT_TRUE(alerts.alerts.first().informativeText.startsWith(
            QStringLiteral("Ein fehlerhafter Index Ihrer gespeicherten Daten ließ sich nicht neu aufbauen: ") + onDisk))
            << alerts.alerts.first().informativeText.toStdString();

        alerts.alerts.clear();
        ASSERT_TRUE(QFile::remove(store + QStringLiteral(".reindex")));
        BackupManager::rebuildIndexesAtNextStart(SQLITE_READONLY, 0);
        QCoreApplication::processEvents();
        ASSERT_EQ(alerts.alerts.size(), 1);
        EXPECT_TRUE(alerts.alerts.first().informativeText.startsWith(
            QStringLiteral("Ein Index Ihrer gespeicherten Daten ist fehlerhaft und ließ sich jetzt nicht neu aufbauen: ")
            + onDisk))
            << alerts.alerts.first().informativeText.toStdString();
    }
    EXPECT_TRUE(StoreCopy::indexesMarkedForRebuild(store)) << "rebuilt at the next start";
}

// A backup's copy of the store, or a restore's, fails for a reason other
// than damage: the disk has room for the copy but not for the pages that
// the rebuild of its index needs, or the folder of the automatic backups
// may not be written. Each says what happened, never that the data are
// damaged. A store that another program holds is copied all the same.
TEST_F(AutoBackupTest, ABackupsCopyThatFailsSaysWhatHappened)
{
    therapist()->storageImage(); // made while there is room
    const QString store = folder(QStringLiteral("Index")) + QStringLiteral("/Sorvalin.sqlite");
    ASSERT_FALSE(StoreCopy::copy(storeFile(), store));
    ASSERT_TRUE(anIndexLackingItsRows(store));
    const qint64 storeSize = sql(store, QStringLiteral("PRAGMA page_count")).toLongLong()
        * sql(store, QStringLiteral("PRAGMA page_size")).toLongLong();
    const QString backup = folder(QStringLiteral("Backup"));
    writeFile(backup + QStringLiteral("/version"), BackupManager::versionText().toUtf8());
    writeFile(backup + QStringLiteral("/SV_CoreData/Sorvalin.sqlite"), readAll(store));
    ASSERT_EQ(sql(store, QStringLiteral("PRAGMA journal_mode=WAL")), QStringLiteral("wal"));
    CoreDataManager::setDataFolder(QFileInfo(store).path());
    const QString backups = folder(QStringLiteral(".Sorvalin/AutoBackups"));
    const auto autoBackup = [] { BackupManager::createAutoBackup(); };
    const QString noSpace = QStringLiteral("Auf dem Datenträger ist nicht genug Platz.");
    const QString autoFailed = QStringLiteral("Das heutige automatische Backup ist fehlgeschlagen: ");

    struct Case
    {
        const char *name;
        std::function<std::shared_ptr<void>()> condition;
        std::function<void()> run;
        QString told;
        // Where the full disk is met: the rebuild of the copy's index.
        bool rebuildFails = true;
    };
    const Case cases[] = {
        {"automatic backup, full disk", [&] { return fullDisk(storeSize); }, autoBackup, autoFailed + noSpace},
        {"user's backup, full disk", [&] { return fullDisk(storeSize); },
         [&] {
             BackupManager::BackupReport report;
             EXPECT_FALSE(BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))),
                                                      std::nullopt, false, {}, &report));
             EXPECT_TRUE(report.told);
         },
         QStringLiteral("Das Backup wurde nicht erstellt: ") + noSpace},
        {"restore, full disk", [&] { return fullDisk(storeSize); },
         [&] { EXPECT_FALSE(BackupManager::importBackup(QUrl::fromLocalFile(backup))); },
         QStringLiteral("Die gespeicherten Daten des Backups lassen sich nicht prüfen. ") + noSpace},
        {"automatic backup, read-only folder", [&] { return readOnly(backups); }, autoBackup,
         autoFailed + QStringLiteral("Sorvalin darf im Ordner „%1“ nicht schreiben.").arg(backups), false},
        {"automatic backup, held by another program", [&] { return heldByAnotherProgram(store); }, autoBackup,
         QStringLiteral("Ein Index Ihrer gespeicherten Daten ist fehlerhaft."), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.alerts.clear();
        LogManager::clearForTests();
        {
            const auto held = c.condition();
            c.run();
        }
        QCoreApplication::processEvents();
        ASSERT_EQ(alerts.alerts.size(), 1);
        const QString shown = alerts.alerts.first().messageText + QLatin1Char('\n') + alerts.alerts.first().informativeText;
        EXPECT_TRUE(shown.contains(c.told)) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("beschädigt"))) << shown.toStdString();
        EXPECT_EQ(LogManager::errorLog().contains(QStringLiteral("REINDEX: database or disk is full")), c.rebuildFails);
    }
    EXPECT_TRUE(QFileInfo::exists(backups + QLatin1Char('/') + today() + QStringLiteral("/Sorvalin.sqlite")));
    CoreDataManager::setDataFolder(home.dataFolder());
}

TEST_F(AutoBackupTest, TheListedDateIsSixInTheMorningOfTheName)
{
    QDir().mkpath(autoBackups() + QStringLiteral("/SVAutoBackup_01022026"));
    const auto list = BackupManager::readAutoBackup();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().first, QDateTime(QDate(2026, 2, 1), QTime(6, 0)));
    EXPECT_EQ(list.first().second.toLocalFile(), autoBackups() + QStringLiteral("/SVAutoBackup_01022026"));
}

TEST_F(AutoBackupTest, StoreCopyNamedAfterTheStoreAndTime)
{
    const QString target = folder(QStringLiteral("Kopie"));
    BackupManager::createCoreDataBackup(QUrl::fromLocalFile(target), std::nullopt);
    const QStringList files = QDir(target).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Sorvalin-\\d{8}T\\d{6}\\.sqlite$")).match(files.first()).hasMatch())
        << files.first().toStdString();

    QString error;
    const auto temporary = StoreCopy::copyStoreToTemporaryFile(storeFile(), error);
    ASSERT_TRUE(temporary) << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(temporary->fileURL));
    EXPECT_FALSE(temporary->deleteDirectory());
    EXPECT_FALSE(QFileInfo::exists(temporary->directoryURL));
}

TEST_F(AutoBackupTest, AFailedCopyLeavesNoFileBehind)
{
    const QString target = folder(QStringLiteral("Kopie")) + QStringLiteral("/Sorvalin.sqlite");
    EXPECT_TRUE(StoreCopy::copy(home.path() + QStringLiteral("/fehlt.sqlite"), target));
    writeFile(home.path() + QStringLiteral("/kaputt.sqlite"), QByteArray(8192, 'x'));
    EXPECT_TRUE(StoreCopy::copy(home.path() + QStringLiteral("/kaputt.sqlite"), target));
    EXPECT_EQ(QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

}
