#include "model/StoreFailureTexts.h"

#include "backup/BackupTexts.h"
#include "backup/StoreCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <fcntl.h>
#include <unistd.h>

namespace StoreFailureTexts {

namespace {

// Asked with the rights the program writes with (its effective user), as
// the store's own writes are.
bool writable(const QString &path)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

// What stopped the store at `storeFile`, as far as the user can act on it:
// an open says it by its error code, a failed save by SQLite's code and the
// system's errno. A store that may not be written is so for a missing right
// only where neither the errno nor its disk says otherwise (a disk mounted
// read-only, a file locked against changes).
StoreCopy::Cause causeOf(const store::StoreError &error, const QString &storeFile)
{
    switch (error.code) {
    case store::ErrorCode::NotWritable:
        switch (const StoreCopy::Cause told = StoreCopy::causeOfErrno(error.systemErrno)) {
        case StoreCopy::Cause::ReadOnlyDisk:
        case StoreCopy::Cause::Locked:
            return told;
        default:
            return StoreCopy::onReadOnlyDisk(storeFile) ? StoreCopy::Cause::ReadOnlyDisk : StoreCopy::Cause::NotWritable;
        }
    case store::ErrorCode::Busy:
        return StoreCopy::Cause::Busy;
    case store::ErrorCode::Damaged:
        return StoreCopy::Cause::Damaged;
    default:
        break;
    }
    return error.sqliteCode ? StoreCopy::causeOf(error.sqliteCode, error.systemErrno, storeFile)
                            : StoreCopy::Cause::Other;
}

// Where the store at `storeFile` may not be written, for that cause: the
// file itself, its -wal or -shm, or else the folder they are made in. The
// store file when none is found.
struct Unwritable
{
    QString path;
    bool folder = false;
};

Unwritable unwritablePart(StoreCopy::Cause cause, const QString &storeFile)
{
    if (cause == StoreCopy::Cause::ReadOnlyDisk)
        return {QFileInfo(storeFile).path(), true};
    if (cause != StoreCopy::Cause::NotWritable && cause != StoreCopy::Cause::Locked)
        return {};
    for (const QString &file : {storeFile, storeFile + QStringLiteral("-wal"), storeFile + QStringLiteral("-shm")})
        if (QFileInfo::exists(file) && !writable(file))
            return {file, false};
    const QString folder = QFileInfo(storeFile).path();
    if (!writable(folder))
        return {folder, true};
    return {storeFile, false};
}

// Whether the disk of the store's folder has less room than opening the
// store takes: its -shm and -wal, and the first pages of a new store. As
// root, the room kept for root counts too.
bool littleRoomLeft(const QString &storeFile)
{
    constexpr qint64 roomAnOpenTakes = qint64(1) << 20;
    const QStorageInfo disk(QFileInfo(storeFile).path());
    if (!disk.isValid())
        return false;
    return (::geteuid() == 0 ? disk.bytesFree() : disk.bytesAvailable()) < roomAnOpenTakes;
}

QString advice(StoreCopy::Cause cause, const Unwritable &part)
{
    switch (cause) {
    case StoreCopy::Cause::NotWritable:
        return part.folder ? QStringLiteral("Bitte geben Sie Ihrem Benutzerkonto im Dateimanager (unter „Eigenschaften“ › "
                                            "„Berechtigungen“) das Recht, in diesem Ordner zu schreiben,")
                           : QStringLiteral("Bitte geben Sie Ihrem Benutzerkonto im Dateimanager (unter „Eigenschaften“ › "
                                            "„Berechtigungen“) das Recht, diese Datei zu ändern,");
    case StoreCopy::Cause::Busy:
        return QStringLiteral("Bitte beenden Sie das andere Programm");
    case StoreCopy::Cause::NoSpace:
        return QStringLiteral("Bitte schaffen Sie Platz auf dem Datenträger");
    case StoreCopy::Cause::ReadOnlyDisk:
        return QStringLiteral("Bitte heben Sie den Schreibschutz des Datenträgers auf");
    case StoreCopy::Cause::Locked:
        return part.folder ? QStringLiteral("Bitte heben Sie die Sperre des Ordners auf")
                           : QStringLiteral("Bitte heben Sie die Sperre der Datei auf");
    case StoreCopy::Cause::Damaged:
    case StoreCopy::Cause::Other:
        break;
    }
    return QString();
}

QString causeSentence(StoreCopy::Cause cause, const Unwritable &part)
{
    if (cause == StoreCopy::Cause::NoSpace && !part.path.isEmpty())
        return QStringLiteral("Auf dem Datenträger des Ordners „%1“ ist nicht genug Platz.")
            .arg(QDir::toNativeSeparators(part.path));
    if (cause == StoreCopy::Cause::NotWritable && !part.folder)
        return QStringLiteral("Sorvalin darf die Datei „%1“ Ihrer gespeicherten Daten nicht ändern.")
            .arg(QDir::toNativeSeparators(part.path));
    if (cause == StoreCopy::Cause::Locked)
        return (part.folder ? QStringLiteral("Der Ordner „%1“ Ihrer gespeicherten Daten ist gegen Änderungen gesperrt.")
                            : QStringLiteral("Die Datei „%1“ Ihrer gespeicherten Daten ist gegen Änderungen gesperrt."))
            .arg(QDir::toNativeSeparators(part.path));
    return StoreCopy::causeText(cause, part.path);
}

}

QString notOpenedTitle(const store::StoreError &error)
{
    return causeOf(error, QString()) == StoreCopy::Cause::Busy ? QStringLiteral("Gespeicherte Daten werden benutzt")
                                                     : QStringLiteral("Gespeicherte Daten schreibgeschützt");
}

QString notOpened(const store::StoreError &error, const QString &storeFile, bool rebuildDue)
{
    const StoreCopy::Cause kind = causeOf(error, storeFile);
    const Unwritable part = unwritablePart(kind, storeFile);
    QString text = causeSentence(kind, part)
        + QStringLiteral(" Damit nichts verloren geht, was Sie eingeben, öffnet Sorvalin Ihre Praxis jetzt nicht; Ihre "
                         "Daten bleiben unverändert.");
    if (rebuildDue)
        text += QStringLiteral(" Einen fehlerhaften Index Ihrer Daten baut Sorvalin bei der nächsten Anmeldung neu auf.");
    text += QStringLiteral("\n\n") + advice(kind, part) + QStringLiteral(" und melden Sie sich dann erneut an.");
    if (kind == StoreCopy::Cause::NotWritable)
        text += QStringLiteral(" Besteht das Problem weiter, wenden Sie sich bitte an ") + BackupTexts::support()
            + QLatin1Char('.');
    return text;
}

QString notOpenedAtStart(const store::StoreError &error, const QString &storeFile)
{
    StoreCopy::Cause kind = causeOf(error, storeFile);
    // A failure that came without SQLite's codes or the system's errno (a
    // step of the schema tells only its text) is the full disk where the
    // disk has not the room an open takes.
    if (kind == StoreCopy::Cause::Other && littleRoomLeft(storeFile))
        kind = StoreCopy::Cause::NoSpace;
    if (kind != StoreCopy::Cause::NotWritable && kind != StoreCopy::Cause::Busy && kind != StoreCopy::Cause::ReadOnlyDisk
        && kind != StoreCopy::Cause::Locked && kind != StoreCopy::Cause::NoSpace)
        return QStringLiteral("Unresolved error ") + error.description;
    // The room is to be made on the disk of the data folder: it is named.
    const Unwritable part =
        kind == StoreCopy::Cause::NoSpace ? Unwritable{QFileInfo(storeFile).path(), true} : unwritablePart(kind, storeFile);
    return causeSentence(kind, part) + QLatin1Char(' ') + advice(kind, part)
        + QStringLiteral(" und starten Sie Sorvalin dann erneut.");
}

SaveCause saveCause(const store::StoreError &error, const QString &storeFile)
{
    const StoreCopy::Cause kind = causeOf(error, storeFile);
    const Unwritable part = unwritablePart(kind, storeFile);
    QString what = causeSentence(kind, part);
    if (what.isEmpty())
        what = QStringLiteral("Es ist ein unbekannter Fehler aufgetreten.");
    return {what, advice(kind, part)};
}

QString otherChangesKept(const SaveCause &cause)
{
    if (!cause.triedAgain)
        return QStringLiteral("Sorvalin speichert nichts mehr in die beschädigten Daten.");
    QString text = QStringLiteral("Ihre übrigen Änderungen bleiben erhalten, solange Sorvalin geöffnet ist; Sorvalin "
                                  "versucht weiter, sie zu speichern, und meldet, sobald es wieder speichern kann.");
    if (!cause.todo.isEmpty())
        text += QLatin1Char(' ') + cause.todo + QStringLiteral(" und lassen Sie Sorvalin geöffnet.");
    return text;
}

QString saveFailed(const store::StoreError &error, const QString &storeFile)
{
    const SaveCause cause = saveCause(error, storeFile);
    QString text = QStringLiteral("Fehler beim Speichern: ") + cause.why
        + QStringLiteral(" Ihre Änderungen bleiben erhalten, solange Sorvalin geöffnet ist, und Sorvalin versucht weiter, "
                         "sie zu speichern; wenn Sie Sorvalin vorher beenden, gehen sie verloren.");
    if (!cause.todo.isEmpty())
        text += QLatin1Char(' ') + cause.todo + QStringLiteral(" und lassen Sie Sorvalin geöffnet.");
    return text;
}

QString lostAtQuit(const store::StoreError &error, const QString &storeFile, bool damaged)
{
    const QString lost = QStringLiteral(" Wenn Sie Sorvalin jetzt beenden, gehen sie verloren.\n\nMit „Abbrechen“ kehren Sie "
                                        "zu Sorvalin zurück");
    if (damaged)
        return QStringLiteral("Ihre gespeicherten Daten sind beschädigt, deshalb konnte Sorvalin Ihre letzten Änderungen "
                              "nicht mehr speichern.")
            + lost + QStringLiteral(" und können sie abschreiben oder in ein anderes Programm kopieren.");
    const StoreCopy::Cause kind = causeOf(error, storeFile);
    const Unwritable part = unwritablePart(kind, storeFile);
    QString what = causeSentence(kind, part);
    if (what.isEmpty())
        what = QStringLiteral("Es ist ein unbekannter Fehler aufgetreten.");
    QString text = QStringLiteral("Sorvalin konnte Ihre letzten Änderungen nicht speichern: ") + what + lost
        + QStringLiteral(", und Sorvalin versucht weiter, sie zu speichern.");
    if (const QString todo = advice(kind, part); !todo.isEmpty())
        text += QLatin1Char(' ') + todo + QStringLiteral(" und lassen Sie Sorvalin geöffnet.");
    return text;
}

}
