#include "backup/FileOperations.h"

#include "diskimage/DiskImage.h"
#include "diskimage/MountPaths.h"
#include "shell/LogManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}

namespace FileOperations {

bool copyFile(const QString &from, const QString &to, const HeadRewrite &rewrite, QString &error)
{
    const int in = ::open(encoded(from).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        error = QStringLiteral("Cannot read „%1“: %2").arg(logName(QFileInfo(from).fileName()), errnoText());
        return false;
    }
    const int out = ::open(encoded(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        error = QStringLiteral("Cannot write „%1“: %2").arg(logName(QFileInfo(to).fileName()), errnoText());
        ::close(in);
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    HeadRewriter writer(rewrite, [out](char *data, qint64 size, QString &e) { return writeAll(out, data, size, e); });
    bool ok = true;
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = QStringLiteral("Cannot read „%1“: %2").arg(logName(QFileInfo(from).fileName()), errnoText());
            ok = false;
        } else if (n == 0) {
            ok = writer.finish(error);
            break;
        } else {
            ok = writer.write(buffer.data(), n, error);
        }
    }
    if (ok && ::fsync(out) != 0) {
        error = errnoText();
        ok = false;
    }
    ::close(in);
    ::close(out);
    if (!ok)
        ::unlink(encoded(to).constData());
    return ok;
}

HeadRewrite rekeyedImage(const std::optional<QString> &oldPassword, const QString &newPassword)
{
    HeadRewrite rewrite;
    rewrite.length = qint64(diskimage::DiskImage::kHeaderBytes);
    rewrite.rewrite = [oldPassword, newPassword](QByteArray &head, QString &error) {
        std::string bytes = head.toStdString();
        std::string failure;
        const bool ok = diskimage::DiskImage::rekeyHeader(
            bytes, oldPassword ? std::optional<std::string>(oldPassword->toStdString()) : std::nullopt,
            newPassword.toStdString(), failure);
        if (ok)
            head = QByteArray::fromStdString(bytes);
        else
            error = QString::fromStdString(failure);
        return ok;
    };
    return rewrite;
}

HeadRewriter::HeadRewriter(HeadRewrite rewrite, Sink sink) : m_rewrite(std::move(rewrite)), m_sink(std::move(sink))
{
    m_headDone = m_rewrite.length <= 0;
}

bool HeadRewriter::write(char *data, qint64 size, QString &error)
{
    if (m_headDone)
        return m_sink(data, size, error);
    const qint64 take = std::min(size, m_rewrite.length - m_head.size());
    m_head.append(data, take);
    if (m_head.size() < m_rewrite.length)
        return true;
    return flushHead(error) && (take == size || m_sink(data + take, size - take, error));
}

bool HeadRewriter::finish(QString &error)
{
    return m_headDone || flushHead(error);
}

bool HeadRewriter::flushHead(QString &error)
{
    m_headDone = true;
    const qint64 length = m_head.size();
    if (!m_rewrite.rewrite(m_head, error))
        return false;
    if (m_head.size() != length) {
        error = QStringLiteral("The rewritten head changed its length");
        return false;
    }
    return m_sink(m_head.data(), m_head.size(), error);
}

bool makePrivateFolder(const QString &folder, QString &error)
{
    if (::mkdir(encoded(folder).constData(), 0700) == 0)
        return true;
    if (errno == EEXIST) {
        struct stat st {};
        if (::lstat(encoded(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
    }
    error = QStringLiteral("Cannot make the folder %1: %2").arg(logName(folder), errnoText());
    return false;
}

bool makePrivateFolders(const QString &base, const QString &relative, QString &error)
{
    if (relative.isEmpty() || relative == QLatin1String("."))
        return true;
    QString current = base;
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        if (!makePrivateFolder(current, error))
            return false;
    }
    return true;
}

bool writeAll(int fd, const char *data, qint64 size, QString &error)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = errnoText();
            return false;
        }
        done += n;
    }
    return true;
}

QString partialPath(const QString &path)
{
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
}

