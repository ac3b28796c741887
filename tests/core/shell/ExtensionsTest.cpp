/*
 * Checks the small helpers that the application shares: dates and their formats, regular
 * expression groups, numbers and texts, image data, caught exceptions, free file names and
 * durations. Some of the date helpers report failure in the error log as well as in their result.
 * That log is shared, so it is cleared before each such call to see just the lines of that call.
 */
#include "shell/Extensions.h"
#include "shell/LogManager.h"

#include "LocalZone.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <stdexcept>

TEST(Extensions, DatesWithTheirLogLines)
{
    LogManager::clearForTests();
    // The text fits the pattern, but there is no such day; it must not roll over into March.
    EXPECT_FALSE(toDate(QStringLiteral("31.02.2020"), QStringLiteral("dd.MM.yyyy")));
    EXPECT_EQ(LogManager::errorLog().count(QStringLiteral("\nERROR at")), 1);
    EXPECT_TRUE(LogManager::errorLog().contains(
        QStringLiteral(" : toDate(dateFormat:) -> DateConvertion failed 31.02.2020 with format dd.MM.yyyy\n")));

    LogManager::clearForTests();
    EXPECT_FALSE(toNSDate(QStringLiteral("x"), QStringLiteral("dd.MM.yyyy")));
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral(" : toNSDate(dateFormat:) -> DateConvertion failed x\n")));

    LogManager::clearForTests();
    // Unlike the two helpers above, this one fails without a log line.
    EXPECT_FALSE(dateFrom(QStringLiteral("dd.MM.yyyy"), QStringLiteral("x")));
    EXPECT_TRUE(LogManager::errorLog().isEmpty());

    const QDateTime d(QDate(2024, 3, 7), QTime(14, 5, 9, 250));
    EXPECT_EQ(toString(d, QStringLiteral("dd.MM.yyyy")), QStringLiteral("07.03.2024"));
    // Here SSS stands for milliseconds, where Qt's own patterns use zzz.
    EXPECT_EQ(toString(d, QStringLiteral("yyyy-MM-dd HH:mm:ss.SSS")), QStringLiteral("2024-03-07 14:05:09.250"));
    EXPECT_EQ(toString(d, QStringLiteral("ddMMyyyy")), QStringLiteral("07032024"));
    EXPECT_EQ(toDate(QStringLiteral("2024-03-07 14:05:09"), QStringLiteral("yyyy-MM-dd HH:mm:ss")),
              QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)));
    EXPECT_EQ(startOfMonth(d), QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    EXPECT_EQ(dateFrom(QStringLiteral("ddMMyyyy"), QStringLiteral("07032024")), QDateTime(QDate(2024, 3, 7), QTime(0, 0)));
    // One-digit days and months are read with a two-digit pattern, thanks to the looser pattern
    // checked next.
    EXPECT_EQ(dateFrom(QStringLiteral("dd.MM.yyyy"), QStringLiteral("7.3.2024")), QDateTime(QDate(2024, 3, 7), QTime(0, 0)));
    EXPECT_EQ(lenientParseFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss")), QStringLiteral("d.M.yyyy H:m:s"));
    // Without separators the pattern must keep its two-digit fields, as the digits of "07032024"
    // could not be told apart otherwise.
    EXPECT_EQ(lenientParseFormat(QStringLiteral("ddMMyyyy")), QStringLiteral("ddMMyyyy"));
    EXPECT_EQ(lenientParseFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), QStringLiteral("yyyy-M-d H:m:s.zzz"));
}

// In Vienna the clock goes from 02:00 to 03:00 on 29 March 2026 and back
// from 03:00 to 02:00 on 25 October: a day joined with a time of day keeps
// the day, with the first time after the hour skipped.
TEST(Extensions, ADayAndATimeOfDayJoinOnTheLocalClock)
{
    const LocalZone vienna("Europe/Vienna");
    const QDate spring(2026, 3, 29);
    // Makes sure that the zone is really in force; in another one the cases below would prove
    // nothing.
    ASSERT_EQ(QDateTime(spring, QTime(1, 0)).offsetFromUtc(), 3600) << "Vienna's winter time";
    ASSERT_EQ(QDateTime(spring, QTime(4, 0)).offsetFromUtc(), 7200) << "Vienna's summer time";
    // Times from 02:00 up to just before 03:00 do not exist on the spring day and all become
    // 03:00, not a shift by an hour. An invalid time means midnight. The same 02:30 stays as it is
    // on the day before, and in October, when it comes twice.
    const struct
    {
        QDate day;
        QTime time;
        QTime joined;
    } cases[] = {
        {spring, QTime(1, 59, 59), QTime(1, 59, 59)},
        {spring, QTime(2, 0), QTime(3, 0)},
        {spring, QTime(2, 30), QTime(3, 0)},
        {spring, QTime(2, 59, 59, 500), QTime(3, 0)},
        {spring, QTime(3, 0), QTime(3, 0)},
        {spring, QTime(), QTime(0, 0)},
        {QDate(2026, 3, 28), QTime(2, 30), QTime(2, 30)},
        {QDate(2026, 10, 25), QTime(2, 30), QTime(2, 30)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.day.toString(Qt::ISODate) + QLatin1Char(' ') + c.time.toString(Qt::ISODateWithMs)).toStdString());
        const QDateTime at = localDateTime(c.day, c.time);
        ASSERT_TRUE(at.isValid());
        EXPECT_EQ(at.date(), c.day);
        EXPECT_EQ(at.time(), c.joined);
    }
}

