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
// "Es ist ein unbekannter Fehler aufgetreten " + reason; the detail goes to
// the error log.
QString unknownError(const QString &reason);
void showUnknownError(const QString &reason, const QString &detail);

}
