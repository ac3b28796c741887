#include "backup/RestoreRun.h"

#include "backup/BackgroundWork.h"
#include "backup/BackupTexts.h"
#include "backup/FileOperations.h"
#include "backup/StagingFolder.h"
#include "backup/StoreCopy.h"
#include "clients/ClientSelection.h"
#include "diskimage/DmgStorageManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kStoreName = QStringLiteral("Sorvalin.sqlite");
const QStringList kStoreFiles = {kStoreName, kStoreName + QStringLiteral("-wal"), kStoreName + QStringLiteral("-shm")};

// The save folder's entries that a restore leaves where they are.
bool isSpared(const QString &name)
{
    return name.contains(QStringLiteral("AutoBackups")) || name.contains(QStringLiteral("TempBackups"));
}

QStringList allEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

std::optional<QString> readVersion(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 256)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text.trimmed();
}

enum class Placement { Move, Link, Copy };

bool place(const QString &from, const QString &to, Placement how, QString &error)
{
    switch (how) {
    case Placement::Move:
        return FileOperations::moveItem(from, to, error);
    case Placement::Link:
        return FileOperations::linkOrCopyFile(from, to, error);
    case Placement::Copy:
        return FileOperations::copyItem(from, to, error);
    }
    return false;
}

// Staged images stay plain files to the end; a link would let the re-keying
// below change the backup itself.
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
    return m_staging->isValid() && !m_staging->folder(QStringLiteral("new/store")).isEmpty()
        && !m_staging->folder(QStringLiteral("new/save")).isEmpty();
}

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

    const QString newStore = m_staging->path() + QStringLiteral("/new/store/") + kStoreName;
    const QString newSave = m_staging->path() + QStringLiteral("/new/save");
    const auto model = CoreDataManager::shared().persistentContainerUserData().model;
    const QString dataKey = AppState::dataKey.value_or(QString());
    QString error;
    std::optional<StoreCopy::Refusal> refusal;
    BackgroundWork::run([&] {
        // Opening the staged store may change it; it is never the backup's own file.
        if (!place(storeFile, newStore, movable ? Placement::Move : Placement::Copy, error))
            refusal = StoreCopy::Refusal{QStringLiteral("Die Daten des Backups lassen sich nicht kopieren."), error};
        else
            refusal = StoreCopy::checkRestoredStore(newStore, model);
    });
    if (refusal) {
        BackupTexts::showUnknownError(refusal->reason, refusal->detail);
        return false;
    }
    BackupManager::stepDone(QStringLiteral("store checked"));

    const QString documentsRefused = QStringLiteral("Die Dokumente des Backups lassen sich nicht übernehmen.");
    const QFileInfoList top = QDir(layout).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    bool documentsOk = true;
    BackgroundWork::run([&] {
        for (const QFileInfo &entry : top) {
            if (!isPlainFile(entry) || entry.suffix() != QLatin1String("sparseimage"))
                continue;
            const QString target = newSave + QLatin1Char('/') + entry.fileName();
            StorageImage staged(entry.completeBaseName(), QStringLiteral("sparseimage"), QString(),
                                QUrl::fromLocalFile(target), QUrl());
            if (!place(entry.filePath(), target, movable ? Placement::Move : Placement::Link, error)) {
                documentsOk = false;
                return;
            }
            // Backups keep their images under the empty password; here they
            // get the data password, on the staged copy only.
            const std::optional<QString> answer = DmgStorageManager::chpass(staged, dataKey);
            if (!answer || !answer->isEmpty()) {
                error = answer.value_or(QStringLiteral("chpass failed"));
                documentsOk = false;
                return;
            }
        }
        const QFileInfo oldLayout(layout + QStringLiteral("/SV_Files"));
        if (oldLayout.isDir() && !oldLayout.isSymLink())
            documentsOk = stageDocumentFolder(oldLayout.filePath(), dataKey, error);
    });
    if (!documentsOk) {
        BackupTexts::showUnknownError(documentsRefused, error);
        return false;
    }
    BackupManager::stepDone(QStringLiteral("documents staged"));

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
                           movable ? Placement::Move : Placement::Copy, error))
                    LOG_ERROR_E(error); // a template missing is no reason to refuse the data
        });
    }

    for (const QFileInfo &entry : top)
        if (entry.isDir() && !entry.fileName().startsWith(QLatin1String("SV_"))
            && entry.fileName() != QLatin1String("SessionTemplate"))
            m_topLevelFolders << entry.fileName();
    return true;
}

