#include "shell/LogManager.h"

#include "shell/AppState.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <execinfo.h>
#include <locale.h>
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex &logMutex()
{
    static std::mutex m;
    return m;
}

QString &logText()
{
    static QString text;
    return text;
}

LogManager::Uploader &uploader()
{
    static LogManager::Uploader u;
    return u;
}

QString &reservedName()
{
    static QString name = QStringLiteral("svsupport");
    return name;
}

QString callStackText()
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    char **symbols = backtrace_symbols(frames, count);
    QString out = QStringLiteral("[");
    for (int i = 0; i < count; ++i) {
        QString frame = symbols ? QString::fromLocal8Bit(symbols[i]) : QString();
        frame.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        frame.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        if (i > 0)
            out += QStringLiteral(", ");
        out += QLatin1Char('"') + frame + QLatin1Char('"');
    }
    std::free(symbols);
    out += QLatin1Char(']');
    return out;
}

// What stands in the log where a name of the user's was: the therapist's own
// folders and the documents in them are named after clients.
const QString &nameMark()
{
    static const QString mark = QStringLiteral("„…“");
    return mark;
}

// Qt's file errors that name the file, by the context they are translated in;
// %1 is the file, whatever form the caller gave it.
struct QtText
{
    const char *context;
    const char *source;
};
constexpr QtText kQtTextsNamingAFile[] = {
    {"QFile", "Cannot open %1 for input"},
    {"QFile", "Cannot create %1 for output: %2"},
    {"QFile", "Unable to restore from %1: %2"},
    {"QSaveFile", "Existing file %1 is not writable"},
    {"QSaveFile", "QSaveFile cannot open '%1' without direct write fallback enabled."},
};
// The reasons Qt gives of its own for a file that failed.
constexpr QtText kQtReasons[] = {
    {"QIODevice", "No such file or directory"},
    {"QIODevice", "Permission denied"},
    {"QIODevice", "file to open is a directory"},
    {"QIODevice", "No space left on device"},
    {"QIODevice", "Too many open files"},
    {"QIODevice", "Unknown error"},
    {"QFile", "Cannot remove source file"},
    {"QFile", "Destination file is the same file."},
    {"QFile", "Destination file exists"},
    {"QFile", "Will not rename sequential file using block copy"},
    {"QFile", "Source file does not exist."},
    {"QSaveFile", "Filename refers to a directory"},
    {"QSaveFile", "Writing canceled by application"},
};

// Each text as Qt writes it now (translated or not) and in English.
QStringList bothForms(const QtText &text)
{
    QStringList out{QString::fromUtf8(text.source)};
    if (QCoreApplication::instance()) {
        const QString translated = QCoreApplication::translate(text.context, text.source);
        if (translated != out.first())
            out << translated;
    }
    return out;
}

// The system's reasons for a failed file operation, in the language the
// program writes them in now and in English.
QStringList systemReasons()
{
    static const locale_t english = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    QStringList out;
    constexpr int lastErrorNumber = 133; // EHWPOISON, the highest of Linux
    for (int code = 1; code <= lastErrorNumber; ++code) {
        char buffer[256];
        out << QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
        if (english)
            out << QString::fromLocal8Bit(strerror_l(code, english));
    }
    for (const QtText &reason : kQtReasons)
        out << bothForms(reason);
    return out;
}

bool isCloser(QChar c)
{
    return QStringView(u")]}>\"'“”»›.,;").contains(c);
}

bool isPathBoundary(QStringView line, qsizetype at)
{
    return at == 0 || line[at - 1].isSpace() || QStringView(u"([{<\"'„‚«‹=,;").contains(line[at - 1]);
}

// Where an absolute path, a path under the home or a file URL starts in the
// line, from `from` on; -1 when none does. The program's resources (":/…")
// are no path of the user's.
qsizetype pathStart(QStringView line, qsizetype from)
{
    for (qsizetype at = from; at < line.size(); ++at) {
        if (!isPathBoundary(line, at))
            continue;
        if (line[at] == QLatin1Char('/') && at + 1 < line.size() && !line[at + 1].isSpace() && !isCloser(line[at + 1]))
            return at;
        if (line.mid(at).startsWith(u"~/") || line.mid(at).startsWith(u"file://", Qt::CaseInsensitive))
            return at;
    }
    return -1;
}

