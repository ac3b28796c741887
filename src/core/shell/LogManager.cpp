#include "shell/LogManager.h"

#include "shell/AppState.h"
#include "shell/SystemErrorText.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QUrl>

#include <execinfo.h>
#include <locale.h>
#include <syslog.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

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

// Each frame quoted as the call stack lists it, by its address: naming a
// frame looks its module and symbol up, which costs more than the rest of an
// entry, and a program logs from the same few places over and over.
QString callStackText()
{
    static std::mutex framesMutex;
    static QHash<void *, QString> quotedFrames;
    void *frames[64];
    const int count = backtrace(frames, 64);
    QString out = QStringLiteral("[");
    std::lock_guard<std::mutex> lock(framesMutex);
    for (int i = 0; i < count; ++i) {
        auto quoted = quotedFrames.constFind(frames[i]);
        if (quoted == quotedFrames.cend()) {
            char **symbol = backtrace_symbols(frames + i, 1);
            QString frame = symbol ? LogManager::frameText(symbol[0]) : QString();
            std::free(symbol);
            frame.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            frame.replace(QLatin1Char('"'), QStringLiteral("\\\""));
            quoted = quotedFrames.insert(frames[i], QLatin1Char('"') + frame + QLatin1Char('"'));
        }
        if (i > 0)
            out += QStringLiteral(", ");
        out += *quoted;
    }
    out += QLatin1Char(']');
    return out;
}

// Where a name of the user's is composed into a text, it stands between
// these two: characters that no text of the user or the system holds.
constexpr char16_t kMarkOpen = 0xFDD0;
constexpr char16_t kMarkClose = 0xFDD1;

bool isMark(QChar c)
{
    return c.unicode() == kMarkOpen || c.unicode() == kMarkClose;
}

QString withoutMarks(QStringView text)
{
    QString out = text.toString();
    out.removeIf(isMark);
    return out;
}

QString marked(const QString &text)
{
    return QChar(kMarkOpen) + text + QChar(kMarkClose);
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

// The kinds of file a neutral name keeps ("….ics"): what the program and
// a practice's documents are made of. Any other ending may be a name.
constexpr const char *kFileKinds[] = {
    "ics", "ifb", "vcs", "pdf", "xlsx", "xlsm", "xls", "csv", "html", "htm", "xml", "rtf", "txt", "md", "json",
    "docx", "doc", "odt", "ods", "odp", "pptx", "ppt", "pages", "numbers", "eml", "msg", "zip", "svbackup",
    "sparseimage", "dmg", "sqlite", "sqlite-wal", "sqlite-shm", "db", "wal", "shm", "part", "tmp", "lock",
    "attached", "png", "jpg", "jpeg", "gif", "tif", "tiff", "heic", "bmp", "svg", "webp", "m4a", "mp3", "wav",
    "aac", "caf", "ogg", "opus", "flac", "mp4", "mov", "m4v", "avi", "webm", "qm", "log", "dat", "bin", "plist",
    "ini", "conf", "cfg"};
// The names the program gives its own files and folders; they stay in a
// line and tell where a failure was.
constexpr const char *kProgramNames[] = {
    ".Sorvalin", ".SorvalinDemo", "Sorvalin", "Kalender", "AutoBackups", "ErrorLogs", "DiagnosticReports", "Volumes",
    "Clients", "Rechnungen", "SessionRecordings", "VoiceProtocolls", "SessionTemplate", "ExportVorlagen",
    "RechnungsVorlagen", "KurzprotokollVorlagen", "LangprotokollVorlagen", "BestaetigungsVorlagen",
    "FinanzVorlagen", "GewinnübersichtVorlagen", "displayname", "version"};
// Prefixes of names the program makes from an id or a date ("SV_" and a
// client's id); what follows them is letters, digits, '-' and '_' only.
constexpr const char *kProgramPrefixes[] = {"SV_", ".SV_", "SVAutoBackup_", ".SVAutoBackup_", "Sorvalin_Backup_",
                                            ".Staging-"};

bool holds(const std::vector<QString> &sorted, QStringView name, Qt::CaseSensitivity cs)
{
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), name,
                                     [cs](QStringView a, QStringView b) { return a.compare(b, cs) < 0; });
    return at != sorted.end() && at->compare(name, cs) == 0;
}

