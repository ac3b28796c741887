#include "shell/GeneralHelpers.h"

#include "shell/AppState.h"
#include "shell/Extensions.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/TempFolderRegistry.h"
#include "shell/TherapistAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QUuid>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr QLatin1String kTempFolderStart("sorvalin-");
constexpr QLatin1String kLockEnd(".lock");
// Hex digits of a run's token.
constexpr int kTokenLength = 32;

// What marks a run's temporary folders as its own: a token of its own in
// their names ("sorvalin-" token "-" …) and a lock file beside them
// ("sorvalin-" token ".lock") that the run holds locked while it lives. The
// system lets go of the lock when the process ends, however it ends, and no
// other process can hold it for the run: a pid used again by another
// process says nothing of it.
struct RunLock
{
    pid_t owner = 0;
    QString token;
    // Its lock file, held open, in each folder it made temporary folders in.
    QHash<QString, int> held;
};

RunLock &runLock()
{
    static RunLock lock;
    return lock;
}

QString lockFileOf(const QString &folder, const QString &token)
{
    return folder + QLatin1Char('/') + kTempFolderStart + token + kLockEnd;
}

// Whether `fd` is still the file at `path`: the close of the main window
// removes the run's lock files with its folders.
bool stillAt(int fd, const QString &path)
{
    struct stat held {};
    struct stat there {};
    return ::fstat(fd, &held) == 0 && ::lstat(QFile::encodeName(path).constData(), &there) == 0
        && held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

RunLock &currentRun()
{
    RunLock &run = runLock();
    if (run.owner != ::getpid()) {
        // A forked child shares its parent's locks; it marks its folders as
        // its own. Closing the inherited descriptors leaves the parent's
        // locks held.
        for (const int fd : std::as_const(run.held))
            ::close(fd);
        run.held.clear();
        run.owner = ::getpid();
        run.token = QUuid::createUuid().toString(QUuid::Id128);
    }
    return run;
}

// Holds the run's lock in `folder`; false when it cannot be made (`error`
// says why).
bool holdRunLock(const QString &folder, QString &error)
{
    RunLock &run = currentRun();
    const QString path = lockFileOf(folder, run.token);
    if (const auto it = run.held.constFind(folder); it != run.held.cend()) {
        if (stillAt(*it, path))
            return true;
        ::close(*it);
        run.held.remove(folder);
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = QStringLiteral("Could not create %1: %2").arg(logName(path), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = QStringLiteral("Could not lock %1: %2").arg(logName(path), QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        return false;
    }
    run.held.insert(folder, fd);
    return true;
}

// Lets go of the run's lock files: its folders are gone.
void releaseRunLocks()
{
    RunLock &run = runLock();
    if (run.owner != ::getpid())
        return;
    for (auto it = run.held.cbegin(); it != run.held.cend(); ++it) {
        ::unlink(QFile::encodeName(lockFileOf(it.key(), run.token)).constData());
        ::close(it.value());
    }
    run.held.clear();
}

bool isToken(QStringView text)
{
    return text.size() == kTokenLength
        && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

// Whether the run that made the tracked folder `path` has ended; none when
// its name does not say. `lockFile` receives the run's lock file.
std::optional<bool> makerEnded(const QString &path, QString &lockFile)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!name.startsWith(kTempFolderStart))
        return std::nullopt;
    const QString rest = name.mid(kTempFolderStart.size());
    const QString first = rest.section(QLatin1Char('-'), 0, 0);
    if (isToken(first)) {
        const RunLock &run = runLock();
        if (run.owner == ::getpid() && first == run.token)
            return false;
        lockFile = lockFileOf(info.path(), first);
        const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT ? std::optional<bool>(true) : std::nullopt;
        const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        const int why = errno;
        ::close(fd);
        if (free)
            return true;
        return why == EWOULDBLOCK ? std::optional<bool>(false) : std::nullopt;
    }
    // Named by an older version with its maker's pid alone: a pid used
    // again keeps such a folder until it is free.
    bool ok = false;
    const qint64 pid = first.toLongLong(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    if (pid_t(pid) == ::getpid())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Deletes the tracked folders `remove` picks; a folder that cannot be
// deleted stays tracked for the next time.
void deleteTracked(TempFolderRegistry &registry, const std::function<bool(const QString &)> &remove)
{
    std::optional<QStringList> list = registry.urlToDelete();
    if (!list || list->isEmpty())
        return;
    QStringList paths = *list;
    for (int i = paths.size() - 1; i >= 0; --i) {
        if (!remove(paths.at(i)))
            continue;
        const QFileInfo info(paths.at(i));
        if (!info.exists() && !info.isSymLink()) {
            paths.removeAt(i);
            continue;
        }
        bool removed = false;
        if (info.isDir() && !info.isSymLink())
            removed = QDir(paths.at(i)).removeRecursively();
        else
            removed = QFile::remove(paths.at(i));
        if (removed)
            paths.removeAt(i);
    }
    if (paths != *list)
        registry.setUrlToDelete(paths);
}
}

std::optional<QString> lib::GetTempPath()
{
    // Named with the run's token and made beside its held lock, so that a
    // later start tells the folders of a run that ended from those of one
    // that still runs.
    const TemporaryDirectoryResult made = urlForUniqueTemporaryDirectory(
        kTempFolderStart + currentRun().token + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!made.path) {
        ::LogFailure(__FILE__, __LINE__, "GetTempPath()", ErrorDescription{made.error});
        return std::nullopt;
    }
    QString error;
    if (!holdRunLock(QFileInfo(*made.path).path(), error)) {
        ::rmdir(QFile::encodeName(*made.path).constData());
        ::LogFailure(__FILE__, __LINE__, "GetTempPath()", ErrorDescription{error});
        return std::nullopt;
    }
    TempFolderRegistry &registry = TempFolderRegistry::current();
    QStringList paths = registry.urlToDelete().value_or(QStringList());
    paths.append(*made.path);
    registry.setUrlToDelete(paths);
    return made.path;
}

TemporaryDirectoryResult urlForUniqueTemporaryDirectory(const std::optional<QString> &preferredName)
{
    const QString base = preferredName && !preferredName->isEmpty()
        ? *preferredName
        : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDir tmp(QDir::tempPath());
    // Exports of client documents pass through these folders; nobody else
    // on the machine may read them.
    auto make = [&](const QString &name) { return ::mkdir(QFile::encodeName(tmp.filePath(name)).constData(), 0700) == 0; };
    // A taken name is no error: base, base-1 … base-100, then a random name.
    for (int n = 0; n <= 100; ++n) {
        const QString name = n == 0 ? base : base + QLatin1Char('-') + QString::number(n);
        if (make(name))
            return {tmp.filePath(name), {}};
        if (errno != EEXIST)
            return {std::nullopt, QStringLiteral("Could not create %1: %2")
                                      .arg(logName(tmp.filePath(name)), QString::fromLocal8Bit(std::strerror(errno)))};
    }
    const QString name = GetRandomString(10);
    if (make(name))
        return {tmp.filePath(name), {}};
    const QString error = QStringLiteral("Could not create %1: %2")
                              .arg(logName(tmp.filePath(name)), QString::fromLocal8Bit(std::strerror(errno)));
    LOG_ERROR_E_IN("urlForUniqueTemporaryDirectory(preferredName:)", error);
    return {std::nullopt, error};
}

void DeleteTempFolders()
{
    DeleteTempFolders(TempFolderRegistry::current());
    releaseRunLocks();
}

void DeleteTempFolders(TempFolderRegistry &registry)
{
    deleteTracked(registry, [](const QString &) { return true; });
}

void DeleteTempFoldersOfEndedRuns()
{
    DeleteTempFoldersOfEndedRuns(TempFolderRegistry::current());
}

void DeleteTempFoldersOfEndedRuns(TempFolderRegistry &registry)
{
    // A folder whose maker cannot be told stays for the close of this run.
    QSet<QString> endedLocks;
    deleteTracked(registry, [&endedLocks](const QString &folder) {
        QString lockFile;
        const bool ended = makerEnded(folder, lockFile).value_or(false);
        if (ended && !lockFile.isEmpty())
            endedLocks.insert(lockFile);
        return ended;
    });
    // Nobody holds them: their runs have ended, and no run takes up another's token.
    for (const QString &lockFile : std::as_const(endedLocks))
        ::unlink(QFile::encodeName(lockFile).constData());
}

namespace {
QString drawCode()
{
    QRandomGenerator *rng = QRandomGenerator::global();
    const int number = int(rng->bounded(999999));
    const QChar first = QChar(u'A' + rng->bounded(25));
    const QChar second = QChar(u'A' + rng->bounded(25));
    return QString(first) + second + QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
}
}

QString GetUniqueCode()
{
    TherapistAccess *therapist = TherapistAccess::current();
    Q_ASSERT(therapist);
    if (!therapist) {
        LOG_ERROR(QStringLiteral("No therapist logged in"));
        return drawCode();
    }
    return GetUniqueCode(*therapist);
}

QString GetUniqueCode(TherapistAccess &therapist)
{
    QString code = drawCode();
    while (therapist.hasIssuedCode(code))
        code = drawCode();
    therapist.addIssuedCode(code);
    return code;
}

QString GetRandomString(int length)
{
    static const QString chars = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString out;
    out.reserve(qMax(0, length));
    for (int i = 0; i < length; ++i)
        out += chars.at(int(QRandomGenerator::global()->bounded(chars.size())));
    return out;
}

std::optional<QString> CreateBillCode(bool isSpending, const std::optional<QDateTime> &date,
                                      const std::function<std::optional<QString>(bool)> &askUser)
{
    return CreateBillCode(isSpending, date, askUser, TherapistAccess::current());
}

std::optional<QString> CreateBillCode(bool isSpending, const std::optional<QDateTime> &date,
                                      const std::function<std::optional<QString>(bool)> &askUser,
                                      TherapistAccess *therapist)
{
    if (askUser) {
        if (std::optional<QString> chosen = askUser(isSpending)) {
            // Blanks typed at its ends are no part of a number.
            *chosen = chosen->trimmed();
            // Recorded like an issued number, so the count never hands it out again.
            if (therapist && !chosen->isEmpty())
                therapist->recordPickedBillCode(*chosen, date && date->isValid() ? *date : QDateTime::currentDateTime(),
                                                isSpending);
            return chosen;
        }
    }
    const QDateTime now = QDateTime::currentDateTime();
    const int currentYear = now.date().year();
    QDateTime forNumber = now;
    if (date && date->isValid() && date->date().year() == currentYear - 1) {
        const QString question = QStringLiteral("Die zu erstellende Transaktion ist nicht mit dem Jahr ")
            + QString::number(currentYear)
            + QStringLiteral(" datiert.\nWollen Sie den Referenznummernkreis des vorherigen Jahres verwenden?");
        if (MessageBox::Question(question))
            forNumber = *date;
    }
    if (!therapist)
        return std::nullopt;
    return therapist->nextBillCode(forNumber, isSpending);
}

qint64 GetNextCustomerNumber()
{
    return GetNextCustomerNumber(TherapistAccess::current());
}

qint64 GetNextCustomerNumber(TherapistAccess *therapist)
{
    const std::optional<qint64> current = therapist ? therapist->currentCustomerNumber() : std::nullopt;
    const qint64 next = current ? *current + 1 : 1;
    if (therapist)
        therapist->setCurrentCustomerNumber(next);
    return next;
}

bool IsValidSocialSecurityNumber(const std::optional<QString> &number)
{
    if (!number || number->size() != 10)
        return false;
    // Ten digits and nothing else: a sign would count as a negative digit.
    int d[10];
    for (int i = 0; i < 10; ++i) {
        const QChar c = number->at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        d[i] = c.unicode() - 48;
    }
    const int sum = 3 * d[0] + 7 * d[1] + 9 * d[2] + 5 * d[4] + 8 * d[5] + 4 * d[6] + 2 * d[7] + 1 * d[8]
        + 6 * d[9];
    return sum % 11 == d[3];
}

std::optional<QDateTime> ParseDate(const QString &text)
{
    for (const QString &format : AppState::dateFormats) {
        const QDateTime parsed = QDateTime::fromString(text, lenientParseFormat(format));
        if (parsed.isValid())
            return parsed;
    }
    return std::nullopt;
}

double TimeStringToSeconds(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const QStringList parts = text.split(QLatin1Char(':'));
    double total = 0;
    double factor = 1;
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        const QString &part = parts.at(i);
        bool ok = false;
        double value = 0;
        bool hasSpace = false;
        for (const QChar c : part)
            hasSpace = hasSpace || c.isSpace();
        if (!hasSpace)
            value = QLocale::c().toDouble(part, &ok);
        total += (ok ? value : 0) * factor;
        factor *= 60;
    }
    return total;
}

namespace {
QDateTime dayOfCurrentYear(int month, int day, const char *function)
{
    const QDate d(QDate::currentDate().year(), month, day);
    const QDateTime result(d, QTime(0, 0));
    if (!result.isValid()) {
        LOG_ERROR_IN(function, QStringLiteral("Should not happen..."));
        return QDateTime::currentDateTime();
    }
    return result;
}
}

QDateTime getFirstDayOfCurrentYear()
{
    return dayOfCurrentYear(1, 1, "getFirstDayOfCurrentYear()");
}

QDateTime getLastDayOfCurrentYear()
{
    return dayOfCurrentYear(12, 31, "getLastDayOfCurrentYear()");
}

void deleteAllFilesFromDirectory(const QString &path)
{
    QDir dir(path);
    if (!dir.exists()) {
        LOG_ERROR_E_IN("deleteAllFilesFromDirectory(path:)",
                       QStringLiteral("The folder „%1“ does not exist").arg(logName(path)));
        return;
    }
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name.contains(QStringLiteral("AutoBackups")) || name.contains(QStringLiteral("TempBackups")))
            continue;
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
        if (!removed) {
            LOG_ERROR_E_IN("deleteAllFilesFromDirectory(path:)",
                           QStringLiteral("Could not delete %1").arg(logName(entry.filePath())));
            return;
        }
    }
}
