#pragma once
// The program's crash reports that are newer than the last one uploaded,
// collected when the object is made and sent as fatal logs to the account
// server by UploadCrashReports(). Runs once after each login.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class SystemLogs
{
public:
    // Scans the crash-report folder (Paths::diagnosticReportsFolder()).
    SystemLogs();
    explicit SystemLogs(const QString &folder);

    // The reports still to upload with the date of their names, oldest first.
    QList<QPair<QString, QDateTime>> errorFiles;

    // Hands every report to the log upload and moves the last-uploaded date
    // past it, without waiting for the upload's answer.
    void UploadCrashReports();

    // The date and time in a report's name, read in local time; none when the
    // name is not one of the program's reports.
    static std::optional<QDateTime> reportDate(const QString &fileName);
    // The file as UTF-8 text; none when it is missing, unreadable or not UTF-8.
    static std::optional<QString> readUtf8(const QString &path);
};