// Backups of older versions keep the documents as plain files in "SV_Files";
// they go into the staged document image. Any failure refuses the restore:
// it must not report success without the documents.
bool RestoreRun::stageDocumentFolder(const QString &folder, const QString &dataKey, QString &error)
{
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
    const bool detached = DmgStorageManager::detachBelow(*mount, volumes, detachError);
    if (copied && !detached)
        error = detachError;
    return copied && detached;
}

bool RestoreRun::commit()
{
    const Therapist *therapist = TherapistManager::currentTherapist;
    const Settings *settings = therapist ? therapist->settings() : nullptr;
    m_saveFolder = settings && !settings->savePath().isEmpty() ? settings->savePath().toLocalFile()
                                                              : Therapist::saveFolder();
    m_dataFolder = CoreDataManager::dataFolder();

    if (m_origin == Origin::UserBackup) {
        m_safety = BackupManager::createTmpBackup();
        if (!m_safety)
            return false;
        BackupManager::stepDone(QStringLiteral("safety backup"));
    }
    CoreDataManager::shared().stopAutoSave();
    // Attached images hold their newest documents in the mount folder.
    DmgStorageManager::detachAllMountedDevices();

    const QString staging = QDir::cleanPath(m_staging->path());
    m_originalSaveEntries.clear();
    for (const QString &name : allEntries(m_saveFolder))
        if (!isSpared(name) && QDir::cleanPath(m_saveFolder + QLatin1Char('/') + name) != staging
            && !staging.startsWith(QDir::cleanPath(m_saveFolder + QLatin1Char('/') + name) + QLatin1Char('/')))
            m_originalSaveEntries << name;
    // From here on no page may hold a record of the old store.
    globalSelectedClient().setValue(nullptr);
    CoreDataManager::shared().closeUserDataForSwap();
    // Closing folds the -wal into the store; what is left is what moves.
    m_originalStoreFiles.clear();
    for (const QString &name : kStoreFiles)
        if (QFileInfo::exists(m_dataFolder + QLatin1Char('/') + name))
            m_originalStoreFiles << name;

    const QString rollbackStore = m_staging->folder(QStringLiteral("rollback/store"));
    const QString rollbackSave = m_staging->folder(QStringLiteral("rollback/save"));
    QString error;
    if (rollbackStore.isEmpty() || rollbackSave.isEmpty()) {
        finishFailedCommit(QStringLiteral("No rollback folder"));
        return false;
    }
    for (const QString &name : std::as_const(m_originalStoreFiles))
        if (!move(m_dataFolder + QLatin1Char('/') + name, rollbackStore + QLatin1Char('/') + name, m_movedOut, error)) {
            finishFailedCommit(error);
            return false;
        }
    for (const QString &name : std::as_const(m_originalSaveEntries))
        if (!move(m_saveFolder + QLatin1Char('/') + name, rollbackSave + QLatin1Char('/') + name, m_movedOut, error)) {
            finishFailedCommit(error);
            return false;
        }
    const QString newStore = m_staging->path() + QStringLiteral("/new/store/") + kStoreName;
    if (!move(newStore, m_dataFolder + QLatin1Char('/') + kStoreName, m_movedIn, error)) {
        finishFailedCommit(error);
        return false;
    }
    const QString newSave = m_staging->path() + QStringLiteral("/new/save");
    for (const QString &name : allEntries(newSave))
        if (!move(newSave + QLatin1Char('/') + name, m_saveFolder + QLatin1Char('/') + name, m_movedIn, error)) {
            finishFailedCommit(error);
            return false;
        }
    if (!loadRestoredData(error)) {
        finishFailedCommit(error);
        return false;
    }
    postClientFolderWarnings();
    BackupManager::stepDone(QStringLiteral("swapped and loaded"));
    BackupManager::endBackup(m_safety ? m_safety->deleteSafetyBackup : std::function<void()>(), std::nullopt);
    return true;
}

