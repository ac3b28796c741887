#include "backup/BackupManager.h"

#include "backup/BackgroundWork.h"
#include "backup/BackupTexts.h"
#include "backup/FileOperations.h"
#include "backup/RestoreRun.h"
#include "backup/StagingFolder.h"
#include "backup/StoreCopy.h"
#include "shell/SetupProgress.h"
#include "backup/ZipArchive.h"
#include "diskimage/DiskImage.h"
#include "diskimage/MountPaths.h"
#include "diskimage/DmgStorageManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/EncryptedTransformers.h"
#include "model/OpenDocuments.h"
#include "model/Person.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/Extensions.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/Paths.h"
#include "shell/SystemErrorText.h"
#include "shell/WriteRefusal.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kStoreName = QStringLiteral("Sorvalin.sqlite");

QString storePath()
{
    return QDir(CoreDataManager::dataFolder()).filePath(kStoreName);
}

QString backupBaseName()
{
    return QStringLiteral("Sorvalin_Backup_") + toString(QDateTime::currentDateTime(), QStringLiteral("dd-MM-yyyy"));
}

// What a backup is made of, gathered on the main thread: the worker reads
// no record.
struct LayoutSources
{
    QString documentImage;
    QString templates;
    std::optional<QString> dataKey;
    QString version;
    bool isTmpBackup = false;
    // A read found the store damaged: what is left of it goes into a safety
    // backup as it is, since the restore that asks for one replaces it.
    bool storeDamaged = false;
};

std::optional<LayoutSources> gatherSources(bool isTmpBackup)
{
    Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist) {
        LOG_ERROR(QStringLiteral("No therapist is logged in"));
        return std::nullopt;
    }
    LayoutSources sources;
    // Makes the document image when it is missing, as reading it always does.
    const StorageImage image = therapist->storageImage();
    if (image.fileExists())
        sources.documentImage = image.fileUrl.toLocalFile();
    if (const Settings *settings = therapist->settings()) {
        const QUrl templates = settings->sessionTemplateURL();
        if (!templates.isEmpty() && QFileInfo(templates.toLocalFile()).isDir())
            sources.templates = templates.toLocalFile();
    }
    sources.dataKey = AppState::dataKey;
    sources.version = BackupManager::versionText();
    sources.isTmpBackup = isTmpBackup;
    sources.storeDamaged = CoreDataManager::shared().userDataDamaged();
    return sources;
}

std::optional<std::string> stdPassword(const std::optional<QString> &password)
{
    return password ? std::optional<std::string>(password->toStdString()) : std::nullopt;
}

void logImageCopyFailure(QString &error, const QString &detail)
{
    LOG_ERROR(QStringLiteral("Error on changing password of SV_Files image: SV_Files"));
    error = QStringLiteral("The document image could not be copied: ") + detail;
}

// What the store copy of a backup found in the store itself.
struct StoreFindings
{
    // Why the copy failed, when it did, and the folder it was written to.
    std::optional<StoreCopy::Cause> failure;
    QString folder;
    // Its copy had the indexes rebuilt, and the store was not marked yet.
    bool indexesNewlyMarked = false;
};

// The store copy of every backup, into `folder` (made when missing) as
// `name`; failures are logged. With `found`, a store whose indexes the copy
// had to rebuild is marked for its own rebuild at the next start.
std::optional<StoreCopy::Failure> copyLiveStore(const QString &folder, const QString &name, StoreFindings *found,
                                                bool asItIs = false)
{
    QString error;
    std::optional<StoreCopy::Failure> failed;
    bool rebuilt = false;
    if (!FileOperations::makePrivateFolder(folder, error))
        failed = StoreCopy::Failure{error};
    else if (asItIs)
        failed = StoreCopy::copyAsItIs(storePath(), folder + QLatin1Char('/') + name);
    else
        failed = StoreCopy::copy(storePath(), folder + QLatin1Char('/') + name, {}, &rebuilt);
    if (failed)
        LOG_ERROR_E_IN("createCoreDataBackup(saveURL:name:decrypted:progressHandler:)", failed->detail);
    if (found) {
        if (failed)
            found->failure = failed->cause;
        found->folder = folder;
        found->indexesNewlyMarked = rebuilt && StoreCopy::markIndexesForRebuild(storePath());
    }
    return failed;
}

const QString kStoreDamaged = QStringLiteral("Die gespeicherten Daten sind beschädigt.");

// A store that fails its copy's check: the user hears that the data
// themselves are damaged, never that the disk may be full. `kept`: what
// stays of the backups.
void tellStoreDamaged(const QString &outcome, const QString &kept, const QString &title)
{
    MessageBox::Warning(outcome + QStringLiteral(": ") + kStoreDamaged
                            + QStringLiteral("\n\nEine beschädigte Kopie wird nicht als Backup behalten") + kept
                            + QStringLiteral(". Bitte wenden Sie sich an ") + BackupTexts::support() + QLatin1Char('.'),
                        title);
}

// Until a store's indexes are rebuilt, lookups such as the check for a
// reference number issued twice can miss rows.
const QString kIndexMayMissRows = QStringLiteral("Bis er neu aufgebaut ist, kann Sorvalin beim Suchen Einträge "
                                                 "übersehen, etwa beim Prüfen doppelter Rechnungsnummern.");
const QString kIndexTitle = QStringLiteral("Fehlerhafter Index in Ihren Daten");

// Said once, when the store is marked.
void tellIndexesMarked()
{
    MessageBox::Warning(QStringLiteral("Ein Index Ihrer gespeicherten Daten ist fehlerhaft. ") + kIndexMayMissRows
                            + QStringLiteral("\n\nSorvalin baut den Index beim nächsten Start neu auf. Bitte beenden "
                                             "Sie Sorvalin und starten Sie es neu."),
                        kIndexTitle);
}

