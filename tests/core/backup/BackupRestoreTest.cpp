// Writing backups in both containers and restoring them: the round trip, the
// refusals that leave everything as it was, and failures in the commit.

#include "backup/StoreCopy.h"
#include "backup/WinToMacConverter.h"
#include "backup/ZipArchive.h"
#include "diskimage/DiskImage.h"
#include "diskimage/MountPaths.h"
#include "model/DrivingLog.h"
#include "model/OpenDocuments.h"

#include "BackupFixture.h"
#include "ShellProgram.h"
#include "TestOutput.h"
#include "WindowsArchive.h"

#include <QDataStream>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <zip.h>

#include <sqlite3.h>

#include <sys/stat.h>

namespace {

const QString kBackupPassword = QStringLiteral("Sicherung 2026!");

// Unpacks an archive into a folder as a user's tool would.
QString unpack(const QString &archive, const QString &folder, const std::optional<QString> &password)
{
    ZipArchive::Error error;
    auto zip = ZipArchive::open(archive, {}, error);
    if (!zip)
        return {};
    QList<ZipArchive::Entry> all = zip->entries();
    if (zip->extract(all, folder, password))
        return {};
    return folder;
}

// A raw archive with entries as another program might write them.
struct RawEntry
{
    QByteArray name;
    QByteArray content;
    quint32 unixMode = 0100600;
};

bool writeRawArchive(const QString &path, const QList<RawEntry> &entries)
{
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za)
        return false;
    for (const RawEntry &e : entries) {
        zip_source_t *source = zip_source_buffer(za, e.content.constData(), zip_uint64_t(e.content.size()), 0);
        const zip_int64_t index = zip_file_add(za, e.name.constData(), source, ZIP_FL_ENC_RAW);
        if (index < 0)
            return false;
        zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, e.unixMode << 16);
    }
    return zip_close(za) == 0;
}

void setModelVersion(const QString &store, int version)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(store).constData(), &db), SQLITE_OK);
    const QByteArray sql = QStringLiteral("UPDATE z_metadata SET value = '%1' WHERE key = 'version'").arg(version).toUtf8();
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

class BackupRestoreTest : public BackupFixture
{
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        makePractice();
    }

    // The practice as a backup archive, unpacked into a folder to change.
    QString layout()
    {
        const auto archive = BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Archiv"))), kBackupPassword, false);
        if (!archive)
            return {};
        return unpack(archive->toLocalFile(), folder(QStringLiteral("Layout")), kBackupPassword);
    }
    QString zipLayout(const QString &layoutFolder, const QString &name = QStringLiteral("Geaendert.svbackup"))
    {
        const QString path = folder(QStringLiteral("Eingabe")) + QLatin1Char('/') + name;
        QFile::remove(path);
        return ZipArchive::createFromFolder(path, layoutFolder, kBackupPassword) ? QString() : path;
    }
};

