#pragma once
// The file work of backups and restores: private modes (folders 0700, files
// 0600), writes that reach the disk before they count, and moves that are
// renames wherever the file system allows. Every operation reports its
// failure as text for the error log.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct stat;

namespace FileOperations {

// A change to the first bytes of a file while it is copied, as many bytes out
// as in: a disk image re-keyed on its way into or out of a backup, so that
// no copy of it ever lies on disk under the other password.
struct HeadRewrite
{
    qint64 length = 0; // 0: every byte passes unchanged
    std::function<bool(QByteArray &head, QString &error)> rewrite;
};
// The key of a disk image re-wrapped from one password to another.
HeadRewrite rekeyedImage(const std::optional<QString> &oldPassword, const QString &newPassword);

// Passes bytes on to `sink` (which may change them in place, to encrypt
// them), the first `length` of them through the rewrite.
class HeadRewriter
{
public:
    using Sink = std::function<bool(char *data, qint64 size, QString &error)>;
    HeadRewriter(HeadRewrite rewrite, Sink sink);
    bool write(char *data, qint64 size, QString &error);
    // At the end of the file: a head shorter than `length` goes out now.
    bool finish(QString &error);

private:
    bool flushHead(QString &error);
    HeadRewrite m_rewrite;
    Sink m_sink;
    QByteArray m_head;
    bool m_headDone = false;
};

// Makes `folder` (mode 0700) when it does not exist; true when it is a folder afterwards.
bool makePrivateFolder(const QString &folder, QString &error);
// Makes the folders of `relative` below `base`, each 0700; no link is followed.
bool makePrivateFolders(const QString &base, const QString &relative, QString &error);

// The hidden name a file is written under beside its place until it is
// complete: ".<name>.part".
QString partialPath(const QString &path);

bool writeAll(int fd, const char *data, qint64 size, QString &error);

// What a symbolic link at the path of a file written or removed stands for.
enum class Link {
    // The link goes: a file of the program's own takes its place.
    replaced,
    // The file it points to is written or removed, the link stays: a file
    // shared with another program through a link.
    followed,
};
// The file a path names: with Link::followed the file its links point to,
// else the path itself. None when a link leads nowhere (`error` and
// `errorCode`, when given, say why).
std::optional<QString> fileAt(const QString &path, Link link, QString &error, int *errorCode = nullptr);
// Writes the file under a hidden temporary name beside it, syncs it and
// renames it over it. The temporary name (DiskImage::temporaryPath) is held
// by this writer while it lives, so that what a writer killed before its
// rename leaves is taken up at the folder's next reading
// (removeStaleTemporaries). A file replaced keeps its mode, and
// its owner, group and ACL entries as far as the user may set them; a new
// one is 0600. `errorCode`, when given, receives the errno of a failure.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString &error, Link link = Link::replaced,
                         int *errorCode = nullptr);
// The same with the file's bytes in pieces, written one after the other.
bool writeFileAtomically(const QString &path, const std::vector<QByteArrayView> &pieces, QString &error,
                         Link link = Link::replaced, int *errorCode = nullptr);

// The file a path names, its links followed, whether or not it exists (a
// link that leads nowhere names the file it would lead to): its folder
// resolved, its name as the last link gives it. None where a link cannot be
// read, the links go round, or the folder is not there.
std::optional<QString> namedFile(const QString &path);

// A file read to be replaced or removed afterwards, only while it is still
// the file that was read. A link at its path is followed once, when it is
// read: the folder of the file it led to stays open, and the replacement
// and the removal are made there, never where the link may lead later.
// Neither leaves a moment in which another program's write could be lost
// where the file system can help it: the new file is exchanged with the
// name in one step, and the file that comes out must be the file read,
// unchanged (its identity, size, time and bytes), its path through its
// links still naming it; a removal first moves the name aside and checks
// what it moved. What is not the file read goes back under the name, and
// nothing is written or removed. A file system that cannot exchange two
// names has the file checked right before the rename instead: its bytes
// first, its identity last.
class HeldFile
{
public:
    enum class Outcome { done, notFound, changed, failed };

    HeldFile() = default;
    HeldFile(HeldFile &&other) noexcept;
    HeldFile &operator=(HeldFile &&other) noexcept;
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;
    ~HeldFile();

    // Reads the file at `path` through its links. notFound: no regular file
    // is there (a link that leads nowhere included); failed: it cannot be
    // read (`error`, `errorCode`). A file larger than `maxSize` is held
    // without its bytes (sizeRead() < size()), and is never replaced.
    static Outcome read(const QString &path, qint64 maxSize, HeldFile &file, QString &error, int *errorCode = nullptr);

    const QByteArray &data() const { return m_data; }
    qint64 size() const { return m_size; }
    qint64 mtimeNs() const { return m_mtimeNs; }
    // Where the file lies, its links followed, as it was read.
    QString target() const { return m_target; }