// What the writer knows of file names and of the system's texts, gathered
// once: Qt's and the C library's texts in English, in German (the program's
// language) and in the language they speak now, and the program's own
// German words for the system's reasons.
struct Knowledge
{
    // A Qt text naming a file: what stands before and after the name.
    struct FileText
    {
        QString before;
        QString after;
    };
    std::vector<FileText> qtFileTexts;
    // The system's reasons for a failed file operation.
    std::vector<QString> reasons;
    // Sorted, and looked up without copying the name.
    std::vector<QString> kinds;
    std::vector<QString> programNames;
    bool isKind(QStringView ending) const { return holds(kinds, ending, Qt::CaseInsensitive); }
    bool isProgramName(QStringView name) const { return holds(programNames, name, Qt::CaseSensitive); }
};

QStringList qtForms(const QtText &text, const QTranslator &german)
{
    QStringList out{QString::fromUtf8(text.source)};
    const auto add = [&out](const QString &form) {
        if (!form.isEmpty() && !out.contains(form))
            out << form;
    };
    add(german.translate(text.context, text.source));
    if (QCoreApplication::instance())
        add(QCoreApplication::translate(text.context, text.source));
    return out;
}

Knowledge gatherKnowledge()
{
    Knowledge k;
    QTranslator german;
    (void)german.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    for (const QtText &text : kQtTextsNamingAFile) {
        for (const QString &form : qtForms(text, german)) {
            const qsizetype arg = form.indexOf(QLatin1String("%1"));
            if (arg < 0)
                continue;
            QString after = form.mid(arg + 2);
            if (const qsizetype next = after.indexOf(QLatin1Char('%')); next >= 0)
                after.truncate(next);
            if (arg > 0 || !after.isEmpty())
                k.qtFileTexts.push_back({form.left(arg), after});
        }
    }
    QStringList reasons;
    const locale_t english = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const locale_t germanLocale = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(nullptr));
    constexpr int lastErrorNumber = 133; // EHWPOISON, the highest of Linux
    for (int code = 1; code <= lastErrorNumber; ++code) {
        char buffer[256];
        reasons << QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer)) << systemErrorText(code);
        for (const locale_t locale : {english, germanLocale})
            if (locale)
                reasons << QString::fromUtf8(strerror_l(code, locale));
    }
    for (const locale_t locale : {english, germanLocale})
        if (locale)
            freelocale(locale);
    for (const QtText &reason : kQtReasons)
        reasons << qtForms(reason, german);
    reasons.removeDuplicates();
    reasons.removeAll(QString());
    k.reasons.assign(reasons.cbegin(), reasons.cend());
    for (const char *kind : kFileKinds)
        k.kinds.push_back(QString::fromLatin1(kind));
    for (const char *name : kProgramNames)
        k.programNames.push_back(QString::fromUtf8(name));
    const auto sortBy = [](Qt::CaseSensitivity cs) {
        return [cs](const QString &a, const QString &b) { return a.compare(b, cs) < 0; };
    };
    std::sort(k.kinds.begin(), k.kinds.end(), sortBy(Qt::CaseInsensitive));
    std::sort(k.programNames.begin(), k.programNames.end(), sortBy(Qt::CaseSensitive));
    return k;
}

const Knowledge &knowledge()
{
    static const Knowledge k = gatherKnowledge();
    return k;
}

// The ending of a file's name when it is a known kind (".ics"), else nothing.
QStringView kindOf(QStringView name, const Knowledge &k)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || name.size() - dot > 13)
        return {};
    const QStringView ending = name.mid(dot + 1);
    return k.isKind(ending) ? name.mid(dot) : QStringView();
}

