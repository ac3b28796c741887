#pragma once
// The messages of backups and restores that several steps share.

#include <QString>

namespace BackupTexts {

// The support address, or a plain word when none is set.
QString support();
QString tooOld();
QString incomplete();
// The backup file itself is damaged or cut off (not a wrong password).
QString damaged();
// When the disk-image tool's answer says the image is damaged or holds
// damaged files: logged, damaged() shown, true. Otherwise nothing happens.
bool showIfDamaged(const QString &imageAnswer);
// "Es ist ein unbekannter Fehler aufgetreten " + reason; the detail goes to
// the error log.
QString unknownError(const QString &reason);
// What a backup and a restore say when they do not run because a document
// image stays attached (OpenDocuments::refusal).
QString notMade();
// A read found the stored data damaged: what the login says (it offers the
// restore with a button), and what is said once the main window is open.
QString storeDamagedAtLogin();
QString storeDamagedInSession();
QString notRestored();
// The backup file at `path` cannot be read (errno `error`): why, in the
// user's words, and what to do (give the right to read it, or pick another
// backup); that nothing has changed.
QString unreadable(const QString &path, int error);
void showUnknownError(const QString &reason, const QString &detail);

}
