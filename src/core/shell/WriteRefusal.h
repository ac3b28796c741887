#pragma once
// Why a file could not be made in a folder, in words the user can act on.

#include <QString>

// When `folder` (or, while it does not exist, the first folder above it)
// may not be written by the program: that, with the system's reason. A
// folder on a read-only disk, one locked against changes or a full disk is
// named as such, in the words the store and the calendar use. Else that
// writing there failed, with `systemText`, what the failed call said.
// `error` is the errno of that call when the writer knows it; without one
// the folder is asked as it stands. The folder is marked with logName: a
// log line keeps the reason, not the user's path, and the user reads the
// path.
QString whyNotWritten(const QString &folder, const QString &systemText, int error = 0);

// What refused a write into `folder` (or the first folder above it that
// exists), as whyNotWritten finds it, with what the user can do about it:
// no right, a read-only disk, a file or folder locked against changes, a
// full disk. Empty for any other cause.
QString refusalOf(const QString &folder, int error);
// Where the user gives a right, and which: "Bitte geben Sie Ihrem
// Benutzerkonto im Dateimanager (…) das Recht, " + `right` ("diese Datei zu
// lesen"), without the full stop.
QString rightToGive(const QString &right);
// The errno of that cause: `error` when it is one of them, else the one the
// folder gives as it stands; 0 for any other cause.
int refusalError(const QString &folder, int error);
