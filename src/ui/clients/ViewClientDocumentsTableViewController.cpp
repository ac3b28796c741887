#include "clients/ViewClientDocumentsTableViewController.h"

#include "backup/BackupTexts.h"
#include "backup/FileOperations.h"
#include "diskimage/DiskImage.h"
#include "diskimage/DmgStorageManager.h"
#include "shell/DesktopOpener.h"
#include "shell/LoadingOverlay.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/Paths.h"
#include "shell/SystemErrorText.h"
#include "shell/WriteRefusal.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QDragMoveEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class DocumentsListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DocumentsListModel(ViewClientDocumentsTableViewController *view)
        : QAbstractTableModel(view)
        , m_view(view)
    {
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_view->m_items.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return {};
        // A click on another column sorts it ascending first.
        if (role == Qt::InitialSortOrderRole)
            return int(Qt::AscendingOrder);
        if (role != Qt::DisplayRole)
            return {};
        static const QStringList titles = {QStringLiteral("Name"), QStringLiteral("Geändert"),
                                           QStringLiteral("Größe")};
        return titles.value(section);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_view->m_items.size())
            return {};
        const Metadata &e = m_view->m_items[index.row()];
        if (role == Qt::DecorationRole && index.column() == 0)
            return e.icon;
        if (role == Qt::TextAlignmentRole && index.column() == 2)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        const QLocale locale;
        switch (index.column()) {
        case 0:
            return e.name;
        case 1:
            return locale.toString(e.date.toLocalTime(), QLocale::ShortFormat);
        case 2:
            return e.isFolder ? QStringLiteral("--")
                              : locale.formattedDataSize(e.size, 1, QLocale::DataSizeSIFormat);
        }
        return {};
    }
    void sort(int column, Qt::SortOrder order) override { m_view->sortBy(column, order); }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    ViewClientDocumentsTableViewController *m_view;
};

namespace {

// How far a copy or a removal is, in steps counted before it begins: one for
// each entry, and for a file one more for each kBytesPerStep it holds.
struct Progress
{
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};

    int percent() const
    {
        const qint64 all = total.load();
        // The count may fall short: only the end shows the whole.
        return all > 0 ? int(qMin<qint64>(99, done.load() * 100 / all)) : 0;
    }
};
constexpr qint64 kBytesPerStep = 256 * 1024;

// Why a copy or a removal failed: the log's text (names marked), the
// system's error number, what the user reads when the number says nothing,
// and the item inside a folder it concerns.
struct CopyFailure
{
    // What failed: reading what is added, writing into the folder shown, or
    // removing from it.
    enum class Step { Reading, Writing, Removing };

    QString log;
    int code = 0;
    QString reason;
    QString item;
    Step step = Step::Reading;

    // A folder mounted from elsewhere stopped the removal (see mountedHere).
    bool mount = false;

    // The cause and what the user can do about it; `name`: the entry added
    // or removed, which `item` lies in.
    QString shown(const QString &name) const
    {
        if (mount)
            return (item.isEmpty() ? QStringLiteral("Der Ordner ist von anderswo eingehängt (etwa ein Netzlaufwerk).")
                                   : QStringLiteral("Darin ist „%1“ von anderswo eingehängt (etwa ein Netzlaufwerk).")
                                         .arg(item))
                + QStringLiteral(" Sorvalin löscht darin nichts: Hängen Sie ihn aus, bevor Sie den Ordner löschen, "
                                 "sonst löschen Sie seine Dateien mit.");
        if (!reason.isEmpty() || !code)
            return reason;
        const QString system = systemErrorText(code);
        return (item.isEmpty() ? QStringLiteral("Meldung des Systems: ") + system
                               : QStringLiteral("Meldung des Systems zu „%1“: %2").arg(item, system))
            + QStringLiteral("\n\n") + advice(item.isEmpty() ? name : name + QLatin1Char('/') + item);
    }
    // What the user can do about `code` at `entry` (the path below the
    // folder shown).
    QString advice(const QString &entry) const
    {
        const QString again = QStringLiteral(", und versuchen Sie es erneut.");
        switch (code) {
        case EACCES:
        case EPERM: {
            if (step == Step::Reading)
                return rightToGive(QStringLiteral("„%1“ zu lesen").arg(entry)) + again;
            const qsizetype slash = entry.lastIndexOf(QLatin1Char('/'));
            return rightToGive(step == Step::Removing && slash > 0
                                   ? QStringLiteral("im Ordner „%1“ zu schreiben").arg(entry.left(slash))
                                   : QStringLiteral("in diesem Ordner zu schreiben"))
                + again;
        }
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("Bitte schaffen Sie Platz auf dem Datenträger des Ordners „%1“, in dem Sorvalin Ihre "
                                  "Dokumente entschlüsselt ablegt, solange der Dokumentenordner geöffnet ist, und "
                                  "versuchen Sie es erneut.")
                .arg(QDir::toNativeSeparators(DmgStorageManager::volumesRoot()));
        case ENOENT:
            return step == Step::Reading
                ? QStringLiteral("Bitte prüfen Sie, ob „%1“ noch da ist, und wählen Sie es erneut aus.").arg(entry)
                : QStringLiteral("Bitte wählen Sie „Aktualisieren“ und versuchen Sie es erneut.");
        case ETXTBSY:
            return QStringLiteral("Bitte schließen Sie das Programm, das „%1“ verwendet, und versuchen Sie es erneut.")
                .arg(entry);
        case ENAMETOOLONG:
            return QStringLiteral("Bitte geben Sie „%1“ einen kürzeren Namen und versuchen Sie es erneut.").arg(entry);
        default:
            return QStringLiteral("Bitte versuchen Sie es erneut. Besteht das Problem weiter, wenden Sie sich bitte an ")
                + BackupTexts::support() + QLatin1Char('.');
        }
    }
    bool fail(int error, const QString &what, const QString &path)
    {
        code = error;
        log = what + logName(path) + QStringLiteral(": ") + qt_error_string(error);
        return false;
    }
    bool failWriting(int error, const QString &what, const QString &path)
    {
        step = Step::Writing;
        return fail(error, what, path);
    }
};

