#pragma once
// What the user is told when a store cannot be opened for writing or a save
// fails: the cause in German, with the file by name where the user can mend
// it, and what to do. SQLite's own words go to the error log only.

#include "store/StoreError.h"

#include <QString>

namespace StoreFailureTexts {

// The login's message when the practice is not opened because the store
// cannot be written or another program holds it, and its title.
// `rebuildDue`: an index rebuild was due and waits for the next login.
QString notOpenedTitle(const store::StoreError &error);
QString notOpened(const store::StoreError &error, const QString &storeFile, bool rebuildDue);

// What is said before the program ends because a store cannot be opened
// outside the login: the cause and what to do, or "Unresolved error " and
// the error's text for a failure of another kind.
QString notOpenedAtStart(const store::StoreError &error, const QString &storeFile);

// The notice of a failed save: "Fehler beim Speichern", its cause and what
// becomes of the changes.
QString saveFailed(const store::StoreError &error, const QString &storeFile);

// Why a save failed, for a notice that tells it together with what the save
// held back: the cause as a sentence, and what the user can do (without its
// end, as "Bitte schaffen Sie Platz auf dem Datenträger"; empty where
// nothing helps).
struct SaveCause
{
    QString why;
    QString todo;
    // false for a store found damaged, which takes nothing more.
    bool triedAgain = true;
};
SaveCause saveCause(const store::StoreError &error, const QString &storeFile);
// For such a notice: what becomes of the user's other changes, and what to
// do meanwhile.
QString otherChangesKept(const SaveCause &cause);

// Why the changes not saved would be lost by quitting now (the store found
// damaged, or the save failing for `error`'s cause), and the way back.
QString lostAtQuit(const store::StoreError &error, const QString &storeFile, bool damaged);

}