// What a user's backup says of the store itself, on the main thread once
// its work is done (a safety backup finds nothing: its callers decide what
// to say). True when the user has been told why there is no backup.
bool tellStoreFindings(const StoreFindings &found, bool written)
{
    if (found.indexesNewlyMarked)
        tellIndexesMarked();
    if (written || !found.failure)
        return false;
    const QString title = QStringLiteral("Backup nicht erstellt");
    if (*found.failure == StoreCopy::Cause::Damaged) {
        tellStoreDamaged(QStringLiteral("Das Backup wurde nicht erstellt"), QString(), title);
        return true;
    }
    // A failure without a known cause the caller words itself.
    const QString what = StoreCopy::causeText(*found.failure, found.folder);
    if (what.isEmpty())
        return false;
    MessageBox::Warning(QStringLiteral("Das Backup wurde nicht erstellt: ") + what, title);
    return true;
}

// Lays a backup out in `folder`; runs on the worker. The copy of the document
// image opens with the empty password (a safety archive's keeps the data
// password): the backup's own password (or none) is its only protection, so
// such a copy may only ever exist inside the backup. `imageInside`: the
// folder is the mounted backup image, and the copy is written into it here;
// an archive takes it on its way into the archive.
bool writeLayout(const LayoutSources &sources, const QString &folder, bool imageInside, QString &error,
                 StoreFindings &found)
{
    if (imageInside && !sources.documentImage.isEmpty()) {
        std::string failure;
        if (!diskimage::DiskImage::copyWithPassword(sources.documentImage.toStdString(), stdPassword(sources.dataKey),
                                                    std::string(),
                                                    (folder + QStringLiteral("/SV_Files.sparseimage")).toStdString(),
                                                    failure)) {
            logImageCopyFailure(error, DmgStorageManager::markedNames(QString::fromStdString(failure)));
            return false;
        }
    }
    if (!sources.templates.isEmpty()) {
        QString ignored;
        if (!FileOperations::copyItem(sources.templates, folder + QStringLiteral("/SessionTemplate"), ignored)) {
            // A backup without its templates is still a backup of the data.
            LOG_ERROR_E(ignored);
            FileOperations::removeItem(folder + QStringLiteral("/SessionTemplate"), ignored);
        }
    }
    // A safety backup marks nothing, as it tells nothing.
    if (copyLiveStore(folder + QStringLiteral("/SV_CoreData"), kStoreName, sources.isTmpBackup ? nullptr : &found,
                      sources.isTmpBackup && sources.storeDamaged)) {
        error = QStringLiteral("The store copy is missing");
        return false;
    }
    if (!FileOperations::writeFileAtomically(folder + QStringLiteral("/version"), sources.version.toUtf8(), error))
        return false;
    if (sources.isTmpBackup
        && !FileOperations::writeFileAtomically(folder + QStringLiteral("/NotEncrypted2"), QByteArray(), error))
        return false;
    return true;
}

// The files of the document image whose data no longer open; a backup
// copies them as they are. The user's backups only: on the worker.
std::vector<std::string> damagedDocumentFiles(const LayoutSources &sources)
{
    std::vector<std::string> damaged;
    if (sources.isTmpBackup || sources.documentImage.isEmpty())
        return damaged;
    // Any other failure to read the image fails its copy.
    std::string ignored;
    diskimage::DiskImage::verify(sources.documentImage.toStdString(), stdPassword(sources.dataKey), ignored, &damaged);
    return damaged;
}

// Paths in the document image as the user knows them: the client's name for
// the client's folders, never shown in the log.
QStringList documentNamesForUser(const std::vector<std::string> &paths)
{
    QHash<QString, QString> clientNames;
    if (const Therapist *therapist = TherapistManager::currentTherapist) {
        for (const Client *client : therapist->prop_clientsUnfiltered()) {
            const Person *person = client->person();
            const QString name = !person ? QString() : !person->fullName().isEmpty() ? person->fullName() : person->codeName();
            if (!name.isEmpty())
                clientNames.insert(client->id(), name);
        }
    }
    QStringList names;
    for (const std::string &raw : paths) {
        const QString path = QString::fromStdString(raw);
        const QStringList parts = path.split(QLatin1Char('/'));
        const QString rest = parts.mid(2).join(QLatin1Char('/'));
        QString shown = path;
        if (parts.size() > 2 && parts.at(0) == QLatin1String("Clients") && parts.at(1).startsWith(QLatin1String("SV_"))
            && clientNames.contains(parts.at(1).mid(3)))
            shown = clientNames.value(parts.at(1).mid(3)) + QStringLiteral(": ") + rest;
        else if (parts.size() > 2 && clientNames.contains(parts.at(0)) && parts.at(1) == QLatin1String("SessionRecordings"))
            shown = clientNames.value(parts.at(0)) + QStringLiteral(", Aufnahme einer Sitzung: ") + rest;
        else if (parts.size() > 2 && clientNames.contains(parts.at(0)) && parts.at(1) == QLatin1String("VoiceProtocolls"))
            shown = clientNames.value(parts.at(0)) + QStringLiteral(", Dokument einer Sitzung: ") + rest;
        names << shown;
    }
    return names;
}

void reportDamagedDocuments(const std::vector<std::string> &damaged, BackupManager::BackupReport *report)
{
    if (damaged.empty())
        return;
    LOG_ERROR(QStringLiteral("The backup holds %1 damaged documents of the document image").arg(damaged.size()));
    if (report)
        report->damagedDocuments = documentNamesForUser(damaged);
}

