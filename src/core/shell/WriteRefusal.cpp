#include "shell/WriteRefusal.h"

#include "backup/StoreCopy.h"
#include "shell/LogManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct Refusal
{
    StoreCopy::Cause cause = StoreCopy::Cause::Other;
    // The folder that refused: the first one that exists.
    QString folder;
    int error = 0;
};

// By the errno the writer got when it says one; else as the folder stands:
// asked with the rights the program writes with, as its writes are, and
// whether its disk has no room left. A disk with a little room, where the
// refused file is gone again, reads as not full: only the writer's errno
// names that one.
Refusal refusalIn(const QString &folder, int error)
{
    Refusal r;
    r.folder = QFileInfo(folder).absoluteFilePath();
    while (!QFileInfo::exists(r.folder) && QFileInfo(r.folder).path() != r.folder)
        r.folder = QFileInfo(r.folder).path();
    r.cause = StoreCopy::causeOfErrno(error);
    r.error = error;
    if (r.cause != StoreCopy::Cause::Other)
        return r;
    const QByteArray path = QFile::encodeName(r.folder);
    if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0) {
        r.error = errno;
        r.cause = StoreCopy::causeOfErrno(r.error);
        if (r.cause != StoreCopy::Cause::Other)
            return r;
    }
    struct statvfs disk {};
    if (::statvfs(path.constData(), &disk) == 0 && disk.f_blocks > 0
        && (::geteuid() == 0 ? disk.f_bfree == 0 : disk.f_bavail == 0)) {
        r.error = ENOSPC;
        r.cause = StoreCopy::Cause::NoSpace;
    }
    return r;
}

QString shown(const QString &folder)
{
    return logName(QDir::toNativeSeparators(folder));
}

QString sentence(const Refusal &r)
{
    switch (r.cause) {
    case StoreCopy::Cause::NotWritable:
        return QStringLiteral("Sorvalin darf im Ordner „%1“ nicht schreiben (%2).")
            .arg(shown(r.folder), QString::fromLocal8Bit(std::strerror(r.error)));
    case StoreCopy::Cause::NoSpace:
        return QStringLiteral("Auf dem Datenträger des Ordners „%1“ ist nicht genug Platz.").arg(shown(r.folder));
    case StoreCopy::Cause::ReadOnlyDisk:
    case StoreCopy::Cause::Locked:
        return StoreCopy::causeText(r.cause, shown(r.folder));
    default:
        return QString();
    }
}

}

QString whyNotWritten(const QString &folder, const QString &systemText, int error)
{
    const Refusal r = refusalIn(folder, error);
    if (const QString known = sentence(r); !known.isEmpty())
        return known;
    const QString what = QStringLiteral("Im Ordner „%1“ konnte nicht geschrieben werden")
                             .arg(shown(QFileInfo(folder).absoluteFilePath()));
    return systemText.isEmpty() ? what + QLatin1Char('.') : what + QStringLiteral(" (") + systemText + QStringLiteral(").");
}

int refusalError(const QString &folder, int error)
{
    const Refusal r = refusalIn(folder, error);
    return r.cause == StoreCopy::Cause::Other ? 0 : r.error;
}

QString refusalOf(const QString &folder, int error)
{
    const Refusal r = refusalIn(folder, error);
    const QString known = sentence(r);
    switch (r.cause) {
    case StoreCopy::Cause::NotWritable:
        return known
            + QStringLiteral(" Bitte geben Sie Ihrem Benutzerkonto im Dateimanager (unter „Eigenschaften“ › "
                             "„Berechtigungen“) das Recht, in diesem Ordner zu schreiben.");
    case StoreCopy::Cause::NoSpace:
        return known + QStringLiteral(" Bitte schaffen Sie Platz auf dem Datenträger.");
    case StoreCopy::Cause::ReadOnlyDisk:
        return known + QStringLiteral(" Bitte heben Sie den Schreibschutz des Datenträgers auf.");
    case StoreCopy::Cause::Locked:
        return known + QStringLiteral(" Bitte heben Sie die Sperre auf.");
    default:
        return QString();
    }
}
