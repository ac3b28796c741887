// Backups, restores and the Windows import killed at points drawn from the
// run itself: after the next start the practice is the old one or the new
// one, whole, and no file of the run's home, runtime or temporary folders
// opens without a password or holds a client's name in clear.

#include "backup/StagingFolder.h"
#include "backup/WinToMacConverter.h"
#include "diskimage/DiskImage.h"
#include "diskimage/MountPaths.h"

#include "BackupFixture.h"
#include "KillPoints.h"
#include "WindowsArchive.h"

#include "backup/ZipArchive.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

const QString kBackupPassword = QStringLiteral("Sicherung 2026!");
// Names of the sample client and of a client of the Windows practice, long
// enough never to turn up by chance in encrypted bytes.
const QStringList kClientNames = {QStringLiteral("Mustermann"), QStringLiteral("Musterstraße"),
                                  QStringLiteral("Martin Berg"), QStringLiteral("Hauptstraße")};

// Reproducible: the kill points follow from the seed and the measured runs.
unsigned seedFor(unsigned fallback)
{
    const QByteArray given = qgetenv("SORVALIN_KILL_SEED");
    return given.isEmpty() ? fallback : given.toUInt();
}

QByteArray hashOf(const QString &path)
{
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

bool containsText(const QByteArray &bytes, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray utf16le(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QByteArray utf16be = utf16le;
    for (qsizetype i = 0; i + 1 < utf16be.size(); i += 2)
        std::swap(utf16be[i], utf16be[i + 1]);
    return bytes.contains(utf8) || bytes.contains(utf16le) || bytes.contains(utf16be);
}

// A header of our disk image in clear whose key is not under a password: at
// the start of a file, or stored in clear inside another (an archive).
bool holdsPasswordlessImage(const QByteArray &bytes)
{
    static const QByteArray magic("SVDIMAGE");
    for (qsizetype at = bytes.indexOf(magic); at >= 0; at = bytes.indexOf(magic, at + 1)) {
        constexpr qsizetype kFlags = 16; // magic, format version, kind
        if (at + kFlags < bytes.size() && !(bytes.at(at + kFlags) & 1))
            return true;
    }
    return false;
}

// The folder of a mounted image (with its record beside it), or a folder
// the image tool is attaching into or removing.
bool isMountFolder(const QFileInfo &folder)
{
    const QString name = folder.fileName();
    return name.contains(QLatin1String(".attaching-")) || name.contains(QLatin1String(".removing-"))
        || QFileInfo::exists(QString::fromStdString(
            diskimage::mountRecordPath(folder.path().toStdString(), name.toStdString())));
}

struct Scan
{
    bool namesToo = true;   // else only images without a password count
    bool skipMounts = false; // what a mounted image holds is inside it
    QStringList except;      // the user's own input
};

// Every file below `folder` that fails the scan, with the reason.
void scan(const QString &folder, const Scan &how, QStringList &found)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || how.except.contains(entry.filePath()))
            continue;
        if (entry.isDir()) {
            if (!(how.skipMounts && isMountFolder(entry)))
                scan(entry.filePath(), how, found);
            continue;
        }
        const QByteArray bytes = readAll(entry.filePath());
        if (holdsPasswordlessImage(bytes))
            found << entry.filePath() + QStringLiteral(": an image without password");
        for (const QString &name : kClientNames)
            if (how.namesToo && containsText(bytes, name))
                found << entry.filePath() + QStringLiteral(": ") + name;
    }
}

// Where the kills of one work fall. The first run goes whole and counts its
// steps (a kill point past the end lets a run finish and is counted afresh).
// Then the kills search for the step from which the next start finds the new
// state, halving the stretch between the latest kill known to leave the old
// state and the earliest known to leave the new one; then they fall on the
// steps just before it, where a swap commits and one state gives way to the
// other; then one in each of equal stretches of the run. Each kill is one
// more run whose outcome is checked; none depends on the machine's speed.
struct KillPlan
{
    long steps = 0;
    long oldUpTo = 0;
    long newFrom = 0;
    int beforeCommit = 0;
    long stretch = 0;

