#pragma once
// Backups of the logged-in therapist's data and their restore.
//
// A backup holds the user-data store ("SV_CoreData/Sorvalin.sqlite", its
// encrypted values still encrypted), the document image "SV_Files.sparseimage"
// re-keyed to the empty password, the "SessionTemplate" folder and the
// writing program's "version". The user's backups are disk images, encrypted
// with a password of the user's choice; safety backups are ZIP archives under
// the data password, their document image kept under it too (older versions
// wrote them under the safety-backup password). A restore accepts both.
//
// A restore first stages and checks everything without touching the current
// data, then writes a safety backup, and only then moves the current data
// aside and the staged data in. A failure there moves everything back.
//
// All operations are called on the main thread; their long steps run on a
// worker while the caller waits (BackgroundWork).

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class BackupManager
{
public:
    using ProgressHandler = std::function<void(const QString &)>;

    static inline const QString minimumBackupVersion = QStringLiteral("1.4.3.2");
    // Numeric comparison; false without a text.
    static bool isSupportedBackupVersion(const std::optional<QString> &version);

    // The password of the safety backups of older versions: a setting, only
    // read to restore those.
    static QString safetyBackupPassword();
    // The password that opens a safety archive, this version's or an older
    // one's; none when the archive has none or neither opens it.
    static std::optional<QString> safetyArchivePassword(const QUrl &archive);
    // Restores a safety archive (never writing another safety backup).
    static bool restoreSafetyArchive(const QUrl &archive);
    // The support e-mail address some messages name; the app hands in its
    // support link.
    static inline std::function<QString()> supportAddress;
    // What "version" holds: the program's version, "error" without one.
    static QString versionText();

    // What a backup tells its caller besides its file.
    struct BackupReport
    {
        // Not for safety backups: the documents of the document image whose
        // data no longer open, as the user knows them (client and file); the
        // backup holds them damaged as they are.
        QStringList damagedDocuments;
        // No backup, and the user has been told why (a document still open
        // elsewhere, the stored data damaged): nothing more to say.
        bool told = false;
        // No backup image: what refused it in the chosen folder (no right, a
        // read-only disk, locked, full), with the folder and what to do;
        // empty when something else failed.
        QString refusal;
    };
    // Backup image "Sorvalin_Backup_<dd-MM-yyyy>.sparseimage" in the folder
    // (made unique with "(n)"), AES-256 encrypted with `passwort`, plain
    // without. None when it failed; nothing is left behind then.
    static std::optional<QUrl> createBackupDmg(const QUrl &targetUrl, const std::optional<QString> &passwort,
                                               bool isTmpBackup, const ProgressHandler &prograssHandler = {},
                                               BackupReport *report = nullptr);
    // Backup archive "Sorvalin_Backup_<dd-MM-yyyy>.svbackup" of the same layout.
    static std::optional<QUrl> createBackup(const QUrl &targetUrl, const std::optional<QString> &passwort,
                                            bool isTmpBackup, const ProgressHandler &prograssHandler = {},
                                            BackupReport *report = nullptr);

    // A single-file copy of the user-data store into the folder (made when
    // missing), named `name` or after the store and the time. Failures are logged.
    static void createCoreDataBackup(const QUrl &saveURL, const std::optional<QString> &name,
                                     bool decrypted = false, const ProgressHandler &progressHandler = {});
    // Copies the visible top-level entries of one folder into another
    // (made when missing). The first failure is logged and ends the copy.
    static bool copyContentOf(const QUrl &fromURL, const QUrl &toURL);

    // The copy of the store in ~/.Sorvalin/AutoBackups/SVAutoBackup_<ddMMyyyy>,
    // once a day, after every login.
    static void createAutoBackup();
    // The same in two halves, so that the rest of the setup after a login
    // runs while the store is copied: begin takes the copy's snapshot of the
    // store at once (the state before the therapist is loaded) and copies on
    // a worker thread; end waits for it, showing its progress, and puts the
    // day's folder in place. Main thread; end does nothing without a begin.
    static void beginAutoBackup();
    static void endAutoBackup();
    // A store whose backup copy had to have its indexes rebuilt keeps its
    // own until this runs, after the login's backup has begun and before the
    // store is opened: the user was told once, when the copy found them;
    // here only a rebuild that fails is told, as what failed it (damaged
    // data, or the store kept for the next start: held by another program,
    // a full disk, a folder that may not be written).
    static void rebuildMarkedIndexes();
    // An index of the open store disagrees with its table and could not be
    // rebuilt at once (SQLite's extended code and the system's errno say
    // why): the store is marked for the rebuild at the next start, and the
    // user told once, as what kept the rebuild from running now.
    static void rebuildIndexesAtNextStart(int sqliteCode, int systemErrno);
    // (date of the name at 06:00, folder) for every automatic backup.
    static QList<QPair<QDateTime, QUrl>> readAutoBackup();

    struct SafetyBackup
    {
        QUrl archive;
        std::function<void()> restoreSafetyBackup;
        std::function<void()> deleteSafetyBackup;
    };
    // A backup archive of the current state in the save folder's "TempBackups",
    // under the data password (none without one). While any copy of the
    // actions lives, a run that dies leaves no archive after the next start;
    // once they are gone, an archive that was not deleted stays.
    static std::optional<SafetyBackup> createTmpBackup();

    // Restores a backup archive; true when the data were replaced.
    static bool unzipAndImportBackup(const QUrl &path, const std::optional<QString> &password);
    // Restores a backup image ("sparseimage" or "dmg"), asking for its password.
    static bool importImageBackup(const QUrl &url);
    // Restores a folder laid out as a backup.
    static bool importBackup(const QUrl &url);
    // Puts the store of an automatic backup (its folder) in place of the
    // user-data store; the documents and templates stay as they are.
    static bool importAutoBackup(const QUrl &folder);
    // Ends a restore: plain-store switch cleared, the error shown and logged,
    // `endfunc` run, autosave started again (one timer).
    static void endBackup(const std::function<void()> &endfunc, const std::optional<QString> &error);

    // Tests make one step of the commit fail: "move" (each move of the
    // swap asks), "open" (the restored store) or "rollback" (moving back).
    // The benchmark times the steps through `stepDone`.
    struct TestHooks
    {
        std::function<bool(const QString &step)> failCommitStep;
        std::function<void(const QString &step)> stepDone;
    };
    static void stepDone(const QString &step);
    static TestHooks &testHooks();
};