TEST_F(BackupRestoreTest, BothContainersRestoreRecordsDocumentAndTemplate)
{
    const QStringList values = clientValues();
    const QByteArray templateBytes = readAll(templateFile());
    ASSERT_EQ(document(), kDocument);

    const auto image = BackupManager::createBackupDmg(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))),
                                                      kBackupPassword, false);
    ASSERT_TRUE(image);
    const auto archive = BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))),
                                                     kBackupPassword, false);
    ASSERT_TRUE(archive);
    keepTestOutput(image->toLocalFile());
    keepTestOutput(archive->toLocalFile());
    EXPECT_EQ(QFileInfo(image->toLocalFile()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(archive->toLocalFile()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    const QByteArray autoBackup = readAll(saveFolder() + QStringLiteral("/AutoBackups/SVAutoBackup_01012026/Sorvalin.sqlite"));

    for (const bool useImage : {true, false}) {
        SCOPED_TRACE(useImage ? "image" : "archive");
        changeEverything();
        ASSERT_NE(clientValues(), values);
        alerts.answer(AlertResponse::FirstButton, kBackupPassword);
        const bool restored = useImage ? BackupManager::importImageBackup(*image)
                                       : BackupManager::unzipAndImportBackup(*archive, kBackupPassword);
        ASSERT_TRUE(restored) << alertTexts().join(QLatin1Char('\n')).toStdString() << LogManager::errorLog().toStdString();
        EXPECT_EQ(clientValues(), values);
        EXPECT_EQ(document(), kDocument);
        EXPECT_EQ(readAll(templateFile()), templateBytes);
        EXPECT_EQ(readAll(saveFolder() + QStringLiteral("/AutoBackups/SVAutoBackup_01012026/Sorvalin.sqlite")), autoBackup);
        EXPECT_EQ(readAll(tempBackups() + QStringLiteral("/frueher.svbackup")), "frueher");
        EXPECT_EQ(safetyArchives(), QStringList()) << "the safety archive goes after a success";
        EXPECT_TRUE(CoreDataManager::shared().timerActive());
        EXPECT_EQ(CoreDataManager::shared().findChildren<QTimer *>().size(), 1);
        // The restored templates are the ones in use.
        bool found = false;
        for (const auto &t : therapist()->settings()->templateLibrary().sessionTemplates)
            found = found || t->name() == QLatin1String("Eigene Vorlage");
        EXPECT_TRUE(found);
        // Nothing of the run stays in the data folder.
        EXPECT_EQ(QDir(home.dataFolder()).entryList({QStringLiteral(".Staging-*")}, QDir::AllEntries | QDir::Hidden), QStringList());
    }
    EXPECT_FALSE(QFileInfo::exists(storeFile() + QStringLiteral("-journal")));
}

TEST_F(BackupRestoreTest, RenamedImageRestoresUnderItsVolumeName)
{
    const QString backups = folder(QStringLiteral("Sicherungen"));
    const auto first = BackupManager::createBackupDmg(QUrl::fromLocalFile(backups), std::nullopt, false);
    const auto second = BackupManager::createBackupDmg(QUrl::fromLocalFile(backups), std::nullopt, false);
    ASSERT_TRUE(first && second);
    const QString base = QStringLiteral("Sorvalin_Backup_") + QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"));
    EXPECT_EQ(first->fileName(), base + QStringLiteral(".sparseimage"));
    EXPECT_EQ(second->fileName(), base + QStringLiteral("(1).sparseimage"));
    std::string error;
    EXPECT_EQ(diskimage::DiskImage::volumeName(second->toLocalFile().toStdString(), error), (base + QStringLiteral("(1)")).toStdString());
    EXPECT_EQ(diskimage::DiskImage::isEncrypted(second->toLocalFile().toStdString(), error), false);

    // Renamed, and with the other extension the sheet offers.
    const QString renamed = backups + QStringLiteral("/Meine Sicherung.dmg");
    ASSERT_TRUE(QFile::rename(second->toLocalFile(), renamed));
    // The user let others of the machine read it.
    ASSERT_EQ(::chmod(QFile::encodeName(renamed).constData(), 0644), 0);
    const QByteArray before = readAll(renamed);
    const QStringList values = clientValues();
    changeEverything();
    ASSERT_TRUE(BackupManager::importImageBackup(QUrl::fromLocalFile(renamed))) << LogManager::errorLog().toStdString();
    EXPECT_EQ(clientValues(), values);
    EXPECT_EQ(document(), kDocument);
    EXPECT_EQ(readAll(renamed), before) << "the user's backup stays as it was";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(renamed).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "its mode too";
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

TEST_F(BackupRestoreTest, SafetyArchiveOpensOnlyWithTheDataPasswordAndHoldsNoPlainText)
{
    auto safety = BackupManager::createTmpBackup();
    ASSERT_TRUE(safety);
    const auto second = BackupManager::createTmpBackup();
    ASSERT_TRUE(second);
    const QString base = QStringLiteral("Sorvalin_Backup_") + QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"));
    EXPECT_EQ(safetyArchives(), QStringList({base + QStringLiteral("(1).svbackup"), base + QStringLiteral(".svbackup")}));
    const QString archive = safety->archive.toLocalFile();
    keepTestOutput(archive);

    // The built-in password of older versions opens nothing of it.
    int code = -1;
    const QString refused = folder(QStringLiteral("7z-alt"));
    run(QStringLiteral("7z"), {QStringLiteral("x"), QStringLiteral("-p") + BackupManager::safetyBackupPassword(),
                               QStringLiteral("-o") + refused, archive},
        &code);
    EXPECT_NE(code, 0);
    // 7z leaves what it failed to decrypt; it is no store.
    EXPECT_FALSE(readAll(refused + QStringLiteral("/SV_CoreData/Sorvalin.sqlite")).startsWith("SQLite format 3"));
    EXPECT_EQ(BackupManager::safetyArchivePassword(safety->archive), kKey);

    const QString out = folder(QStringLiteral("7z"));
    const QString log = run(QStringLiteral("7z"), {QStringLiteral("x"), QStringLiteral("-p") + kKey,
                                                   QStringLiteral("-o") + out, archive}, &code);
    ASSERT_EQ(code, 0) << log.toStdString();
    const QString store = out + QStringLiteral("/SV_CoreData/Sorvalin.sqlite");
    EXPECT_EQ(run(QStringLiteral("sqlite3"), {store, QStringLiteral("PRAGMA integrity_check")}).trimmed(), QStringLiteral("ok"));
    EXPECT_FALSE(QFileInfo::exists(store + QStringLiteral("-wal")));
    EXPECT_EQ(readAll(out + QStringLiteral("/version")), BackupManager::versionText().toUtf8());
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/NotEncrypted2")));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/SessionTemplate/Eigene.xml")));
    const QByteArray bytes = readAll(store);
    for (const char *plain : {"Mustermann", "Musterstra", "+43 676"})
        EXPECT_FALSE(bytes.contains(plain)) << plain;
    // The inner document image keeps the data password: without it, it does
    // not attach.
    const QUrl image = QUrl::fromLocalFile(out + QStringLiteral("/SV_Files.sparseimage"));
    std::string failure;
    EXPECT_EQ(diskimage::DiskImage::isEncrypted(image.toLocalFile().toStdString(), failure), true);
    const QString volumes = folder(QStringLiteral("Volumes"));
    QString error;
    EXPECT_FALSE(DmgStorageManager::attachBelow(image, QString(), volumes, error));
    EXPECT_FALSE(DmgStorageManager::attachBelow(image, std::nullopt, volumes, error));
    const auto mount = DmgStorageManager::attachBelow(image, kKey, volumes, error);
    ASSERT_TRUE(mount) << error.toStdString();
    const QString inside = documentPath().mid(DmgStorageManager::volumesRoot().size() + QStringLiteral("/SV_Files").size());
    EXPECT_EQ(readAll(*mount + inside), kDocument);
    EXPECT_TRUE(DmgStorageManager::detachBelow(*mount, volumes, error));

    const QString listing = run(QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-slt"),
                                                        QStringLiteral("-p") + kKey, archive});
    EXPECT_TRUE(listing.contains(QLatin1String("AES-256"))) << listing.toStdString();
    for (const Client *c : therapist()->prop_clientsUnfiltered()) {
        EXPECT_FALSE(listing.contains(c->person()->lastName()));
        EXPECT_FALSE(listing.contains(c->person()->codeName()));
    }
    EXPECT_FALSE(listing.contains(QLatin1String("Befund")));

    safety->deleteSafetyBackup();
    EXPECT_FALSE(QFileInfo::exists(archive));
}