// Every name in the folder but "." and "..", hidden ones too; false (with
// errno) when the folder cannot be read whole: a copy or removal of part of
// it would pass for the whole. Of the open folder `folder`:
bool readFolder(int folder, QStringList &names)
{
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = own < 0 ? nullptr : ::fdopendir(own);
    if (!dir) {
        const int error = errno;
        if (own >= 0)
            ::close(own);
        errno = error;
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << QFile::decodeName(name);
    }
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0;
}

// Of the folder at `path`:
bool readFolder(const QString &path, QStringList &names)
{
    const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool read = readFolder(folder, names);
    const int error = errno;
    ::close(folder);
    errno = error;
    return read;
}

QString below(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// What an add makes, in the order it makes it (a folder before what it
// holds), each entry relative to the item added (empty for the item itself).
struct CopyPlan
{
    enum class Kind { Folder, File, Link };
    struct Entry
    {
        QString path;
        Kind kind;
        QByteArray target; // a link's, as it is written
        // A file's or folder's, as found: the copy takes nothing else.
        dev_t device = 0;
        ino_t inode = 0;
    };
    std::vector<Entry> entries;
    // What the image cannot hold, so that the add leaves it out: links that
    // lead out of the item (with where they lead), pipes, sockets, devices.
    QStringList leftOut;
    qint64 steps = 0;
};

// Reads the item whole before anything is made: what cannot be read is
// refused, named inside the item. The item itself is taken as what it points
// to when it is a link (the user chose it). Links inside it are kept as they
// are written where they lead to a place inside it; those that lead out of
// it are left out, as the image would drop them at its next detach: nothing
// from elsewhere comes into the client's documents without the user adding
// it.
bool planCopy(const QString &source, const QString &destination, CopyPlan &plan, CopyFailure &failure)
{
    struct stat status;
    if (::stat(QFile::encodeName(source).constData(), &status) != 0)
        return failure.fail(errno, QStringLiteral("Not read: "), source);
    if (!S_ISDIR(status.st_mode)) {
        if (!S_ISREG(status.st_mode)) {
            failure.log = QStringLiteral("Neither a file nor a folder: ") + logName(source);
            failure.reason = QStringLiteral("Es ist weder eine Datei noch ein Ordner.");
            return false;
        }
        plan.entries.push_back({QString(), CopyPlan::Kind::File, {}, status.st_dev, status.st_ino});
        plan.steps = 1 + status.st_size / kBytesPerStep;
        return true;
    }
    const QString from = QFileInfo(source).canonicalFilePath() + QLatin1Char('/');
    const QString to = QFileInfo(QFileInfo(destination).path()).canonicalFilePath() + QLatin1Char('/')
        + QFileInfo(destination).fileName() + QLatin1Char('/');
    if (to.startsWith(from)) {
        failure.log = QStringLiteral("A folder cannot be copied into itself");
        failure.reason = QStringLiteral("Ein Ordner kann nicht in sich selbst kopiert werden.");
        return false;
    }
    std::map<std::string, std::string> links;
    std::vector<QString> folders{QString()};
    plan.entries.push_back({QString(), CopyPlan::Kind::Folder, {}, status.st_dev, status.st_ino});
    while (!folders.empty()) {
        const QString folder = std::move(folders.back());
        folders.pop_back();
        QStringList names;
        if (!readFolder(below(source, folder), names)) {
            failure.item = folder;
            return failure.fail(errno, QStringLiteral("Folder not read: "), below(source, folder));
        }
        for (const QString &name : std::as_const(names)) {
            const QString path = below(folder, name);
            const QByteArray native = QFile::encodeName(source + QLatin1Char('/') + path);
            if (::lstat(native.constData(), &status) != 0) {
                failure.item = path;
                return failure.fail(errno, QStringLiteral("Not read: "), QFile::decodeName(native));
            }
            if (S_ISDIR(status.st_mode)) {
                plan.entries.push_back({path, CopyPlan::Kind::Folder, {}, status.st_dev, status.st_ino});
                folders.push_back(path);
            } else if (S_ISREG(status.st_mode)) {
                plan.entries.push_back({path, CopyPlan::Kind::File, {}, status.st_dev, status.st_ino});
                plan.steps += status.st_size / kBytesPerStep;
            } else if (S_ISLNK(status.st_mode)) {
                QByteArray target(qMax<qint64>(status.st_size, 0) + 1, '\0');
                const ssize_t length = ::readlink(native.constData(), target.data(), size_t(target.size()));
                if (length < 0 || length >= target.size()) {
                    failure.item = path;
                    return failure.fail(length < 0 ? errno : EOVERFLOW, QStringLiteral("Link not read: "),
                                        QFile::decodeName(native));
                }
                target.truncate(length);
                links.emplace(QFile::encodeName(path).toStdString(), target.toStdString());
                plan.entries.push_back({path, CopyPlan::Kind::Link, target});
            } else {
                plan.leftOut << path;
            }
        }
    }
    const std::set<std::string> out = diskimage::DiskImage::linksLeadingOut(links);
    std::erase_if(plan.entries, [&](const CopyPlan::Entry &e) {
        if (e.kind != CopyPlan::Kind::Link || !out.count(QFile::encodeName(e.path).toStdString()))
            return false;
        plan.leftOut << e.path + QStringLiteral(" → ") + QFile::decodeName(e.target);
        return true;
    });
    plan.steps += qint64(plan.entries.size());
    return true;
}

// An open descriptor, closed with the object.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Whether an open entry of an add is still the file or folder the plan found.
bool asPlanned(int fd, const CopyPlan::Entry &entry)
{
    struct stat status;
    return ::fstat(fd, &status) == 0 && status.st_dev == entry.device && status.st_ino == entry.inode
        && (entry.kind == CopyPlan::Kind::Folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode));
}

