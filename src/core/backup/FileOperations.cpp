#include "backup/FileOperations.h"

#include "diskimage/DiskImage.h"
#include "diskimage/MountPaths.h"
#include "shell/LogManager.h"
#include "shell/SystemErrorText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString errnoText()
{
    return systemErrorText(errno);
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

std::optional<QString> namedFile(const QString &path)
{
    QByteArray at = encoded(path);
    for (int hops = 0;; ++hops) {
        char text[PATH_MAX];
        const ssize_t n = ::readlink(at.constData(), text, sizeof text);
        if (n < 0 && (errno == EINVAL || errno == ENOENT))
            break;
        if (n < 0 || size_t(n) >= sizeof text || hops >= 40)
            return std::nullopt;
        const QByteArray next(text, n);
        at = next.startsWith('/') ? next : at.left(at.lastIndexOf('/') + 1) + next;
    }
    const qsizetype slash = at.lastIndexOf('/');
    const QByteArray name = at.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return std::nullopt;
    char *folder = ::realpath(slash < 0 ? "." : slash == 0 ? "/" : at.left(slash).constData(), nullptr);
    if (!folder)
        return std::nullopt;
    QString named = QFile::decodeName(folder);
    ::free(folder);
    if (!named.endsWith(QLatin1Char('/')))
        named += QLatin1Char('/');
    return named + QFile::decodeName(name);
}

namespace {

const char *const aclAttribute = "system.posix_acl_access";

// What the replaced file had that a new file does not: its owner and group
// where the user may give them (a group the user belongs to; everything as
// root), its ACL entries and its mode. `getAcl` reads the replaced file's
// attribute as getxattr does.
template<class GetAcl>
void takeRights(const struct stat &old, GetAcl getAcl, int fd)
{
    if (!S_ISREG(old.st_mode))
        return;
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd, uid_t(-1), old.st_gid);
    const ssize_t size = getAcl(nullptr, 0);
    if (size > 0) {
        QByteArray entries(size, Qt::Uninitialized);
        const ssize_t got = getAcl(entries.data(), size_t(size));
        if (got > 0)
            (void)::fsetxattr(fd, aclAttribute, entries.constData(), size_t(got), 0);
    }
    // Last: a change of owner clears the set-id bits.
    ::fchmod(fd, old.st_mode & 07777);
}

void takeRightsOf(const QByteArray &replaced, int fd)
{
    struct stat old {};
    if (::stat(replaced.constData(), &old) == 0)
        takeRights(
            old, [&](void *value, size_t size) { return ::getxattr(replaced.constData(), aclAttribute, value, size); },
            fd);
}

void takeRightsOf(int replaced, int fd)
{
    struct stat old {};
    if (::fstat(replaced, &old) == 0)
        takeRights(old, [&](void *value, size_t size) { return ::fgetxattr(replaced, aclAttribute, value, size); }, fd);
}

// The bytes written one piece after the other, and synced to the disk.
bool writeSynced(int fd, const std::vector<QByteArrayView> &pieces, QString &error)
{
    for (const QByteArrayView piece : pieces) {
        if (!FileOperations::writeAll(fd, piece.data(), piece.size(), error))
            return false;
    }
    if (::fsync(fd) != 0) {
        error = errnoText();
        return false;
    }
    return true;
}

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

std::function<int(const QString &)> &windowHook()
{
    static std::function<int(const QString &)> hook;
    return hook;
}

std::function<void()> &checkHook()
{
    static std::function<void()> hook;
    return hook;
}

int &exchangeRefusal()
{
    static int error = 0;
    return error;
}

// Swaps what two names of one folder hold, in one step; -1 with errno.
int exchange(int folder, const QByteArray &a, const QByteArray &b)
{
    if (exchangeRefusal()) {
        errno = exchangeRefusal();
        return -1;
    }
    return ::renameat2(folder, a.constData(), folder, b.constData(), RENAME_EXCHANGE);
}

// The file system (or the kernel) has no exchange of names.
bool cannotExchange(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A writer's hidden files are known as its own by a lock that belongs to
// the open file, which the kernel lets go when the writer ends, however it
// ends: unlike a process id, it is nobody else's after that, in whatever
// pid namespace the writer ran. The writer's is exclusive (its descriptor
// writes); a clean-up's shared one is refused while a writer holds its own.
// False with errno, EAGAIN where another holds the file.
bool lockFile(int fd, bool exclusive)
{
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return true;
    if (errno == EACCES)
        errno = EAGAIN;
    return false;
}

// Creates the hidden file `name` (in `folder`, or a path with AT_FDCWD) for
// writing and holds it. A clean-up may find it in the instant before the
// lock and take it for a dead writer's: it removes it, holding it, so the
// file is the writer's only when the lock is had and the name still names
// it; else -1 with EAGAIN, and a fresh name is tried. -1 with errno for
// any other failure.
int createHeld(int folder, const QByteArray &name)
{
    const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat mine {};
    struct stat named {};
    const bool held = lockFile(fd, true);
    // Where the file system keeps no such locks, the clean-up cannot take
    // one either, and leaves the file.
    if ((held || errno != EAGAIN) && ::fstat(fd, &mine) == 0
        && ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(mine, named))
        return fd;
    ::close(fd);
    errno = EAGAIN;
    return -1;
}

// Runs `create` with fresh names while a clean-up takes them (createHeld).
template<class Create>
int createWithFreshName(Create create)
{
    int fd = -1;
    for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
        fd = create();
        if (fd < 0 && errno != EAGAIN)
            break;
    }
    return fd;
}

constexpr char kTemporaryMark[] = ".tmp-";
// A writer's record beside its hidden name: the same name with this mark,
// of the same length.
constexpr char kRecordMark[] = ".rec-";

// `name` with the last `from` in it turned into `to`.
QByteArray swappedMark(QByteArray name, const char *from, const char *to)
{
    const qsizetype at = name.lastIndexOf(from);
    return at < 0 ? name : name.replace(at, qsizetype(std::strlen(from)), to);
}

QByteArray recordOf(const QByteArray &hidden)
{
    return swappedMark(hidden, kTemporaryMark, kRecordMark);
}

// The bytes of a file as a writer records them: their number and their
// SHA-256 digest (hex).
struct Content
{
    qint64 size = 0;
    QByteArray digest;
};

Content contentOf(const std::vector<QByteArrayView> &pieces)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    Content content;
    for (const QByteArrayView piece : pieces) {
        hash.addData(piece);
        content.size += piece.size();
    }
    content.digest = hash.result().toHex();
    return content;
}

