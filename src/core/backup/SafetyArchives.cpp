/*
 * Moves the archives of one folder from the old data key to the new one. Each is opened with
 * whichever password fits, unpacked into a staging folder, its store re-encrypted and its images
 * rekeyed there, then packed again beside the original and renamed over it. Until that rename the
 * original is untouched, so a failure at an earlier step leaves it as it was. One archive's
 * failure is logged and does not stop the next.
 */
#include "backup/SafetyArchives.h"

#include "backup/BackgroundWork.h"
#include "backup/BackupManager.h"
#include "backup/FileOperations.h"
#include "backup/StagingFolder.h"
#include "backup/StoreCopy.h"
#include "backup/ZipArchive.h"
#include "model/CoreDataManager.h"
#include "shell/LogManager.h"
#include "shell/SystemErrorText.h"
#include "store/Context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace {

// True only at the root of the archive: `a.sparseimage` counts, while `sub/a.sparseimage` is
// unpacked like an ordinary file.
bool isTopLevelImage(const ZipArchive::Entry &e)
{
    return !e.isFolder && !e.name.contains(QLatin1Char('/')) && e.name.endsWith(QLatin1String(".sparseimage"));
}

bool reencryptStore(const QString &path, const QString &oldKey, const QString &newKey, QString &error)
{
    auto opened = store::Context::open(CoreDataManager::shared().persistentContainerUserData().model, path);
    if (!opened) {
        error = opened.error().description;
        return false;
    }
    const auto result = CoreDataManager::reencryptStoredValues(**opened, newKey, oldKey);
    if (!result.ok) {
        error = result.error;
        return false;
    }
    // Not a failure: damaged values do not keep the whole archive on the old key.
    if (result.unreadableValues > 0)
        LOG_ERROR(QStringLiteral("%1 values of a safety archive's store could not be read under the old key and stay "
                                 "as they were")
                      .arg(result.unreadableValues));
    return true;
}

// One archive; false with the reason when it stays as it was.
bool rekeyArchive(const QString &path, const QString &oldKey, const QString &newKey, QString &error)
{
    ZipArchive::Error zipError;
    const auto zip = ZipArchive::open(path, {}, zipError);
    if (!zip) {
        error = zipError.detail;
        return false;
    }
    // An archive without a password is left alone, and one that the new key opens was finished
    // earlier, so a second run over the folder repeats no work.
    if (!zip->hasPassword() || zip->checkPassword(newKey))
        return true;
    std::optional<QString> password;
    for (const QString &candidate : {oldKey, BackupManager::safetyBackupPassword()})
        if (!password && zip->checkPassword(candidate))
            password = candidate;
    if (!password) {
        error = QStringLiteral("The archive opens with neither the old data key nor the safety-backup password");
        return false;
    }

    StagingFolder staging;
    const QString layout = staging.folder(QStringLiteral("layout"));
    const QString work = staging.folder(QStringLiteral("store"));
    if (layout.isEmpty() || work.isEmpty()) {
        error = QStringLiteral("No staging folder");
        return false;
    }
    QList<ZipArchive::Entry> files;
    QList<ZipArchive::Entry> images;
    // Split because the images pass through a filter that changes their key during unpacking,
    // while the other files come out as they are.
    for (const ZipArchive::Entry &e : zip->entries())
        (isTopLevelImage(e) ? images : files) << e;
    std::optional<ZipArchive::Error> failed = zip->extract(files, layout, password);
    if (!failed)
        failed = zip->extract(images, layout, password, {}, {}, FileOperations::rekeyedImage(oldKey, newKey));
    if (failed) {
        error = failed->detail;
        return false;
    }
    const QString store = layout + QStringLiteral("/SV_CoreData/Sorvalin.sqlite");
    if (QFileInfo::exists(store)) {
        // Opened outside `layout`, so that side files SQLite may put next to an open store are not
        // packed into the new archive.
        const QString working = work + QStringLiteral("/Sorvalin.sqlite");
        if (!FileOperations::moveItem(store, working, error) || !reencryptStore(working, oldKey, newKey, error))
            return false;
        // One file again, checked, as the store of every backup; the check
        // reads the whole store, off the interface thread.
        std::optional<StoreCopy::Failure> copyFailed;
        BackgroundWork::run([&] { copyFailed = StoreCopy::copy(working, store); });
        if (copyFailed) {
            error = copyFailed->detail;
            return false;
        }
    }

    // Written beside it under a name that the next start removes should
    // this run die, then put in its place in one step.
    const QFileInfo info(path);
    // `a.svbackup` becomes `Sorvalin_Backup_neu_a.svbackup`. `StagingFolder` removes recorded
    // files only if they carry such a prefix, and staying in the same folder lets the rename
    // replace the original.
    const QString rekeyed = info.path() + QStringLiteral("/Sorvalin_Backup_neu_") + info.fileName();
    if (!FileOperations::removeItem(rekeyed, error)
        || !staging.addOutputs({rekeyed, FileOperations::partialPath(rekeyed)}))
        return false;
    if (const auto written = ZipArchive::createFromFolder(rekeyed, layout, newKey)) {
        error = written->detail;
        return false;
    }
    if (std::rename(QFile::encodeName(rekeyed).constData(), QFile::encodeName(path).constData()) != 0) {
        // Read before the clean-up below, whose own system calls may change `errno`.
        error = systemErrorText(errno);
        QString ignored;
        FileOperations::removeItem(rekeyed, ignored);
        return false;
    }
    FileOperations::syncFolder(info.path());
    return true;
}

}

void SafetyArchives::rekey(const QString &folder, const QString &oldKey, const QString &newKey,
                           const Progress &progress)
{
    // The list is complete before the first archive is touched, so files written into this folder
    // by the loop are not visited in turn.
    for (const QFileInfo &entry : QDir(folder).entryInfoList({QStringLiteral("*.svbackup")}, QDir::Files, QDir::Name)) {
        // A rename onto a link would replace the link, not the archive it points to.
        if (entry.isSymLink())
            continue;
        if (progress)
            progress(QStringLiteral("Sicherheits-Backups: ") + entry.fileName());
        QString error;
        if (!rekeyArchive(entry.filePath(), oldKey, newKey, error))
            LOG_ERROR_E(QStringLiteral("A safety archive keeps the old data key: ") + error);
    }
}
