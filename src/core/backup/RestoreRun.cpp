/*
 * Builds the data of a backup in a staging folder and then exchanges them with the current data. A
 * run goes through begin(), then stage() or stageStoreOnly(), then commit(); the staging folder
 * made by the first carries everything between them. Staged data lie under new/, the current data
 * move to rollback/, and a journal record in the same folder tells what moves and how far the swap
 * has come. Once the store is closed for the swap, a failing step ends in finishFailedCommit(),
 * which rolls back and, if that fails too, turns to the safety backup.
 */
#include "backup/RestoreRun.h"

#include "backup/BackgroundWork.h"
#include "backup/BackupTexts.h"
#include "backup/FileOperations.h"
#include "backup/StagingFolder.h"
#include "backup/StoreCopy.h"
#include "clients/ClientSelection.h"
#include "diskimage/DiskImage.h"
#include "diskimage/DmgStorageManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/OpenDocuments.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kStoreName = QStringLiteral("Sorvalin.sqlite");

// Hidden and system entries count too, so a folder holding only dot files is not taken for empty
// and commit() leaves none of them behind in the staged save folder.
QStringList allEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Gives nothing for a file that is missing, larger than 256 bytes or not valid UTF-8. An empty
// file gives an empty text instead, which is left to the version check.
std::optional<QString> readVersion(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 256)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QString text = QString::fromUtf8(bytes);
    // Decoding replaces invalid bytes, so encoding the text again shows whether any were there: a
    // lone FF becomes U+FFFD, which encodes as EF BF BD and no longer equals the input.
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text.trimmed();
}

// A folder of this run's own gives up its entries; any other is copied.
bool place(const QString &from, const QString &to, bool movable, QString &error)
{
    return movable ? FileOperations::moveItem(from, to, error) : FileOperations::copyItem(from, to, error);
}

// isFile() follows links and is true for a link to a file, so links have to be excluded on their
// own; otherwise a backup could bring in a file that lies outside it.
bool isPlainFile(const QFileInfo &info)
{
    return info.isFile() && !info.isSymLink();
}

}

RestoreRun::RestoreRun(Origin origin) : m_origin(origin) {}

RestoreRun::~RestoreRun() = default;

bool RestoreRun::begin()
{
    m_staging = std::make_unique<StagingFolder>();
    // stage(), stageStore() and commit() put these two paths together by hand from path(), so both
    // folders must exist before any of them runs. The validity check comes first because the
    // folders lie inside the staging folder.
    return m_staging->isValid() && !m_staging->folder(QStringLiteral("new/store")).isEmpty()
        && !m_staging->folder(QStringLiteral("new/save")).isEmpty();
}

// This and the getters below dereference m_staging and so need begin() to have run.
QString RestoreRun::volumesFolder() const
{
    return m_staging->folder(QStringLiteral("volumes"));
}

QString RestoreRun::imageFolder() const
{
    return m_staging->folder(QStringLiteral("image"));
}

QString RestoreRun::unpackFolder() const
{
    return m_staging->folder(QStringLiteral("unpacked"));
}

QString RestoreRun::stagedSaveFolder() const
{
    return m_staging->folder(QStringLiteral("new/save"));
}