// The restore action puts back the moment the archive was written, the
// documents included; an archive of an older version (the setting's
// password, its image under the empty one) restores as it did.
TEST_F(BackupRestoreTest, SafetyArchivesOfThisAndOlderVersionsRestore)
{
    const QStringList values = clientValues();
    const QString older = tempBackups() + QStringLiteral("/Sorvalin_Backup_01-02-2025.svbackup");
    const QString layoutFolder = layout();
    ASSERT_FALSE(layoutFolder.isEmpty());
    writeFile(layoutFolder + QStringLiteral("/NotEncrypted2"), QByteArray());
    ASSERT_FALSE(ZipArchive::createFromFolder(older, layoutFolder, BackupManager::safetyBackupPassword()));
    EXPECT_EQ(BackupManager::safetyArchivePassword(QUrl::fromLocalFile(older)), BackupManager::safetyBackupPassword());
    auto safety = BackupManager::createTmpBackup();
    ASSERT_TRUE(safety);

    for (const QString &archive : {safety->archive.toLocalFile(), older}) {
        SCOPED_TRACE(archive.toStdString());
        changeEverything();
        ASSERT_NE(clientValues(), values);
        if (archive == older)
            ASSERT_TRUE(BackupManager::restoreSafetyArchive(QUrl::fromLocalFile(archive))) << LogManager::errorLog().toStdString();
        else
            safety->restoreSafetyBackup();
        EXPECT_EQ(clientValues(), values);
        EXPECT_EQ(document(), kDocument) << "the documents open with the data password again";
        EXPECT_TRUE(QFileInfo::exists(archive)) << "restored through its action, the archive stays";
    }
}

TEST_F(BackupRestoreTest, AnAttachedDocumentImageIsClosedBeforeItIsCopied)
{
    // A document saved while the image is attached lives in its mount folder
    // until the image is detached.
    const StorageImage image = therapist()->storageImage();
    ASSERT_TRUE(DmgStorageManager::attach(image));
    writeFile(image.mountUrl.toLocalFile() + QStringLiteral("/Clients/Neu.pdf"), "eben gespeichert");
    const auto archive = BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Sicherheit"))), kBackupPassword, false);
    ASSERT_TRUE(archive);
    const QString out = unpack(archive->toLocalFile(), folder(QStringLiteral("Entpackt")), kBackupPassword);
    ASSERT_FALSE(out.isEmpty());
    const QString volumes = folder(QStringLiteral("Volumes"));
    QString error;
    const auto mount = DmgStorageManager::attachBelow(QUrl::fromLocalFile(out + QStringLiteral("/SV_Files.sparseimage")),
                                                      QString(), volumes, error);
    ASSERT_TRUE(mount) << error.toStdString();
    EXPECT_EQ(readAll(*mount + QStringLiteral("/Clients/Neu.pdf")), "eben gespeichert");
    EXPECT_TRUE(DmgStorageManager::detachBelow(*mount, volumes, error));
}

// A document saved this session lives in the mount folder; another one is
// held open for writing by an editor, and the user answers "Später" when
// asked to close it. Whatever needs the image closed stops before it copies,
// swaps or deletes anything, names the document to close, and reports
// nothing as made; the session's documents reach the image once the editor
// is closed.
struct OpenDocumentCase
{
    const char *name;
    // What the user was about to do; true when it went ahead (a backup made,
    // the data replaced).
    std::function<bool(BackupRestoreTest &, const QString &target, const QUrl &backup)> run;
    const char *notDone;
};

void PrintTo(const OpenDocumentCase &c, std::ostream *os)
{
    *os << c.name;
}

// The program itself was started with the variable that has the tool write
// back open documents (a launcher, a shell profile): only the user's choice
// at the quit may do that, so every case must still ask.
class OpenDocumentRefusals : public BackupRestoreTest, public ::testing::WithParamInterface<OpenDocumentCase>
{
protected:
    void SetUp() override
    {
        qputenv(diskimage::kDetachOpenFilesVariable, "1");
        BackupRestoreTest::SetUp();
    }
    void TearDown() override
    {
        WinToMacConverter::chooseBackupFile = nullptr;
        BackupRestoreTest::TearDown();
        qunsetenv(diskimage::kDetachOpenFilesVariable);
    }
};

TEST_P(OpenDocumentRefusals, StopBeforeAnythingIsCopiedAndNameTheDocument)
{
    const auto backup = BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Frueher"))),
                                                    kBackupPassword, false);
    ASSERT_TRUE(backup);
    WinToMacConverter::chooseBackupFile = [] {
        return std::optional<QUrl>(QUrl::fromLocalFile(WindowsArchive::fixture(QStringLiteral("practice.sv"))));
    };
    const StorageImage image = therapist()->storageImage();
    ASSERT_TRUE(DmgStorageManager::attach(image));
    const QString added = QFileInfo(documentPath()).path() + QStringLiteral("/Neu.pdf");
    writeFile(added, "in dieser Sitzung gespeichert");
    ShellProgram editor(ShellProgram::kEditor, {documentPath()});
    ASSERT_TRUE(editor.said("offen"));
    ASSERT_TRUE(editor.save("im Editor gespeichert"));
    DmgStorageManager::setBusyHandler(OpenDocuments::askToClose);
    const QStringList values = clientValues();
    const auto before = snapshot();
    const QStringList archivesBefore = safetyArchives();
    const QString target = folder(QStringLiteral("Ziel"));
    alerts.alerts.clear();
    alerts.answer(AlertResponse::SecondButton); // "Später"

    EXPECT_FALSE(GetParam().run(*this, target, *backup));

    ASSERT_EQ(alerts.alerts.size(), 2) << alertTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(alerts.alerts[0].buttons, (QStringList{QStringLiteral("Erneut versuchen"), QStringLiteral("Später")}));
    const AlertRequest &refusal = alerts.alerts[1];
    EXPECT_EQ(refusal.messageText, QStringLiteral("Dokument noch geöffnet"));
    EXPECT_TRUE(refusal.informativeText.startsWith(QString::fromUtf8(GetParam().notDone)))
        << refusal.informativeText.toStdString();
    EXPECT_TRUE(refusal.informativeText.contains(QStringLiteral("„Befund.pdf“ (")))
        << refusal.informativeText.toStdString();
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "no backup made";
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(clientValues(), values);
    EXPECT_EQ(safetyArchives(), archivesBefore) << "refused before the safety backup";

    ASSERT_TRUE(editor.close());
    EXPECT_TRUE(DmgStorageManager::detachAllMountedDevices());
    EXPECT_TRUE(document().startsWith("im Editor gespeichert"));
    ASSERT_TRUE(DmgStorageManager::attach(image));
    EXPECT_EQ(readAll(added), "in dieser Sitzung gespeichert");
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenDocumentRefusals,
    ::testing::Values(
        OpenDocumentCase{"Backup",
                         [](BackupRestoreTest &, const QString &target, const QUrl &) {
                             return BackupManager::createBackup(QUrl::fromLocalFile(target), kBackupPassword, false)
                                 .has_value();
                         },
                         "Das Backup wurde nicht erstellt."},
        OpenDocumentCase{"ImageBackup",
                         [](BackupRestoreTest &, const QString &target, const QUrl &) {
                             return BackupManager::createBackupDmg(QUrl::fromLocalFile(target), kBackupPassword, false)
                                 .has_value();
                         },
                         "Das Backup wurde nicht erstellt."},
        OpenDocumentCase{"Restore",
                         [](BackupRestoreTest &, const QString &, const QUrl &backup) {
                             return BackupManager::unzipAndImportBackup(backup, kBackupPassword);
                         },
                         "Das Backup wurde nicht importiert; Ihre Daten sind unverändert."},
        OpenDocumentCase{"WindowsImport",
                         [](BackupRestoreTest &t, const QString &, const QUrl &) {
                             // "Ja" to replacing the practice, asked before the documents are closed.
                             t.alerts.answers.push_front({AlertResponse::FirstButton, {}});
                             WinToMacConverter().StartImport();
                             if (t.alerts.alerts.isEmpty())
                                 return true;
                             EXPECT_EQ(t.alerts.alerts.takeFirst().informativeText, WinToMacConverter::replaceQuestion);
                             return t.clientNamed(QStringLiteral("Max")) == nullptr;
                         },
                         "Der Import wurde nicht gestartet; Ihre Daten sind unverändert."}),
    [](const ::testing::TestParamInfo<OpenDocumentCase> &info) { return std::string(info.param.name); });