std::optional<QString> fileAt(const QString &path, Link link, QString &error, int *errorCode)
{
    struct stat st {};
    if (link == Link::replaced || ::lstat(encoded(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char *target = ::realpath(encoded(path).constData(), nullptr);
    if (!target) {
        if (errorCode)
            *errorCode = errno;
        error = QStringLiteral("Cannot follow the link %1: %2").arg(logName(path), errnoText());
        return std::nullopt;
    }
    const QString resolved = QFile::decodeName(target);
    ::free(target);
    return resolved;
}

namespace {

// What the replaced file had that a new file does not: its owner and group
// where the user may give them (a group the user belongs to; everything as
// root), its ACL entries and its mode.
void takeRightsOf(const QByteArray &replaced, int fd)
{
    struct stat old {};
    if (::stat(replaced.constData(), &old) != 0 || !S_ISREG(old.st_mode))
        return;
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd, uid_t(-1), old.st_gid);
    static const char *const acl = "system.posix_acl_access";
    const ssize_t size = ::getxattr(replaced.constData(), acl, nullptr, 0);
    if (size > 0) {
        QByteArray entries(size, Qt::Uninitialized);
        const ssize_t got = ::getxattr(replaced.constData(), acl, entries.data(), size_t(size));
        if (got > 0)
            (void)::fsetxattr(fd, acl, entries.constData(), size_t(got), 0);
    }
    // Last: a change of owner clears the set-id bits.
    ::fchmod(fd, old.st_mode & 07777);
}

}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString &error, Link link, int *errorCode)
{
    return writeFileAtomically(path, std::vector<QByteArrayView>{data}, error, link, errorCode);
}

bool writeFileAtomically(const QString &path, const std::vector<QByteArrayView> &pieces, QString &error, Link link,
                         int *errorCode)
{
    int ignored = 0;
    int &code = errorCode ? *errorCode : ignored;
    code = 0;
    const std::optional<QString> target = fileAt(path, link, error, &code);
    if (!target)
        return false;
    const QByteArray file = encoded(*target);
    const QString partial = QFile::decodeName(QByteArray::fromStdString(diskimage::DiskImage::temporaryPath(file.toStdString())));
    // The name an earlier version wrote the file under.
    ::unlink(encoded(partialPath(*target)).constData());
    const int fd = ::open(encoded(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        code = errno;
        error = errnoText();
        return false;
    }
    // It may be another program's, shared with it (a calendar file).
    takeRightsOf(file, fd);
    bool ok = true;
    for (const QByteArrayView piece : pieces)
        ok = ok && writeAll(fd, piece.data(), piece.size(), error);
    if (ok && ::fsync(fd) != 0) {
        error = errnoText();
        ok = false;
    }
    if (!ok)
        code = errno;
    ::close(fd);
    if (ok && ::rename(encoded(partial).constData(), file.constData()) != 0) {
        code = errno;
        error = errnoText();
        ok = false;
    }
    if (!ok) {
        ::unlink(encoded(partial).constData());
        return false;
    }
    syncFolder(QFileInfo(*target).path());
    return true;
}

bool syncFile(const QString &path, QString &error)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        error = errnoText();
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool renameNoReplace(const QString &from, const QString &to, QString &error)
{
    if (::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(), RENAME_NOREPLACE) == 0)
        return true;
    // File systems without the flag: a hard link refuses an existing name too.
    if (errno == EINVAL || errno == ENOSYS) {
        struct stat st {};
        if (::lstat(encoded(from).constData(), &st) == 0 && !S_ISDIR(st.st_mode)
            && ::link(encoded(from).constData(), encoded(to).constData()) == 0) {
            ::unlink(encoded(from).constData());
            return true;
        }
    }
    error = QStringLiteral("Cannot rename „%1“: %2").arg(logName(QFileInfo(from).fileName()), errnoText());
    return false;
}

bool moveItem(const QString &from, const QString &to, QString &error)
{
    if (::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EXDEV)
        return renameNoReplace(from, to, error);
    if (!copyItem(from, to, error))
        return false;
    QString ignored;
    if (!removeItem(from, ignored)) {
        // Both copies exist now; the caller must not count the source as gone.
        removeItem(to, ignored);
        error = QStringLiteral("Cannot remove „%1“ after copying it").arg(logName(QFileInfo(from).fileName()));
        return false;
    }
    return true;
}

bool copyItem(const QString &from, const QString &to, QString &error)
{
    struct stat st {};
    if (::lstat(encoded(from).constData(), &st) != 0) {
        error = QStringLiteral("Cannot read „%1“: %2").arg(logName(QFileInfo(from).fileName()), errnoText());
        return false;
    }
    if (S_ISREG(st.st_mode))
        return copyFile(from, to, {}, error);
    if (!S_ISDIR(st.st_mode)) {
        error = QStringLiteral("Not a file or folder: „%1“").arg(logName(QFileInfo(from).fileName()));
        return false;
    }
    if (::mkdir(encoded(to).constData(), 0700) != 0) {
        error = QStringLiteral("Cannot make the folder „%1“: %2").arg(logName(QFileInfo(to).fileName()), errnoText());
        return false;
    }
    const QStringList names = QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                   QDir::Name);
    for (const QString &name : names)
        if (!copyItem(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name, error))
            return false;
    return true;
}

bool linkOrCopyFile(const QString &from, const QString &to, QString &error)
{
    // No chmod: through a link it would change the user's own file.
    if (::link(encoded(from).constData(), encoded(to).constData()) == 0)
        return true;
    return copyFile(from, to, {}, error);
}

bool removeItem(const QString &path, QString &error)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!info.isDir() || info.isSymLink()) {
        if (QFile::remove(path))
            return true;
        error = QStringLiteral("Cannot remove „%1“").arg(logName(info.fileName()));
        return false;
    }
    // A folder may be emptied by another process at the same time (the image
    // tool frees a detached volume's files in the background): entries that
    // vanish under the walk fail it, so it is walked again.
    bool removed = false;
    for (int attempt = 0; attempt < 5 && !removed; ++attempt) {
        if (attempt)
            QThread::msleep(20 * attempt);
        removed = QDir(path).removeRecursively() || !QFileInfo::exists(path);
    }
    if (!removed)
        error = QStringLiteral("Cannot remove „%1“").arg(logName(info.fileName()));
    return removed;
}

QStringList visibleEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}
