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
#include <vector>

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
// renames it over it. The temporary name carries the writer's pid
// (DiskImage::temporaryPath), so that what a writer killed before its
// rename leaves is taken up at the folder's next reading
// (DiskImage::removeStaleTemporaries). A file replaced keeps its mode, and
// its owner, group and ACL entries as far as the user may set them; a new
// one is 0600. `errorCode`, when given, receives the errno of a failure.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString &error, Link link = Link::replaced,
                         int *errorCode = nullptr);
// The same with the file's bytes in pieces, written one after the other.
bool writeFileAtomically(const QString &path, const std::vector<QByteArrayView> &pieces, QString &error,
                         Link link = Link::replaced, int *errorCode = nullptr);

// A file read to be replaced or removed afterwards, only while it is still
// the file that was read. A link at its path is followed once, when it is
// read: the folder of the file it led to stays open, and the replacement
// and the removal are made there, never where the link may lead later.
// Right before either, the path through its links must still lead to that
// very file, unchanged since it was read (its identity, times, size and
// bytes); otherwise nothing is written or removed.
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
    // (DiskImage::temporaryPath), syncs them and renames them over it, as
    // writeFileAtomically does: mode, owner, group and ACL entries kept.
    // changed: the file is no longer the one read, and stays as it is.
    Outcome replace(const std::vector<QByteArrayView> &pieces, QString &error, int *errorCode = nullptr);
    // The file as replace() wrote it: its modification time and size.
    qint64 writtenMtimeNs() const { return m_writtenMtimeNs; }
    qint64 writtenSize() const { return m_writtenSize; }
    // Removes the file read; changed as for replace().
    Outcome remove(QString &error, int *errorCode = nullptr);

    // Tests: runs right before the check that precedes each replacement and
    // removal (another program's write inside that window); an errno it
    // returns fails the step with that errno, as the rename or unlink would.
    static void setWindowHook(std::function<int(const QString &target)> hook);

private:
    bool readWhole(QString &error) const;
    bool stillAsRead() const;
    // The window before a replacement or removal: the test hook, then
    // whether the file is still the one read.
    Outcome window(QString &error, int &code) const;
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

bool syncFile(const QString &path, QString &error);
void syncFolder(const QString &folder);

// Renames, but never over an existing entry.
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
