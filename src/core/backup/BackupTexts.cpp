/*
 * Builds the German messages for stored data or a backup that cannot be read, written or restored,
 * so that different steps describe the same outcome in the same words. Most functions only return
 * a text and leave showing it to the caller; the two whose names begin with "show" also write to
 * the error log and open the message box. The contact in the closing advice comes from support(),
 * asked anew for each message, so an address set later is picked up.
 */
#include "backup/BackupTexts.h"

#include "backup/BackupManager.h"
#include "diskimage/MountPaths.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/SystemErrorText.h"
#include "shell/WriteRefusal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace BackupTexts {

QString support()
{
    // Calling an empty std::function throws, so the handler is tested first. An empty address
    // falls back too; the fallback is in the accusative because it follows "an".
    const QString address = BackupManager::supportAddress ? BackupManager::supportAddress() : QString();
    return address.isEmpty() ? QStringLiteral("den Support") : address;
}

QString tooOld()
{
    return QStringLiteral("Das Backup ist zu alt, um direkt importiert zu werden. Bitte schreiben Sie an ") + support()
        + QStringLiteral(", um Hilfe beim Importieren zu erhalten");
}

QString incomplete()
{
    return QStringLiteral("Das Backup ist unvollständig. Sollte der Fehler bestehen bleiben, wenden Sie sich an ")
        + support();
}

namespace {
// `where` opens the second sentence and has to fit in front of "sind die automatischen Backups",
// so a caller whose phrase ends in a relative clause must bring the closing comma itself.
QString restoreAdvice(const QString &where)
{
    return QStringLiteral("\n\nBitte importieren Sie ein Backup. ") + where
        + QStringLiteral(" sind die automatischen Backups der letzten Tage aufgelistet. Besteht das Problem weiter, "
                         "wenden Sie sich bitte an ")
        + support() + QLatin1Char('.');
}
}

QString storeDamagedAtLogin()
{
    return QStringLiteral("Ihre gespeicherten Daten sind beschädigt: Sorvalin kann sie nicht vollständig lesen. Damit "
                          "nichts verloren geht, öffnet Sorvalin die Praxis nicht und speichert nichts mehr in diese "
                          "Daten.")
        + restoreAdvice(QStringLiteral("Im Fenster „Backup importieren“, das sich mit „Backup importieren …“ öffnet,"));
}

QString storeDamagedInSession()
{
    return QStringLiteral("Ihre gespeicherten Daten sind beschädigt: Sorvalin kann einen Teil davon nicht lesen, und was "
                          "angezeigt wird, kann unvollständig sein. Damit nichts verloren geht, speichert Sorvalin ab "
                          "jetzt nichts mehr in diese Daten.")
        + restoreAdvice(QStringLiteral("Im Fenster „Sorvalin › Backup importieren …“"));
}

QString notMade()
{
    return QStringLiteral("Das Backup wurde nicht erstellt.");
}

QString notRestored()
{
    return QStringLiteral("Das Backup wurde nicht importiert; Ihre Daten sind unverändert.");
}

QString unreadable(const QString &path, int error)
{
    // `error` is a copy of the caller's errno, so the access check below cannot change the reason
    // shown. With EACCES for /a/b.svbackup the folder text appears if /a cannot be entered, the
    // file text otherwise; EIO goes straight to the last text.
    const QString reason = systemErrorText(error);
    const QString folder = QFileInfo(path).absolutePath();
    const QString unchanged = QStringLiteral(" Das Backup wurde nicht importiert; Ihre Daten sind unverändert.");
    const auto shown = [](const QString &p) { return logName(QDir::toNativeSeparators(p)); };
    // Asked with the rights the program reads with, as its reads are.
    if ((error == EACCES || error == EPERM)
        && ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), X_OK, AT_EACCESS) != 0)
        return QStringLiteral("Sorvalin darf den Ordner „%1“, in dem das Backup liegt, nicht öffnen (%2). ")
                   .arg(shown(folder), reason)
            + rightToGive(QStringLiteral("diesen Ordner zu öffnen, oder wählen Sie ein anderes Backup.")) + unchanged;
    if (error == EACCES || error == EPERM)
        return QStringLiteral("Sorvalin darf die Backup-Datei „%1“ nicht lesen (%2). ").arg(shown(path), reason)
            + rightToGive(QStringLiteral("diese Datei zu lesen, oder wählen Sie ein anderes Backup.")) + unchanged;
    // Giving rights would not help with these errors, so the only advice is to pick another
    // backup.
    return QStringLiteral("Sorvalin kann die Backup-Datei „%1“ nicht lesen (%2). Bitte wählen Sie ein anderes Backup.")
               .arg(shown(path), reason)
        + unchanged;
}

QString damaged()
{
    return QStringLiteral("Die Backup-Datei ist beschädigt oder unvollständig und kann nicht importiert werden. Es wurde "
                          "nichts verändert. Sollte der Fehler auch mit einer anderen Kopie des Backups bestehen "
                          "bleiben, wenden Sie sich an ")
        + support();
}

bool showIfDamaged(const QString &imageAnswer)
{
    // False means nothing was logged or shown, so the caller still has to report the failure
    // itself.
    if (!diskimage::isDamagedAnswer(imageAnswer.toStdString()))
        return false;
    LOG_ERROR_E(imageAnswer);
    MessageBox::Show(damaged());
    return true;
}

QString unknownError(const QString &reason)
{
    return QStringLiteral("Es ist ein unbekannter Fehler aufgetreten ") + reason;
}

void showUnknownError(const QString &reason, const QString &detail)
{
    // The detail is meant for the log only; without one the reason is logged, so the entry still
    // says something.
    LOG_ERROR_E(detail.isEmpty() ? reason : detail);
    MessageBox::Show(unknownError(reason));
}

}
