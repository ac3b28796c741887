#pragma once
// The record of a swap of the practice's data (a restore, the import of the
// Windows edition), kept in the swap's staging folder, so that a run that
// dies half way is undone at the next start instead of leaving the store of
// one practice beside the documents of another.
//
// While the record exists, the staging folder's "rollback" holds the data as
// they were: the store files in "rollback/store" and entries of the save
// folder in "rollback/save", moved there by a restore or copied there by the
// import before it changes the store in place. Rolling back puts them back
// and removes whatever the swap had put in their place. The phase
// "committed" is the swap's commit: from then on the new data count, and what
// "rollback" still holds may go. A staging folder is never emptied on the
// word of a record that does not read back.

#include <QString>
#include <QStringList>

#include <optional>

class SwapJournal
{
public:
    enum class Phase {
        MovingOut, // the current data are leaving; nothing new is in place yet
        MovingIn,  // everything current is in "rollback"; new data may be in place
        Committed, // the new data count; "rollback" holds what they replaced
        GivenUp,   // a roll-back failed: the data in place may be newer, no start acts on it
    };
    struct Record
    {
        Phase phase = Phase::MovingOut;
        QString dataFolder; // holds the store files
        QString saveFolder;
        QStringList storeFiles;  // the store files before the swap
        QStringList saveEntries; // the save folder's swapped entries before the swap
        qint64 created = 0;      // ms since the epoch: later swaps roll back first
        // Only the store is swapped: the save folder stays as it is, and a
        // roll-back leaves it alone.
        bool storeOnly = false;
    };

    // The files of the user-data store, the main file last: until it is
    // back, a second roll-back finds it still waiting. A -journal is there
    // too: one the swapped-in store left would be played into the old one.
    static const QStringList &storeFiles();

    static QString rollbackFolder(const QString &staging);
    static QString rollbackStoreFolder(const QString &staging);
    static QString rollbackSaveFolder(const QString &staging);
    // True when "rollback" holds anything but empty folders: data that may
    // be the only copy of the practice.
    static bool holdsRollbackContent(const QString &staging);

    // The largest record that is written and read: a swap whose record would
    // be larger refuses before anything moves.
    static constexpr qint64 kMaxRecordSize = 16 << 20;

    // Writes the record durably (a new phase replaces the old one whole).
    static bool write(const QString &staging, const Record &record, QString &error);
    // None when the record is missing, damaged, larger than the bound, or of
    // a phase this version does not know.
    static std::optional<Record> read(const QString &staging);
    // The swap's commit, durably: the record's phase becomes "committed".
    static bool commit(const QString &staging, const Record &record, QString &error);
    // After a failed roll-back, durably: the program runs on with the data as
    // they are, and a roll-back run later would put old data over what is
    // done meanwhile. What "rollback" holds waits for the user.
    static bool giveUp(const QString &staging, const Record &record, QString &error);
    // Removes the record durably: the swap was rolled back, or nothing moved.
    static bool remove(const QString &staging, QString &error);

    // Puts the data as they were before the swap; safe to run again after
    // it was itself cut off. The record stays; the caller removes it.
    static bool rollBack(const QString &staging, const Record &record, QString &error);

    // The save folder's entries that a swap touches: not the backup folders,
    // not a staging folder, not the data folder or a folder holding it, not
    // the lock file that the running program holds.
    static QStringList swappedEntries(const QString &saveFolder, const QString &dataFolder);
};