// Where the system's reason starts behind a path that runs to the end of the
// line (": No such file or directory"), or the closing marks that end the
// line; what stands before it is the path.
qsizetype reasonBehindPath(QStringView line, qsizetype pathAt, const QStringList &reasons)
{
    for (qsizetype colon = line.indexOf(u": ", pathAt); colon >= 0; colon = line.indexOf(u": ", colon + 1)) {
        const QStringView rest = line.mid(colon + 2);
        for (const QString &reason : reasons) {
            if (reason.isEmpty() || !rest.startsWith(reason))
                continue;
            const QStringView after = rest.mid(reason.size());
            if (std::all_of(after.begin(), after.end(), isCloser))
                return colon;
        }
    }
    qsizetype end = line.size();
    while (end > pathAt + 1 && isCloser(line[end - 1]))
        --end;
    return end;
}

// Qt's text that names a file: its %1 becomes the mark. Before a text with
// nothing in front of the name, the name starts where a path does, or else
// at the line's start.
void markQtFileName(QString &line, const QString &text)
{
    const qsizetype arg = text.indexOf(QLatin1String("%1"));
    if (arg < 0)
        return;
    const QString before = text.left(arg);
    QString after = text.mid(arg + 2);
    if (const qsizetype next = after.indexOf(QRegularExpression(QStringLiteral("%\\d"))); next >= 0)
        after.truncate(next);
    if (after.isEmpty())
        return;
    const qsizetype end = line.lastIndexOf(after);
    if (end < 0)
        return;
    qsizetype start = 0;
    if (!before.isEmpty()) {
        const qsizetype at = line.indexOf(before);
        if (at < 0 || at + before.size() >= end)
            return;
        start = at + before.size();
    } else if (const qsizetype path = pathStart(line, 0); path >= 0 && path < end) {
        start = path;
    }
    if (start < end)
        line.replace(start, end - start, nameMark());
}

std::mutex &programFoldersMutex()
{
    static std::mutex m;
    return m;
}

QStringList &programFolders()
{
    static QStringList folders;
    return folders;
}

// How far a folder whose entries the program names, or one such entry, runs
// from `at`: the folder becomes the mark, the entry's name stays. -1 when the
// path there is none of them; `below` tells whether the path goes on below
// the entry, into what the user put there.
qsizetype programFolderEnd(QString &line, qsizetype at, const QStringList &folders, bool &below)
{
    const auto endsName = [](QChar c) { return c.isSpace() || QStringView(u"/)]}>\"'“”»›,;:").contains(c); };
    for (const QString &folder : folders) {
        const qsizetype after = at + folder.size();
        if (!QStringView(line).mid(at).startsWith(folder))
            continue;
        // Only the entries are the program's names: a space or a dot after
        // the folder's own path may go on with a name of the user's.
        const QStringView rest = QStringView(line).mid(after);
        if (!rest.startsWith(u'/') && !rest.startsWith(u':') && !std::all_of(rest.begin(), rest.end(), isCloser))
            continue;
        line.replace(at, folder.size(), nameMark());
        qsizetype end = at + nameMark().size();
        below = false;
        if (end < line.size() && line[end] == QLatin1Char('/')) {
            ++end;
            while (end < line.size() && !endsName(line[end]))
                ++end;
            below = end < line.size() && line[end] == QLatin1Char('/');
            if (below)
                ++end;
        }
        return end;
    }
    return -1;
}

QString lineWithoutNames(QString line, const QStringList &qtTexts, const QStringList &folders,
                         std::optional<QStringList> &reasons)
{
    for (const QString &text : qtTexts)
        markQtFileName(line, text);
    for (qsizetype at = pathStart(line, 0); at >= 0; at = pathStart(line, at)) {
        bool below = false;
        const qsizetype folderEnd = programFolderEnd(line, at, folders, below);
        if (folderEnd >= 0 && !below) {
            at = folderEnd;
            continue;
        }
        const qsizetype start = folderEnd >= 0 ? folderEnd : at;
        if (!reasons)
            reasons = systemReasons();
        const qsizetype end = reasonBehindPath(line, start, *reasons);
        if (end > start)
            line.replace(start, end - start, nameMark());
        break;
    }
    return line;
}

}