// A name the program gives, followed by known kinds only
// ("SV_Files.sparseimage", "Sorvalin.sqlite-wal").
bool isProgramName(QStringView name, const Knowledge &k)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
    const QStringView stem = dot < 0 ? name : name.left(dot);
    if (dot >= 0) {
        const QList<QStringView> kinds = name.mid(dot + 1).split(QLatin1Char('.'));
        if (!std::all_of(kinds.begin(), kinds.end(),
                         [&k](QStringView kind) { return k.isKind(kind); }))
            return false;
    }
    if (k.isProgramName(stem))
        return true;
    // The id or the date after the prefix.
    for (const char *prefix : kProgramPrefixes) {
        const QLatin1String p(prefix);
        if (stem.startsWith(p) && std::all_of(stem.begin() + p.size(), stem.end(), [](QChar c) {
                return (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('-') || c == QLatin1Char('_');
            }))
            return true;
    }
    return false;
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool isDrive(QStringView name)
{
    return name.size() == 2 && name[0].unicode() < 128 && name[0].isLetter() && name[1] == QLatin1Char(':');
}

// A path's folders and file, each either a name of the program's or the
// kind of file alone; folders of names in a row become one "…".
QString neutralPath(QStringView path, const Knowledge &k)
{
    static const QString ellipsis = QStringLiteral("…");
    QString out;
    bool lastWasEllipsis = false;
    for (qsizetype at = 0; at <= path.size();) {
        qsizetype end = at;
        while (end < path.size() && !isSeparator(path[end]))
            ++end;
        const QStringView part = path.mid(at, end - at);
        const QStringView separator = at > 0 ? path.mid(at - 1, 1) : QStringView();
        at = end + 1;
        if (part.isEmpty() || part == u"~" || part == u"." || part == u".." || (separator.isEmpty() && isDrive(part))
            || isProgramName(part, k)) {
            out += separator;
            out += part;
            lastWasEllipsis = false;
        } else if (const QStringView kind = kindOf(part, k); !kind.isEmpty()) {
            out += separator;
            out += ellipsis;
            out += kind;
            lastWasEllipsis = false;
        } else if (!lastWasEllipsis) {
            out += separator;
            out += ellipsis;
            lastWasEllipsis = true;
        }
    }
    return out;
}

// Where a URL's scheme ends (its ':'), for schemes of two letters or more
// ("C:" is a drive); -1 when the text does not start with one.
qsizetype schemeEnd(QStringView text)
{
    qsizetype at = 0;
    while (at < text.size() && text[at].unicode() < 128
           && (text[at].isLetter() || (at > 0 && (text[at].isDigit() || QStringView(u"+.-").contains(text[at])))))
        ++at;
    return at >= 2 && at < text.size() && text[at] == QLatin1Char(':') ? at : -1;
}

QString neutralOf(QStringView value, const Knowledge &k)
{
    if (value.isEmpty())
        return {};
    const qsizetype colon = schemeEnd(value);
    if (colon < 0)
        return neutralPath(value, k);
    const QStringView rest = value.mid(colon + 1);
    if (value.left(colon).compare(u"file", Qt::CaseInsensitive) == 0 || !rest.startsWith(u"//"))
        return value.left(colon + 1).toString() + neutralPath(rest, k);
    // A web address keeps its host; the user's names are in its path and query.
    qsizetype pathAt = 2;
    while (pathAt < rest.size() && !QStringView(u"/?#").contains(rest[pathAt]))
        ++pathAt;
    QStringView host = rest.mid(2, pathAt - 2);
    if (const qsizetype user = host.lastIndexOf(QLatin1Char('@')); user >= 0)
        host = host.mid(user + 1);
    qsizetype queryAt = pathAt;
    while (queryAt < rest.size() && rest[queryAt] != QLatin1Char('?') && rest[queryAt] != QLatin1Char('#'))
        ++queryAt;
    QString out = value.left(colon + 1).toString() + QStringLiteral("//");
    out += host;
    out += neutralPath(rest.mid(pathAt, queryAt - pathAt), k);
    if (queryAt < rest.size())
        out += rest[queryAt] + QStringLiteral("…");
    return out;
}

// Every marked name in its neutral form, still marked, so that the net
// below leaves it alone. A mark left open runs to the end; a stray closing
// one goes.
QString neutralMarks(const QString &text, const Knowledge &k)
{
    QString out;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QChar(kMarkOpen), at);
        out += withoutMarks(QStringView(text).mid(at, (open < 0 ? text.size() : open) - at));
        if (open < 0)
            break;
        qsizetype close = text.indexOf(QChar(kMarkClose), open + 1);
        if (close < 0)
            close = text.size();
        out += marked(neutralOf(withoutMarks(QStringView(text).mid(open + 1, close - open - 1)), k));
        at = close + 1;
    }
    return out;
}

