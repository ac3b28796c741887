#include "shell/GeneralHelpers.h"

#include "shell/AppState.h"
#include "shell/Extensions.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/TempFolderRegistry.h"
#include "shell/TherapistAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QUuid>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr QLatin1String kTempFolderStart("sorvalin-");

// The process that made a tracked folder, from its name ("sorvalin-" pid "-"
// …); none for a name of another form.
std::optional<pid_t> makerOf(const QString &folder)
{
    const QString name = QFileInfo(folder).fileName();
    if (!name.startsWith(kTempFolderStart))
        return std::nullopt;
    bool ok = false;
    const qint64 pid = name.mid(kTempFolderStart.size()).section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
    return ok && pid > 0 ? std::optional<pid_t>(pid_t(pid)) : std::nullopt;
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
    // Named with the process that uses it, so that a later start tells the
    // folders of a run that ended from those of one that still runs.
    const TemporaryDirectoryResult made = urlForUniqueTemporaryDirectory(
        kTempFolderStart + QString::number(::getpid()) + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!made.path) {
        ::LogFailure(__FILE__, __LINE__, "GetTempPath()", ErrorDescription{made.error});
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
    deleteTracked(registry, [](const QString &folder) {
        const std::optional<pid_t> maker = makerOf(folder);
        return maker && *maker != ::getpid() && ::kill(*maker, 0) != 0 && errno == ESRCH;
    });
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
