/*
 * Converts dates, numbers, images and regular-expression matches, and finds file and folder names
 * that are still free. Date patterns go through qtDateFormat(); for reading, lenientParseFormat()
 * then loosens the result and dateFrom() parses with it, while toDate() and toNSDate() only add a
 * log line on failure. Text that does not parse and images that cannot be written come back as an
 * empty optional. No function keeps state between calls.
 */
#include "shell/Extensions.h"

#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLocale>
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include <exception>

// Walks the pattern in runs of equal characters: "yyyy-MM-dd HH:mm:ss.SSS Z" becomes "yyyy-MM-dd
// HH:mm:ss.zzz t". Letters that need no translation keep their run length.
QString qtDateFormat(const QString &pattern)
{
    // The patterns of the stored formats and templates follow the Unicode
    // date syntax; Qt differs in fractions of seconds and in the offset.
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern.at(i + run) == c)
            ++run;
        // Quoted text is copied with its quotes, or its letters would be translated as fields. An
        // unclosed quote takes the rest of the pattern.
        if (c == QLatin1Char('\'')) {
            out += c;
            ++i;
            while (i < pattern.size() && pattern.at(i) != QLatin1Char('\''))
                out += pattern.at(i++);
            if (i < pattern.size())
                out += pattern.at(i++);
            continue;
        }
        if (c == QLatin1Char('S'))
            out += QStringLiteral("zzz");
        else if (c == QLatin1Char('Z') || (c == QLatin1Char('z') && run == 4))
            out += QStringLiteral("t");
        else if (c == QLatin1Char('a'))
            out += QStringLiteral("AP");
        else if (c == QLatin1Char('E'))
            out += run >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
        else
            out += QString(run, c);
        i += run;
    }
    return out;
}

// "dd.MM.yyyy" becomes "d.M.yyyy", which reads both "01.02.2024" and "1.2.2024". For parsing only:
// in output it would drop the leading zeros.
QString lenientParseFormat(const QString &qtFormat)
{
    // Without separators ("ddMMyyyy") the field widths are what tells the
    // fields apart, so such formats stay strict.
    for (qsizetype i = 1; i < qtFormat.size(); ++i) {
        const QChar a = qtFormat.at(i - 1);
        const QChar b = qtFormat.at(i);
        if (a.isLetter() && b.isLetter() && a != b)
            return qtFormat;
    }
    QString out = qtFormat;
    for (const char *field : {"dd", "MM", "HH", "mm", "ss"}) {
        const QString two = QString::fromLatin1(field);
        const QString one = two.left(1);
        qsizetype at = 0;
        while ((at = out.indexOf(two, at)) >= 0) {
            // Longer runs such as "dddd" stand for names, not numbers. The look back catches the
            // second half of such a run once the search has moved on by two.
            const bool longer = (at + 2 < out.size() && out.at(at + 2) == two.at(0))
                || (at > 0 && out.at(at - 1) == two.at(0));
            if (longer) {
                at += 2;
                continue;
            }
            out.replace(at, 2, one);
            at += 1;
        }
    }
    return out;
}

QString toString(const QDateTime &date, const QString &dateFormat)
{
    // The locale is fixed to German, so "EEEE" gives "Montag" whatever the application's default
    // locale is.
    return QLocale(QLocale::German, QLocale::Germany).toString(date, qtDateFormat(dateFormat));
}

std::optional<QDateTime> dateFrom(const QString &format, const QString &text)
{
    const QString qtFormat = lenientParseFormat(qtDateFormat(format));
    // Month and day names are tried in the default locale first, then in the C locale of
    // fromString(), which knows the English ones.
    QDateTime parsed = QLocale().toDateTime(text, qtFormat);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, qtFormat);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

std::optional<QDateTime> toDate(const QString &text, const QString &dateFormat)
{
    std::optional<QDateTime> parsed = dateFrom(dateFormat, text);
    if (!parsed)
        LOG_ERROR_IN("toDate(dateFormat:)",
                     QStringLiteral("DateConvertion failed ") + text + QStringLiteral(" with format ") + dateFormat);
    return parsed;
}

std::optional<QDateTime> toNSDate(const QString &text, const QString &dateFormat)
{
    std::optional<QDateTime> parsed = dateFrom(dateFormat, text);
    if (!parsed)
        LOG_ERROR_IN("toNSDate(dateFormat:)", QStringLiteral("DateConvertion failed ") + text);
    return parsed;
}

QDateTime startOfMonth(const QDateTime &date)
{
    // Year and month are taken as `date` shows them, but the result is midnight in local time.
    return QDateTime(QDate(date.date().year(), date.date().month(), 1), QTime(0, 0));
}

namespace {

// Qt marks a skipped local time invalid or moves it past the gap, depending
// on its version.
bool showsAsJoined(const QDateTime &at, const QDate &day, const QTime &time)
{
    return at.isValid() && at.date() == day && at.time() == time;
}

}

QDateTime localDateTime(const QDate &day, const QTime &time)
{
    if (!time.isValid())
        return day.startOfDay();
    if (const QDateTime at(day, time); showsAsJoined(at, day, time))
        return at;
    // Steps through whole minutes until one exists: 02:30 on a day whose clock jumps from 02:00 to
    // 03:00 tries 02:31, 02:32 and so on, and returns 03:00.
    for (QTime t(time.hour(), time.minute());;) {
        const QTime next = t.addSecs(60);
        // addSecs() wraps at midnight, so a smaller value means the day has no minutes left.
        // Without this test the search would go on from 00:00.
        if (next < t)
            break;
        t = next;
        if (const QDateTime at(day, t); showsAsJoined(at, day, t))
            return at;
    }
    return day.startOfDay();
}

