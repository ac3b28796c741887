#include "shell/WriteRefusal.h"

#include "backup/StoreCopy.h"
#include "shell/Extensions.h"
#include "shell/LogManager.h"
#include "shell/SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

struct Refusal
{
    StoreCopy::Cause cause = StoreCopy::Cause::Other;
    // The folder that refused: the first one that exists.
    QString folder;
    int error = 0;
    // For a refused right: which ones the program has on `folder`. Writing
    // into a folder takes entering it too, and one it may not read or enter
    // is not mended by the right to write alone.
    bool mayRead = true;
    bool mayEnter = true;
    bool mayWrite = true;
};

bool allowed(const QByteArray &path, int mode)
{
    return ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0;
}

Refusal withRights(Refusal r)
{
    if (r.cause != StoreCopy::Cause::NotWritable)
        return r;
    const QByteArray path = QFile::encodeName(r.folder);
    r.mayRead = allowed(path, R_OK);
    r.mayEnter = allowed(path, X_OK);
    r.mayWrite = allowed(path, W_OK);
    return r;
}

// Beyond the right to write: the rights missing, as "nicht lesen" and as
// "zu lesen"; empty where only that one is.
std::pair<QStringList, QStringList> missingRights(const Refusal &r)
{
    if (r.mayRead && r.mayEnter)
        return {};
    QStringList refused;
    QStringList toGive;
    const auto add = [&](bool missing, const QString &no, const QString &give) {
        if (missing) {
            refused << no;
            toGive << give;
        }
    };
    add(!r.mayRead, QStringLiteral("nicht lesen"), QStringLiteral("zu lesen"));
    add(!r.mayEnter, QStringLiteral("nicht öffnen"), QStringLiteral("zu öffnen"));
    add(!r.mayWrite, QStringLiteral("nicht darin schreiben"), QStringLiteral("darin zu schreiben"));
    return {refused, toGive};
}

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
        return withRights(r);
    const QByteArray path = QFile::encodeName(r.folder);
    if (!allowed(path, W_OK)) {
        r.error = errno;
        r.cause = StoreCopy::causeOfErrno(r.error);
        if (r.cause != StoreCopy::Cause::Other)
            return withRights(r);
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
        if (const QStringList refused = missingRights(r).first; !refused.isEmpty())
            return QStringLiteral("Sorvalin darf den Ordner „%1“ %2 (%3).")
                .arg(shown(r.folder), germanEnumeration(refused), systemErrorText(r.error));
        return QStringLiteral("Sorvalin darf im Ordner „%1“ nicht schreiben (%2).")
            .arg(shown(r.folder), systemErrorText(r.error));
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

namespace {
const QString kWhereRightsAreGiven = QStringLiteral("Bitte geben Sie Ihrem Benutzerkonto im Dateimanager (unter "
                                                    "„Eigenschaften“ › „Berechtigungen“) ");
}

QString rightToGive(const QString &right)
{
    return kWhereRightsAreGiven + QStringLiteral("das Recht, ") + right;
}

QString refusalOf(const QString &folder, int error)
{
    const Refusal r = refusalIn(folder, error);
    const QString known = sentence(r);
    switch (r.cause) {
    case StoreCopy::Cause::NotWritable: {
        const QStringList toGive = missingRights(r).second;
        if (toGive.size() > 1)
            return known + QLatin1Char(' ') + kWhereRightsAreGiven + QStringLiteral("die Rechte, diesen Ordner ")
                + germanEnumeration(toGive) + QLatin1Char('.');
        const QString right = toGive.isEmpty() ? QStringLiteral("in diesem Ordner zu schreiben")
                                               : QStringLiteral("diesen Ordner ") + toGive.front();
        return known + QLatin1Char(' ') + rightToGive(right) + QLatin1Char('.');
    }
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
