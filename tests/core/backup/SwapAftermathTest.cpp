// What a restore, an import or a roll-back leaves for the rest of the
// program's life and for later starts: the practice stays locked against a
// second copy, and a roll-back that failed once never runs over later work.

#include "backup/StagingFolder.h"
#include "backup/SwapJournal.h"
#include "backup/WinToMacConverter.h"
#include "shell/SingleInstance.h"

#include "BackupFixture.h"
#include "KillPoints.h"
#include "WindowsArchive.h"
#include "WithoutPermissionOverride.h"

#include <csignal>
#include <memory>

namespace {

const QString kBackupPassword = QStringLiteral("Sicherung 2026!");

class SwapAftermathTest : public BackupFixture
{
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        makePractice();
        save = saveFolder();
    }
    void TearDown() override
    {
        WinToMacConverter::chooseBackupFile = nullptr;
        AppState::closeMainWindowAction = nullptr;
        BackupFixture::TearDown();
    }

    // The folders the program locks at its start.
    QStringList lockedFolders() const { return {home.dataFolder(), save}; }
    std::unique_ptr<SingleInstance> claimAsTheProgram() const
    {
        auto instance = std::make_unique<SingleInstance>();
        EXPECT_EQ(instance->claim(lockedFolders()), SingleInstance::Claim::First);
        return instance;
    }
    // A second copy with a runtime folder of its own (another session, or
    // another XDG_DATA_HOME on the same home) finds each folder locked.
    void expectASecondCopyRefused(const char *when) const
    {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QString otherRuntime = home.path() + QStringLiteral("/zweite Sitzung");
        QDir().mkpath(otherRuntime);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(otherRuntime));
        for (const QString &folder : lockedFolders()) {
            SingleInstance second;
            EXPECT_EQ(second.claim({folder}), SingleInstance::Claim::AnotherRuns) << when << ": " << folder.toStdString();
        }
        qputenv("XDG_RUNTIME_DIR", runtime);
    }

    void closeProgram()
    {
        DmgStorageManager::detachAllMountedDevices();
        CoreDataManager::resetForTests();
    }
    // A run of the program, holding its lock, killed in the middle of a
    // restore: everything has moved, the restored store is about to open.
    void killRestoreWhileSwapped(const QUrl &archive)
    {
        closeProgram();
        const killpoints::Run run = killpoints::runKilledAt(
            [&] {
                if (!TherapistManager::loadTherapist())
                    return false;
                SingleInstance instance;
                if (instance.claim(lockedFolders()) != SingleInstance::Claim::First)
                    return false;
                BackupManager::testHooks().failCommitStep = [](const QString &step) {
                    if (step == QLatin1String("open"))
                        ::kill(0, SIGKILL);
                    return false;
                };
                return BackupManager::unzipAndImportBackup(archive, kBackupPassword);
            },
            0);
        ASSERT_TRUE(run.killed);
    }
    // The staging folder of the swap that died (the safety backup has one of its own).
    QString abandonedSwap() const
    {
        QStringList swaps;
        for (const QString &name : QDir(home.dataFolder()).entryList({QStringLiteral(".Staging-*")}, QDir::Dirs | QDir::Hidden))
            if (SwapJournal::read(home.dataFolder() + QLatin1Char('/') + name))
                swaps << home.dataFolder() + QLatin1Char('/') + name;
        return swaps.size() == 1 ? swaps.first() : QString();
    }
    std::optional<QUrl> backupArchive()
    {
        return BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))), kBackupPassword,
                                           false);
    }

    QString save;
};

TEST_F(SwapAftermathTest, ThePracticeStaysLockedAfterARestoreAndAnImport)
{
    const auto archive = backupArchive();
    ASSERT_TRUE(archive);
    const auto instance = claimAsTheProgram();

    // A restore whose commit fails is rolled back in the run.
    int opens = 0;
    BackupManager::testHooks().failCommitStep = [&](const QString &s) { return s == QLatin1String("open") && ++opens == 1; };
    EXPECT_FALSE(BackupManager::unzipAndImportBackup(*archive, kBackupPassword));
    expectASecondCopyRefused("after a roll-back");
    ASSERT_TRUE(BackupManager::unzipAndImportBackup(*archive, kBackupPassword)) << LogManager::errorLog().toStdString();
    expectASecondCopyRefused("after a restore");

    const QString input = folder(QStringLiteral("Eingang")) + QStringLiteral("/Praxis.sv");
    ASSERT_TRUE(WindowsArchive::write(input, WindowsArchive::fixture(QStringLiteral("practice")), false));
    WinToMacConverter::chooseBackupFile = [&]() -> std::optional<QUrl> { return QUrl::fromLocalFile(input); };
    AppState::closeMainWindowAction = [] {};
    alerts.alerts.clear();
    alerts.answer(AlertResponse::FirstButton); // replace the practice
    WinToMacConverter().StartImport();
    ASSERT_TRUE(alertTexts().join(QLatin1Char('\n')).contains(QStringLiteral("Import war erfolgreich!")))
        << alertTexts().join(QLatin1Char('\n')).toStdString();
    expectASecondCopyRefused("after an import");
}