// The free-text net, for one line: texts of others that embed a path.

bool isOpener(QChar c)
{
    // Asked of nearly every character of a line: letters leave at once.
    return !c.isLetterOrNumber() && QStringView(u"([{<\"'„‚«‹»›“‘=,;").contains(c);
}

bool isBoundary(QStringView line, qsizetype at)
{
    return at == 0 || line[at - 1].isSpace() || isOpener(line[at - 1]);
}

// The closing marks that may follow a name.
bool isCloser(QChar c)
{
    return !c.isLetterOrNumber() && QStringView(u")]}>\"'“”‘’»«›‹").contains(c);
}

QStringView closersOf(QChar opener)
{
    switch (opener.unicode()) {
    case u'(': return u")";
    case u'[': return u"]";
    case u'{': return u"}";
    case u'<': return u">";
    case u'"': return u"\"";
    case u'\'': return u"'";
    case u'„': return u"“”";
    case u'‚': return u"‘’";
    case u'“': return u"”";
    case u'‘': return u"’";
    case u'«': return u"»";
    case u'»': return u"«";
    case u'‹': return u"›";
    case u'›': return u"‹";
    default: return {};
    }
}

bool reasonAt(QStringView line, qsizetype at, const Knowledge &k)
{
    const QStringView rest = line.mid(at);
    for (const QString &reason : k.reasons)
        if (rest.startsWith(reason) && (rest.size() == reason.size() || !rest[reason.size()].isLetter()))
            return true;
    return false;
}

// Where a path ends when the system's reason follows at `at` (": reason" or
// " (reason"), else -1. `from`: where the path's text began; `limit`: the
// end of what may belong to it.
qsizetype endBeforeReason(QStringView line, qsizetype at, qsizetype from, qsizetype limit, const Knowledge &k)
{
    const QChar c = line[at];
    if ((c != QLatin1Char(':') && c != QLatin1Char('(')) || at + 1 >= limit)
        return -1;
    const qsizetype reason = c == QLatin1Char(':') ? at + 2 : at + 1;
    const bool spaced = c == QLatin1Char(':') ? line[at + 1] == QLatin1Char(' ')
                                               : at > from && line[at - 1] == QLatin1Char(' ');
    if (!spaced || reason >= limit || !reasonAt(line, reason, k))
        return -1;
    return c == QLatin1Char(':') ? at : at - 1;
}

// `limit`, without the marks that end a sentence or close a bracket.
qsizetype trimmedEnd(QStringView line, qsizetype from, qsizetype limit)
{
    qsizetype end = limit;
    while (end > from && (QStringView(u".,;:!?").contains(line[end - 1]) || isCloser(line[end - 1])))
        --end;
    return end;
}

