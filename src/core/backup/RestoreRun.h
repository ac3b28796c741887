#pragma once
// One restore. Everything of the backup is staged in a private folder on the
// store's file system and checked before anything current is touched; only
// the commit moves the current data aside (into the same folder) and the
// staged data in, and a failed commit moves everything back.

#include "backup/BackupManager.h"
#include "backup/FileOperations.h"
#include "backup/SwapJournal.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class StagingFolder;

class RestoreRun
{
public:
    enum class Origin {
        UserBackup,   // writes a safety backup before the commit
        SafetyBackup, // the restore of a safety backup: never writes another
    };

    explicit RestoreRun(Origin origin);
    ~RestoreRun();
    RestoreRun(const RestoreRun &) = delete;
    RestoreRun &operator=(const RestoreRun &) = delete;

    // The private staging folder in the data folder; false (logged) when it
    // cannot be made.
    bool begin();
    // Mount folders of backup images go below this folder.
    QString volumesFolder() const;
    // Archives are unpacked here.
    QString unpackFolder() const;
    // Backup images are attached from here.
    QString imageFolder() const;
    // Where the staged document images lie: the archive's images are
    // re-keyed into it while they are unpacked.
    QString stagedSaveFolder() const;

    // Folders of the backup's top level that were not unpacked.
    void addTopLevelFolderNames(const QStringList &names) { m_topLevelFolders << names; }

    // Checks the backup laid out in `layoutFolder` and builds the data that
    // replace the current ones. `movable`: the folder is this run's own, its
    // entries may be moved. Refusals are shown here; false then, and
    // nothing current has changed.
    bool stage(const QString &layoutFolder, bool movable);
    // The same for the store file of an automatic backup alone: the commit
    // then swaps the store only, and the documents and templates stay.
    bool stageStoreOnly(const QString &storeFile);

    // Safety backup, the swap, the therapist loaded again; rolls back on
    // failure. true when the backup's data are in place.
    bool commit();

private:
    bool stageStore(const QString &storeFile, bool movable);
    bool stageDocumentFolder(const QString &folder, const QString &dataKey, QString &error);
    bool move(const QString &from, const QString &to, QString &error);
    bool setPhase(SwapJournal::Phase phase, QString &error);
    bool loadRestoredData(QString &error);
    // Puts the current data back after a failed commit; false when that failed too.
    bool rollBack(QString &error);
    void finishFailedCommit(const QString &reason);
    void postClientFolderWarnings();

    Origin m_origin;
    std::unique_ptr<StagingFolder> m_staging;
    QStringList m_topLevelFolders;
    bool m_storeOnly = false;
    std::optional<BackupManager::SafetyBackup> m_safety;
    // Written once the current data start to move.
    std::optional<SwapJournal::Record> m_journal;
};

// Opens the user-data store in place and loads the therapist from it: after
// a swap of the store file.
bool openStoreAndLoad(QString &error);

// A backup's document image on its way into the save folder: from the empty
// password (backups) or the data password (safety archives) to the data
// password.
FileOperations::HeadRewrite imageRekeyedToDataPassword();

// Restores a backup archive; the safety backup's restore runs through here
// with its own origin.
bool restoreArchive(const QUrl &path, const std::optional<QString> &password, RestoreRun::Origin origin);