TEST_F(BackupRestoreTest, VersionTextAndContentCopy)
{
    EXPECT_EQ(BackupManager::versionText(), CoreDataManager::programVersion());
    CoreDataManager::setProgramVersionForTests(QString());
    EXPECT_EQ(BackupManager::versionText(), QStringLiteral("error"));
    CoreDataManager::setProgramVersionForTests(std::nullopt);

    const QString from = folder(QStringLiteral("Von"));
    const QString to = folder(QStringLiteral("Nach"));
    writeFile(from + QStringLiteral("/a.txt"), "a");
    writeFile(from + QStringLiteral("/b/c.txt"), "c");
    writeFile(from + QStringLiteral("/d.txt"), "d");
    writeFile(from + QStringLiteral("/.versteckt"), "x");
    writeFile(to + QStringLiteral("/b/alt.txt"), "schon da");
    LogManager::clearForTests();
    EXPECT_FALSE(BackupManager::copyContentOf(QUrl::fromLocalFile(from), QUrl::fromLocalFile(to)));
    EXPECT_EQ(readAll(to + QStringLiteral("/a.txt")), "a") << "what came before the clash stays";
    EXPECT_FALSE(QFileInfo::exists(to + QStringLiteral("/d.txt"))) << "the copy ends at the clash";
    EXPECT_TRUE(LogManager::errorLog().contains(QLatin1String("copyContentOf(fromURL:toURL:)")));
    QDir(to).removeRecursively();
    EXPECT_TRUE(BackupManager::copyContentOf(QUrl::fromLocalFile(from), QUrl::fromLocalFile(to)));
    EXPECT_EQ(readAll(to + QStringLiteral("/b/c.txt")), "c");
    EXPECT_FALSE(QFileInfo::exists(to + QStringLiteral("/.versteckt")));
}

TEST_F(BackupRestoreTest, SafetyArchiveProgressCarriesItsPrefix)
{
    QStringList texts;
    const auto archive = BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Sicherheit"))),
                                                     BackupManager::safetyBackupPassword(), true,
                                                     [&](const QString &t) { texts << t; });
    ASSERT_TRUE(archive);
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts.first(), QStringLiteral("Dokumente kopieren..."));
    EXPECT_TRUE(texts.last().startsWith(QLatin1String("Vorbereiten: Sicherheits-Backup Datei erstellen: ")));
    const auto last = QRegularExpression(QStringLiteral("(\\d+)/(\\d+)$")).match(texts.last());
    ASSERT_TRUE(last.hasMatch());
    EXPECT_EQ(last.captured(1), last.captured(2));
    EXPECT_FALSE(texts.contains(QStringLiteral("Beendet")));
}

// Each case changes a good backup; the restore refuses it before anything
// current changes.
struct Refusal
{
    const char *name;
    std::function<void(BackupRestoreTest &, QString &layout, QString &archive)> prepare;
    const char *message; // part of the alert; empty: no alert at all
    std::optional<QString> password = kBackupPassword;
    // Applied to the written archive.
    std::function<void(QFile &archive)> damage = {};
};

// An archive whose central directory says it holds 200,000 entries (a ZIP64
// end record and its locator); it has none, so only a refusal by that count
// can answer before entries are read.
QByteArray endRecordsOfManyEntries()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("PK\x06\x06", 4);
    out << quint64(44) << quint16(45) << quint16(45) << quint32(0) << quint32(0) << quint64(200000) << quint64(200000)
        << quint64(0) << quint64(0);
    out.writeRawData("PK\x06\x07", 4);
    out << quint32(0) << quint64(0) << quint32(1);
    out.writeRawData("PK\x05\x06", 4);
    out << quint16(0) << quint16(0) << quint16(0xffff) << quint16(0xffff) << quint32(0xffffffff) << quint32(0xffffffff)
        << quint16(0);
    return bytes;
}

class RefusedBackups : public BackupRestoreTest, public ::testing::WithParamInterface<Refusal>
{};