// The answers of an open that say the entry is no longer what the plan
// found: gone, a link now, or no folder where one was.
bool changedSincePlan(int error)
{
    return error == ENOENT || error == ELOOP || error == ENOTDIR;
}

// The folders of an added folder, each reached from it one name at a time,
// never through a link, and each checked to be the folder the plan found
// there: a folder swapped since, for a link to another client's folder say,
// is not entered. One folder is held open at a time.
class PlannedFolders
{
public:
    PlannedFolders(int top, const CopyPlan &plan) : m_top(top)
    {
        for (const CopyPlan::Entry &entry : plan.entries)
            if (entry.kind == CopyPlan::Kind::Folder)
                m_planned.emplace(entry.path, &entry);
    }

    // The folder `path` (relative to the item added, empty for the item);
    // -1 when it cannot be opened (errno), or when it or a folder on the way
    // is no longer the one planned, which `changed` then names.
    int open(const QString &path, QString &changed)
    {
        if (path.isEmpty())
            return m_top;
        if (m_current.valid() && m_path == path)
            return m_current.get();
        m_current = Descriptor();
        Descriptor at;
        QString folder;
        for (const QString &name : path.split(QLatin1Char('/'))) {
            folder = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
            Descriptor next(::openat(at.valid() ? at.get() : m_top, QFile::encodeName(name).constData(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            const auto planned = m_planned.find(folder);
            if ((!next.valid() && changedSincePlan(errno))
                || (next.valid() && (planned == m_planned.end() || !asPlanned(next.get(), *planned->second)))) {
                changed = folder;
                return -1;
            }
            if (!next.valid())
                return -1;
            at = std::move(next);
        }
        m_current = std::move(at);
        m_path = path;
        return m_current.get();
    }

private:
    int m_top;
    std::map<QString, const CopyPlan::Entry *> m_planned;
    Descriptor m_current;
    QString m_path;
};

// Copies an open plain file into a new one.
bool copyFile(int in, const QString &from, const QString &to, Progress &progress, CopyFailure &failure)
{
    struct stat status;
    if (::fstat(in, &status) != 0)
        return failure.fail(errno, QStringLiteral("Not read: "), from);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           (status.st_mode & 0777) | S_IRUSR | S_IWUSR);
    if (out < 0)
        return failure.failWriting(errno, QStringLiteral("File not created: "), to);
    std::vector<char> buffer(kBytesPerStep);
    qint64 copied = 0;
    bool ok = true;
    while (ok) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0 || failure.fail(errno, QStringLiteral("Not read: "), from);
            break;
        }
        for (ssize_t written = 0; ok && written < got;) {
            const ssize_t w = ::write(out, buffer.data() + written, size_t(got - written));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0 || failure.failWriting(w < 0 ? errno : EIO, QStringLiteral("Not written: "), to);
            written += qMax<ssize_t>(w, 0);
        }
        progress.done += (copied + got) / kBytesPerStep - copied / kBytesPerStep;
        copied += got;
    }
    if (::close(out) != 0 && ok)
        ok = failure.failWriting(errno, QStringLiteral("Not written: "), to);
    return ok;
}