bool isImageEntry(const ZipArchive::Entry &e)
{
    return !e.isFolder && !e.name.contains(QLatin1Char('/')) && e.name.endsWith(QLatin1String(".sparseimage"));
}

// Layout entries of an archive: what a restore unpacks.
bool isLayoutEntry(const ZipArchive::Entry &e)
{
    const QString &n = e.name;
    if (!n.contains(QLatin1Char('/')))
        return n == QLatin1String("version") || n == QLatin1String("SV_CoreData") || n == QLatin1String("SessionTemplate")
            || n == QLatin1String("SV_Files") || isImageEntry(e);
    return n == QLatin1String("SV_CoreData/") + kStoreName || n.startsWith(QLatin1String("SessionTemplate/"))
        || n.startsWith(QLatin1String("SV_Files/"));
}

void ensurePrivate(const QString &folder)
{
    ::chmod(QFile::encodeName(folder).constData(), 0700);
}

// Writes a backup archive. `keeper`: the staging folder of a safety backup,
// which records the archive until its operation lets go of it; without one
// only the archive's temporary name is recorded.
std::optional<QUrl> writeArchive(const QUrl &targetUrl, const std::optional<QString> &passwort, bool isTmpBackup,
                                 const BackupManager::ProgressHandler &prograssHandler, StagingFolder *keeper,
                                 BackupManager::BackupReport *report)
{
    // The document image must be closed: its newest documents live in the
    // mount folder until it is detached.
    if (!OpenDocuments::detachAllOrRefuse(isTmpBackup ? QStringLiteral("Das Sicherheits-Backup wurde nicht erstellt; "
                                                                       "Ihre Daten sind unverändert.")
                                                      : BackupTexts::notMade())) {
        if (report)
            report->told = true;
        return std::nullopt;
    }
    const QString archivePath = targetUrl.toLocalFile() + QLatin1Char('/') + backupBaseName() + QStringLiteral(".svbackup");
    StagingFolder staging;
    const QString layout = staging.folder(QStringLiteral("layout"));
    if (layout.isEmpty())
        return std::nullopt;
    const auto sources = gatherSources(isTmpBackup);
    if (!sources)
        return std::nullopt;
    CoreDataManager::shared().SaveData();
    const QUrl archive = uniqueFileURL(QUrl::fromLocalFile(archivePath));
    // Recorded before the first byte: a run that dies leaves no part of it
    // behind after the next start.
    QStringList outputs{FileOperations::partialPath(archive.toLocalFile())};
    if (keeper)
        outputs.prepend(archive.toLocalFile());
    if (!(keeper ? keeper : &staging)->addOutputs(outputs))
        return std::nullopt;
    if (prograssHandler)
        prograssHandler(QStringLiteral("Dokumente kopieren..."));
    const auto progress = BackgroundWork::onMainThread(prograssHandler);
    const QString prefix = isTmpBackup ? QStringLiteral("Vorbereiten: Sicherheits-Backup Datei erstellen: ")
                                       : QStringLiteral("Letzter Schritt: Backup Datei erstellen: ");
    QString error;
    bool ok = false;
    QList<ZipArchive::ExtraFile> image;
    if (!sources->documentImage.isEmpty()) {
        // A safety backup keeps the image under the data password, as it
        // keeps the store's values: it opens only for this user.
        FileOperations::HeadRewrite rekeying = FileOperations::rekeyedImage(
            sources->dataKey, isTmpBackup ? sources->dataKey.value_or(QString()) : QString());
        rekeying.rewrite = [rekey = rekeying.rewrite](QByteArray &head, QString &e) {
            if (rekey(head, e))
                return true;
            logImageCopyFailure(e, e);
            return false;
        };
        image.append({QStringLiteral("SV_Files.sparseimage"), sources->documentImage, rekeying});
    }
    std::vector<std::string> damaged;
    StoreFindings found;
    BackgroundWork::run([&] {
        damaged = damagedDocumentFiles(*sources);
        if (!writeLayout(*sources, layout, false, error, found))
            return;
        BackupManager::stepDone(QStringLiteral("layout written"));
        const auto failed = ZipArchive::createFromFolder(
            archive.toLocalFile(), layout, passwort,
            [&](qint64 n, qint64 count) {
                if (progress)
                    progress(prefix + QString::number(n) + QLatin1Char('/') + QString::number(count));
            },
            image);
        if (failed)
            error = failed->detail;
        ok = !failed;
    });
    const bool told = tellStoreFindings(found, ok);
    if (!ok) {
        LOG_ERROR_E(error);
        if (report)
            report->told = told;
        return std::nullopt;
    }
    reportDamagedDocuments(damaged, report);
    if (!isTmpBackup && prograssHandler)
        prograssHandler(QStringLiteral("Beendet"));
    return archive;
}

// A backup of the user's that the program may not read is refused before its
// restore begins, with the cause and what the user can do: the tool's answer
// alone would leave only an unknown error.
bool refusedAsUnreadable(const QUrl &backup)
{
    const QString path = backup.toLocalFile();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    const int error = errno;
    LOG_ERROR_E(QStringLiteral("The backup cannot be read: ") + logName(path) + QStringLiteral(": ")
                + systemErrorText(error));
    MessageBox::Warning(BackupTexts::unreadable(path, error), QStringLiteral("Backup nicht importiert"));
    return true;
}

}