// What `fd` holds from its start; no digest where it cannot be read.
Content contentOfFile(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    Content content;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 at = 0;;) {
        const ssize_t n = ::pread(fd, buffer.data(), size_t(buffer.size()), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
        at += n;
        content.size = at;
    }
    content.digest = hash.result().toHex();
    return content;
}

// What a writer records before it takes the file under `name` out of it
// into its hidden name (an exchange with the file it wrote, or a move
// aside for a removal): the file it read and the one it wrote. Another
// program may rename a file of its own in just before; killed before it
// can put that one back, the writer leaves it under the hidden name, and
// only the record tells it from the file read.
struct TakenFile
{
    QByteArray name;
    Content read;
    std::optional<Content> written;
};

// The record as a writer writes it:
//   sorvalin taken file 1 / name <hex> / read <size> <digest> /
//   [written <size> <digest>] / end
// A record cut short by a kill before it was synced reads as none: the
// writer had not taken the file then.
constexpr char kTakenRecordHead[] = "sorvalin taken file 1";

QByteArray recordText(const TakenFile &taken)
{
    const auto line = [](const char *what, const Content &c) {
        return QByteArray(what) + ' ' + QByteArray::number(c.size) + ' ' + c.digest + '\n';
    };
    return QByteArray(kTakenRecordHead) + "\nname " + taken.name.toHex() + '\n' + line("read", taken.read)
        + (taken.written ? line("written", *taken.written) : QByteArray()) + "end\n";
}

