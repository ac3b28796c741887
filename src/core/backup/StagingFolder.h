#pragma once
// A private folder (0700) for one backup, restore or import, in the data
// folder: on the store's file system, so the staged files move into place by
// renaming, and not in the runtime folder, which is often a small RAM disk.
// A run that dies leaves it behind with whatever it held (unpacked backups,
// the data a swap moved aside, the record of files it was writing
// elsewhere): every start deals with such folders first (recoverAbandoned).

#include <QString>
#include <QStringList>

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

    // Files this run writes outside its folder (a backup, or the hidden
    // ".name.part" it is written under), recorded durably before the first
    // byte: when the run dies, the next start removes them. Only files named
    // like a backup are ever removed that way.
    bool addOutputs(const QStringList &paths);

    // At start, before anything else touches the data folder: the staging
    // folders of runs that died. A swap they were in the middle of is rolled
    // back (the newest first); then they are removed, with the files they
    // were writing. A folder whose roll-back fails (its record is given up:
    // no later start rolls it back over newer work), or that holds set-aside
    // data without a record of the current folders that reads back, stays
    // and is logged; the result lists those folders for keepAndTell.
    static QStringList recoverAbandoned();
    // Once the program's temporary-folder record is in place: takes the kept
    // folders out of it (a run that died may have left them there, and its
    // clean-up would delete them) and tells the user where they are.
    static void keepAndTell(const QStringList &kept);

private:
    QString m_path;
    QStringList m_outputs;
    bool m_keep = false;
};