namespace LogManager {

QString withoutUserNames(const QString &text)
{
    QString out = text;
    // Names the program quotes itself, as the disk-image tool does: all from
    // the first „ to the last “, so a name that holds the marks goes too.
    if (const qsizetype open = out.indexOf(QStringLiteral("„")); open >= 0) {
        const qsizetype close = out.lastIndexOf(QStringLiteral("“"));
        const qsizetype end = close > open ? close + 1 : out.size();
        out.replace(open, end - open, nameMark());
    }
    QStringList qtTexts;
    for (const QtText &text : kQtTextsNamingAFile)
        qtTexts << bothForms(text);
    QStringList folders;
    {
        std::lock_guard<std::mutex> lock(programFoldersMutex());
        folders = programFolders();
    }
    std::optional<QStringList> reasons;
    QStringList lines = out.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = lineWithoutNames(line, qtTexts, folders, reasons);
    return lines.join(QLatin1Char('\n'));
}

void addFolderOfProgramNames(const QString &folder)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!path.startsWith(QLatin1Char('/')) || path.size() < 2)
        return;
    std::lock_guard<std::mutex> lock(programFoldersMutex());
    if (programFolders().contains(path))
        return;
    programFolders() << path;
    // A folder inside another is matched first.
    std::sort(programFolders().begin(), programFolders().end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

}

namespace {

QString linePrefix(const char *file, int line, const char *function)
{
    return QStringLiteral("ERROR at") + QString::fromUtf8(file) + QLatin1Char(':') + QString::number(line)
        + QStringLiteral(" : ") + QString::fromUtf8(function) + QStringLiteral(" -> ");
}

// Every line passes here on its way to the log, the system log and so the
// upload: the one place where the user's names are taken out.
void writeEntry(const char *file, int line, const char *function, const QString &text)
{
    const QString logLine = linePrefix(file, line, function) + LogManager::withoutUserNames(text);
    const QString stack = callStackText();
    {
        std::lock_guard<std::mutex> lock(logMutex());
        logText() += QLatin1Char('\n') + logLine;
    }
    {
        std::lock_guard<std::mutex> lock(logMutex());
        logText() += QStringLiteral("\nCallstack:") + stack;
    }
    // The line is passed as an argument, never as the format.
    syslog(LOG_ERR, "%s", logLine.toUtf8().constData());
}

}

void LogError(const char *file, int line, const char *function, const QString &message)
{
    writeEntry(file, line, function, message);
}

void LogError(const char *file, int line, const char *function, const ErrorDescription &error)
{
    writeEntry(file, line, function, LogManager::scrubErrorText(error.text));
}

void LogError(const char *file, int line, const char *function, const ErrorDescription &error,
              const QString &message)
{
    writeEntry(file, line, function,
               QStringLiteral("[msg:]") + message + QStringLiteral("\n\n[error:]\n") + LogManager::scrubErrorText(error.text));
}

void LogFailure(const char *file, int line, const char *function, const ErrorDescription &error)
{
    writeEntry(file, line, function, LogManager::scrubErrorText(error.text) + QLatin1Char(')'));
}

namespace LogManager {

QString errorLog()
{
    std::lock_guard<std::mutex> lock(logMutex());
    return logText();
}

QString scrubErrorText(const QString &text)
{
    const QRegularExpression re(QStringLiteral("data\\:\\s\\{([^}]+)\\}\\)"));
    if (!re.isValid()) {
        std::fprintf(stdout, "%s\n", re.errorString().toUtf8().constData());
        return text;
    }
    QString out = text;
    out.replace(re, QStringLiteral("REMOVED"));
    return out;
}

void clearForTests()
{
    std::lock_guard<std::mutex> lock(logMutex());
    logText().clear();
}

std::optional<QString> uploadText(const std::optional<QString> &loginUserName,
                                  const std::optional<QString> &buildNumber)
{
    const QString log = errorLog();
    if (log.isEmpty())
        return std::nullopt;
    if (loginUserName && *loginUserName == reservedName())
        return std::nullopt;
    if (buildNumber)
        return QStringLiteral("Version: ") + *buildNumber + QStringLiteral("\n\n") + log;
    return log;
}

void setUploader(Uploader u)
{
    uploader() = std::move(u);
}

void setReservedAccountName(const QString &name)
{
    reservedName() = name;
}

QString reservedAccountName()
{
    return reservedName();
}

}

bool UploadErrorLog(std::function<void()> completion)
{
    const auto text = LogManager::uploadText(AppState::loginUserName, QStringLiteral(SORVALIN_BUILD_NUMBER));
    if (!text || !uploader())
        return false;
    uploader()(*text, false, std::move(completion));
    return true;
}