QString germanDateText(const QDateTime &date)
{
    return date.isValid() ? date.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString germanDateTimeText(const QDateTime &date)
{
    return date.isValid() ? date.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QString();
}

std::optional<QTextDocumentFragment> attributedStringFromHtml(const QString &html)
{
    QTextDocumentFragment fragment = QTextDocumentFragment::fromHtml(html);
    // Blank input is a valid empty text; only input with content that yields an empty fragment
    // counts as failed.
    if (fragment.isEmpty() && !html.trimmed().isEmpty())
        return std::nullopt;
    return fragment;
}

QStringList capturedGroups(const QRegularExpression &expression, const QString &text)
{
    QStringList out;
    // The boundaries between matches are lost here, and where groups can be skipped, a position
    // does not tell the group number.
    for (const QStringList &groups : capturedGroupsPerMatch(expression, text))
        out += groups;
    return out;
}

QList<QStringList> capturedGroupsPerMatch(const QRegularExpression &expression, const QString &text)
{
    QList<QStringList> out;
    QRegularExpressionMatchIterator it = expression.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        QStringList groups;
        for (int g = 1; g <= expression.captureCount(); ++g) {
            // capturedStart() is -1 for a group that took no part, while a group that matched an
            // empty text stays as an empty string. "(a)|(b)" on "ab" gives {"a"} and {"b"}.
            if (match.capturedStart(g) >= 0)
                groups.append(match.captured(g));
        }
        if (!groups.isEmpty())
            out.append(groups);
    }
    return out;
}

QString toString(double value, int maxFractionDigits)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', qMax(0, maxFractionDigits));
    const QChar separator = locale.decimalPoint().at(0);
    // Zeros are cut only when there is a separator, or "100" would shrink to "1". In a German
    // locale with two digits, 2.5 goes from "2,50" to "2,5" and 3 from "3,00" to "3".
    if (text.contains(separator)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(separator))
            text.chop(1);
    }
    // A small negative value such as -0.001 rounds to "-0,00" and has been cut down to "-0" by
    // now.
    if (text == QStringLiteral("-0"))
        text = QStringLiteral("0");
    return text;
}

std::optional<QByteArray> imageData(const QImage &image, const char *fileType)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, fileType);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

QString slice(const QString &text, qsizetype from, qsizetype to)
{
    const qsizetype size = text.size();
    from = qBound<qsizetype>(0, from, size);
    to = qBound<qsizetype>(0, to, size);
    // Crossed bounds must stop here, as mid() takes a negative length as "up to the end".
    // slice("Rechnung", 2, 5) gives "chn".
    if (to <= from)
        return QString();
    return text.mid(from, to - from);
}

QString withActiveState(const QString &name, bool active)
{
    return active ? name : name + QStringLiteral(" (inaktiv)");
}

bool ExceptionCatcher::catchException(const std::function<void()> &block, QString *error)
{
    try {
        block();
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

namespace {

// Existence as the file manager sees it: a folder counts, and so does a
// dangling link, which a new file must not follow.
bool somethingAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QUrl uniqueFileURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return url;
    const QString path = url.toLocalFile();
    if (!somethingAt(path))
        return url;
    const QFileInfo info(path);
    const QString folder = info.path() + QLatin1Char('/');
    // Only the last extension is split off: "a.tar.gz" becomes "a.tar(1).gz".
    const QString base = info.completeBaseName();
    const QString extension = info.suffix();
    const auto candidate = [&](const QString &stem) {
        return folder + stem + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    };
    for (int n = 1; n <= 99; ++n) {
        const QString next = candidate(base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')'));
        if (!somethingAt(next))
            return QUrl::fromLocalFile(next);
    }
    return QUrl::fromLocalFile(candidate(base + GetRandomString(10)));
}

QUrl uniqueFolderURL(const QUrl &url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    if (!somethingAt(path))
        return url;
    QString trimmed = path;
    // Without the trim the number would land inside the folder: "/tmp/Export/" must give
    // "/tmp/Export(1)", not "/tmp/Export/(1)". The root "/" keeps its slash.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    for (qint64 n = 1;; ++n) {
        const QString next = trimmed + QLatin1Char('(') + QString::number(n) + QLatin1Char(')');
        if (!somethingAt(next))
            return QUrl::fromLocalFile(next);
    }
}

QString safePathComponent(const QString &name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QStringLiteral("_");
    QString out = name;
    // Different names can become equal here: "a/b" and "a_b" both give "a_b".
    for (QChar &c : out)
        if (c == u'/' || c == QChar(0))
            c = u'_';
    return out;
}

QString formatDuration(qint64 seconds)
{
    // 3725 gives "01:02:05" and 90000 gives "25:00:00", as only minutes and seconds wrap at 60.
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

QString germanEnumeration(const QStringList &items)
{
    // value(0) covers the empty list too and gives an empty string, while last() below needs an
    // item.
    if (items.size() < 2)
        return items.value(0);
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" und ") + items.last();
}