    // Writes the bytes under a hidden temporary name beside the file read
    // (DiskImage::temporaryPath), syncs them and puts them in its place, as
    // writeFileAtomically does: mode, owner, group and ACL entries kept.
    // changed: the file is no longer the one read, and stays as it is.
    // Killed at any point, the old file or the new one is whole under the
    // name, and what lies under the hidden name goes at the folder's next
    // clean-up (removeStaleTemporaries) where it is the file read or
    // written; another program's file that came out of the name instead
    // goes back or stays beside it.
    Outcome replace(const std::vector<QByteArrayView> &pieces, QString &error, int *errorCode = nullptr);
    // The file as replace() wrote it: its modification time and size.
    qint64 writtenMtimeNs() const { return m_writtenMtimeNs; }
    qint64 writtenSize() const { return m_writtenSize; }
    // Removes the file read: moved aside under a hidden name of the same
    // kind, checked and then removed; changed as for replace(), and killed
    // in between as there.
    Outcome remove(QString &error, int *errorCode = nullptr);

    // Tests: runs right before the step that puts the new file in place (the
    // exchange, or the rename where there is none) or moves the file read
    // aside, after the checks that precede it: another program's write in
    // that window. An errno it returns fails the step with that errno, as
    // the system would.
    static void setWindowHook(std::function<int(const QString &target)> hook);
    // Tests: where the file system cannot exchange, runs inside the last
    // check before the rename, between its two parts.
    static void setCheckHook(std::function<void()> hook);
    // Tests: the exchange refused with `error` (EINVAL, as by a file system
    // without it); 0 lets it run again.
    static void refuseExchangeForTests(int error);

private:
    bool readWhole(QString &error) const;
    // The entry `name` of the folder is the file read.
    bool entryIsHeld(const QByteArray &name) const;
    // The file read, as the held descriptor sees it: its size, time and
    // bytes as they were read.
    bool unchanged() const;
    // The path, its links followed, still names the entry the file was read from.
    bool pathNamesEntry() const;
    // The quick checks: the name still holds the file read, whose times and
    // size are as read, and the path still leads there.
    bool stillThere() const;
    // The test hook's errno, if it returns one.
    int injectedFailure() const;
    // Puts the file written under `name` in the place of the file read (see
    // the class comment); changed and nothing replaced where it is not the
    // file read. `name` is gone afterwards.
    Outcome putInPlace(const QByteArray &name, const struct stat &written, QString &error, int &code);
    // Undoes an exchange whose check failed; the name held `written` after
    // it. The errno where the system refuses that.
    int exchangeBack(const QByteArray &name, const struct stat &written);
    // What lies under the hidden `name` goes back under the file's name, or
    // goes where another program put a file there since, which is newer.
    void putBack(const QByteArray &name);
    // A fresh hidden name beside the file (DiskImage::temporaryPath).
    QByteArray hiddenName() const;
    // Records, before the file read goes under the hidden name, what it and
    // the file `written` (none for a removal) hold, so that a kill in
    // between leaves nothing the clean-up would take for a writer's own that
    // is another program's. `record` is the record's descriptor, held (see
    // removeStaleTemporaries) until the record goes.
    bool recordTaking(const QByteArray &hidden, const std::vector<QByteArrayView> *written, int &record,
                      QString &error, int &code) const;
    // Removes that record once nothing lies under `hidden` any more, and
    // lets go of it.
    void dropRecord(const QByteArray &hidden, int record) const;
    void close();

    QString m_path;
    QString m_target;
    QByteArray m_name; // the target's name in its folder
    int m_folder = -1;
    int m_file = -1;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    qint64 m_size = 0;
    qint64 m_mtimeNs = 0;
    qint64 m_ctimeNs = 0;
    QByteArray m_data;
    qint64 m_writtenMtimeNs = -1;
    qint64 m_writtenSize = -1;
};

// A version of a file that another program wrote and that a write of ours,
// killed while it had the file out of its name, left under its hidden name:
// it could not go back, as the name holds a file again. Both are names in
// the folder.
struct KeptVersion
{
    std::string hidden;
    std::string name;
};
// Takes up what the writers above left in `folder` when they ended before
// their last step: a file under a hidden name of theirs whose writer holds
// it no more (nor its record), whatever process id the name carries; the
// name of an older run is taken up alike. Only files go, never a folder or
// link so named. A file that was taken out of its name goes only where it
// is the file that writer read or wrote; any other goes back under its name
// where that is free, else stays, and is handed back.
std::vector<KeptVersion> removeStaleTemporaries(const std::string &folder);
// The same for the files of `folder` named in `names` only: a folder
// another program shares (a synced one, which a link of ours points into)
// keeps all else it holds.
std::vector<KeptVersion> removeStaleTemporaries(const std::string &folder, const std::vector<std::string> &names);

bool syncFile(const QString &path, QString &error);
void syncFolder(const QString &folder);

// Renames, but never over an existing entry; on failure errno holds why.
bool renameNoReplace(const QString &from, const QString &to, QString &error);
// Moves a file or folder; across file systems it copies and then removes
// the source. Never replaces an existing entry.
bool moveItem(const QString &from, const QString &to, QString &error);
// Copies a file or a folder with everything below it; files 0600, folders
// 0700. Links are refused. Never replaces an existing entry.
bool copyItem(const QString &from, const QString &to, QString &error);
// Copies one file (0600, synced), its first bytes rewritten on the way.
bool copyFile(const QString &from, const QString &to, const HeadRewrite &rewrite, QString &error);
// A second name for the same file where the file system allows it, else a
// copy. The file keeps its mode: it may be the user's own.
bool linkOrCopyFile(const QString &from, const QString &to, QString &error);

// Removes a file, or a folder with everything in it.
bool removeItem(const QString &path, QString &error);

// The visible top-level entries of a folder, sorted by name.
QStringList visibleEntries(const QString &folder);

}
