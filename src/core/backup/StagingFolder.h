#pragma once
// A private folder (0700) for one backup or restore, in the data folder: on
// the store's file system, so the staged files move into place by renaming,
// and not in the runtime folder, which is often a small RAM disk. It is
// tracked with the program's temporary folders until it is removed, so a
// run that ends abruptly leaves nothing behind for long.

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

private:
    QString m_path;
    bool m_keep = false;
};