// Where a path that starts at `start` ends: at the closing mark of the one
// before it, after a known kind of file, before the system's reason, or at
// the line's end; a mark ending the sentence is no part of it.
qsizetype pathEnd(QStringView line, qsizetype start, qsizetype from, const Knowledge &k)
{
    qsizetype limit = line.size();
    if (const qsizetype mark = line.indexOf(QChar(kMarkOpen), from); mark >= 0)
        limit = mark;
    if (const QStringView closers = start > 0 ? closersOf(line[start - 1]) : QStringView(); !closers.isEmpty()) {
        for (qsizetype at = from; at < limit; ++at)
            if (closers.contains(line[at])) {
                limit = at;
                break;
            }
    }
    for (qsizetype at = from; at < limit; ++at) {
        const QChar c = line[at];
        if (c == QLatin1Char('.')) {
            qsizetype end = at + 1;
            while (end < limit && end - at <= 12 && line[end].unicode() < 128
                   && (line[end].isLetterOrNumber() || line[end] == QLatin1Char('-')))
                ++end;
            const bool endsThere = end == limit || line[end].isSpace() || isCloser(line[end])
                || QStringView(u":,;!?").contains(line[end])
                || (line[end] == QLatin1Char('.') && (end + 1 == limit || line[end + 1].isSpace()));
            if (end > at + 1 && endsThere && k.isKind(line.mid(at + 1, end - at - 1)))
                return end;
        } else if (const qsizetype end = endBeforeReason(line, at, from, limit, k); end >= 0) {
            return end;
        }
    }
    return trimmedEnd(line, from, limit);
}

// The folders whose content is the user's own, as a path in a text may
// start: the home folder (also "~") and the runtime folder, where the
// documents lie open; each also as a file URL writes it.
QStringList privateRoots()
{
    QStringList roots{QStringLiteral("~")};
    for (const QString &folder : {QDir::homePath(), qEnvironmentVariable("XDG_RUNTIME_DIR")}) {
        const QString clean = QDir::cleanPath(folder);
        if (clean.size() < 2 || !clean.startsWith(QLatin1Char('/')))
            continue;
        roots << clean;
        const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(clean, "/"));
        if (encoded != clean)
            roots << encoded;
    }
    return roots;
}

// Whether a path below one of those folders starts at `at`, plain or as a
// file URL ("file:", "file://", "file://localhost" before it).
bool privatePathAt(QStringView line, qsizetype at, const QStringList &roots)
{
    QStringView rest = line.mid(at);
    if (rest.startsWith(u"file:", Qt::CaseInsensitive)) {
        rest = rest.mid(5);
        if (rest.startsWith(u"//")) {
            const qsizetype slash = rest.indexOf(QLatin1Char('/'), 2);
            rest = slash < 0 ? QStringView() : rest.mid(slash);
        }
    }
    for (const QString &root : roots)
        if (rest.size() > root.size() && rest.startsWith(root) && isSeparator(rest[root.size()]))
            return true;
    return false;
}

// Where a path below a private folder that starts at `start` ends. Its
// folders' names may hold any character (": " and a reason, a known kind of
// file, a quote): it runs at least to its last separator. Its last name ends
// at the closing mark of the one before the path or at the rest of a Qt
// text, else before the last of the system's reasons, else at the line's end.
qsizetype privatePathEnd(QStringView line, qsizetype start, qsizetype from, const Knowledge &k)
{
    qsizetype limit = line.indexOf(QChar(kMarkOpen), from);
    if (limit < 0)
        limit = line.size();
    qsizetype tail = from;
    for (qsizetype at = from; at < limit; ++at)
        if (isSeparator(line[at]))
            tail = at + 1;
    qsizetype end = limit;
    if (const QStringView closers = start > 0 ? closersOf(line[start - 1]) : QStringView(); !closers.isEmpty())
        for (qsizetype at = tail; at < end; ++at)
            if (closers.contains(line[at])) {
                end = at;
                break;
            }
    for (const Knowledge::FileText &text : k.qtFileTexts)
        if (const qsizetype at = text.after.isEmpty() ? -1 : line.indexOf(text.after, tail); at >= 0 && at < end)
            end = at;
    if (end < limit)
        return end;
    for (qsizetype at = limit - 1; at >= tail; --at)
        if (const qsizetype before = endBeforeReason(line, at, start, limit, k); before >= tail)
            return before;
    return trimmedEnd(line, tail, limit);
}