bool restoreArchive(const QUrl &path, const std::optional<QString> &password, RestoreRun::Origin origin)
{
    if (origin == RestoreRun::Origin::UserBackup && refusedAsUnreadable(path))
        return false;
    RestoreRun run(origin);
    if (!run.begin())
        return false;
    ZipArchive::Error error;
    const auto archive = ZipArchive::open(path.toLocalFile(), ZipArchive::Options{}, error);
    if (!archive) {
        LOG_ERROR_E(QStringLiteral("The archive cannot be opened: ") + error.detail);
        switch (error.failure) {
        case ZipArchive::Failure::UnsafeEntry:
            MessageBox::Show(BackupTexts::unknownError(
                QStringLiteral("Das Backup enthält Dateinamen, die nicht sicher entpackt werden können. Es wurde nichts "
                               "verändert.")));
            break;
        case ZipArchive::Failure::Damaged:
            MessageBox::Show(BackupTexts::damaged());
            break;
        case ZipArchive::Failure::TooManyEntries:
            MessageBox::Show(QStringLiteral("Die Datei hat mehr Einträge, als ein Backup von Sorvalin haben kann, und "
                                            "wird nicht importiert. Es wurde nichts verändert."));
            break;
        default:
            MessageBox::Show(BackupTexts::unknownError(QStringLiteral("Das Backup lässt sich nicht öffnen.")));
        }
        return false;
    }
    if (archive->hasPassword() && !archive->checkPassword(password)) {
        LOG_ERROR(QStringLiteral("The password does not open the archive"));
        return false;
    }
    QList<ZipArchive::Entry> selection;
    QList<ZipArchive::Entry> images;
    QStringList otherFolders;
    bool storeFolder = false;
    for (const ZipArchive::Entry &e : archive->entries()) {
        storeFolder = storeFolder || e.name == QLatin1String("SV_CoreData") || e.name.startsWith(QLatin1String("SV_CoreData/"));
        if (isLayoutEntry(e)) {
            (isImageEntry(e) ? images : selection) << e;
            continue;
        }
        const QString top = e.name.section(QLatin1Char('/'), 0, 0);
        if ((e.isFolder || e.name.contains(QLatin1Char('/'))) && !top.startsWith(QLatin1String("SV_"))
            && !otherFolders.contains(top))
            otherFolders << top;
    }
    if (storeFolder) {
        // The folder itself, so that an archive whose folder holds nothing
        // usable reads as incomplete, not as missing.
        ZipArchive::Entry folder;
        folder.name = QStringLiteral("SV_CoreData");
        folder.isFolder = true;
        selection.prepend(folder);
    }
    run.addTopLevelFolderNames(otherFolders);
    const QString target = run.unpackFolder();
    const QString stagedImages = run.stagedSaveFolder();
    // The images come out of the archive re-keyed to the data password: none
    // lies on disk under the empty one.
    const FileOperations::HeadRewrite rekeying = imageRekeyedToDataPassword();
    std::optional<ZipArchive::Error> failed;
    BackgroundWork::run([&] {
        failed = archive->extract(selection, target, password);
        if (!failed)
            failed = archive->extract(images, stagedImages, password, {}, {}, rekeying);
    });
    BackupManager::stepDone(QStringLiteral("unpacked"));
    if (failed) {
        if (failed->failure == ZipArchive::Failure::NoSpace)
            BackupTexts::showUnknownError(QStringLiteral("Auf dem Datenträger ist nicht genug Platz, um das Backup "
                                                         "zu entpacken. Es wurde nichts verändert."),
                                          failed->detail);
        else
            BackupTexts::showUnknownError(QStringLiteral("Das Backup ist beschädigt. Es wurde nichts verändert."),
                                          failed->detail);
        return false;
    }
    return run.stage(target, true) && run.commit();
}

bool BackupManager::isSupportedBackupVersion(const std::optional<QString> &version)
{
    return version && compareVersionsNumeric(*version, minimumBackupVersion) >= 0;
}

QString BackupManager::safetyBackupPassword()
{
    return QSettings().value(QStringLiteral("Backup/safetyBackupPassword"), QStringLiteral("Kor19804271950862")).toString();
}

QString BackupManager::versionText()
{
    const QString version = CoreDataManager::programVersion();
    return version.isEmpty() ? QStringLiteral("error") : version;
}