// Goes from cheap to costly: version, folder and store file are looked at before anything is
// copied, and the store is checked before the documents are touched.
bool RestoreRun::stage(const QString &layout, bool movable)
{
    const std::optional<QString> version = readVersion(layout + QStringLiteral("/version"));
    if (!version) {
        LOG_ERROR(QStringLiteral("The backup holds no readable version"));
        return false;
    }
    if (!BackupManager::isSupportedBackupVersion(version)) {
        LOG_ERROR(QStringLiteral("The backup is too old: ") + *version);
        MessageBox::Show(BackupTexts::tooOld());
        return false;
    }
    const QString coreData = layout + QStringLiteral("/SV_CoreData");
    const QFileInfo coreInfo(coreData);
    if (!coreInfo.isDir() || coreInfo.isSymLink() || !coreInfo.isReadable()) {
        BackupTexts::showUnknownError(QStringLiteral("Im Backup fehlen die gespeicherten Daten."),
                                      QStringLiteral("SV_CoreData is missing"));
        return false;
    }
    const QString storeFile = coreData + QLatin1Char('/') + kStoreName;
    if (allEntries(coreData).isEmpty() || !isPlainFile(QFileInfo(storeFile))) {
        LOG_ERROR(QStringLiteral("SV_CoreData holds no store"));
        MessageBox::Show(BackupTexts::incomplete());
        return false;
    }

    if (!stageStore(storeFile, movable))
        return false;
    const QString newSave = m_staging->path() + QStringLiteral("/new/save");
    const QString dataKey = AppState::dataKey.value_or(QString());
    QString error;

    const QString documentsRefused = QStringLiteral("Die Dokumente des Backups lassen sich nicht übernehmen.");
    // Listed once and used for both the images and the folder names at the end. Hidden is not
    // asked for, so dot entries are passed over.
    const QFileInfoList top = QDir(layout).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    bool documentsOk = true;
    // The work writes documentsOk and error through references to locals, which relies on run()
    // returning only after the work is done.
    BackgroundWork::run([&] {
        for (const QFileInfo &entry : top) {
            if (!isPlainFile(entry) || entry.suffix() != QLatin1String("sparseimage"))
                continue;
            // Backups keep their images under the empty password; the copy
            // gets the data password on its way, so that none lies anywhere
            // outside the backup under the empty one.
            if (!FileOperations::copyFile(entry.filePath(), newSave + QLatin1Char('/') + entry.fileName(),
                                          imageRekeyedToDataPassword(), error)) {
                documentsOk = false;
                return;
            }
        }
        // Comes after the images: stageDocumentFolder() creates a document image only if none is
        // there, so plain files join an image the backup brought along.
        const QFileInfo oldLayout(layout + QStringLiteral("/SV_Files"));
        if (oldLayout.isDir() && !oldLayout.isSymLink())
            documentsOk = stageDocumentFolder(oldLayout.filePath(), dataKey, error);
    });
    if (!documentsOk) {
        BackupTexts::showUnknownError(documentsRefused, error);
        return false;
    }
    // A document whose data no longer open would be left out at the next
    // attach and dropped at the next detach: such a backup is refused as a
    // damaged backup image is. A safety backup puts back what was there,
    // damage and all.
    if (m_origin == Origin::UserBackup) {
        BackgroundWork::run([&] {
            // Lists the staged folder and not the backup's, so that images re-keyed during
            // unpacking and one just built from SV_Files are verified too. All of them are opened
            // with the data password.
            for (const QString &name : QDir(newSave).entryList({QStringLiteral("*.sparseimage")}, QDir::Files)) {
                std::string answer;
                if (!diskimage::DiskImage::verify((newSave + QLatin1Char('/') + name).toStdString(),
                                                  dataKey.toStdString(), answer)) {
                    error = DmgStorageManager::markedNames(QString::fromStdString(answer));
                    documentsOk = false;
                    return;
                }
            }
        });
        if (!documentsOk) {
            // showIfDamaged() tells whether it has shown a message of its own; the general one
            // follows only if it has not.
            if (!BackupTexts::showIfDamaged(error))
                BackupTexts::showUnknownError(documentsRefused, error);
            return false;
        }
    }
    BackupManager::stepDone(QStringLiteral("documents staged"));

    // Templates are optional: a missing folder is passed over, and failures inside are logged
    // while stage() still succeeds.
    const QFileInfo templates(layout + QStringLiteral("/SessionTemplate"));
    if (templates.isDir() && !templates.isSymLink()) {
        const QString target = newSave + QStringLiteral("/SessionTemplate");
        BackgroundWork::run([&] {
            if (!FileOperations::makePrivateFolder(target, error)) {
                LOG_ERROR_E(error);
                return;
            }
            for (const QString &name : FileOperations::visibleEntries(templates.filePath()))
                if (!place(templates.filePath() + QLatin1Char('/') + name, target + QLatin1Char('/') + name,
                           movable, error))
                    LOG_ERROR_E(error); // a template missing is no reason to refuse the data
        });
    }

    // Remembers folders that belong to no known part of a backup, such as "K17" beside "SV_Files".
    // postClientFolderWarnings() compares them with the client ids once the restored therapist is
    // loaded.
    for (const QFileInfo &entry : top)
        if (entry.isDir() && !entry.fileName().startsWith(QLatin1String("SV_"))
            && entry.fileName() != QLatin1String("SessionTemplate"))
            m_topLevelFolders << entry.fileName();
    return true;
}