// Where a path without a root (a folder and a file in it) that has a
// separator at `separator` starts: back to the colon, bracket or quote
// before it, over a few words at most.
qsizetype relativeStart(QStringView line, qsizetype separator)
{
    qsizetype at = separator;
    int words = 0;
    while (at > 0) {
        const QChar c = line[at - 1];
        if (isMark(c) || c == QLatin1Char(':') || c == QLatin1Char('\t') || (isOpener(c) && c != QLatin1Char(',')))
            break;
        if (c == QLatin1Char(' ') && ++words > 3)
            break;
        --at;
    }
    while (at < separator && line[at].isSpace())
        ++at;
    return at;
}

bool startsAPath(QStringView line, qsizetype at)
{
    const auto nameFollows = [&line](qsizetype i) {
        return i < line.size() && !line[i].isSpace() && !isCloser(line[i]) && !isMark(line[i]);
    };
    const QChar c = line[at];
    if (c == QLatin1Char('/'))
        return nameFollows(at + 1);
    if (c == QLatin1Char('~'))
        return at + 1 < line.size() && line[at + 1] == QLatin1Char('/');
    if (c == QLatin1Char('\\'))
        return at + 1 < line.size() && line[at + 1] == QLatin1Char('\\') && nameFollows(at + 2);
    return at + 2 < line.size() && isDrive(line.mid(at, 2)) && isSeparator(line[at + 2]) && nameFollows(at + 3);
}

// Puts `text`, marked, in the place of what lies from `start` to `end`; where
// the line goes on after it.
qsizetype replaceBy(QString &line, qsizetype start, qsizetype end, const QString &text)
{
    line.replace(start, end - start, marked(text));
    return start + text.size() + 2;
}

qsizetype replaceByNeutral(QString &line, qsizetype start, qsizetype end, const Knowledge &k)
{
    return replaceBy(line, start, end, neutralOf(QStringView(line).mid(start, end - start), k));
}

qsizetype afterMark(QStringView line, qsizetype open)
{
    const qsizetype close = line.indexOf(QChar(kMarkClose), open);
    return close < 0 ? line.size() : close + 1;
}

// Qt's texts that name a file: the name between the text's parts. One below
// a private folder is left to neutralPaths, which finds where it ends.
void neutralQtFileNames(QString &line, const Knowledge &k, const QStringList &roots)
{
    for (const Knowledge::FileText &text : k.qtFileTexts) {
        qsizetype from = 0;
        while (from < line.size()) {
            qsizetype start = 0;
            qsizetype end = 0;
            if (!text.before.isEmpty()) {
                const qsizetype before = line.indexOf(text.before, from);
                if (before < 0)
                    break;
                start = before + text.before.size();
                end = text.after.isEmpty() ? line.size() : line.indexOf(text.after, start);
                if (end < 0)
                    break;
            } else {
                end = line.indexOf(text.after, from);
                if (end < 0)
                    break;
                // The name is all before the text, from a colon or a path on.
                start = from;
                for (qsizetype at = end - 1; at > from; --at)
                    if (isMark(line[at]) || (line[at] == QLatin1Char(' ') && line[at - 1] == QLatin1Char(':'))) {
                        start = at + 1;
                        break;
                    }
                for (qsizetype at = start; at < end; ++at)
                    if (isBoundary(line, at) && startsAPath(line, at)) {
                        start = at;
                        break;
                    }
            }
            const QStringView name = QStringView(line).mid(start, end - start);
            qsizetype first = start;
            while (first < end && line[first].isSpace())
                ++first;
            if (name.trimmed().isEmpty() || name.contains(QChar(kMarkOpen)) || name.contains(QChar(kMarkClose))
                || privatePathAt(line, first, roots)) {
                from = end + qMax<qsizetype>(text.after.size(), 1);
                continue;
            }
            from = replaceByNeutral(line, start, end, k) + text.after.size();
        }
    }
}

