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