    long next(std::mt19937 &random, long stretches)
    {
        if (steps == 0)
            return 0;
        if (newFrom - oldUpTo > 1)
            return (oldUpTo + newFrom) / 2;
        if (beforeCommit < 3 && oldUpTo - 1 - beforeCommit >= 1)
            return oldUpTo - 1 - beforeCommit++;
        const long s = stretch++ % stretches;
        const long first = 1 + s * (steps + 1) / stretches;
        const long last = std::max(first, (s + 1) * (steps + 1) / stretches);
        return std::uniform_int_distribution<long>(first, last)(random);
    }
    void seen(long killAt, const killpoints::Run &run, bool isNew)
    {
        if (!run.killed)
            steps = run.steps;
        if (killAt == 0) {
            newFrom = steps + 1;
            return;
        }
        if (isNew)
            newFrom = std::min(newFrom, killAt);
        else
            oldUpTo = std::max(oldUpTo, killAt);
    }
};

class KillLoopTest : public BackupFixture
{
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        makePractice();
        save = saveFolder();
        AppState::closeMainWindowAction = [] {};
    }
    void TearDown() override
    {
        WinToMacConverter::chooseBackupFile = nullptr;
        AppState::closeMainWindowAction = nullptr;
        BackupFixture::TearDown();
    }

    // The save folder's files, known also while nobody is logged in.
    QString save;
    QString imageFile() const { return save + QStringLiteral("/SV_Files.sparseimage"); }
    QString templatePath() const { return save + QStringLiteral("/SessionTemplate/Eigene.xml"); }
    QString safetyBackups() const { return save + QStringLiteral("/TempBackups"); }
    // Backups in a folder, whole or under their temporary name.
    static QStringList backupsIn(const QString &folder)
    {
        return QDir(folder).entryList({QStringLiteral("*Sorvalin_Backup_*")}, QDir::Files | QDir::Hidden, QDir::Name);
    }

    // The practice as the logged-in program finds it: its records, its
    // template and its document image.
    struct Practice
    {
        QStringList values;
        QByteArray templateBytes;
        QByteArray image;
        bool operator==(const Practice &) const = default;
    };
    Practice current()
    {
        return Practice{clientValues(), readAll(templatePath()), hashOf(imageFile())};
    }
    void closeProgram()
    {
        DmgStorageManager::detachAllMountedDevices();
        CoreDataManager::resetForTests();
    }

    // The files that make the practice, kept to put back between rounds.
    void keepPristine()
    {
        const QString pristine = folder(QStringLiteral("Urzustand"));
        ASSERT_TRUE(QFile::copy(storeFile(), pristine + QStringLiteral("/Sorvalin.sqlite")));
        ASSERT_TRUE(QFile::copy(imageFile(), pristine + QStringLiteral("/SV_Files.sparseimage")));
        ASSERT_TRUE(QFile::copy(templatePath(), pristine + QStringLiteral("/Eigene.xml")));
    }
    void putBackPristine()
    {
        const QString pristine = folder(QStringLiteral("Urzustand"));
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(storeFile() + suffix);
        QFile::remove(save + QStringLiteral("/SV_Files.sparseimage"));
        QDir(save + QStringLiteral("/SessionTemplate")).removeRecursively();
        QDir(save + QStringLiteral("/TempBackups")).removeRecursively();
        ASSERT_TRUE(QFile::copy(pristine + QStringLiteral("/Sorvalin.sqlite"), storeFile()));
        ASSERT_TRUE(QFile::copy(pristine + QStringLiteral("/SV_Files.sparseimage"), save + QStringLiteral("/SV_Files.sparseimage")));
        writeFile(save + QStringLiteral("/SessionTemplate/Eigene.xml"), readAll(pristine + QStringLiteral("/Eigene.xml")));
    }

    // What the program does at its next start on what a run left: the
    // staging folders first, then the login, then the main window lets go
    // of images left mounted.
    void nextStart()
    {
        StagingFolder::recoverAbandoned();
        ASSERT_TRUE(TherapistManager::loadTherapist());
        DmgStorageManager::detachAllMountedDevices();
    }

    void expectNothingReadable(const Scan &how, const std::string &when)
    {
        QStringList found;
        scan(QDir::tempPath(), how, found);
        EXPECT_TRUE(found.isEmpty()) << when << ":\n" << found.join(QLatin1Char('\n')).toStdString();
    }

    // Runs each of `works` in turn in a child (a fresh start of the program
    // on the files of this home) until `kills` runs were killed, at points
    // that KillPlan draws from the runs of the same work. `check(work,
    // isNew)` looks at what the next start finds and says whether it was the
    // new state; `reset(work, isNew)` prepares the next round once the
    // program is closed and its files were scanned.
    using Check = std::function<void(size_t work, const killpoints::Run &run, bool &isNew)>;
    using Reset = std::function<void(size_t work, bool isNew)>;
    void killLoop(unsigned seed, int kills, const std::vector<std::function<bool()>> &works, const Scan &scanned,
                   const Check &check, const Reset &reset)
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " (SORVALIN_KILL_SEED)");
        RecordProperty("seed", static_cast<int>(seed));
        std::mt19937 random(seed);
        std::vector<KillPlan> plans(works.size());
        const long stretches = std::max<long>(1, kills / long(works.size()));
        int killed = 0;
        int oldSeen = 0;
        int newSeen = 0;
        for (int round = 0; killed < kills && round < 4 * kills; ++round) {
            const size_t which = size_t(round) % works.size();
            const auto inChild = [&] { return TherapistManager::loadTherapist() && works[which](); };
            const long killAt = plans[which].next(random, stretches);
            const killpoints::Run run = killpoints::runKilledAt(inChild, killAt);
            SCOPED_TRACE(testing::Message() << "round " << round << ", work " << which << ", kill at step " << killAt);
            EXPECT_TRUE(run.killed || run.succeeded) << "a whole run failed";
            killed += run.killed ? 1 : 0;
            Scan outsideMounts = scanned;
            outsideMounts.namesToo = false;
            outsideMounts.skipMounts = true;
            expectNothingReadable(outsideMounts, "right after the kill");
            nextStart();
            if (HasFatalFailure())
                break;
            bool isNew = false;
            check(which, run, isNew);
            plans[which].seen(killAt, run, isNew);
            if (run.killed)
                (isNew ? newSeen : oldSeen) += 1;
            closeProgram();
            expectNothingReadable(scanned, "after the next start");
            if (HasFailure())
                break;
            reset(which, isNew);
        }
        for (size_t i = 0; i < works.size(); ++i) {
            RecordProperty("steps" + std::to_string(i), static_cast<int>(plans[i].steps));
            RecordProperty("commitStep" + std::to_string(i), static_cast<int>(plans[i].newFrom));
        }
        RecordProperty("kills", killed);
        RecordProperty("oldStateSeen", oldSeen);
        RecordProperty("newStateSeen", newSeen);
        std::printf("seed %u: %d kills, old state %d times, new state %d times\n", seed, killed, oldSeen, newSeen);
        EXPECT_GE(killed, kills);
        // No staging folder survives the next start.
        EXPECT_EQ(QDir(home.dataFolder()).entryList({QStringLiteral(".Staging-*")}, QDir::AllEntries | QDir::Hidden),
                  QStringList());
    }
};