TEST_P(RefusedBackups, LeaveStoreImageAndTemplatesAsTheyWere)
{
    QString layoutFolder = layout();
    ASSERT_FALSE(layoutFolder.isEmpty());
    QString archive;
    GetParam().prepare(*this, layoutFolder, archive);
    if (archive.isEmpty())
        archive = zipLayout(layoutFolder);
    ASSERT_FALSE(archive.isEmpty());
    if (GetParam().damage) {
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        GetParam().damage(file);
    }
    changeEverything();
    const QStringList values = clientValues();
    const auto before = snapshot();
    alerts.alerts.clear();

    EXPECT_FALSE(BackupManager::unzipAndImportBackup(QUrl::fromLocalFile(archive), GetParam().password));

    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(clientValues(), values);
    EXPECT_EQ(safetyArchives(), QStringList()) << "refused before the safety backup";
    const QString message = QString::fromUtf8(GetParam().message);
    if (message.isEmpty()) {
        EXPECT_TRUE(alerts.alerts.isEmpty()) << alertTexts().join(QLatin1Char('\n')).toStdString();
    } else {
        ASSERT_EQ(alerts.alerts.size(), 1);
        EXPECT_TRUE(alerts.alerts.first().messageText.contains(message)) << alerts.alerts.first().messageText.toStdString();
    }
    EXPECT_EQ(QDir(home.dataFolder()).entryList({QStringLiteral(".Staging-*")}, QDir::AllEntries | QDir::Hidden), QStringList());
}

const QString kUnknown = QStringLiteral("Es ist ein unbekannter Fehler aufgetreten ");

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedBackups,
    ::testing::Values(
        Refusal{"TooOld",
                [](BackupRestoreTest &, QString &layout, QString &) { writeFile(layout + QStringLiteral("/version"), "1.4.3.1"); },
                "Das Backup ist zu alt, um direkt importiert zu werden. Bitte schreiben Sie an hilfe@sorvalin.example, um Hilfe beim Importieren zu erhalten"},
        Refusal{"NoVersion", [](BackupRestoreTest &, QString &layout, QString &) { QFile::remove(layout + QStringLiteral("/version")); }, ""},
        Refusal{"EmptyCoreData",
                [](BackupRestoreTest &, QString &layout, QString &) {
                    QFile::remove(layout + QStringLiteral("/SV_CoreData/Sorvalin.sqlite"));
                },
                "Das Backup ist unvollständig. Sollte der Fehler bestehen bleiben, wenden Sie sich an hilfe@sorvalin.example"},
        Refusal{"StoreOfAnotherDataKey",
                [](BackupRestoreTest &t, QString &layout, QString &) {
                    auto &cdm = CoreDataManager::shared();
                    ASSERT_TRUE(cdm.updateAllProperertiesEncyptionKey(QStringLiteral("ein anderes Passwort"), BackupFixture::kKey).ok);
                    const QString other = t.folder(QStringLiteral("Andere"));
                    BackupManager::createCoreDataBackup(QUrl::fromLocalFile(other), QStringLiteral("Sorvalin.sqlite"));
                    ASSERT_TRUE(cdm.updateAllProperertiesEncyptionKey(BackupFixture::kKey, QStringLiteral("ein anderes Passwort")).ok);
                    AppState::dataKey = BackupFixture::kKey;
                    QFile::remove(layout + QStringLiteral("/SV_CoreData/Sorvalin.sqlite"));
                    ASSERT_TRUE(QFile::copy(other + QStringLiteral("/Sorvalin.sqlite"), layout + QStringLiteral("/SV_CoreData/Sorvalin.sqlite")));
                },
                "Es ist ein unbekannter Fehler aufgetreten Die Daten des Backups lassen sich mit Ihrem Passwort nicht öffnen."},
        Refusal{"NewerModel",
                [](BackupRestoreTest &, QString &layout, QString &) {
                    setModelVersion(layout + QStringLiteral("/SV_CoreData/Sorvalin.sqlite"),
                                    CoreDataManager::shared().persistentContainerUserData().model->version() + 1);
                },
                "neueren Version"},
        Refusal{"CorruptedStore",
                [](BackupRestoreTest &, QString &layout, QString &) {
                    QFile f(layout + QStringLiteral("/SV_CoreData/Sorvalin.sqlite"));
                    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                    const qint64 size = f.size();
                    for (qint64 at = 4096; at + 600 < size; at += 4096) {
                        f.seek(at + 100);
                        f.write(QByteArray(400, '\x5a'));
                    }
                },
                "beschädigt"},
        Refusal{"ParentEntry",
                [](BackupRestoreTest &t, QString &, QString &archive) {
                    archive = t.folder(QStringLiteral("Roh")) + QStringLiteral("/a.svbackup");
                    ASSERT_TRUE(writeRawArchive(archive, {{"version", "4.0.0"}, {"SV_CoreData/Sorvalin.sqlite", "x"}, {"../x", "boese"}}));
                },
                "nicht sicher entpackt", std::nullopt},
        Refusal{"AbsoluteEntry",
                [](BackupRestoreTest &t, QString &, QString &archive) {
                    archive = t.folder(QStringLiteral("Roh")) + QStringLiteral("/a.svbackup");
                    const QByteArray target = (t.home.path() + QStringLiteral("/boese")).toUtf8();
                    ASSERT_TRUE(writeRawArchive(archive, {{"version", "4.0.0"}, {target, "boese"}}));
                },
                "nicht sicher entpackt", std::nullopt},
        Refusal{"LinkEntry",
                [](BackupRestoreTest &t, QString &, QString &archive) {
                    archive = t.folder(QStringLiteral("Roh")) + QStringLiteral("/a.svbackup");
                    ASSERT_TRUE(writeRawArchive(archive, {{"version", "4.0.0"}, {"SV_CoreData", "/etc", 0120777},
                                                          {"SV_CoreData/Sorvalin.sqlite", "x"}}));
                },
                "nicht sicher entpackt", std::nullopt},
        Refusal{"Truncated", [](BackupRestoreTest &, QString &, QString &) {}, "beschädigt oder unvollständig",
                kBackupPassword, [](QFile &archive) { ASSERT_TRUE(archive.resize(archive.size() * 2 / 3)); }},
        Refusal{"DamagedFirstBytes", [](BackupRestoreTest &, QString &, QString &) {}, "beschädigt oder unvollständig",
                kBackupPassword, [](QFile &archive) { archive.write(QByteArray(64, '\x5a')); }},
        Refusal{"TwoHundredThousandEntries",
                [](BackupRestoreTest &t, QString &, QString &archive) {
                    archive = t.folder(QStringLiteral("Roh")) + QStringLiteral("/viele.svbackup");
                    writeFile(archive, endRecordsOfManyEntries());
                },
                "mehr Einträge"},
        Refusal{"WrongPassword", [](BackupRestoreTest &, QString &, QString &) {}, "", QStringLiteral("falsch")},
        Refusal{"NoPassword", [](BackupRestoreTest &, QString &, QString &) {}, "", std::nullopt}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

TEST_F(BackupRestoreTest, SupportedVersionsAreRestored)
{
    for (const char *version : {"1.4.3.2", "1.10"}) {
        SCOPED_TRACE(version);
        QDir(home.path() + QStringLiteral("/Layout")).removeRecursively();
        QDir(home.path() + QStringLiteral("/Archiv")).removeRecursively();
        const QString layoutFolder = layout();
        writeFile(layoutFolder + QStringLiteral("/version"), version);
        const QString archive = zipLayout(layoutFolder);
        EXPECT_TRUE(BackupManager::unzipAndImportBackup(QUrl::fromLocalFile(archive), kBackupPassword))
            << LogManager::errorLog().toStdString();
    }
    EXPECT_FALSE(BackupManager::isSupportedBackupVersion(std::nullopt));
    EXPECT_FALSE(BackupManager::isSupportedBackupVersion(QStringLiteral("1.4.3.1")));
}

// A backup written before trips were kept encrypted (model 5, their places
// and purpose in clear) restores with its trips, which the restored store
// then keeps encrypted.
TEST_F(BackupRestoreTest, ABackupWithTripsInClearRestoresThemEncrypted)
{
    DrivingLog *trip = DrivingLog::CreateDrivingLog();
    trip->setFrom(QStringLiteral("Praxis"));
    trip->setTo(QStringLiteral("Lindengasse 5, Fr. Wacholder"));
    trip->setReason(QStringLiteral("Hausbesuch Wacholder"));
    trip->setDistance(12.5);
    therapist()->setProp_drivingLog({trip});
    ASSERT_FALSE(context()->save());
    const QString layoutFolder = layout();
    ASSERT_FALSE(layoutFolder.isEmpty());
    const QString backupStore = layoutFolder + QStringLiteral("/SV_CoreData/Sorvalin.sqlite");
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(backupStore).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "UPDATE DrivingLog SET \"from\" = 'Praxis', \"to\" = 'Lindengasse 5, Fr. Wacholder', "
                               "reason = 'Hausbesuch Wacholder'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    setModelVersion(backupStore, 5);
    ASSERT_TRUE(readAll(backupStore).contains("Lindengasse 5"));
    const QString archive = zipLayout(layoutFolder);
    therapist()->setProp_drivingLog({});
    ASSERT_FALSE(context()->save());

    ASSERT_TRUE(BackupManager::unzipAndImportBackup(QUrl::fromLocalFile(archive), kBackupPassword))
        << LogManager::errorLog().toStdString();
    const QList<DrivingLog *> trips = therapist()->prop_drivingLog();
    ASSERT_EQ(trips.size(), 1);
    EXPECT_EQ((QStringList{trips[0]->from(), trips[0]->to(), trips[0]->reason()}),
              (QStringList{"Praxis", "Lindengasse 5, Fr. Wacholder", "Hausbesuch Wacholder"}));
    ASSERT_FALSE(context()->save());
    EXPECT_FALSE(readAll(storeFile()).contains("Lindengasse 5")) << "kept encrypted";
}

TEST_F(BackupRestoreTest, CancelledImagePasswordChangesNothing)
{
    const auto image = BackupManager::createBackupDmg(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))),
                                                      kBackupPassword, false);
    ASSERT_TRUE(image);
    changeEverything();
    const auto before = snapshot();
    alerts.alerts.clear();
    alerts.answer(AlertResponse::SecondButton); // "Abbrechen"
    EXPECT_FALSE(BackupManager::importImageBackup(*image));
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("Backup verschlüsselt"));
    EXPECT_EQ(alerts.alerts.first().accessory, AlertRequest::Accessory::PasswordInput);

    // A wrong one, then "Nein".
    alerts.answer(AlertResponse::FirstButton, QStringLiteral("falsch"));
    alerts.answer(AlertResponse::SecondButton);
    EXPECT_FALSE(BackupManager::importImageBackup(*image));
    EXPECT_EQ(alerts.alerts.last().messageText, QStringLiteral("Passwort falsch"));
    EXPECT_EQ(alerts.alerts.last().informativeText, QStringLiteral("Passwort falsch. Erneut versuchen?"));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(safetyArchives(), QStringList());
}