TEST(Extensions, CapturedGroups)
{
    // The pattern matches twice but has no groups, so there is nothing to return.
    EXPECT_TRUE(capturedGroups(QRegularExpression(QStringLiteral("a+")), QStringLiteral("aa b aaa")).isEmpty());
    const QRegularExpression two(QStringLiteral("(\\w)=(\\d)"));
    EXPECT_EQ(capturedGroups(two, QStringLiteral("a=1 b=2")),
              (QStringList{QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("b"), QStringLiteral("2")}));
    // A group that took no part is left out and not given as an empty text. For the second match
    // the list holds just "y", so a place in the list does not tell the group's number.
    const QRegularExpression optional(QStringLiteral("(x)?(y)"));
    EXPECT_EQ(capturedGroupsPerMatch(optional, QStringLiteral("xy y")),
              (QList<QStringList>{{QStringLiteral("x"), QStringLiteral("y")}, {QStringLiteral("y")}}));
    const QRegularExpression appointment(QStringLiteral("(.+) mit (.+)$"));
    EXPECT_EQ(capturedGroups(appointment, QStringLiteral("Erstgespräch mit AB12")),
              (QStringList{QStringLiteral("Erstgespräch"), QStringLiteral("AB12")}));
}

TEST(Extensions, NumbersTextsAndImages)
{
    // Decimal comma, at most the given number of decimals, no zeros to fill up and no mark between
    // thousands.
    EXPECT_EQ(toString(3.14159, 2), QStringLiteral("3,14"));
    EXPECT_EQ(toString(2.5, 2), QStringLiteral("2,5"));
    EXPECT_EQ(toString(12345.0, 2), QStringLiteral("12345"));

    // The second number is the end and is itself left out. Both are clipped to the text: 4 to 100
    // becomes 4 to 6, and -3 to 2 becomes 0 to 2.
    EXPECT_EQ(slice(QStringLiteral("abcdef"), 4, 100), QStringLiteral("ef"));
    EXPECT_EQ(slice(QStringLiteral("abcdef"), 10, 20), QString());
    EXPECT_EQ(slice(QStringLiteral("abcdef"), -3, 2), QStringLiteral("ab"));

    EXPECT_EQ(withActiveState(QStringLiteral("AB"), false), QStringLiteral("AB (inaktiv)"));
    EXPECT_EQ(withActiveState(QStringLiteral("AB"), true), QStringLiteral("AB"));

    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const std::optional<QByteArray> png = imageData(image, "PNG");
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    // An image without content gives no value, not an empty array.
    EXPECT_FALSE(imageData(QImage(), "PNG"));
}

TEST(Extensions, ExceptionCatcher)
{
    QString error;
    EXPECT_TRUE(ExceptionCatcher::catchException([] {}, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(ExceptionCatcher::catchException([] { throw std::runtime_error("kaputt"); }, &error));
    EXPECT_EQ(error, QStringLiteral("kaputt"));
    // An int is not a std::exception, so it passes through the catcher to the caller.
    EXPECT_THROW(ExceptionCatcher::catchException([] { throw 42; }, &error), int);
}

TEST(Extensions, UniqueFileAndFolderNamesCountUpAndDurationsPassADay)
{
    QTemporaryDir dir;
    const auto at = [&](const QString &name) { return QUrl::fromLocalFile(dir.filePath(name)); };
    EXPECT_EQ(uniqueFileURL(at(QStringLiteral("Rechnung.xlsx"))), at(QStringLiteral("Rechnung.xlsx")));
    // The temporary QFile creates the file and closes it when it is destroyed at the end of the
    // statement.
    QFile(dir.filePath(QStringLiteral("Rechnung.xlsx"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(uniqueFileURL(at(QStringLiteral("Rechnung.xlsx"))), at(QStringLiteral("Rechnung(1).xlsx")));
    QDir(dir.path()).mkdir(QStringLiteral("Rechnung(1).xlsx")); // a folder counts as taken
    // The number goes before the extension and counts up until a name is free: the plain name and
    // (1) are taken, so (2) is next.
    EXPECT_EQ(uniqueFileURL(at(QStringLiteral("Rechnung.xlsx"))), at(QStringLiteral("Rechnung(2).xlsx")));
    const QUrl web(QStringLiteral("https://example.org/Rechnung.xlsx"));
    // A URL that is not a local file cannot be checked on disk and comes back unchanged.
    EXPECT_EQ(uniqueFileURL(web), web);

    const QUrl folder = at(QStringLiteral("Export_13.12.2024"));
    EXPECT_EQ(uniqueFolderURL(folder), folder);
    QDir(dir.path()).mkdir(QStringLiteral("Export_13.12.2024"));
    // For folders the number goes to the very end. Treated like a file name, ".2024" would pass
    // for an extension and the date would be torn apart.
    EXPECT_EQ(uniqueFolderURL(folder), at(QStringLiteral("Export_13.12.2024(1)")));
    QDir(dir.path()).mkdir(QStringLiteral("Export_13.12.2024(1)"));
    EXPECT_EQ(uniqueFolderURL(folder), at(QStringLiteral("Export_13.12.2024(2)")));

    EXPECT_EQ(formatDuration(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(formatDuration(3599), QStringLiteral("00:59:59"));
    EXPECT_EQ(formatDuration(3600), QStringLiteral("01:00:00"));
    // The hours run on past 24 instead of turning into days: 90061 seconds are 25 hours, one
    // minute and one second.
    EXPECT_EQ(formatDuration(25 * 3600 + 61), QStringLiteral("25:01:01"));
}
