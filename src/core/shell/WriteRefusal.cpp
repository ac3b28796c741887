#include "shell/WriteRefusal.h"

#include "shell/LogManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

QString whyNotWritten(const QString &folder, const QString &systemText)
{
    QString existing = QFileInfo(folder).absoluteFilePath();
    while (!QFileInfo::exists(existing) && QFileInfo(existing).path() != existing)
        existing = QFileInfo(existing).path();
    // Asked with the rights the program writes with, as its writes are.
    if (::faccessat(AT_FDCWD, QFile::encodeName(existing).constData(), W_OK, AT_EACCESS) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        return QStringLiteral("Sorvalin darf im Ordner „%1“ nicht schreiben (%2).")
            .arg(logName(QDir::toNativeSeparators(existing)), reason);
    }
    const QString what = QStringLiteral("Im Ordner „%1“ konnte nicht geschrieben werden")
                             .arg(logName(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath())));
    return systemText.isEmpty() ? what + QLatin1Char('.') : what + QStringLiteral(" (") + systemText + QStringLiteral(").");
}