// One index entry of the live store names a row that is not there; the
// program still reads every client. Its password backup is made with the
// index rebuilt from its table, and restores whole; so does a backup that
// holds the damaged index itself, as backups were checked before.
TEST_F(BackupRestoreTest, AStoreWithADamagedIndexIsBackedUpAndRestoredWhole)
{
    const QStringList values = clientValues();
    const QString damaged = folder(QStringLiteral("Index")) + QStringLiteral("/Sorvalin.sqlite");
    ASSERT_FALSE(StoreCopy::copy(storeFile(), damaged));
    ASSERT_TRUE(damageAnIndexEntry(damaged));
    ASSERT_EQ(run(QStringLiteral("sqlite3"), {damaged, QStringLiteral("PRAGMA quick_check")}).trimmed(), QStringLiteral("ok"));
    ASSERT_NE(run(QStringLiteral("sqlite3"), {damaged, QStringLiteral("PRAGMA integrity_check")}).trimmed(), QStringLiteral("ok"));

    CoreDataManager::setDataFolder(QFileInfo(damaged).path());
    const auto image = BackupManager::createBackupDmg(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))),
                                                      kBackupPassword, false);
    CoreDataManager::setDataFolder(home.dataFolder());
    ASSERT_TRUE(image) << LogManager::errorLog().toStdString();
    const QString layoutFolder = layout();
    ASSERT_FALSE(layoutFolder.isEmpty());
    const QString layoutStore = layoutFolder + QStringLiteral("/SV_CoreData/Sorvalin.sqlite");
    ASSERT_TRUE(QFile::remove(layoutStore));
    ASSERT_TRUE(QFile::copy(damaged, layoutStore));
    const QString archive = zipLayout(layoutFolder);
    ASSERT_FALSE(archive.isEmpty());

    for (const bool useImage : {true, false}) {
        SCOPED_TRACE(useImage ? "the password backup" : "a backup holding the damaged index");
        changeEverything();
        alerts.alerts.clear();
        alerts.answer(AlertResponse::FirstButton, kBackupPassword);
        const bool restored = useImage ? BackupManager::importImageBackup(*image)
                                       : BackupManager::unzipAndImportBackup(QUrl::fromLocalFile(archive), kBackupPassword);
        ASSERT_TRUE(restored) << alertTexts().join(QLatin1Char('\n')).toStdString() << LogManager::errorLog().toStdString();
        EXPECT_EQ(clientValues(), values);
        EXPECT_EQ(run(QStringLiteral("sqlite3"), {storeFile(), QStringLiteral("PRAGMA integrity_check")}).trimmed(),
                  QStringLiteral("ok"));
    }
}