// A web address whose "//" follows `afterColon`: it keeps its host and
// path; what was asked for, and a file it names, may be the user's. Where
// the line goes on after it.
qsizetype neutralWebAddress(QString &line, qsizetype afterColon, const Knowledge &k)
{
    qsizetype end = afterColon;
    while (end < line.size() && !line[end].isSpace() && !isCloser(line[end]) && !isMark(line[end]))
        ++end;
    qsizetype query = afterColon;
    while (query < end && line[query] != QLatin1Char('?') && line[query] != QLatin1Char('#'))
        ++query;
    qsizetype after = query < end ? replaceBy(line, query, end, line[query] + QStringLiteral("…")) : end;
    qsizetype file = query;
    while (file > afterColon + 2 && line[file - 1] != QLatin1Char('/'))
        --file;
    const QString kind = kindOf(QStringView(line).mid(file, query - file), k).toString();
    if (file > afterColon + 2 && !kind.isEmpty())
        after += replaceBy(line, file, query, QStringLiteral("…") + kind) - query;
    return after;
}

// Paths, file URLs and web addresses' queries.
void neutralPaths(QString &line, const Knowledge &k, const QStringList &roots)
{
    // From `from` on, the path that starts at `start`.
    const auto endOf = [&](qsizetype start, qsizetype from) {
        return privatePathAt(line, start, roots) ? privatePathEnd(line, start, from, k) : pathEnd(line, start, from, k);
    };
    qsizetype at = 0;
    while (at < line.size()) {
        const QChar c = line[at];
        if (c.unicode() == kMarkOpen) {
            at = afterMark(line, at);
            continue;
        }
        if (isBoundary(line, at)) {
            if (const qsizetype colon = schemeEnd(QStringView(line).mid(at)); colon > 0 && at + colon + 1 < line.size()
                                                                                && line[at + colon + 1] == QLatin1Char('/')) {
                const qsizetype afterColon = at + colon + 1;
                if (QStringView(line).mid(at, colon).compare(u"file", Qt::CaseInsensitive) == 0) {
                    at = replaceByNeutral(line, at, endOf(at, afterColon), k);
                    continue;
                }
                if (QStringView(line).mid(afterColon).startsWith(u"//")) {
                    at = neutralWebAddress(line, afterColon, k);
                    continue;
                }
                // A path glued to a word and its colon ("open:/home/…").
                at = replaceByNeutral(line, afterColon, endOf(afterColon, afterColon + 1), k);
                continue;
            }
            if (c == QLatin1Char(':') && at + 1 < line.size() && line[at + 1] == QLatin1Char('/')) {
                // The program's own resources (":/templates/…").
                while (at < line.size() && !line[at].isSpace())
                    ++at;
                continue;
            }
            if (startsAPath(line, at)) {
                at = replaceByNeutral(line, at, endOf(at, at + 1), k);
                continue;
            }
        } else if (isSeparator(c)) {
            const qsizetype start = relativeStart(line, at);
            const qsizetype end = pathEnd(line, start, at + 1, k);
            qsizetype lastSeparator = end - 1;
            while (lastSeparator > at && !isSeparator(line[lastSeparator]))
                --lastSeparator;
            if (start < at && !kindOf(QStringView(line).mid(lastSeparator + 1, end - lastSeparator - 1), k).isEmpty()) {
                at = replaceByNeutral(line, start, end, k);
                continue;
            }
        }
        ++at;
    }
}