std::optional<QUrl> BackupManager::createBackupDmg(const QUrl &targetUrl, const std::optional<QString> &passwort,
                                                   bool isTmpBackup, const ProgressHandler &prograssHandler,
                                                   BackupReport *report)
{
    if (!OpenDocuments::detachAllOrRefuse(BackupTexts::notMade())) {
        if (report)
            report->told = true;
        return std::nullopt;
    }
    const auto sources = gatherSources(isTmpBackup);
    if (!sources)
        return std::nullopt;
    CoreDataManager::shared().SaveData();
    const QString folder = targetUrl.toLocalFile();
    const QUrl fileUrl = uniqueFileURL(QUrl::fromLocalFile(folder + QLatin1Char('/') + backupBaseName() + QStringLiteral(".sparseimage")));
    const QString volumeName = QFileInfo(fileUrl.toLocalFile()).completeBaseName();
    // The image is made in the staging folder and moved into place when
    // complete: a backup that failed leaves nothing that looks like one, and
    // the mount folder never lies below the chosen folder (the tool refuses
    // that, and users pick their home folder).
    StagingFolder staging;
    const QString volumes = staging.folder(QStringLiteral("volumes"));
    const QString images = staging.folder(QStringLiteral("image"));
    if (volumes.isEmpty() || images.isEmpty())
        return std::nullopt;
    const QString partial = images + QLatin1Char('/') + volumeName + QStringLiteral(".sparseimage");
    // On another file system the image is copied into the chosen folder
    // under a hidden name first, recorded so that the next start removes
    // what a run that dies leaves of it.
    const QString arriving = FileOperations::partialPath(fileUrl.toLocalFile());
    if (!staging.addOutputs({arriving}))
        return std::nullopt;
    const auto progress = BackgroundWork::onMainThread(prograssHandler);
    QString error;
    bool ok = false;
    // The errno of a step into the chosen folder that the system refused.
    int refusedThere = 0;
    std::vector<std::string> damaged;
    StoreFindings found;
    BackgroundWork::run([&] {
        damaged = damagedDocumentFiles(*sources);
        const StorageImage image(volumeName, QStringLiteral("sparseimage"), passwort, QUrl::fromLocalFile(partial), QUrl());
        if (!DmgStorageManager::create(image, error))
            return;
        const std::optional<QString> mount = DmgStorageManager::attachBelow(image.fileUrl, passwort, volumes, error);
        if (!mount)
            return;
        if (progress)
            progress(QStringLiteral("Dokumente kopieren..."));
        const bool written = writeLayout(*sources, *mount, true, error, found);
        BackupManager::stepDone(QStringLiteral("layout written"));
        QString detachError;
        const bool detached = DmgStorageManager::detachBelow(*mount, volumes, detachError);
        if (written && !detached)
            error = detachError;
        if (!written || !detached || !FileOperations::syncFile(partial, error))
            return;
        ok = FileOperations::removeItem(arriving, error) && FileOperations::moveItem(partial, arriving, error)
            && FileOperations::renameNoReplace(arriving, fileUrl.toLocalFile(), error);
        if (!ok)
            refusedThere = errno;
    });
    const bool told = tellStoreFindings(found, ok);
    if (!ok) {
        LOG_ERROR_E(error);
        QString ignored;
        FileOperations::removeItem(arriving, ignored);
        if (report) {
            report->told = told;
            // Asked while what the backup made meanwhile still takes its
            // room: a folder on the disk that ran full reads full.
            if (!told)
                report->refusal = refusalOf(folder, refusedThere);
        }
        return std::nullopt;
    }
    FileOperations::syncFolder(folder);
    reportDamagedDocuments(damaged, report);
    if (prograssHandler)
        prograssHandler(QStringLiteral("Beendet"));
    return fileUrl;
}

std::optional<QUrl> BackupManager::createBackup(const QUrl &targetUrl, const std::optional<QString> &passwort,
                                                bool isTmpBackup, const ProgressHandler &prograssHandler,
                                                BackupReport *report)
{
    return writeArchive(targetUrl, passwort, isTmpBackup, prograssHandler, nullptr, report);
}

void BackupManager::createCoreDataBackup(const QUrl &saveURL, const std::optional<QString> &name, bool,
                                         const ProgressHandler &)
{
    // Straight into place: the copy writes under a temporary name beside its
    // target itself, and a detour through the system's temporary folder (a
    // RAM disk on many systems) would hold the whole store twice.
    copyLiveStore(saveURL.toLocalFile(), name.value_or(StoreCopy::storeCopyFileName(storePath())), nullptr);
}

bool BackupManager::copyContentOf(const QUrl &fromURL, const QUrl &toURL)
{
    const QString from = fromURL.toLocalFile();
    const QString to = toURL.toLocalFile();
    QString error;
    if (!QDir().mkpath(to))
        error = QStringLiteral("Cannot make the folder ") + logName(to);
    if (error.isEmpty()) {
        for (const QString &name : FileOperations::visibleEntries(from))
            if (!FileOperations::copyItem(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name, error))
                break;
    }
    if (error.isEmpty())
        return true;
    LOG_ERROR_E_IN("copyContentOf(fromURL:toURL:)", error);
    return false;
}

QList<QPair<QDateTime, QUrl>> BackupManager::readAutoBackup()
{
    QList<QPair<QDateTime, QUrl>> list;
    const std::optional<QString> folder = Paths::GetAutoBackupsFolder();
    if (!folder)
        return list;
    QDir dir(*folder);
    if (!dir.isReadable()) {
        LOG_ERROR_E_IN("readAutoBackup()", QStringLiteral("The folder of automatic backups cannot be listed"));
        return list;
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
        QString rest = name;
        rest.remove(QStringLiteral("SVAutoBackup_"));
        if (rest.isEmpty() || !digits.match(rest).hasMatch())
            continue;
        const std::optional<QDateTime> date = toDate(rest, QStringLiteral("ddMMyyyy"));
        if (!date)
            continue;
        const QDateTime day(date->date(), QTime(0, 0));
        list.append({day.addSecs(21600), QUrl::fromLocalFile(dir.filePath(name))});
    }
    return list;
}