// The next start locks the folders, then rolls back the restore that died.
TEST_F(SwapAftermathTest, ThePracticeStaysLockedAfterARollBackAtStart)
{
    const auto archive = backupArchive();
    ASSERT_TRUE(archive);
    killRestoreWhileSwapped(*archive);
    ASSERT_FALSE(abandonedSwap().isEmpty());

    const auto instance = claimAsTheProgram();
    EXPECT_EQ(StagingFolder::recoverAbandoned(), QStringList());
    EXPECT_TRUE(abandonedSwap().isEmpty()) << "rolled back";
    expectASecondCopyRefused("after a roll-back at start");
}

// A roll-back at start that cannot put an entry back is not tried again at
// later starts: by then the program has run on, and the user's newer work
// (documents, a save whose -wal an unclean end left) would be overwritten.
TEST_F(SwapAftermathTest, ARollBackThatFailedOnceNeverRunsOverNewerWork)
{
    const auto archive = backupArchive();
    ASSERT_TRUE(archive);
    changeEverything();
    killRestoreWhileSwapped(*archive);
    const QString staging = abandonedSwap();
    ASSERT_FALSE(staging.isEmpty());
    const QString setAside = SwapJournal::rollbackSaveFolder(staging);
    ASSERT_TRUE(QFileInfo::exists(setAside + QStringLiteral("/SV_Files.sparseimage")));

    // The set-aside entries cannot be moved back at this start.
    ASSERT_TRUE(QFile::setPermissions(setAside, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        const WithoutPermissionOverride asTheUser;
        EXPECT_EQ(StagingFolder::recoverAbandoned(), QStringList{staging});
    }
    ASSERT_TRUE(QFile::setPermissions(setAside, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    // The program runs on: a new document, a file of the user's own in the
    // save folder, a save; then it ends uncleanly.
    const QString notes = save + QStringLiteral("/Eigene Notizen.txt");
    const QByteArray newDocument("%PDF-1.4 Befund nach der Unterbrechung");
    const killpoints::Run work = killpoints::runKilledAt(
        [&] {
            if (!TherapistManager::loadTherapist())
                return false;
            const QString source = home.path() + QStringLiteral("/Neu.pdf");
            writeFile(source, newDocument);
            if (!DmgStorageManager::copyDocumentToSVFiles(QUrl::fromLocalFile(source),
                                                          QUrl::fromLocalFile(documentPath()), false, false))
                return false;
            writeFile(notes, "meine Notizen");
            const_cast<Client *>(clientNamed(QStringLiteral("Max")))->setNote(QStringLiteral("nach der Unterbrechung"));
            if (context()->save())
                return false;
            ::kill(0, SIGKILL);
            return false;
        },
        0);
    ASSERT_TRUE(work.killed);
    const QString wal = storeFile() + QStringLiteral("-wal");
    ASSERT_TRUE(QFileInfo::exists(wal));
    const QByteArray walBytes = readAll(wal);
    const QByteArray image = readAll(save + QStringLiteral("/SV_Files.sparseimage"));
    ASSERT_FALSE(image.isEmpty());

    // The next start, with nothing blocked any more, leaves all of it alone
    // and names the folder that waits for the user again.
    EXPECT_EQ(StagingFolder::recoverAbandoned(), QStringList{staging});
    EXPECT_EQ(readAll(wal), walBytes);
    EXPECT_EQ(readAll(save + QStringLiteral("/SV_Files.sparseimage")), image);
    EXPECT_EQ(readAll(notes), "meine Notizen");
    EXPECT_TRUE(QFileInfo::exists(setAside + QStringLiteral("/SV_Files.sparseimage"))) << "the set-aside data wait";
    ASSERT_TRUE(TherapistManager::loadTherapist());
    EXPECT_EQ(clientNamed(QStringLiteral("Max"))->note(), QStringLiteral("nach der Unterbrechung"));
    EXPECT_EQ(document(), newDocument);
}

}
