/*
 * Works out where the program keeps its folders and files, creates folders on demand and finds
 * free file names. The getters for backups and error logs go through GetAppFolder, which hands out
 * a path only once CreateFoler confirms it. The diagnostic and settings paths are merely put
 * together from Qt's standard locations.
 */
#include "shell/Paths.h"

#include "shell/LogManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

std::optional<QString> Paths::GetAutoBackupsFolder()
{
    return GetAppFolder(QStringLiteral("AutoBackups"));
}

std::optional<QString> Paths::GetErrorLogsFolder()
{
    return GetAppFolder(QStringLiteral("ErrorLogs"));
}

QString Paths::diagnosticReportsFolder()
{
    // Independent of the running program's name, so a report written by the
    // application is found by whatever reads it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Sorvalin/DiagnosticReports");
}

QString Paths::userSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Sorvalin/Sorvalin.conf");
}

std::optional<QString> Paths::GetAppFolder(const QString &subFolder)
{
    const QString path = QDir(QDir::homePath()).filePath(QStringLiteral(".Sorvalin/") + subFolder);
    if (CreateFoler(path, false))
        return path;
    return std::nullopt;
}

bool Paths::CreateFoler(const QString &path, bool withIntermediateDirectories)
{
    const QFileInfo info(path);
    if (info.exists())
        return true;
    bool made = false;
    QString error;
    if (withIntermediateDirectories) {
        made = QDir().mkpath(path);
        if (!made)
            error = QStringLiteral("Could not create the folder %1").arg(logName(path));
    } else {
        // mkdir makes a single level, so a missing parent ends in the error below. The umask
        // narrows 0777: with 077 the folder gets 0700.
        made = ::mkdir(QFile::encodeName(path).constData(), 0777) == 0;
        if (!made)
            error = QStringLiteral("Could not create the folder %1: %2")
                        .arg(logName(path), QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!made)
        LOG_ERROR_E_IN("CreateFoler(path:_:)", error);
    return made;
}

void Paths::MakeUniqueFileUrl(QString &path)
{
    const QFileInfo original(path);
    const QString folder = original.path();
    const QString fileName = original.fileName();
    // The extension is what follows the last dot, as the file manager sees it.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A leading dot marks a hidden name, not an extension: ".profile" becomes ".profile (1)",
    // while "a.tar.gz" becomes "a.tar (1).gz".
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? fileName.left(dot) : fileName;
    // A name without extension stays without: "Notiz (1)", never "Notiz (1).".
    const QString extension = hasExtension ? fileName.mid(dot) : QString();
    // Each try starts from the original base, so numbers don't pile up. exists() follows links and
    // is false for a dangling one; isSymLink() still counts that name as taken.
    for (int n = 1; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = QDir(folder).filePath(base + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + extension);
}

QString Paths::copyErrorText(const QFile &source)
{
    // The file is opened again only to learn the system's reason; if that succeeds, Qt's text
    // stays alone.
    QString text = source.errorString();
    QFile input(source.fileName());
    if (!input.open(QIODevice::ReadOnly))
        text += QStringLiteral(": ") + input.errorString();
    return text;
}