// A failed copy and a failed check both end up in the same refusal, so one message path serves
// both; no refusal means the store passed.
bool RestoreRun::stageStore(const QString &storeFile, bool movable)
{
    const QString newStore = m_staging->path() + QStringLiteral("/new/store/") + kStoreName;
    const auto model = CoreDataManager::shared().persistentContainerUserData().model;
    QString error;
    std::optional<StoreCopy::Refusal> refusal;
    BackgroundWork::run([&] {
        // Opening the staged store may change it; it is never the backup's own file.
        if (!place(storeFile, newStore, movable, error))
            refusal = StoreCopy::Refusal{QStringLiteral("Die Daten des Backups lassen sich nicht kopieren."), error};
        else
            refusal = StoreCopy::checkRestoredStore(newStore, model);
    });
    if (refusal) {
        BackupTexts::showUnknownError(refusal->reason, refusal->detail);
        return false;
    }
    BackupManager::stepDone(QStringLiteral("store checked"));
    return true;
}

bool RestoreRun::stageStoreOnly(const QString &storeFile)
{
    // Makes commit() leave the save folder alone: no entries of it are recorded for moving out,
    // and new/save stays empty, so none move in.
    m_storeOnly = true;
    const QFileInfo info(storeFile);
    if (!isPlainFile(info)) {
        LOG_ERROR(QStringLiteral("The automatic backup holds no store"));
        MessageBox::Show(BackupTexts::incomplete());
        return false;
    }
    // Not movable: the automatic backup keeps its store file and the run works on a copy.
    return stageStore(storeFile, false);
}

// Backups of older versions keep the documents as plain files in "SV_Files";
// they go into the staged document image. Any failure refuses the restore:
// it must not report success without the documents.
bool RestoreRun::stageDocumentFolder(const QString &folder, const QString &dataKey, QString &error)
{
    // The image is addressed in the staged save folder, so the current document image is never
    // attached or written here.
    StorageImage image = StorageImage::documentImage(m_staging->path() + QStringLiteral("/new/save"), dataKey);
    if (!image.fileExists() && !DmgStorageManager::create(image, error))
        return false;
    const QString volumes = m_staging->folder(QStringLiteral("documentvolumes"));
    const std::optional<QString> mount = DmgStorageManager::attachBelow(image.fileUrl, dataKey, volumes, error);
    if (!mount)
        return false;
    bool copied = true;
    for (const QString &name : FileOperations::visibleEntries(folder)) {
        if (!FileOperations::copyItem(folder + QLatin1Char('/') + name, *mount + QLatin1Char('/') + name, error)) {
            copied = false;
            break;
        }
    }
    QString detachError;
    // Runs after a failed copy as well, so that the image does not stay attached below the staging
    // folder. The separate error text keeps the cause of the failed copy from being overwritten.
    const bool detached = DmgStorageManager::detachBelow(*mount, volumes, detachError);
    if (copied && !detached)
        error = detachError;
    // A good copy is not enough: the files went into the mount folder, and only a successful
    // detach counts as having them in the image.
    return copied && detached;
}