TEST_F(KillLoopTest, AKilledBackupLeavesThePracticeAndAtMostAWholeBackup)
{
    const Practice before = current();
    const QString images = folder(QStringLiteral("Sicherungen"));
    const QString archives = folder(QStringLiteral("Archive"));
    closeProgram();
    const std::vector<std::function<bool()>> works = {
        // Held to the end: the run dies with the operation that wrote it.
        [] {
            static std::optional<BackupManager::SafetyBackup> held;
            held = BackupManager::createTmpBackup();
            return held.has_value();
        },
        [&] { return BackupManager::createBackupDmg(QUrl::fromLocalFile(images), kBackupPassword, false).has_value(); },
        [&] { return BackupManager::createBackup(QUrl::fromLocalFile(archives), kBackupPassword, false).has_value(); },
    };
    QString backup;
    const Check check = [&](size_t which, const killpoints::Run &run, bool &isNew) {
        EXPECT_EQ(current(), before) << "a backup changes nothing of the practice";
        const QString target = QStringList{safetyBackups(), images, archives}.at(qsizetype(which));
        // Nothing under a temporary name survives the next start, nor a
        // safety backup whose operation died with it.
        const QStringList written = backupsIn(target);
        ASSERT_LE(written.size(), 1) << written.join(QLatin1Char(' ')).toStdString();
        isNew = !written.isEmpty();
        if (isNew)
            EXPECT_TRUE(written.first().startsWith(QLatin1String("Sorvalin_Backup_"))) << written.first().toStdString();
        if (which == 0)
            EXPECT_FALSE(isNew) << "a safety backup of a run that died" << (run.killed ? "" : " after writing it");
        backup = isNew ? target + QLatin1Char('/') + written.first() : QString();
        if (isNew && which == 1) {
            std::string error;
            EXPECT_TRUE(diskimage::DiskImage::verify(backup.toStdString(), kBackupPassword.toStdString(), error)) << error;
        } else if (isNew) {
            ZipArchive::Error error;
            const auto archive = ZipArchive::open(backup, {}, error);
            ASSERT_TRUE(archive);
            EXPECT_TRUE(archive->checkPassword(kBackupPassword));
            EXPECT_TRUE(archive->entry(QStringLiteral("SV_Files.sparseimage")));
        }
    };
    killLoop(seedFor(4011), 30, works, Scan{}, check, [&](size_t, bool isNew) {
        if (isNew)
            QFile::remove(backup);
    });
}

