#pragma once
// Single-file copies of the live user-data store for backups, and the checks
// a store from a backup passes before it may replace the live one.

#include "backup/TemporaryFile.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace store {
class Model;
}

class StoreCopy
{
public:
    using Progress = std::function<void(int pagesDone, int pagesTotal)>;

    // Why a copy or a rebuild failed, as SQLite or the system says it. Only
    // what SQLite reports as damage is damage (and a key twice behind a
    // unique index, which a rebuild meets as a constraint): a store another
    // program holds, a full disk, a folder we may not write, a disk mounted
    // read-only or a file locked against changes is none.
    enum class Cause { Other, Damaged, Busy, NoSpace, NotWritable, ReadOnlyDisk, Locked };
    struct Failure
    {
        QString detail;
        Cause cause = Cause::Other;
        bool damaged() const { return cause == Cause::Damaged; }
    };
    // The cause of a failed system call, by its errno: EACCES a missing
    // right, EROFS a read-only disk, EPERM a file (or folder) locked against
    // changes, such as by the immutable attribute.
    static Cause causeOfErrno(int error);
    // The cause of a failed SQLite call, by its extended code and the
    // system's errno it reports.
    static Cause causeOf(int sqliteCode, int systemErrno);
    // The same for a failure met on `path` (the store file or its folder):
    // what SQLite reports only as a store it may not write (SQLITE_READONLY,
    // SQLITE_PERM, without the system's errno) is a read-only disk where
    // `path` lies on one.
    static Cause causeOf(int sqliteCode, int systemErrno, const QString &path);
    // Whether `path`, or the nearest folder above it that exists, lies on a
    // file system mounted read-only.
    static bool onReadOnlyDisk(const QString &path);
    // What happened, a German sentence for the user; `folder` is where the
    // program could not write. Empty for damage and for other failures,
    // which each caller words itself.
    static QString causeText(Cause cause, const QString &folder);

    // A consistent copy of the store at `storePath` taken through SQLite's
    // backup API on a read-only connection of its own: the program keeps
    // working on its store, and pages written while the copy runs restart it
    // rather than tear it. The copy is written under a hidden name beside
    // `targetPath` (mode 0600), set to journal mode DELETE so it is one file
    // without -wal or -shm, checked as the restore checks a store (an index
    // that disagrees with its table is rebuilt in the copy, and
    // `indexesRebuilt` set: the store's own index stays as it is) and then
    // renamed. On failure `targetPath` is untouched.
    static std::optional<Failure> copy(const QString &storePath, const QString &targetPath,
                                       const Progress &progress = {}, bool *indexesRebuilt = nullptr);
    // The same without the check, for a store already found damaged that a
    // restore is about to replace: its safety backup keeps what is left of it.
    static std::optional<Failure> copyAsItIs(const QString &storePath, const QString &targetPath);
    // The same for the day's automatic backup, which must not hold up the
    // login: the copy is taken from one snapshot of the store (a read
    // transaction held from the first page to the last, so nothing restarts
    // it), written without journal and flushed once at the end. It is checked
    // as a whole copy is (the pages are the store's byte for byte, so a
    // damaged page of the store fails here), besides its page count and its
    // model record. `snapshotTaken` is called once the copy's
    // snapshot is held, `written` once every page is written (what is left
    // is the check, the flush to disk and the rename: nobody need wait).
    struct AutoBackupSteps
    {
        Progress progress;
        std::function<void()> snapshotTaken;
        std::function<void()> written;
    };
    static std::optional<Failure> copyForAutoBackup(const QString &storePath, const QString &targetPath,
                                                    const AutoBackupSteps &steps = {}, bool *indexesRebuilt = nullptr);

    // A store whose copy had its indexes rebuilt keeps its own, and lookups
    // through them may miss rows. It is marked (a file beside it) and its
    // indexes are rebuilt the next time before it is opened. Marking is true
    // only when the store was not marked yet.
    static bool markIndexesForRebuild(const QString &storePath);
    static bool indexesMarkedForRebuild(const QString &storePath);
    // Rebuilds the indexes of a marked store, which nothing may have open,
    // and clears the mark; nothing without a mark. A failure keeps the mark.
    static std::optional<Failure> rebuildMarkedIndexes(const QString &storePath);

    // "<store name>-<UTC date and time, yyyyMMddTHHmmss>.sqlite".
    static QString storeCopyFileName(const QString &storePath);
    // The copy in a new private folder of the system's temporary folder.
    static std::optional<TemporaryFile> copyStoreToTemporaryFile(const QString &storePath, QString &error);

    // Why a store from a backup cannot replace the live one: a German
    // sentence for the user; the detail goes to the error log.
    struct Refusal
    {
        QString reason;
        QString detail;
    };
    // Checks the file in place and brings it up to `model`: intact (as a
    // backup's copy is checked; an index that disagrees with its table is
    // rebuilt), written by this program's user-data model at a
    // version not above ours (older ones are migrated here, on this copy),
    // and its encrypted values readable with the current data key. Leaves
    // the file in journal mode DELETE.
    static std::optional<Refusal> checkRestoredStore(const QString &path, const std::shared_ptr<const store::Model> &model);
};