namespace {

// The day's automatic backup from its begin until its copy is flushed and in place.
struct PendingAutoBackup
{
    QString folder;
    QString partial; // the day's folder under a hidden name until complete
    QString day;
    QString oldest; // makes room once the day's backup is in place
    // The store was marked before this copy began: the setup rebuilds its
    // indexes after the copy's snapshot, and the copy finds them as they were.
    bool rebuildFollows = false;
    std::unique_ptr<QThread> copying;
    std::atomic<int> percent{0};
    std::atomic<bool> written{false};
};

// Waiting for its begin's end (`waiting`), or only for its flush (`flushing`).
std::unique_ptr<PendingAutoBackup> &waitingAutoBackup()
{
    static std::unique_ptr<PendingAutoBackup> pending;
    return pending;
}
std::unique_ptr<PendingAutoBackup> &flushingAutoBackup()
{
    static std::unique_ptr<PendingAutoBackup> pending;
    return pending;
}

void joinFlushingAutoBackup()
{
    if (std::unique_ptr<PendingAutoBackup> flushing = std::move(flushingAutoBackup()))
        flushing->copying->wait();
}

// Otherwise only the log would know, and a damaged store would go unnoticed
// until the good days have all been rotated out. Queued: the copy never
// waits for the user, and the login goes on meanwhile. `folder`: the
// automatic backups' folder.
void tellAutoBackupFailed(StoreCopy::Cause cause, const QString &folder)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [cause, folder] {
            const QString title = QStringLiteral("Automatisches Backup fehlgeschlagen");
            if (cause == StoreCopy::Cause::Damaged) {
                tellStoreDamaged(QStringLiteral("Das heutige automatische Backup ist fehlgeschlagen"),
                                 QStringLiteral("; die bisherigen automatischen Backups bleiben erhalten"), title);
                return;
            }
            const QString what = StoreCopy::causeText(cause, folder);
            MessageBox::Warning(QStringLiteral("Das heutige automatische Backup ist fehlgeschlagen: ")
                                    + (what.isEmpty() ? QStringLiteral("Die Kopie der gespeicherten Daten ließ sich nicht "
                                                                       "schreiben. Ist auf dem Datenträger genug Platz?")
                                                      : what)
                                    + QStringLiteral("\n\nDie bisherigen automatischen Backups bleiben erhalten; beim "
                                                     "nächsten Anmelden wird es erneut versucht."),
                                title);
        },
        Qt::QueuedConnection);
}

// On the worker: the copy, then the day's folder put in place; a failure
// leaves nothing that counts, and the next login of the day tries again.
void copyAutoBackup(PendingAutoBackup *p, const QString &store, const std::shared_ptr<QSemaphore> &snapshot)
{
    StoreCopy::AutoBackupSteps steps;
    steps.progress = [p](int done, int total) { p->percent = total > 0 ? int(qint64(done) * 100 / total) : 0; };
    steps.snapshotTaken = [snapshot] {
        snapshot->release();
        BackupManager::stepDone(QStringLiteral("auto backup snapshot"));
    };
    steps.written = [p] { p->written = true; };
    bool rebuilt = false;
    std::optional<StoreCopy::Failure> failed =
        StoreCopy::copyForAutoBackup(store, p->partial + QLatin1Char('/') + kStoreName, steps, &rebuilt);
    if (failed && !snapshot->available())
        snapshot->release(); // never taken: nothing may wait for it
    QString error;
    if (!failed) {
        FileOperations::syncFolder(p->partial);
        if (FileOperations::renameNoReplace(p->partial, p->day, error)) {
            FileOperations::syncFolder(p->folder);
            if (!p->oldest.isEmpty() && !FileOperations::removeItem(p->oldest, error))
                LOG_ERROR_E_IN("createAutoBackup()", error);
            // Marked on the main thread, which takes no turn between the
            // begin and the setup's rebuild: only a mark from before this
            // login is rebuilt now.
            if (rebuilt && !p->rebuildFollows)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [store] {
                        if (StoreCopy::markIndexesForRebuild(store))
                            tellIndexesMarked();
                    },
                    Qt::QueuedConnection);
            return;
        }
        failed = StoreCopy::Failure{error};
    }
    LOG_ERROR_E_IN("createAutoBackup()", failed->detail);
    FileOperations::removeItem(p->partial, error);
    tellAutoBackupFailed(failed->cause, p->folder);
}

}

void BackupManager::createAutoBackup()
{
    beginAutoBackup();
    endAutoBackup();
    joinFlushingAutoBackup();
}

void BackupManager::beginAutoBackup()
{
    endAutoBackup();
    joinFlushingAutoBackup();
    const std::optional<QString> folder = Paths::GetAutoBackupsFolder();
    if (!folder) {
        LOG_ERROR_IN("createAutoBackup()", QStringLiteral("AutoBackup Failed - autoBackupPath not set"));
        return;
    }
    QString error;
    if (!FileOperations::makePrivateFolder(*folder, error))
        LOG_ERROR_E_IN("createAutoBackup()", error);
    // A copy cut off on any day (the program killed while it ran) is a whole
    // store that nothing lists: none is still being written now.
    for (const QString &left :
         QDir(*folder).entryList({QStringLiteral(".SVAutoBackup_*.part")}, QDir::AllEntries | QDir::Hidden | QDir::System))
        if (!FileOperations::removeItem(*folder + QLatin1Char('/') + left, error))
            LOG_ERROR_E_IN("createAutoBackup()", error);
    const QString name = QStringLiteral("SVAutoBackup_") + toString(QDateTime::currentDateTime(), QStringLiteral("ddMMyyyy"));
    const QString day = *folder + QLatin1Char('/') + name;
    const QString store = storePath();
    if (QFileInfo(day + QLatin1Char('/') + kStoreName).isFile() || !QFileInfo::exists(store))
        return;
    // The day's folder appears only complete: the copy is made under a hidden
    // name and renamed.
    auto pending = std::make_unique<PendingAutoBackup>();
    pending->folder = *folder;
    pending->partial = *folder + QStringLiteral("/.") + name + QStringLiteral(".part");
    pending->day = day;
    pending->rebuildFollows = StoreCopy::indexesMarkedForRebuild(store);
    // Only backups that hold a store count: a folder that a failed run of an
    // older version left behind must not push a real backup out, nor may a
    // day whose copy fails.
    QList<QPair<QDateTime, QUrl>> list;
    for (const auto &entry : readAutoBackup())
        if (QFileInfo(entry.second.toLocalFile() + QLatin1Char('/') + kStoreName).isFile())
            list.append(entry);
    if (list.size() > 50) {
        qsizetype oldest = 0;
        for (qsizetype i = 1; i < list.size(); ++i)
            if (list.at(i).first < list.at(oldest).first)
                oldest = i;
        pending->oldest = list.at(oldest).second.toLocalFile();
    }
    if (!FileOperations::removeItem(pending->partial, error) || !FileOperations::removeItem(day, error)
        || !FileOperations::makePrivateFolder(pending->partial, error)) {
        const int failure = errno; // before anything else can change it
        LOG_ERROR_E_IN("createAutoBackup()", error);
        FileOperations::removeItem(pending->partial, error);
        tellAutoBackupFailed(StoreCopy::causeOfErrno(failure), *folder);
        return;
    }
    // Once the worker holds its snapshot the program may change its store:
    // the backup keeps the state of now.
    auto snapshot = std::make_shared<QSemaphore>();
    PendingAutoBackup *p = pending.get();
    pending->copying.reset(QThread::create([p, store, snapshot] { copyAutoBackup(p, store, snapshot); }));
    pending->copying->start();
    snapshot->acquire();
    waitingAutoBackup() = std::move(pending);
    // A program that quits meanwhile lets the flush end first.
    static const bool joinAtQuit = [] {
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { joinFlushingAutoBackup(); });
        return true;
    }();
    Q_UNUSED(joinAtQuit);
}

