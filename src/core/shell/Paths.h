#pragma once
// The program's private folder ~/.Sorvalin and its subfolders, and unique
// file names inside a folder.

#include <QString>

#include <optional>

class QFile;

class Paths
{
public:
    static std::optional<QString> GetAutoBackupsFolder();
    static std::optional<QString> GetErrorLogsFolder();
    // Where crash reports are written and read from (the crash handler and
    // the crash-report upload): <data home>/Sorvalin/DiagnosticReports.
    // Creates nothing.
    static QString diagnosticReportsFolder();
    // The user's settings file, ~/.config/Sorvalin/Sorvalin.conf, read as
    // INI wherever QSettings would pick another format.
    static QString userSettingsFile();
    // ~/.Sorvalin/<subFolder>, created when missing; none when that fails
    // (also while ~/.Sorvalin itself does not exist yet).
    static std::optional<QString> GetAppFolder(const QString &subFolder);
    // true when the folder exists afterwards.
    static bool CreateFoler(const QString &path, bool withIntermediateDirectories);
    // Numbers the name ("Rechnung (1).xlsx") until nothing exists at the path.
    static void MakeUniqueFileUrl(QString &path);
    // Why a copy of `source` failed: Qt's text names the file it could not
    // read but not why; the system's reason follows it.
    static QString copyErrorText(const QFile &source);
};
