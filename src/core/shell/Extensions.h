#pragma once
// Shared conversions: dates with their log lines, regular-expression groups,
// numbers, images, text slices, and the catcher that turns an exception into
// an error value.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QImage;
class QRegularExpression;
class QTextDocumentFragment;

// Formats take the date patterns the callers use ("dd.MM.yyyy",
// "yyyy-MM-dd HH:mm:ss.SSS Z"); they are translated to Qt's where they differ.
QString toString(const QDateTime &date, const QString &dateFormat);
// Logs "DateConvertion failed <text> with format <format>" when the text does
// not fit the format.
std::optional<QDateTime> toDate(const QString &text, const QString &dateFormat);
// As toDate, but the log line names the text only.
std::optional<QDateTime> toNSDate(const QString &text, const QString &dateFormat);
// As toDate, without a log line.
std::optional<QDateTime> dateFrom(const QString &format, const QString &text);
QDateTime startOfMonth(const QDateTime &date);
// `day` at `time` on the local clock. A time the clock skips (the hour lost
// when summer time begins) gives the first whole minute after it on that
// day, and the day's start when none is left; the day is kept either way.
// Invalid only for a day the local clock skips whole.
QDateTime localDateTime(const QDate &day, const QTime &time);
// "14.12.2026" and "14.12.2026 18:47" on the local clock: every date a user
// or a document reads; empty for no date.
QString germanDateText(const QDateTime &date);
QString germanDateTimeText(const QDateTime &date);
// The date pattern in Qt's syntax.
QString qtDateFormat(const QString &pattern);
// For reading: where separators stand between the fields, day, month, hour,
// minute and second may also be typed with one digit ("1.2.2024").
QString lenientParseFormat(const QString &qtFormat);

std::optional<QTextDocumentFragment> attributedStringFromHtml(const QString &html);

// For every match in order, the texts of its groups 1..n (groups that took no
// part are skipped).
QStringList capturedGroups(const QRegularExpression &expression, const QString &text);
QList<QStringList> capturedGroupsPerMatch(const QRegularExpression &expression, const QString &text);

// The locale's decimal separator, no grouping, at most maxFractionDigits.
QString toString(double value, int maxFractionDigits);

// PNG, JPEG, TIFF …; none when the image has no bitmap form.
std::optional<QByteArray> imageData(const QImage &image, const char *fileType);

// Characters [from, to) with both bounds clamped to the text.
QString slice(const QString &text, qsizetype from, qsizetype to);

// A free file name beside `url`: "Rechnung.xlsx" when nothing is there, else
// "Rechnung(1).xlsx", "Rechnung(2).xlsx" … up to 99, then a random name that is
// not tested. Addresses that are not files come back unchanged.
QUrl uniqueFileURL(const QUrl &url);
// The same for folders: "Export_05.03.2024", "Export_05.03.2024(1)" … without limit.
QUrl uniqueFolderURL(const QUrl &url);
// A name from the records (a code name, a session name, a typed file name)
// made safe as one component of a path: "/" and NUL become "_", and so does
// a name that is empty, "." or "..". Everything else stays as typed.
QString safePathComponent(const QString &name);

// Whole seconds as "HH:MM:SS"; hours go past 24.
QString formatDuration(qint64 seconds);

// " (inaktiv)" after the name of an inactive client.
QString withActiveState(const QString &name, bool active);

// Items as a German text lists them: "E26005", "E26005 und E26006",
// "E26005, E26006 und E26007".
QString germanEnumeration(const QStringList &items);

class ExceptionCatcher
{
public:
    // Runs the block; true when it ran through. A std::exception is turned
    // into its text in `error` and false; other throws pass unchanged.
    static bool catchException(const std::function<void()> &block, QString *error);
};

template<typename Key, typename Value>
class NonTrivialDictionary
{
public:
    NonTrivialDictionary(Key k, Value v) : key(std::move(k)), value(std::move(v)) {}
    Key key;
    Value value;
};