TEST_F(KillLoopTest, AKilledRestoreLeavesTheOldPracticeOrTheBackupsWhole)
{
    const Practice backedUp = current();
    const QString backups = folder(QStringLiteral("Sicherungen"));
    const auto archive = BackupManager::createBackup(QUrl::fromLocalFile(backups), kBackupPassword, false);
    const auto image = BackupManager::createBackupDmg(QUrl::fromLocalFile(backups), kBackupPassword, false);
    ASSERT_TRUE(archive && image);
    changeEverything();
    const Practice before = current();
    ASSERT_NE(before.values, backedUp.values);
    closeProgram();
    keepPristine();

    const std::vector<std::function<bool()>> works = {
        [&] { return BackupManager::unzipAndImportBackup(*archive, kBackupPassword); },
        [&] {
            alerts.answers.clear();
            alerts.answer(AlertResponse::FirstButton, kBackupPassword);
            return BackupManager::importImageBackup(*image);
        },
    };
    const Check check = [&](size_t, const killpoints::Run &, bool &isNew) {
        EXPECT_EQ(backupsIn(safetyBackups()), QStringList()) << "the safety backup of a restore outlives it";
        const Practice now = current();
        isNew = now.values == backedUp.values;
        if (!isNew) {
            EXPECT_EQ(now, before) << "the old practice, whole";
            return;
        }
        EXPECT_EQ(now.templateBytes, backedUp.templateBytes);
        EXPECT_EQ(document(), kDocument) << "the backup's documents with its records";
    };
    killLoop(seedFor(4012), 30, works, Scan{}, check, [&](size_t, bool isNew) {
        if (isNew)
            putBackPristine();
    });
}

TEST_F(KillLoopTest, AKilledWindowsImportLeavesTheOldPracticeOrTheImportedOneWhole)
{
    const Practice before = current();
    const QString input = folder(QStringLiteral("Eingang")) + QStringLiteral("/Praxis.sv");
    ASSERT_TRUE(WindowsArchive::write(input, WindowsArchive::fixture(QStringLiteral("practice")), false));
    const QByteArray recording = readAll(WindowsArchive::fixture(QStringLiteral("practice/Clients/K1000001/SessionRecordings/s1.wav")));
    closeProgram();
    keepPristine();

    const std::vector<std::function<bool()>> works = {[&] {
        WinToMacConverter::chooseBackupFile = [&]() -> std::optional<QUrl> { return QUrl::fromLocalFile(input); };
        alerts.answers.clear();
        alerts.answer(AlertResponse::FirstButton); // replace the practice
        WinToMacConverter().StartImport();
        return alertTexts().join(QLatin1Char('\n')).contains(QStringLiteral("Import war erfolgreich!"));
    }};
    std::optional<QStringList> imported;
    const Check check = [&](size_t, const killpoints::Run &, bool &isNew) {
        EXPECT_EQ(backupsIn(safetyBackups()), QStringList()) << "the safety backup of an import outlives it";
        const Practice now = current();
        isNew = now.values != before.values;
        if (!isNew) {
            EXPECT_EQ(now, before) << "the old practice, whole";
            return;
        }
        // The first run goes whole: what it leaves is the imported practice.
        if (!imported)
            imported = now.values;
        EXPECT_EQ(now.values, *imported);
        EXPECT_EQ(now.templateBytes, before.templateBytes);
        const StorageImage documents = therapist()->storageImage();
        ASSERT_TRUE(DmgStorageManager::attach(documents));
        EXPECT_EQ(readAll(documents.mountUrl.toLocalFile() + QStringLiteral("/K1000001/SessionRecordings/s1.wav")), recording)
            << "the imported recordings with the imported records";
        DmgStorageManager::detach(documents);
    };
    Scan scanned;
    scanned.except = {input};
    killLoop(seedFor(4013), 30, works, scanned, check, [&](size_t, bool) { putBackPristine(); });
}

}