// The order is what makes the swap reversible: detach, safety backup, close the store, write the
// journal, move the old data out, move the new data in, load, commit the journal. Failures of the
// first two return directly, because the store is still open and nothing has moved.
bool RestoreRun::commit()
{
    const Therapist *therapist = TherapistManager::currentTherapist;
    const Settings *settings = therapist ? therapist->settings() : nullptr;
    SwapJournal::Record record;
    // The paths are read while the current therapist is still loaded, as the settings come from
    // the store that is closed further down. An empty save path falls back to the default folder.
    record.saveFolder = settings && !settings->savePath().isEmpty() ? settings->savePath().toLocalFile()
                                                                   : Therapist::saveFolder();
    record.dataFolder = CoreDataManager::dataFolder();
    record.created = QDateTime::currentMSecsSinceEpoch();

    // Attached images hold their newest documents in the mount folder: the
    // safety backup would miss them, and the restored image would get them
    // at the next detach.
    if (!OpenDocuments::detachAllOrRefuse(BackupTexts::notRestored()))
        return false;
    if (m_origin == Origin::UserBackup) {
        m_safety = BackupManager::createTmpBackup();
        if (!m_safety)
            return false;
        BackupManager::stepDone(QStringLiteral("safety backup"));
    }
    // Stopped before the store closes, so that no automatic save runs into the files while they
    // are being moved.
    CoreDataManager::shared().stopAutoSave();

    record.storeOnly = m_storeOnly;
    if (!m_storeOnly)
        record.saveEntries = SwapJournal::swappedEntries(record.saveFolder, record.dataFolder);
    // From here on no page may hold a record of the old store.
    globalSelectedClient().setValue(nullptr);
    CoreDataManager::shared().closeUserDataForSwap();
    // Closing folds the -wal into the store; what is left is what moves.
    for (const QString &name : SwapJournal::storeFiles())
        if (QFileInfo::exists(record.dataFolder + QLatin1Char('/') + name))
            record.storeFiles << name;

    const QString rollbackStore = m_staging->folder(QStringLiteral("rollback/store"));
    const QString rollbackSave = m_staging->folder(QStringLiteral("rollback/save"));
    QString error;
    // The record goes first: from the first move on, a run that dies is
    // rolled back at the next start.
    if (rollbackStore.isEmpty() || rollbackSave.isEmpty() || !SwapJournal::write(m_staging->path(), record, error)) {
        // m_journal is still unset here, so the rollback moves nothing and only opens the old
        // store again.
        finishFailedCommit(error.isEmpty() ? QStringLiteral("No rollback folder") : error);
        return false;
    }
    m_journal = record;
    // The old files have to be out before the staged ones come in, since both use the same names
    // in the same folders.
    for (const QString &name : std::as_const(record.storeFiles))
        if (!move(record.dataFolder + QLatin1Char('/') + name, rollbackStore + QLatin1Char('/') + name, error)) {
            finishFailedCommit(error);
            return false;
        }
    for (const QString &name : std::as_const(record.saveEntries))
        if (!move(record.saveFolder + QLatin1Char('/') + name, rollbackSave + QLatin1Char('/') + name, error)) {
            finishFailedCommit(error);
            return false;
        }
    // Written before the first staged file moves in. Until then a Sorvalin.sqlite in the data
    // folder can only be the old store; from then on it may be the restored one, and a rollback
    // has to know which.
    if (!setPhase(SwapJournal::Phase::MovingIn, error)) {
        finishFailedCommit(error);
        return false;
    }
    const QString newStore = m_staging->path() + QStringLiteral("/new/store/") + kStoreName;
    if (!move(newStore, record.dataFolder + QLatin1Char('/') + kStoreName, error)) {
        finishFailedCommit(error);
        return false;
    }
    const QString newSave = m_staging->path() + QStringLiteral("/new/save");
    for (const QString &name : allEntries(newSave))
        if (!move(newSave + QLatin1Char('/') + name, record.saveFolder + QLatin1Char('/') + name, error)) {
            finishFailedCommit(error);
            return false;
        }
    // The commit: a run that dies after it keeps the backup's data.
    if (!loadRestoredData(error) || !SwapJournal::commit(m_staging->path(), *m_journal, error)) {
        finishFailedCommit(error);
        return false;
    }
    // With the swap committed there is nothing left to undo, so the record is dropped.
    m_journal.reset();
    postClientFolderWarnings();
    BackupManager::stepDone(QStringLiteral("swapped and loaded"));
    // Only this successful end hands on the function that deletes the safety backup; the failed
    // ends pass an empty one, so the archive stays.
    BackupManager::endBackup(m_safety ? m_safety->deleteSafetyBackup : std::function<void()>(), std::nullopt);
    return true;
}

// The moves of commit() go through here, so that a test can make one fail; the rollback does its
// moves in SwapJournal and is not affected.
bool RestoreRun::move(const QString &from, const QString &to, QString &error)
{
    const auto &hooks = BackupManager::testHooks();
    if (hooks.failCommitStep && hooks.failCommitStep(QStringLiteral("move"))) {
        error = QStringLiteral("Injected failure of a move");
        return false;
    }
    return FileOperations::moveItem(from, to, error);
}

// Needs m_journal to be set. The new phase goes to disk first and into m_journal only when the
// write succeeded, so a rollback in this run never works from a phase that was not recorded.
bool RestoreRun::setPhase(SwapJournal::Phase phase, QString &error)
{
    SwapJournal::Record next = *m_journal;
    next.phase = phase;
    if (!SwapJournal::write(m_staging->path(), next, error))
        return false;
    m_journal = next;
    return true;
}

// Kept apart from openStoreAndLoad() so that the injected failure hits the restored store only;
// rollBack() calls that function directly and can still open the old one.
bool RestoreRun::loadRestoredData(QString &error)
{
    const auto &hooks = BackupManager::testHooks();
    if (hooks.failCommitStep && hooks.failCommitStep(QStringLiteral("open"))) {
        error = QStringLiteral("Injected failure of the store open");
        return false;
    }
    return openStoreAndLoad(error);
}

FileOperations::HeadRewrite imageRekeyedToDataPassword()
{
    // An image without a password ignores the old one given.
    return FileOperations::rekeyedImage(AppState::dataKey, AppState::dataKey.value_or(QString()));
}