// The content of every pair of quotes, and of brackets that hold a file.
void neutralQuoted(QString &line, const Knowledge &k)
{
    qsizetype at = 0;
    while (at < line.size()) {
        const QChar c = line[at];
        if (c.unicode() == kMarkOpen) {
            at = afterMark(line, at);
            continue;
        }
        const QStringView closers = c == QLatin1Char('(') || c == QLatin1Char('{') || c == QLatin1Char('<')
            ? QStringView()
            : closersOf(c);
        const bool ascii = c == QLatin1Char('"') || c == QLatin1Char('\'');
        if (closers.isEmpty() || (ascii && !isBoundary(line, at))) {
            ++at;
            continue;
        }
        qsizetype close = at + 1;
        for (; close < line.size(); ++close) {
            // An ASCII quote closes where no letter follows it ("O'Brien's").
            if (closers.contains(line[close])
                && (!ascii || close + 1 == line.size() || !line[close + 1].isLetterOrNumber()))
                break;
        }
        const QStringView content = QStringView(line).mid(at + 1, close - at - 1);
        const bool whole = close < line.size() && !content.trimmed().isEmpty() && !content.contains(QChar(kMarkOpen))
            && !content.contains(QChar(kMarkClose));
        const bool holdsAFile = c != QLatin1Char('[') || content.contains(QLatin1Char('/'))
            || content.contains(QLatin1Char('\\')) || !kindOf(content, k).isEmpty();
        if (!whole || !holdsAFile) {
            ++at;
            continue;
        }
        at = replaceByNeutral(line, at + 1, close, k) + 1;
    }
}

QString lineWithoutNames(QString line, const Knowledge &k, const QStringList &roots)
{
    neutralQtFileNames(line, k, roots);
    neutralPaths(line, k, roots);
    neutralQuoted(line, k);
    return line;
}

}

QString logName(const QString &value)
{
    return marked(withoutMarks(value));
}

QString logName(const QUrl &url)
{
    return logName(url.isLocalFile() ? url.toLocalFile() : url.toDisplayString());
}

namespace LogManager {

QString withoutUserNames(const QString &text)
{
    const Knowledge &k = knowledge();
    const QStringList roots = privateRoots();
    const QString neutral = neutralMarks(text, k);
    QString out;
    out.reserve(neutral.size());
    qsizetype at = 0;
    while (at <= neutral.size()) {
        qsizetype end = neutral.indexOf(QLatin1Char('\n'), at);
        if (end < 0)
            end = neutral.size();
        if (at > 0)
            out += QLatin1Char('\n');
        out += withoutMarks(lineWithoutNames(neutral.mid(at, end - at), k, roots));
        at = end + 1;
    }
    return out;
}

QString neutralName(const QString &value)
{
    return neutralOf(withoutMarks(value), knowledge());
}

QString shown(const QString &text)
{
    return withoutMarks(text);
}

QString frameText(const char *symbol)
{
    QString frame = QString::fromLocal8Bit(symbol);
    qsizetype module = frame.indexOf(QLatin1Char('('));
    if (module < 0)
        module = frame.indexOf(QLatin1Char(' '));
    if (module < 0)
        module = frame.size();
    if (const qsizetype slash = module > 0 ? frame.lastIndexOf(QLatin1Char('/'), module - 1) : -1; slash >= 0)
        frame.remove(0, slash + 1);
    return frame;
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

// "data:", one white-space character, "{", one or more characters other than
// "}", then "})": matched by hand, a line costs no regular expression.
QString scrubErrorText(const QString &text)
{
    static const QLatin1String data("data:");
    qsizetype at = text.indexOf(data);
    if (at < 0)
        return text;
    QString out;
    qsizetype copied = 0;
    for (; at >= 0; at = text.indexOf(data, at)) {
        const qsizetype brace = at + data.size() + 1;
        const qsizetype close = brace < text.size() && text[brace] == QLatin1Char('{')
                && QStringView(u" \t\n\v\f\r").contains(text[brace - 1])
            ? text.indexOf(QLatin1Char('}'), brace + 1)
            : -1;
        if (close > brace + 1 && close + 1 < text.size() && text[close + 1] == QLatin1Char(')')) {
            out += QStringView(text).mid(copied, at - copied);
            out += QLatin1String("REMOVED");
            copied = at = close + 2;
        } else {
            at += data.size();
        }
    }
    out += QStringView(text).mid(copied);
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