// A cut-off or bit-flipped backup image with the right password: said to be
// damaged, not that the password is wrong.
TEST_F(BackupRestoreTest, ADamagedBackupImageIsNamedDamaged)
{
    const auto image = BackupManager::createBackupDmg(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))),
                                                      kBackupPassword, false);
    ASSERT_TRUE(image);
    const QByteArray whole = readAll(image->toLocalFile());
    changeEverything();
    const auto before = snapshot();
    QByteArray flipped = whole;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 4);
    for (const auto &[name, damaged] :
         {std::pair{"cut off", whole.left(whole.size() * 2 / 3)}, std::pair{"bit flipped", flipped}}) {
        SCOPED_TRACE(name);
        writeFile(image->toLocalFile(), damaged);
        alerts.alerts.clear();
        alerts.answer(AlertResponse::FirstButton, kBackupPassword);
        EXPECT_FALSE(BackupManager::importImageBackup(*image));
        ASSERT_EQ(alerts.alerts.size(), 2) << alertTexts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("Backup verschlüsselt"));
        EXPECT_TRUE(alerts.alerts.last().messageText.startsWith(QStringLiteral("Die Backup-Datei ist beschädigt oder "
                                                                               "unvollständig")))
            << alerts.alerts.last().messageText.toStdString();
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(safetyArchives(), QStringList());
    }
}

// One flipped bit in one document of the live image: a backup of it says
// which document is damaged, and restoring it over the intact practice is
// refused before anything changes, whichever the container.
TEST_F(BackupRestoreTest, ABackupWithADamagedDocumentNamesItAndIsNotRestored)
{
    const QString live = therapist()->storageImage().fileUrl.toLocalFile();
    const QByteArray intact = damageARecording();
    ASSERT_FALSE(intact.isEmpty());
    std::string answer;
    ASSERT_FALSE(diskimage::DiskImage::verify(live.toStdString(), kKey.toStdString(), answer));
    ASSERT_NE(answer.find("Clients/SV_"), std::string::npos) << answer;

    const QString backups = folder(QStringLiteral("Sicherungen"));
    BackupManager::BackupReport imageReport, archiveReport;
    const auto backupImage = BackupManager::createBackupDmg(QUrl::fromLocalFile(backups), kBackupPassword, false, {},
                                                            &imageReport);
    const auto archive = BackupManager::createBackup(QUrl::fromLocalFile(backups), kBackupPassword, false, {},
                                                     &archiveReport);
    ASSERT_TRUE(backupImage && archive) << "the user may still keep them";
    EXPECT_EQ(imageReport.damagedDocuments, QStringList{damagedRecordingName()});
    EXPECT_EQ(archiveReport.damagedDocuments, QStringList{damagedRecordingName()});
    EXPECT_FALSE(LogManager::errorLog().contains(QStringLiteral("Aufnahme"))) << "no document name in the log";
    EXPECT_FALSE(run(QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-p") + kBackupPassword, archive->toLocalFile()})
                     .contains(clientNamed(QStringLiteral("Max"))->person()->lastName()));

    writeFile(live, intact);
    const auto before = snapshot();
    for (const bool useImage : {true, false}) {
        SCOPED_TRACE(useImage ? "image" : "archive");
        alerts.alerts.clear();
        alerts.answer(AlertResponse::FirstButton, kBackupPassword);
        EXPECT_FALSE(useImage ? BackupManager::importImageBackup(*backupImage)
                              : BackupManager::unzipAndImportBackup(*archive, kBackupPassword));
        ASSERT_FALSE(alerts.alerts.isEmpty());
        EXPECT_TRUE(alerts.alerts.last().messageText.startsWith(QStringLiteral("Die Backup-Datei ist beschädigt oder "
                                                                               "unvollständig")))
            << alertTexts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(readAll(live), intact);
        EXPECT_EQ(safetyArchives(), QStringList()) << "refused before the safety backup";
        EXPECT_EQ(QDir(home.dataFolder()).entryList({QStringLiteral(".Staging-*")}, QDir::AllEntries | QDir::Hidden),
                  QStringList());
    }
    EXPECT_EQ(document(), kDocument);
}

// A failure while the data are swapped brings the previous state back and
// writes no second safety backup.
class CommitFailure : public BackupRestoreTest, public ::testing::WithParamInterface<std::pair<const char *, int>>
{};

TEST_P(CommitFailure, BringsThePreviousStateBack)
{
    const auto archive = BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))),
                                                     kBackupPassword, false);
    ASSERT_TRUE(archive);
    changeEverything();
    const QStringList values = clientValues();
    const QByteArray templateBytes = readAll(templateFile());
    const QString step = QString::fromLatin1(GetParam().first);
    int calls = 0;
    BackupManager::testHooks().failCommitStep = [&](const QString &s) { return s == step && ++calls == GetParam().second; };
    alerts.alerts.clear();

    EXPECT_FALSE(BackupManager::unzipAndImportBackup(*archive, kBackupPassword));

    ASSERT_TRUE(therapist());
    EXPECT_EQ(clientValues(), values);
    EXPECT_EQ(document(), QByteArray("überschrieben"));
    EXPECT_EQ(readAll(templateFile()), templateBytes);
    EXPECT_EQ(safetyArchives().size(), 1);
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_TRUE(alerts.alerts.first().messageText.startsWith(kUnknown));
    EXPECT_TRUE(alerts.alerts.first().messageText.contains(QStringLiteral("Ihre bisherigen Daten sind unverändert")))
        << alerts.alerts.first().messageText.toStdString();
    EXPECT_TRUE(CoreDataManager::shared().timerActive());
    EXPECT_EQ(CoreDataManager::shared().findChildren<QTimer *>().size(), 1);
    // The store works: a change is saved and read back after a restart.
    Client *max = const_cast<Client *>(clientNamed(QStringLiteral("Max")));
    max->setNote(QStringLiteral("weiter"));
    EXPECT_FALSE(context()->save());
}