// Serves the restored store as well as the old one after a rollback. The swap is announced last,
// when the therapist is already loaded.
bool openStoreAndLoad(QString &error)
{
    if (auto failed = CoreDataManager::shared().reopenUserDataAfterSwap()) {
        error = *failed;
        return false;
    }
    // Loads the therapist, reads the session templates of the restored
    // folder and runs the data-version ladder.
    if (!TherapistManager::loadTherapist()) {
        error = QStringLiteral("The therapist could not be loaded");
        return false;
    }
    CoreDataManager::shared().announceUserDataSwapped();
    return true;
}

bool RestoreRun::rollBack(QString &error)
{
    const auto &hooks = BackupManager::testHooks();
    if (hooks.failCommitStep && hooks.failCommitStep(QStringLiteral("rollback"))) {
        error = QStringLiteral("Injected failure of the rollback");
        return false;
    }
    // A failed load can leave the restored store open; it has to be closed before its file is
    // moved away. If the failure came earlier, the store is already closed.
    if (CoreDataManager::shared().userDataOpen())
        CoreDataManager::shared().closeUserDataForSwap();
    // Without a record nothing has moved yet.
    if (m_journal) {
        // The journal is removed only after everything is back. If either call fails, m_journal
        // stays set, which finishFailedCommit() needs to give the record up.
        if (!SwapJournal::rollBack(m_staging->path(), *m_journal, error) || !SwapJournal::remove(m_staging->path(), error))
            return false;
        m_journal.reset();
    }
    return openStoreAndLoad(error);
}

// Ends a failed commit in one of three ways: the old data moved back, the old data left in the
// rollback folder, or a restore from the safety backup. It reports the outcome through endBackup()
// itself.
void RestoreRun::finishFailedCommit(const QString &reason)
{
    LOG_ERROR_E(reason);
    QString error;
    if (rollBack(error)) {
        BackupManager::endBackup({}, QStringLiteral("Die Daten des Backups ließen sich nicht übernehmen. Ihre "
                                                    "bisherigen Daten sind unverändert."));
        return;
    }
    LOG_ERROR_E(error);
    // What could not be moved back stays in the staging folder for the
    // user; no later start rolls it back over what is done meanwhile.
    m_staging->keep();
    if (m_journal && !SwapJournal::giveUp(m_staging->path(), *m_journal, error))
        LOG_ERROR_E(error);
    // This is the case of a safety backup's own restore, or of any run without one: the user can
    // only be pointed to the rollback folder.
    if (!m_safety) {
        BackupManager::endBackup({}, QStringLiteral("Ihre bisherigen Daten liegen im Ordner %1. Bitte wenden Sie sich "
                                                    "an %2.")
                                         .arg(logName(m_staging->path() + QStringLiteral("/rollback")), BackupTexts::support()));
        return;
    }
    // The safety backup holds the data as they were; its restore never
    // writes another one.
    const QString archive = m_safety->archive.toLocalFile();
    // Starts a second restore from within the failed one. That run has the origin SafetyBackup and
    // so no safety backup of its own, which keeps this from nesting any deeper.
    const bool restored = BackupManager::restoreSafetyArchive(m_safety->archive);
    // Restored, the data are whole again: the next start must not roll
    // them back to what was left here.
    if (restored && m_journal && !SwapJournal::commit(m_staging->path(), *m_journal, error))
        LOG_ERROR_E(error);
    BackupManager::endBackup({}, restored
                                     ? QStringLiteral("Ihre bisherigen Daten wurden aus dem Sicherheits-Backup %1 "
                                                      "wiederhergestellt.")
                                           .arg(logName(archive))
                                     : QStringLiteral("Ihre bisherigen Daten liegen im Sicherheits-Backup %1. Bitte "
                                                      "wenden Sie sich an %2.")
                                           .arg(logName(archive), BackupTexts::support()));
}

// Has to run after the restored data are loaded, because the folder names are compared with the
// ids of the restored clients, not of those before the swap.
void RestoreRun::postClientFolderWarnings()
{
    const Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist || m_topLevelFolders.isEmpty())
        return;
    for (const QString &name : std::as_const(m_topLevelFolders)) {
        for (const Client *client : therapist->prop_clientsUnfiltered()) {
            if (client->id() == name) {
                UserNotification::NewNotify(QStringLiteral("Fehler"),
                                            QStringLiteral("Beim Importieren ist ein Fehler aufgetreten. Das Backup ist zu alt."),
                                            UserNotification::categories::warn);
                // One warning for each folder name is enough, even if several clients share the
                // id.
                break;
            }
        }
    }
}