bool removeEntry(const QString &path);

// Makes what the plan found, each file and folder opened through the folder
// that holds it (see PlannedFolders) and never from anything but what the
// plan found there. An entry that changed since (another file or folder, a
// link, a pipe, gone) is left out with all it holds and named in `changed`:
// nothing is read from where it leads now. The item itself is taken as what
// it points to when it is a link (see planCopy); when it changed, nothing is
// made.
bool copyPlanned(const QString &source, const QString &destination, const CopyPlan &plan, Progress &progress,
                 QStringList &changed, CopyFailure &failure)
{
    const CopyPlan::Entry &item = plan.entries.front();
    const bool folder = item.kind == CopyPlan::Kind::Folder;
    Descriptor top(::open(QFile::encodeName(source).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
    if (!top.valid() && !changedSincePlan(errno))
        return failure.fail(errno, QStringLiteral("Not read: "), source);
    if (!top.valid() || !asPlanned(top.get(), item)) {
        failure.log = QStringLiteral("Changed while it was added: ") + logName(source);
        failure.reason = QStringLiteral("Es wurde verändert, während es hinzugefügt wurde.");
        return false;
    }
    PlannedFolders folders(top.get(), plan);
    QStringList skipped;
    for (const CopyPlan::Entry &entry : plan.entries) {
        if (ViewClientDocumentsTableViewController::beforeCopyingEntry)
            ViewClientDocumentsTableViewController::beforeCopyingEntry(entry.path);
        if (std::any_of(skipped.cbegin(), skipped.cend(),
                        [&](const QString &gone) { return entry.path.startsWith(gone + QLatin1Char('/')); }))
            continue;
        const QString to = entry.path.isEmpty() ? destination : destination + QLatin1Char('/') + entry.path;
        const QString from = entry.path.isEmpty() ? source : source + QLatin1Char('/') + entry.path;
        const QByteArray native = QFile::encodeName(to);
        const auto makeFolder = [&] {
            return ::mkdir(native.constData(), 0700) == 0
                || failure.failWriting(errno, QStringLiteral("Folder not created: "), to);
        };
        bool made = false;
        QString gone;
        if (entry.kind == CopyPlan::Kind::Link) {
            made = ::symlink(entry.target.constData(), native.constData()) == 0
                || failure.failWriting(errno, QStringLiteral("Link not created: "), to);
        } else if (entry.path.isEmpty()) {
            made = folder ? makeFolder() : copyFile(top.get(), from, to, progress, failure);
        } else {
            const qsizetype slash = entry.path.lastIndexOf(QLatin1Char('/'));
            const int at = folders.open(slash < 0 ? QString() : entry.path.left(slash), gone);
            if (at < 0 && gone.isEmpty())
                return failure.fail(errno, QStringLiteral("Folder not read: "), QFileInfo(from).path());
            const bool isFolder = entry.kind == CopyPlan::Kind::Folder;
            Descriptor in(at < 0 ? -1
                                 : ::openat(at, QFile::encodeName(entry.path.mid(slash + 1)).constData(),
                                            O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (isFolder ? O_DIRECTORY : O_NONBLOCK)));
            if (at >= 0 && !in.valid() && !changedSincePlan(errno))
                return failure.fail(errno, QStringLiteral("Not read: "), from);
            if (at >= 0 && (!in.valid() || !asPlanned(in.get(), entry)))
                gone = entry.path;
            if (gone.isEmpty())
                made = isFolder ? makeFolder() : copyFile(in.get(), from, to, progress, failure);
        }
        if (!gone.isEmpty()) {
            changed << gone;
            skipped << gone;
            // What was made of it before it changed goes too: it is named as
            // not taken, and is no whole of anything.
            removeEntry(destination + QLatin1Char('/') + gone);
            continue;
        }
        if (!made) {
            failure.item = entry.path;
            return false;
        }
        ++progress.done;
    }
    return true;
}

// Whether the open folder is where another file system, or another place
// of this one, is mounted (a network, FUSE or bind mount): what it holds is
// not the client's, and a removal leaves it be. `name` in `at`, or the
// folder `at` itself for an empty one.
bool mountedHere(int at, const char *name)
{
    struct statx sx {};
    return ::statx(at, name, AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH), STATX_BASIC_STATS, &sx) == 0
        && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

bool mountedHere(const QString &path)
{
    return mountedHere(AT_FDCWD, QFile::encodeName(path).constData());
}

// The folder `name` in `at`, never through a link: -1 where something else
// stands there now (errno ENOTDIR or ELOOP).
int openFolderAt(int at, const char *name)
{
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The entries below `name` in `at` and the entry itself, as a removal counts
// them; what cannot be read counts nothing.
qint64 countEntries(int at, const QByteArray &name)
{
    qint64 count = 1;
    QStringList names;
    const Descriptor folder(openFolderAt(at, name.constData()));
    if (folder.valid() && !mountedHere(folder.get(), "") && readFolder(folder.get(), names))
        for (const QString &inside : std::as_const(names))
            count += countEntries(folder.get(), QFile::encodeName(inside));
    return count;
}

qint64 countEntries(const QString &path)
{
    const Descriptor parent(::open(QFile::encodeName(QFileInfo(path).path()).constData(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return parent.valid() ? countEntries(parent.get(), QFile::encodeName(QFileInfo(path).fileName())) : 1;
}

// Names the item inside a folder that failed, from the folder down.
bool failedIn(const QString &entry, CopyFailure &failure)
{
    failure.item = failure.item.isEmpty() ? entry : entry + QLatin1Char('/') + failure.item;
    return false;
}

// Removes the entry `name` of the open folder `at` (`path` names it): a
// file, a link (not what it points to) or a folder with its content, up to
// the first thing that will not go; `removed` counts what went. Each entry
// is reached through the folder that holds it, never through a link: a
// folder that another program swaps for a link meanwhile is removed as the
// link it now is.
bool removeEntryAt(int at, const QByteArray &name, const QString &path, CopyFailure &failure, int &removed,
                   Progress *progress)
{
    const auto fail = [&] { return failure.fail(errno, QStringLiteral("Not removed: "), path); };
    struct stat status;
    if (::fstatat(at, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return fail();
    bool gone = false;
    if (S_ISDIR(status.st_mode)) {
        if (ViewClientDocumentsTableViewController::beforeEmptyingFolder)
            ViewClientDocumentsTableViewController::beforeEmptyingFolder(path);
        const Descriptor folder(openFolderAt(at, name.constData()));
        if (folder.valid()) {
            if (mountedHere(folder.get(), "")) {
                failure.mount = true;
                errno = EBUSY;
                return fail();
            }
            QStringList entries;
            if (!readFolder(folder.get(), entries))
                return fail();
            for (const QString &entry : std::as_const(entries))
                if (!removeEntryAt(folder.get(), QFile::encodeName(entry), path + QLatin1Char('/') + entry, failure,
                                   removed, progress))
                    return failedIn(entry, failure);
            if (::unlinkat(at, name.constData(), AT_REMOVEDIR) != 0)
                return fail();
            gone = true;
        } else if (errno != ENOTDIR && errno != ELOOP) {
            return fail();
        }
    }
    if (!gone && ::unlinkat(at, name.constData(), 0) != 0)
        return fail();
    ++removed;
    if (progress)
        ++progress->done;
    return true;
}

bool removeEntry(const QString &path, CopyFailure &failure, int &removed, Progress *progress = nullptr)
{
    const Descriptor parent(::open(QFile::encodeName(QFileInfo(path).path()).constData(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid())
        return failure.fail(errno, QStringLiteral("Not removed: "), path);
    return removeEntryAt(parent.get(), QFile::encodeName(QFileInfo(path).fileName()), path, failure, removed,
                         progress);
}

bool removeEntry(const QString &path)
{
    CopyFailure ignored;
    int removed = 0;
    return removeEntry(path, ignored, removed);
}

// The hidden name beside `path` that a copy fills and a removal empties,
// the image's own kind (see copyIntoPlace).
QString hiddenBeside(const QString &path)
{
    return QFile::decodeName(diskimage::DiskImage::temporaryPath(QFile::encodeName(path).toStdString()).c_str());
}

bool somethingAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The item is copied under a hidden name beside its place and then put there
// in one step, taking the place of an existing one only when `replace`: a
// copy that fails half-way leaves nothing under the name, and an item
// replaced stays as it was until the new one is complete. The hidden name is
// the image's own kind: should the program die before it is gone, the
// folder's next listing or the image's next attach takes it up.
bool copyIntoPlace(const QString &source, const QString &destination, bool replace, const CopyPlan &plan,
                   Progress &progress, QStringList &changed, CopyFailure &failure)
{
    const QString part = hiddenBeside(destination);
    if (!copyPlanned(source, part, plan, progress, changed, failure)) {
        removeEntry(part);
        return false;
    }
    const bool placed = replace ? ::renameat2(AT_FDCWD, QFile::encodeName(part).constData(), AT_FDCWD,
                                              QFile::encodeName(destination).constData(), RENAME_EXCHANGE)
            == 0
                                : FileOperations::renameNoReplace(part, destination, failure.log);
    if (!placed) {
        failure.code = errno;
        failure.step = CopyFailure::Step::Writing;
        if (replace)
            failure.log = QStringLiteral("The copy cannot take the place of the existing item: ")
                + qt_error_string(failure.code);
        removeEntry(part);
        return false;
    }
    // After the swap the hidden name holds the item replaced.
    if (replace && !removeEntry(part))
        LOG_ERROR_IN("copyItem(source:destination:)", QStringLiteral("The replaced item stays beside the new one"));
    return true;
}

// Turns the window's closing away while it is installed: the work's folder
// lies in the image's mount, which closing the window detaches.
class ClosingHeldOff : public QObject
{
    Q_OBJECT
public:
    explicit ClosingHeldOff(QWidget *window) : m_window(window)
    {
        if (m_window)
            m_window->installEventFilter(this);
    }
    ~ClosingHeldOff() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || event->type() != QEvent::Close)
            return false;
        event->ignore();
        return true;
    }

private:
    QPointer<QWidget> m_window;
};

// Runs `work` on a thread of its own while this thread keeps `window`
// drawing; work that takes longer than `showAfter` shows `text` over the
// window with how far it is, until it has ended. The user's input waits
// until then.
void runShown(QWidget *window, const QString &text, const Progress &progress, std::chrono::milliseconds showAfter,
              const std::function<void()> &work)
{
    QEventLoop loop;
    QPointer<LoadingOverlay> veil;
    QElapsedTimer since;
    since.start();
    const auto show = [&] {
        if (!window || since.elapsed() < showAfter.count())
            return;
        if (!veil) {
            veil = new LoadingOverlay(window);
            veil->setText(text);
        }
        veil->setProgress(progress.percent());
        veil->show();
        veil->raise();
    };
    const ClosingHeldOff heldOff(window);
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, &loop, show);
    show();
    tick.start();
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    delete veil;
}

enum class Existing { KeepBoth, Replace, Cancel };

// What an add left out: the user learns the names (they are the user's
// own), the log only how many.
void tellLeftOut(const QString &added, const QStringList &leftOut, const QStringList &changed)
{
    constexpr qsizetype kNamed = 20;
    LOG_ERROR_IN("copyItem(source:destination:)",
                 QStringLiteral("%1 links leading out of an added folder, pipes, sockets or devices were left out, "
                                "%2 entries that changed while they were added")
                     .arg(leftOut.size())
                     .arg(changed.size()));
    const auto named = [&](const QStringList &entries) {
        QStringList names;
        for (qsizetype i = 0; i < entries.size() && i < kNamed; ++i)
            names << added + QLatin1Char('/') + entries[i];
        if (entries.size() > kNamed)
            names << QStringLiteral("… und %1 weitere").arg(entries.size() - kNamed);
        return names.join(QLatin1Char('\n'));
    };
    QStringList told;
    if (!leftOut.isEmpty())
        told << QStringLiteral("Diese Einträge sind Verknüpfungen auf Orte außerhalb von „%1“ oder weder Dateien noch "
                               "Ordner. Das verschlüsselte Image kann sie nicht aufnehmen, daher wurden sie nicht "
                               "übernommen:\n%2")
                    .arg(added, named(leftOut));
    if (!changed.isEmpty())
        told << QStringLiteral("Diese Einträge wurden verändert, während „%1“ hinzugefügt wurde, und daher nicht "
                               "übernommen:\n%2")
                    .arg(added, named(changed));
    told << QStringLiteral("Alles andere ist hinzugefügt.")
            + (leftOut.isEmpty() ? QString()
                                 : QStringLiteral(" Eine Datei, auf die eine Verknüpfung zeigt, können Sie selbst "
                                                  "hinzufügen."));
    MessageBox::Warning(told.join(QStringLiteral("\n\n")),
                        QStringLiteral("Nicht alles aus „%1“ wurde hinzugefügt").arg(added));
}

Existing askAboutExisting(const QString &name, const QString &freeName)
{
    const std::optional<int> answer = MessageBox::Choose(
        QStringLiteral("„%1“ ist in diesem Ordner bereits vorhanden.").arg(name),
        QStringLiteral("Soll das vorhandene Dokument durch das neue ersetzt werden? Wenn Sie beide behalten, wird das "
                       "neue als „%1“ hinzugefügt.")
            .arg(freeName),
        {QStringLiteral("Beide behalten"), QStringLiteral("Ersetzen"), QStringLiteral("Abbrechen")});
    if (answer == 0)
        return Existing::KeepBoth;
    return answer == 1 ? Existing::Replace : Existing::Cancel;
}

}

ViewClientDocumentsTableViewController::ViewClientDocumentsTableViewController(QWidget *parent)
    : QTableView(parent)
    , m_model(new DocumentsListModel(this))
{
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    setSortingEnabled(true);
    connect(this, &QAbstractItemView::doubleClicked, this, [this] { tableViewDoubleClick(); });
}

void ViewClientDocumentsTableViewController::reloadListing()
{
    if (!representedObject)
        return;
    diskimage::DiskImage::removeStaleTemporaryItems(QFile::encodeName(representedObject->toLocalFile()).toStdString());
    m_directory.emplace(*representedObject);
    m_items = m_directory->sortedFiles(sortOrder, sortAscending);
    m_model->reset();
}

void ViewClientDocumentsTableViewController::clearListing()
{
    representedObject.reset();
    m_directory.reset();
    m_items.clear();
    m_model->reset();
}

void ViewClientDocumentsTableViewController::sortBy(int column, Qt::SortOrder order)
{
    static const Directory::FileOrder orders[] = {Directory::FileOrder::Name, Directory::FileOrder::Date,
                                                  Directory::FileOrder::Size};
    if (column < 0 || column > 2)
        return;
    sortOrder = orders[column];
    sortAscending = order == Qt::AscendingOrder;
    if (!m_directory)
        return;
    // The listing is re-sorted, not re-read.
    m_items = m_directory->sortedFiles(sortOrder, sortAscending);
    m_model->reset();
}

const Metadata *ViewClientDocumentsTableViewController::selectedEntry() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty() || !m_directory || rows.first().row() >= m_items.size())
        return nullptr;
    return &m_items[rows.first().row()];
}

void ViewClientDocumentsTableViewController::tableViewDoubleClick()
{
    const Metadata *entry = selectedEntry();
    if (!entry)
        return;
    if (!entry->isFolder) {
        DesktopOpener::openUrl(entry->url);
        return;
    }
    representedObject = entry->url;
    reloadListing();
}

void ViewClientDocumentsTableViewController::removeSelected()
{
    const Metadata *entry = selectedEntry();
    if (!entry)
        return;
    const QString path = entry->url.toLocalFile();
    const QString name = entry->name;
    // Moved aside under a hidden name first and removed there: a removal cut
    // short leaves nothing under the name that would pass for the whole, and
    // the folder's next listing or the image's next attach takes up the rest.
    const QString aside = hiddenBeside(path);
    CopyFailure failure;
    failure.step = CopyFailure::Step::Removing;
    int removed = 0;
    bool whole = false;
    bool shownAgain = true;
    Progress progress;
    runShown(window(), QStringLiteral("„%1“ wird gelöscht …").arg(name), progress, showProgressAfter, [&] {
        if (!FileOperations::renameNoReplace(path, aside, failure.log)) {
            failure.code = errno;
            failure.mount = errno == EBUSY && mountedHere(path);
            return;
        }
        progress.total = countEntries(aside);
        whole = removeEntry(aside, failure, removed, &progress);
        // What would not go stands where it stood, for the user to see.
        QString ignored;
        shownAgain = whole || FileOperations::renameNoReplace(aside, path, ignored);
    });
    if (!shownAgain)
        LOG_ERROR_IN("removeSelected()", QStringLiteral("What a removal left stays under a hidden name"));
    if (!whole) {
        LOG_ERROR_E_IN("removeSelected()", failure.log);
        const QString notRemoved = removed ? QStringLiteral("„%1“ konnte nicht ganz gelöscht werden.")
                                           : QStringLiteral("„%1“ konnte nicht gelöscht werden.");
        MessageBox::Warning(failure.shown(name), notRemoved.arg(name));
        // What did go shows in the folder's size.
        if (removed && notifyUpdate)
            notifyUpdate();
        return;
    }
    reloadListing();
    if (notifyUpdate)
        notifyUpdate();
}

bool ViewClientDocumentsTableViewController::copyItem(const QUrl &source, const QUrl &destination)
{
    QString target = destination.toLocalFile();
    const QString name = QFileInfo(target).fileName();
    bool replace = false;
    if (somethingAt(target)) {
        QString freeName = target;
        Paths::MakeUniqueFileUrl(freeName);
        switch (askAboutExisting(name, QFileInfo(freeName).fileName())) {
        case Existing::KeepBoth:
            target = freeName;
            break;
        case Existing::Replace:
            replace = true;
            break;
        case Existing::Cancel:
            return false;
        }
    }
    const QString from = source.toLocalFile();
    const QString added = QFileInfo(from).fileName();
    CopyFailure failure;
    CopyPlan plan;
    QStringList changed;
    Progress progress;
    bool copied = false;
    runShown(window(), QStringLiteral("„%1“ wird hinzugefügt …").arg(added), progress, showProgressAfter, [&] {
        if (!planCopy(from, target, plan, failure))
            return;
        progress.total = plan.steps;
        copied = copyIntoPlace(from, target, replace, plan, progress, changed, failure);
    });
    if (!copied) {
        // A result too large for the file system is no fault of the program.
        if (failure.code != ERANGE)
            LOG_ERROR_E_IN("copyItem(source:destination:)", failure.log);
        const QString notAdded =
            QStringLiteral("„%1“ konnte nicht hinzugefügt werden. Im Ordner ist nichts verändert.").arg(added);
        if (const QString why = failure.shown(added); !why.isEmpty())
            MessageBox::Warning(why, notAdded);
        else
            MessageBox::Warning(notAdded);
        return false;
    }
    reloadListing();
    if (!plan.leftOut.isEmpty() || !changed.isEmpty())
        tellLeftOut(added, plan.leftOut, changed);
    return true;
}

bool ViewClientDocumentsTableViewController::dropURLs(const QList<QUrl> &urls)
{
    if (!representedObject)
        return false;
    bool all = true;
    const QString folder = representedObject->toLocalFile();
    for (const QUrl &url : urls) {
        const QString name = QFileInfo(QDir::cleanPath(url.toLocalFile())).fileName();
        if (!url.isLocalFile() || name.isEmpty()) {
            all = false;
            continue;
        }
        all = copyItem(url, QUrl::fromLocalFile(folder + QLatin1Char('/') + name)) && all;
    }
    reloadListing();
    if (notifyUpdate)
        notifyUpdate();
    return all;
}

bool ViewClientDocumentsTableViewController::acceptsDropAt(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return true;
    // The item view's own margins for "above" and "below" an item.
    const QRect rect = visualRect(index);
    const int margin = qBound(2, qRound(qreal(rect.height()) / 5.5), 12);
    return position.y() - rect.top() < margin || rect.bottom() - position.y() < margin;
}

void ViewClientDocumentsTableViewController::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls() && representedObject)
        event->acceptProposedAction();
    else
        event->ignore();
}

void ViewClientDocumentsTableViewController::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls() && representedObject && acceptsDropAt(event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ViewClientDocumentsTableViewController::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls() || !acceptsDropAt(event->position().toPoint())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    dropURLs(event->mimeData()->urls());
}

#include "ViewClientDocumentsTableViewController.moc"