bool isLowerHex(const QByteArray &text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<TakenFile> readTakenRecord(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4096)
        return std::nullopt;
    QByteArray text(qsizetype(st.st_size), Qt::Uninitialized);
    for (qsizetype got = 0; got < text.size();) {
        const ssize_t n = ::pread(fd, text.data() + got, size_t(text.size() - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += n;
    }
    if (!text.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    if ((lines.size() != 4 && lines.size() != 5) || lines.front() != kTakenRecordHead || lines.back() != "end"
        || !lines[1].startsWith("name "))
        return std::nullopt;
    const auto content = [](const QByteArray &line, const char *what) -> std::optional<Content> {
        const QList<QByteArray> parts = line.split(' ');
        bool number = parts.size() == 3 && !parts[1].isEmpty()
            && std::all_of(parts[1].begin(), parts[1].end(), [](char c) { return c >= '0' && c <= '9'; });
        const qint64 size = number ? parts[1].toLongLong(&number) : 0;
        if (!number || parts[0] != what || parts[2].size() != 64 || !isLowerHex(parts[2]))
            return std::nullopt;
        return Content{size, parts[2]};
    };
    const QByteArray hexName = lines[1].mid(5);
    const QByteArray name = QByteArray::fromHex(hexName);
    const auto read = content(lines[2], "read");
    const auto written = lines.size() == 5 ? content(lines[3], "written") : std::nullopt;
    if (hexName.size() % 2 || !isLowerHex(hexName) || name.isEmpty() || name == "." || name == ".."
        || name.contains('/') || name.contains('\0') || !read || (lines.size() == 5 && !written))
        return std::nullopt;
    return TakenFile{name, *read, written};
}

// Removes the record of `hidden` once nothing lies under `hidden` any more
// (the folder synced first, so that a hidden file never outlives its
// record on the disk); while something does, the record stays with it.
void dropTakenRecord(int folder, const QByteArray &hidden)
{
    const QByteArray record = recordOf(hidden);
    struct stat st {};
    if (::fstatat(folder, hidden.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        || ::fstatat(folder, record.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    ::fsync(folder);
    ::unlinkat(folder, record.constData(), 0);
}

// Opens `name` in the folder to look at it, and holds it when its writer
// holds it no more; -1 when it cannot be opened or a writer holds it.
int openUnheld(int folder, const QByteArray &name)
{
    // Not blocking on a pipe so named.
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && !lockFile(fd, false)) {
        // Where the file system keeps no locks, nothing tells a live writer.
        const int why = errno;
        ::close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

// What an ended writer left under the hidden name `hidden` (a file): gone
// when it is the writer's own or the file it read, else back under its
// name, else kept.
void settleLeftover(int folder, const QByteArray &hidden, std::vector<KeptVersion> &kept)
{
    // A folder so named may be the user's own, and so is anything but a file.
    struct stat st {};
    if (::fstatat(folder, hidden.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return;
    // The file first, then its record: a writer holds its file until the
    // record is held, and the record until the file is gone; what this
    // holds, another run's clean-up does not settle at the same time.
    const int file = openUnheld(folder, hidden);
    if (file < 0)
        return;
    const auto closeFile = qScopeGuard([file] { ::close(file); });
    const QByteArray recordName = recordOf(hidden);
    const int record = openUnheld(folder, recordName);
    if (record < 0 && errno != ENOENT)
        return;
    const auto closeRecord = qScopeGuard([record] {
        if (record >= 0)
            ::close(record);
    });
    struct stat held {};
    if (::fstat(file, &held) != 0 || !S_ISREG(held.st_mode) || !sameFile(held, st))
        return;
    // Without a whole record it never came out of a name: the writer's own.
    const auto taken = record >= 0 ? readTakenRecord(record) : std::nullopt;
    std::optional<Content> content;
    const auto is = [&](const std::optional<Content> &c) {
        if (!c || c->size != qint64(held.st_size))
            return false;
        if (!content)
            content = contentOfFile(file);
        return !content->digest.isEmpty() && content->digest == c->digest;
    };
    if (!taken || is(taken->read) || is(taken->written))
        ::unlinkat(folder, hidden.constData(), 0);
    else if (diskimage::DiskImage::renameNoReplace(folder, hidden.constData(), folder, taken->name.constData()) != 0)
        kept.push_back({hidden.toStdString(), taken->name.toStdString()});
    dropTakenRecord(folder, hidden);
}

// A record without its hidden file: its writer ended between the two
// removals, or is about to move the file it read aside (a removal), and
// holds it.
void dropLoneRecord(int folder, const QByteArray &record)
{
    const int fd = openUnheld(folder, record);
    if (fd < 0)
        return;
    dropTakenRecord(folder, swappedMark(record, kRecordMark, kTemporaryMark));
    ::close(fd);
}

// The stale hidden files of the folder, of the files named in `names` only
// when given.
std::vector<KeptVersion> removeStale(const std::string &folder, const std::vector<std::string> *names)
{
    std::vector<KeptVersion> kept;
    DIR *listing = ::opendir(folder.c_str());
    if (!listing)
        return kept;
    const auto closeListing = qScopeGuard([listing] { ::closedir(listing); });
    const int dir = ::dirfd(listing);
    // What was listed is looked at, also where the listing broke off.
    std::vector<QByteArray> entries;
    while (const dirent *entry = ::readdir(listing))
        entries.emplace_back(entry->d_name);
    const auto wanted = [&](const QByteArray &entry, const char *mark) {
        const auto hidden = diskimage::DiskImage::temporaryName(entry.toStdString(), mark);
        if (!hidden)
            return false;
        // A long name is cut short in the hidden one.
        return !names || std::any_of(names->begin(), names->end(), [&](const std::string &n) {
            return n == hidden->of
                || (n.size() > hidden->of.size() && n.compare(0, hidden->of.size(), hidden->of) == 0
                    && size_t(entry.size()) + 3 >= NAME_MAX);
        });
    };
    for (const QByteArray &entry : entries) {
        if (wanted(entry, kTemporaryMark))
            settleLeftover(dir, entry, kept);
        else if (wanted(entry, kRecordMark))
            dropLoneRecord(dir, entry);
    }
    return kept;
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
    // The name an earlier version wrote the file under.
    ::unlink(encoded(partialPath(*target)).constData());
    QByteArray partial;
    const int fd = createWithFreshName([&] {
        partial = QByteArray::fromStdString(diskimage::DiskImage::temporaryPath(file.toStdString()));
        return createHeld(AT_FDCWD, partial);
    });
    if (fd < 0) {
        code = errno;
        error = errnoText();
        return false;
    }
    // Held until it is renamed or gone.
    const auto letGo = qScopeGuard([fd] { ::close(fd); });
    // It may be another program's, shared with it (a calendar file).
    takeRightsOf(file, fd);
    bool ok = writeSynced(fd, pieces, error);
    if (!ok)
        code = errno;
    if (ok && ::rename(partial.constData(), file.constData()) != 0) {
        code = errno;
        error = errnoText();
        ok = false;
    }
    if (!ok) {
        ::unlink(partial.constData());
        return false;
    }
    syncFolder(QFileInfo(*target).path());
    return true;
}

HeldFile::HeldFile(HeldFile &&other) noexcept
{
    *this = std::move(other);
}

HeldFile &HeldFile::operator=(HeldFile &&other) noexcept
{
    if (this == &other)
        return *this;
    close();
    m_path = std::move(other.m_path);
    m_target = std::move(other.m_target);
    m_name = std::move(other.m_name);
    m_folder = std::exchange(other.m_folder, -1);
    m_file = std::exchange(other.m_file, -1);
    m_device = other.m_device;
    m_inode = other.m_inode;
    m_size = other.m_size;
    m_mtimeNs = other.m_mtimeNs;
    m_ctimeNs = other.m_ctimeNs;
    m_data = std::move(other.m_data);
    m_writtenMtimeNs = other.m_writtenMtimeNs;
    m_writtenSize = other.m_writtenSize;
    return *this;
}

HeldFile::~HeldFile()
{
    close();
}

void HeldFile::close()
{
    if (m_file >= 0)
        ::close(m_file);
    if (m_folder >= 0)
        ::close(m_folder);
    m_file = -1;
    m_folder = -1;
}

HeldFile::Outcome HeldFile::read(const QString &path, qint64 maxSize, HeldFile &file, QString &error, int *errorCode)
{
    int ignored = 0;
    int &code = errorCode ? *errorCode : ignored;
    const auto failed = [&](int why) {
        code = why;
        error = systemErrorText(why);
        return why == ENOENT || why == ENOTDIR ? Outcome::notFound : Outcome::failed;
    };
    code = 0;
    file = HeldFile();
    file.m_path = path;
    // A link turned while it is followed is followed again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        file.close();
        const std::optional<QString> target = fileAt(path, Link::followed, error, &code);
        if (!target)
            return code == ENOENT || code == ENOTDIR ? Outcome::notFound : Outcome::failed;
        const QFileInfo info(*target);
        file.m_target = *target;
        file.m_name = encoded(info.fileName());
        const QByteArray folder = encoded(info.path());
        file.m_folder = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that may be passed through but not listed.
        if (file.m_folder < 0 && errno == EACCES)
            file.m_folder = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (file.m_folder < 0)
            return failed(errno);
        // Not blocking on a pipe put in the file's place.
        file.m_file = ::openat(file.m_folder, file.m_name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (file.m_file < 0 && errno == ELOOP)
            continue;
        if (file.m_file < 0)
            return failed(errno);
        struct stat st {};
        if (::fstat(file.m_file, &st) != 0)
            return failed(errno);
        if (!S_ISREG(st.st_mode))
            return Outcome::notFound;
        struct stat through {};
        if (::stat(encoded(path).constData(), &through) != 0 || through.st_dev != st.st_dev
            || through.st_ino != st.st_ino)
            continue;
        file.m_device = st.st_dev;
        file.m_inode = st.st_ino;
        file.m_size = st.st_size;
        file.m_mtimeNs = nanoseconds(st.st_mtim);
        file.m_ctimeNs = nanoseconds(st.st_ctim);
        if (st.st_size > maxSize)
            return Outcome::done;
        file.m_data.resize(st.st_size);
        qint64 got = 0;
        while (got < st.st_size) {
            const ssize_t r = ::read(file.m_file, file.m_data.data() + got, size_t(st.st_size - got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return failed(errno);
            if (r == 0)
                break;
            got += r;
        }
        file.m_data.truncate(got);
        return Outcome::done;
    }
    code = 0;
    error = QStringLiteral("The link %1 kept leading elsewhere while it was read").arg(logName(path));
    return Outcome::failed;
}

bool HeldFile::entryIsHeld(const QByteArray &name) const
{
    struct stat entry {};
    return ::fstatat(m_folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && entry.st_dev == m_device
        && entry.st_ino == m_inode;
}

bool HeldFile::unchanged() const
{
    struct stat now {};
    if (::fstat(m_file, &now) != 0 || now.st_size != m_size || nanoseconds(now.st_mtim) != m_mtimeNs)
        return false;
    // Its bytes as well: where the file system keeps coarse times, a write
    // in place may leave them as they were.
    QByteArray chunk(qsizetype(std::min<qint64>(m_size, 1 << 20)), Qt::Uninitialized);
    for (qint64 at = 0; at < m_size;) {
        const ssize_t n = ::pread(m_file, chunk.data(), size_t(std::min<qint64>(chunk.size(), m_size - at)), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || std::memcmp(chunk.constData(), m_data.constData() + at, size_t(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

bool HeldFile::pathNamesEntry() const
{
    const std::optional<QString> named = namedFile(m_path);
    if (!named)
        return false;
    const QFileInfo info(*named);
    struct stat folder {};
    struct stat held {};
    return encoded(info.fileName()) == m_name && ::stat(encoded(info.path()).constData(), &folder) == 0
        && ::fstat(m_folder, &held) == 0 && sameFile(folder, held);
}

bool HeldFile::stillThere() const
{
    struct stat now {};
    return entryIsHeld(m_name) && ::fstat(m_file, &now) == 0 && now.st_size == m_size
        && nanoseconds(now.st_mtim) == m_mtimeNs && nanoseconds(now.st_ctim) == m_ctimeNs && pathNamesEntry();
}

void HeldFile::setWindowHook(std::function<int(const QString &target)> hook)
{
    windowHook() = std::move(hook);
}

void HeldFile::setCheckHook(std::function<void()> hook)
{
    checkHook() = std::move(hook);
}

void HeldFile::refuseExchangeForTests(int error)
{
    exchangeRefusal() = error;
}

bool HeldFile::readWhole(QString &error) const
{
    if (m_file >= 0 && m_data.size() == m_size)
        return true;
    error = QStringLiteral("The file was not read whole");
    return false;
}

int HeldFile::injectedFailure() const
{
    return windowHook() ? windowHook()(m_target) : 0;
}

HeldFile::Outcome HeldFile::replace(const std::vector<QByteArrayView> &pieces, QString &error, int *errorCode)
{
    int ignored = 0;
    int &code = errorCode ? *errorCode : ignored;
    code = 0;
    if (!readWhole(error))
        return Outcome::failed;
    QByteArray name;
    const int fd = createWithFreshName([&] {
        name = hiddenName();
        return createHeld(m_folder, name);
    });
    if (fd < 0) {
        code = errno;
        error = errnoText();
        return Outcome::failed;
    }
    // Held until its record is; the record holds on once the file read
    // comes out of the name in the exchange.
    const auto letGoOfFile = qScopeGuard([fd] { ::close(fd); });
    // It may be another program's, shared with it.
    takeRightsOf(m_file, fd);
    bool ok = writeSynced(fd, pieces, error);
    struct stat written {};
    if (ok && ::fstat(fd, &written) != 0) {
        error = errnoText();
        ok = false;
    }
    if (!ok)
        code = errno;
    int record = -1;
    if (!ok || !recordTaking(name, &pieces, record, error, code)) {
        ::unlinkat(m_folder, name.constData(), 0);
        return Outcome::failed;
    }
    const auto letGo = qScopeGuard([&] { dropRecord(name, record); });
    const Outcome outcome = putInPlace(name, written, error, code);
    if (outcome == Outcome::done) {
        m_writtenMtimeNs = nanoseconds(written.st_mtim);
        m_writtenSize = written.st_size;
    }
    return outcome;
}

HeldFile::Outcome HeldFile::putInPlace(const QByteArray &name, const struct stat &written, QString &error, int &code)
{
    const auto drop = [&](Outcome outcome) {
        ::unlinkat(m_folder, name.constData(), 0);
        return outcome;
    };
    const auto fail = [&](int why) {
        code = why;
        error = systemErrorText(why);
        return drop(Outcome::failed);
    };
    // What another program plainly wrote meanwhile is not exchanged at all.
    if (!stillThere())
        return drop(Outcome::changed);
    if (const int injected = injectedFailure())
        return fail(injected);
    if (exchange(m_folder, name, m_name) == 0) {
        // The name holds the new file now, the hidden name what it held
        // until this instant. (The exchange changed its ctime.)
        if (entryIsHeld(name) && unchanged() && pathNamesEntry()) {
            // Synced as its record goes.
            ::unlinkat(m_folder, name.constData(), 0);
            return Outcome::done;
        }
        // Not the file read: it goes back, and the change is made again on
        // it, unless the system refuses that.
        if (const int why = exchangeBack(name, written)) {
            code = why;
            error = systemErrorText(why);
            return Outcome::failed;
        }
        return Outcome::changed;
    }
    // Removed by another program since the check.
    if (errno == ENOENT)
        return drop(Outcome::changed);
    if (!cannotExchange(errno))
        return fail(errno);
    // Without the exchange the last check comes right before the rename:
    // the bytes first, which takes time for a large file, the name's
    // identity last. Only a rename in between those two is not seen.
    if (!unchanged())
        return drop(Outcome::changed);
    if (checkHook())
        checkHook()();
    if (!stillThere())
        return drop(Outcome::changed);
    if (::renameat(m_folder, name.constData(), m_folder, m_name.constData()) != 0)
        return fail(errno);
    return Outcome::done;
}

int HeldFile::exchangeBack(const QByteArray &name, const struct stat &written)
{
    // What the name held goes back, and the file written goes. Another
    // program may put a file under the name while this runs: that one is
    // newer than what went back, and takes the name again in its turn.
    struct stat expected = written;
    for (int turn = 0; turn < 5; ++turn) {
        struct stat goingBack {};
        if (::fstatat(m_folder, name.constData(), &goingBack, AT_SYMLINK_NOFOLLOW) != 0)
            return 0;
        if (exchange(m_folder, name, m_name) != 0) {
            // The name gone meanwhile: what it held goes back.
            if (errno == ENOENT) {
                putBack(name);
                return 0;
            }
            const int why = errno;
            LOG_ERROR(QStringLiteral("A write cannot be taken back; the file it replaced stays under a hidden name "
                                     "beside it: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(why))));
            return why;
        }
        struct stat cameOut {};
        if (::fstatat(m_folder, name.constData(), &cameOut, AT_SYMLINK_NOFOLLOW) != 0 || sameFile(cameOut, expected)) {
            ::unlinkat(m_folder, name.constData(), 0);
            ::fsync(m_folder);
            return 0;
        }
        expected = goingBack;
    }
    LOG_ERROR(QStringLiteral("Another program kept writing a file while a write was taken back; its last file stays "
                             "under a hidden name beside it"));
    return 0;
}

HeldFile::Outcome HeldFile::remove(QString &error, int *errorCode)
{
    int ignored = 0;
    int &code = errorCode ? *errorCode : ignored;
    code = 0;
    // Moved aside first, so that what is removed is what was checked; what
    // it is, recorded before (recordTaking).
    if (!readWhole(error))
        return Outcome::failed;
    QByteArray aside;
    const int record = createWithFreshName([&] {
        int held = -1;
        aside = hiddenName();
        recordTaking(aside, nullptr, held, error, code);
        errno = code;
        return held;
    });
    if (record < 0)
        return Outcome::failed;
    code = 0;
    const auto letGo = qScopeGuard([&] { dropRecord(aside, record); });
    if (!stillThere())
        return Outcome::changed;
    if (const int injected = injectedFailure()) {
        code = injected;
        error = systemErrorText(injected);
        return Outcome::failed;
    }
    if (::renameat(m_folder, m_name.constData(), m_folder, aside.constData()) != 0) {
        if (errno == ENOENT)
            return Outcome::changed;
        code = errno;
        error = errnoText();
        return Outcome::failed;
    }
    if (entryIsHeld(aside) && unchanged() && pathNamesEntry()) {
        // Synced as its record goes.
        ::unlinkat(m_folder, aside.constData(), 0);
        return Outcome::done;
    }
    // Not the file read.
    putBack(aside);
    return Outcome::changed;
}

void HeldFile::putBack(const QByteArray &name)
{
    const int why = diskimage::DiskImage::renameNoReplace(m_folder, name.constData(), m_folder, m_name.constData());
    if (why == EEXIST)
        ::unlinkat(m_folder, name.constData(), 0);
    else if (why != 0)
        LOG_ERROR(QStringLiteral("A file another program wrote stays under a hidden name beside its place: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(why))));
    ::fsync(m_folder);
}

bool HeldFile::recordTaking(const QByteArray &hidden, const std::vector<QByteArrayView> *written, int &record,
                            QString &error, int &code) const
{
    TakenFile taken;
    taken.name = m_name;
    taken.read = contentOf({m_data});
    if (written)
        taken.written = contentOf(*written);
    const QByteArray text = recordText(taken);
    record = createHeld(m_folder, recordOf(hidden));
    if (record >= 0 && writeAll(record, text.constData(), text.size(), error) && ::fsync(record) == 0) {
        ::fsync(m_folder);
        return true;
    }
    code = errno ? errno : EIO;
    error = systemErrorText(code);
    if (record >= 0) {
        ::unlinkat(m_folder, recordOf(hidden).constData(), 0);
        ::close(record);
        record = -1;
    }
    errno = code;
    return false;
}

void HeldFile::dropRecord(const QByteArray &hidden, int record) const
{
    dropTakenRecord(m_folder, hidden);
    ::close(record);
}

QByteArray HeldFile::hiddenName() const
{
    const std::string temporary = diskimage::DiskImage::temporaryPath(encoded(m_target).toStdString());
    return QByteArray::fromStdString(temporary.substr(temporary.rfind('/') + 1));
}

std::vector<KeptVersion> removeStaleTemporaries(const std::string &folder)
{
    return removeStale(folder, nullptr);
}

std::vector<KeptVersion> removeStaleTemporaries(const std::string &folder, const std::vector<std::string> &names)
{
    return names.empty() ? std::vector<KeptVersion>() : removeStale(folder, &names);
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
    const int why =
        diskimage::DiskImage::renameNoReplace(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData());
    if (why == 0)
        return true;
    error = QStringLiteral("Cannot rename „%1“: %2")
                .arg(logName(QFileInfo(from).fileName()), systemErrorText(why));
    errno = why;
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