INSTANTIATE_TEST_SUITE_P(Steps, CommitFailure,
                         ::testing::Values(std::make_pair("open", 1), std::make_pair("move", 2), std::make_pair("move", 6)),
                         [](const auto &info) {
                             return std::string(info.param.first) + std::to_string(info.param.second);
                         });

TEST_F(BackupRestoreTest, WhenMovingBackFailsTooTheSafetyArchiveIsRestoredOnce)
{
    const auto archive = BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))),
                                                     kBackupPassword, false);
    ASSERT_TRUE(archive);
    changeEverything();
    const QStringList values = clientValues();
    int opens = 0, rollbacks = 0;
    BackupManager::testHooks().failCommitStep = [&](const QString &s) {
        return (s == QLatin1String("open") && ++opens == 1) || (s == QLatin1String("rollback") && ++rollbacks == 1);
    };
    alerts.alerts.clear();

    EXPECT_FALSE(BackupManager::unzipAndImportBackup(*archive, kBackupPassword));

    EXPECT_EQ(rollbacks, 1);
    ASSERT_TRUE(therapist());
    EXPECT_EQ(clientValues(), values);
    EXPECT_EQ(document(), QByteArray("überschrieben"));
    ASSERT_EQ(safetyArchives().size(), 1) << "the safety restore writes no second one";
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_TRUE(alerts.alerts.first().messageText.contains(tempBackups() + QLatin1Char('/') + safetyArchives().first()))
        << alerts.alerts.first().messageText.toStdString();
    EXPECT_EQ(CoreDataManager::shared().findChildren<QTimer *>().size(), 1);
}

TEST_F(BackupRestoreTest, OldLayoutDocumentsGoIntoANewDocumentImage)
{
    QString layoutFolder = layout();
    QFile::remove(layoutFolder + QStringLiteral("/SV_Files.sparseimage"));
    writeFile(layoutFolder + QStringLiteral("/SV_Files/Clients/SV_AB123456/Alt.pdf"), "alter Befund");
    const Client *max = clientNamed(QStringLiteral("Max"));
    QDir().mkpath(layoutFolder + QLatin1Char('/') + max->id());
    changeEverything();

    ASSERT_TRUE(BackupManager::importBackup(QUrl::fromLocalFile(layoutFolder))) << LogManager::errorLog().toStdString();
    const StorageImage image = therapist()->storageImage();
    ASSERT_TRUE(DmgStorageManager::attach(image));
    EXPECT_EQ(readAll(image.mountUrl.toLocalFile() + QStringLiteral("/Clients/SV_AB123456/Alt.pdf")), "alter Befund");
    DmgStorageManager::detach(image);
    // A folder named like a client's id marks a backup of an older layout.
    ASSERT_EQ(notifications.posted.size(), 1);
    EXPECT_EQ(notifications.posted.first().body, QStringLiteral("Beim Importieren ist ein Fehler aufgetreten. Das Backup ist zu alt."));
}

TEST_F(BackupRestoreTest, AFailedCopyOfOldLayoutDocumentsRefusesTheRestore)
{
    QString layoutFolder = layout();
    // A link among the documents cannot go into the image.
    QFile::remove(layoutFolder + QStringLiteral("/SV_Files.sparseimage"));
    writeFile(layoutFolder + QStringLiteral("/SV_Files/Clients/Befund.pdf"), "x");
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"), layoutFolder + QStringLiteral("/SV_Files/Clients/Verweis")));
    changeEverything();
    const auto before = snapshot();
    EXPECT_FALSE(BackupManager::importBackup(QUrl::fromLocalFile(layoutFolder)));
    EXPECT_EQ(snapshot(), before);
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_TRUE(alerts.alerts.first().messageText.contains(QLatin1String("Dokumente")));
}

}

// The day's automatic backup holds the store alone: restored, it brings the
// records back and leaves the documents and templates as they are now, also
// when the commit fails and is rolled back (the roll-back of a swap of the
// store alone must not take the save folder for what the swap moved).
TEST_F(BackupRestoreTest, AnAutomaticBackupReplacesTheStoreAloneAndItsRollBackLeavesTheSaveFolder)
{
    const QStringList values = clientValues();
    BackupManager::createAutoBackup();
    const QList<QPair<QDateTime, QUrl>> autoBackups = BackupManager::readAutoBackup();
    ASSERT_EQ(autoBackups.size(), 2);
    const QUrl today = std::max_element(autoBackups.cbegin(), autoBackups.cend())->second;
    changeEverything();
    const QStringList changed = clientValues();
    const QByteArray templateBytes = readAll(templateFile());
    for (const bool commitFails : {true, false}) {
        SCOPED_TRACE(commitFails ? "rolled back" : "committed");
        BackupManager::testHooks().failCommitStep = [&](const QString &s) { return commitFails && s == QLatin1String("open"); };
        EXPECT_EQ(BackupManager::importAutoBackup(today), !commitFails);
        ASSERT_TRUE(therapist());
        EXPECT_EQ(clientValues(), commitFails ? changed : values);
        EXPECT_EQ(document(), QByteArray("überschrieben"));
        EXPECT_EQ(readAll(templateFile()), templateBytes);
        EXPECT_EQ(readAll(tempBackups() + QStringLiteral("/frueher.svbackup")), "frueher");
    }
}