void BackupManager::endAutoBackup()
{
    std::unique_ptr<PendingAutoBackup> pending = std::move(waitingAutoBackup());
    if (!pending)
        return;
    const auto copied = [&] { return pending->written || pending->copying->isFinished(); };
    if (!copied()) {
        // The login window shows how far it is; nothing the user does reaches the program meanwhile.
        QEventLoop loop;
        QTimer tick;
        int shown = -1;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (copied())
                loop.quit();
            else if (pending->percent != shown)
                SetupProgress::report(SetupProgress::autoBackupText(shown = pending->percent));
        });
        SetupProgress::report(SetupProgress::autoBackupText(shown = pending->percent));
        tick.start(20);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // The copy is written and checked; its flush to disk and its rename need nobody to wait.
    flushingAutoBackup() = std::move(pending);
}

void BackupManager::rebuildIndexesAtNextStart(int sqliteCode, int systemErrno)
{
    const QString store = storePath();
    if (!StoreCopy::markIndexesForRebuild(store))
        return; // marked and told before, or logged as not marked
    const QString what = StoreCopy::causeText(StoreCopy::causeOf(sqliteCode, systemErrno, store), QFileInfo(store).path());
    // Queued: met inside a read of the store, which no dialog may interrupt.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [what] {
            MessageBox::Warning(QStringLiteral("Ein Index Ihrer gespeicherten Daten ist fehlerhaft und ließ sich jetzt "
                                               "nicht neu aufbauen: ")
                                    + (what.isEmpty() ? QStringLiteral("Es ist ein unbekannter Fehler aufgetreten.") : what)
                                    + QLatin1Char(' ') + kIndexMayMissRows
                                    + QStringLiteral("\n\nSorvalin baut den Index beim nächsten Start neu auf. Bitte "
                                                     "beenden Sie Sorvalin und starten Sie es neu."),
                                kIndexTitle);
        },
        Qt::QueuedConnection);
}

void BackupManager::rebuildMarkedIndexes()
{
    const QString store = storePath();
    const auto failed = StoreCopy::rebuildMarkedIndexes(store);
    if (!failed)
        return;
    LOG_ERROR_E_IN("rebuildMarkedIndexes()", failed->detail);
    if (!failed->damaged()) {
        // The store may well be sound; it keeps its mark, and the user knows
        // why the index still misses rows.
        const QString what = StoreCopy::causeText(failed->cause, QFileInfo(store).path());
        MessageBox::Warning(QStringLiteral("Ein fehlerhafter Index Ihrer gespeicherten Daten ließ sich nicht neu "
                                           "aufbauen: ")
                                + (what.isEmpty() ? QStringLiteral("Es ist ein unbekannter Fehler aufgetreten.") : what)
                                + QLatin1Char(' ') + kIndexMayMissRows
                                + QStringLiteral("\n\nSorvalin versucht es beim nächsten Start erneut."),
                            kIndexTitle);
        return;
    }
    // The day's backup, copying the same store now, says itself that the
    // data are damaged.
    if (waitingAutoBackup())
        return;
    MessageBox::Warning(kStoreDamaged + QStringLiteral(" Ein fehlerhafter Index ließ sich nicht neu aufbauen. Bitte "
                                                       "wenden Sie sich an ")
                            + BackupTexts::support() + QLatin1Char('.'),
                        QStringLiteral("Gespeicherte Daten beschädigt"));
}

