#pragma once
// A private folder (0700) for one backup, restore or import, in the data
// folder: on the store's file system, so the staged files move into place by
// renaming, and not in the runtime folder, which is often a small RAM disk.
// A run that dies leaves it behind with whatever it held (unpacked backups,
// the data a swap moved aside): every start deals with such folders first
// (recoverAbandoned).

#include <QString>

class StagingFolder
{
public:
    StagingFolder();
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // A private subfolder, made when missing; empty when that failed.
    QString folder(const QString &name) const;
    // Leaves the folder on disk and no longer tracked: it holds data that
    // must not be deleted.
    void keep() { m_keep = true; }

    // At start, before anything else touches the data folder: the staging
    // folders of runs that died. A swap they were in the middle of is rolled
    // back (the newest first); then they are removed. One whose roll-back
    // fails stays, to be tried again at the next start.
    static void recoverAbandoned();

private:
    QString m_path;
    bool m_keep = false;
};