bool RestoreRun::move(const QString &from, const QString &to, std::vector<Move> &done, QString &error)
{
    const auto &hooks = BackupManager::testHooks();
    if (hooks.failCommitStep && hooks.failCommitStep(QStringLiteral("move"))) {
        error = QStringLiteral("Injected failure of a move");
        return false;
    }
    if (!FileOperations::moveItem(from, to, error))
        return false;
    done.push_back({from, to});
    return true;
}

bool RestoreRun::loadRestoredData(QString &error)
{
    const auto &hooks = BackupManager::testHooks();
    if (hooks.failCommitStep && hooks.failCommitStep(QStringLiteral("open"))) {
        error = QStringLiteral("Injected failure of the store open");
        return false;
    }
    return openAndLoad(error);
}

bool RestoreRun::openAndLoad(QString &error)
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
    if (CoreDataManager::shared().userDataOpen())
        CoreDataManager::shared().closeUserDataForSwap();
    bool ok = true;
    // The backup's files leave first: they are copies, the backup keeps them.
    for (auto it = m_movedIn.rbegin(); it != m_movedIn.rend(); ++it)
        ok = FileOperations::removeItem(it->to, error) && ok;
    m_movedIn.clear();
    // Then whatever the failed attempt made where the current data go back:
    // everything but the entries that never left. A -wal of the restored
    // store beside the old one would be replayed into it.
    QStringList stayed = m_originalSaveEntries;
    QStringList storeStayed = m_originalStoreFiles;
    for (const Move &m : m_movedOut) {
        stayed.removeAll(QFileInfo(m.from).fileName());
        storeStayed.removeAll(QFileInfo(m.from).fileName());
    }
    for (const QString &name : kStoreFiles)
        if (!storeStayed.contains(name))
            ok = FileOperations::removeItem(m_dataFolder + QLatin1Char('/') + name, error) && ok;
    const QString staging = QDir::cleanPath(m_staging->path());
    for (const QString &name : allEntries(m_saveFolder)) {
        const QString path = QDir::cleanPath(m_saveFolder + QLatin1Char('/') + name);
        if (isSpared(name) || stayed.contains(name) || path == staging || staging.startsWith(path + QLatin1Char('/')))
            continue;
        ok = FileOperations::removeItem(path, error) && ok;
    }
    for (auto it = m_movedOut.rbegin(); it != m_movedOut.rend(); ++it) {
        if (FileOperations::moveItem(it->to, it->from, error))
            continue;
        ok = false;
    }
    if (!ok)
        return false;
    m_movedOut.clear();
    return openAndLoad(error);
}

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
    // What could not be moved back stays in the staging folder.
    m_staging->keep();
    if (!m_safety) {
        BackupManager::endBackup({}, QStringLiteral("Ihre bisherigen Daten liegen im Ordner %1. Bitte wenden Sie sich "
                                                    "an %2.")
                                         .arg(m_staging->path() + QStringLiteral("/rollback"), BackupTexts::support()));
        return;
    }
    // The safety backup holds the data as they were; its restore never
    // writes another one.
    const QString archive = m_safety->archive.toLocalFile();
    const bool restored = restoreArchive(m_safety->archive, BackupManager::safetyBackupPassword(), Origin::SafetyBackup);
    BackupManager::endBackup({}, restored
                                     ? QStringLiteral("Ihre bisherigen Daten wurden aus dem Sicherheits-Backup %1 "
                                                      "wiederhergestellt.")
                                           .arg(archive)
                                     : QStringLiteral("Ihre bisherigen Daten liegen im Sicherheits-Backup %1. Bitte "
                                                      "wenden Sie sich an %2.")
                                           .arg(archive, BackupTexts::support()));
}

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
                break;
            }
        }
    }
}