std::optional<BackupManager::SafetyBackup> BackupManager::createTmpBackup()
{
    // The data password locks the archive and the image in it, as it locks
    // the store's values that the archive copies: none opens for anybody else.
    const std::optional<QString> dataKey = AppState::dataKey;
    if (!dataKey || dataKey->isEmpty()) {
        LOG_ERROR_IN("createTmpBackup()", QStringLiteral("No data password to protect the safety backup with"));
        return std::nullopt;
    }
    QString folder;
    const Therapist *therapist = TherapistManager::currentTherapist;
    const Settings *settings = therapist ? therapist->settings() : nullptr;
    if (settings && !settings->savePath().isEmpty())
        folder = settings->tempBackupsURL().toLocalFile();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        const TemporaryDirectoryResult made = urlForUniqueTemporaryDirectory();
        if (!made.path) {
            LOG_ERROR_IN("createTmpBackup()", QStringLiteral("Temporärer Ordner für Sicherheitsbackup konnte nicht erstellt werden."));
            MessageBox::Show(QStringLiteral("Es ist ein unbekannter Fehler aufgetreten"));
            return std::nullopt;
        }
        folder = *made.path;
    }
    ensurePrivate(folder);
    // Records the archive for as long as an operation holds the actions: a
    // run that dies with it leaves none behind after the next start. Once
    // the last copy of the actions is gone, an archive not deleted stays.
    const auto keeper = std::make_shared<StagingFolder>();
    if (!keeper->isValid())
        return std::nullopt;
    const std::optional<QUrl> archive = writeArchive(QUrl::fromLocalFile(folder), dataKey, true, [](const QString &) {},
                                                     keeper.get(), nullptr);
    if (!archive)
        return std::nullopt;
    SafetyBackup safety;
    safety.archive = *archive;
    const QUrl url = *archive;
    safety.restoreSafetyBackup = [url, keeper] { restoreSafetyArchive(url); };
    safety.deleteSafetyBackup = [url, keeper] { QFile::remove(url.toLocalFile()); };
    return safety;
}

std::optional<QString> BackupManager::safetyArchivePassword(const QUrl &archive)
{
    ZipArchive::Error error;
    const auto zip = ZipArchive::open(archive.toLocalFile(), {}, error);
    if (!zip || !zip->hasPassword())
        return std::nullopt;
    for (const QString &candidate : {AppState::dataKey.value_or(QString()), safetyBackupPassword()})
        if (!candidate.isEmpty() && zip->checkPassword(candidate))
            return candidate;
    return std::nullopt;
}

bool BackupManager::restoreSafetyArchive(const QUrl &archive)
{
    return restoreArchive(archive, safetyArchivePassword(archive), RestoreRun::Origin::SafetyBackup);
}

bool BackupManager::unzipAndImportBackup(const QUrl &path, const std::optional<QString> &password)
{
    return restoreArchive(path, password, RestoreRun::Origin::UserBackup);
}

bool BackupManager::importImageBackup(const QUrl &url)
{
    if (refusedAsUnreadable(url))
        return false;
    RestoreRun run(RestoreRun::Origin::UserBackup);
    if (!run.begin())
        return false;
    const QString volumes = run.volumesFolder();
    const bool encrypted = DmgStorageManager::isEncrypted(url);
    // Attached from a second name in the staging folder: the tool writes the
    // image anew when it detaches, and the user's backup stays as it is.
    const QString image = run.imageFolder() + QStringLiteral("/backup.") + QFileInfo(url.toLocalFile()).suffix();
    QString linkError;
    bool linked = false;
    BackgroundWork::run([&] { linked = FileOperations::linkOrCopyFile(url.toLocalFile(), image, linkError); });
    if (!linked) {
        BackupTexts::showUnknownError(QStringLiteral("Das Backup lässt sich nicht öffnen."), linkError);
        return false;
    }
    std::optional<QString> mount;
    while (!mount) {
        std::optional<QString> password;
        if (encrypted) {
            // Without the password nothing is attached: the image cannot be read.
            password = MessageBox::PasswordInput(QStringLiteral("Backup verschlüsselt"),
                                                 QStringLiteral("Das Backup ist verschlüsselt. Entschlüsselungspasswort "
                                                                "eingeben zum Fortsetzen"));
            if (!password)
                return false;
        }
        QString error;
        BackgroundWork::run([&] { mount = DmgStorageManager::attachBelow(QUrl::fromLocalFile(image), password, volumes, error); });
        if (mount)
            break;
        // With the right password as with none: the file itself is broken.
        if (BackupTexts::showIfDamaged(error))
            return false;
        LOG_ERROR_E(error);
        if (!encrypted) {
            MessageBox::Show(BackupTexts::unknownError(QStringLiteral("Das Backup lässt sich nicht öffnen.")));
            return false;
        }
        if (!MessageBox::Question(QStringLiteral("Passwort falsch. Erneut versuchen?"), QStringLiteral("Passwort falsch")))
            return false;
    }
    BackupManager::stepDone(QStringLiteral("attached"));
    const bool staged = run.stage(*mount, false);
    QString error;
    bool detached = false;
    BackgroundWork::run([&] { detached = DmgStorageManager::detachBelow(*mount, volumes, error); });
    if (!detached)
        LOG_ERROR_E(error);
    return staged && run.commit();
}

bool BackupManager::importBackup(const QUrl &url)
{
    RestoreRun run(RestoreRun::Origin::UserBackup);
    return run.begin() && run.stage(url.toLocalFile(), false) && run.commit();
}

bool BackupManager::importAutoBackup(const QUrl &folder)
{
    RestoreRun run(RestoreRun::Origin::UserBackup);
    return run.begin() && run.stageStoreOnly(folder.toLocalFile() + QLatin1Char('/') + kStoreName) && run.commit();
}

void BackupManager::endBackup(const std::function<void()> &endfunc, const std::optional<QString> &error)
{
    Encryption::storeUnencrypted = false;
    if (error) {
        LOG_ERROR_E(*error);
        MessageBox::Show(BackupTexts::unknownError(*error));
    }
    if (endfunc)
        endfunc();
    CoreDataManager::shared().startAutoSave();
}

void BackupManager::stepDone(const QString &step)
{
    if (testHooks().stepDone)
        testHooks().stepDone(step);
}

BackupManager::TestHooks &BackupManager::testHooks()
{
    static TestHooks hooks;
    return hooks;
}
