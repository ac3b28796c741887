/*
 * Finds crash reports by their file names and passes them to the log upload. The constructor keeps
 * names that carry a valid date, drops those not newer than the stored upload date and sorts the
 * rest by time; UploadCrashReports() then reads each one, hands it on and stores its date. That
 * date is both filter and progress mark, so the ascending order matters: it makes the mark move
 * only forward during a run.
 */
#include "account/SystemLogs.h"

#include "account/SVServer.h"
#include "model/SoftwareDataDeposit.h"
#include "shell/DeveloperLog.h"
#include "shell/LogManager.h"
#include "shell/Paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>

SystemLogs::SystemLogs()
    : SystemLogs(Paths::diagnosticReportsFolder())
{
}

SystemLogs::SystemLogs(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists() || !dir.isReadable()) {
        LOG_DEVELOPER(QStringLiteral("Crash reports: the folder %1 cannot be listed").arg(folder));
        return;
    }
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &name : names) {
        if (const auto date = reportDate(name))
            errorFiles.append({dir.filePath(name), *date});
    }
    const QDateTime last = SoftwareDataDeposit::shared()->lastUploadedCrashFile();
    if (last.isValid()) {
        // "<=" also drops the report whose own date was stored last. Without a valid stored date
        // every report stays.
        errorFiles.removeIf([&last](const QPair<QString, QDateTime> &file) { return file.second <= last; });
    }
    std::stable_sort(errorFiles.begin(), errorFiles.end(),
                     [](const auto &a, const auto &b) { return a.second < b.second; });
}

std::optional<QDateTime> SystemLogs::reportDate(const QString &fileName)
{
    if (!fileName.startsWith(QLatin1String("Sorvalin_")))
        return std::nullopt;
    // Not anchored at the end, so text may follow the seconds: "Sorvalin_2031-03-05-142530_x.txt"
    // gives 2031, 3, 5 and 14:25:30.
    static const QRegularExpression pattern(
        QStringLiteral("Sorvalin_([0-9]+)-([0-9]{2})-([0-9]{2})-([0-9]{2})([0-9]{2})([0-9]{2})"));
    QStringList groups;
    auto matches = pattern.globalMatch(fileName);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        for (int i = 1; i <= pattern.captureCount(); ++i)
            groups.append(match.captured(i));
    }
    // Each match adds six groups; no match leaves the list empty, and only the first six are used.
    if (groups.size() < 6)
        return std::nullopt;
    int values[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        values[i] = groups.at(i).toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QDate date(values[0], values[1], values[2]);
    const QTime time(values[3], values[4], values[5]);
    // The pattern checks digits only, so month 13 or hour 25 is turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime stamp(date, time);
    if (!stamp.isValid())
        return std::nullopt;
    return stamp;
}

std::optional<QString> SystemLogs::readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so only this check tells a broken read
    // from a complete one.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Stateless makes a multi-byte character cut off at the end of the file count as an error
    // instead of waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result becomes a QString, so hasError() has to be asked after
    // this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void SystemLogs::UploadCrashReports()
{
    for (const auto &[path, date] : std::as_const(errorFiles)) {
        const std::optional<QString> text = readUtf8(path);
        if (!text)
            continue;
        SVServer::UploadLogFile(*text, date, true);
        SoftwareDataDeposit::shared()->setLastUploadedCrashFile(date);
    }
}
