#pragma once
// Why a file could not be made in a folder, in words the user can act on.

#include <QString>

// When `folder` (or, while it does not exist, the first folder above it)
// may not be written by the program: that, with the system's reason. Else
// that writing there failed, with `systemText`, what the failed call said.
// The folder is marked with logName: a log line keeps the reason, not the
// user's path, and the user reads the path.
QString whyNotWritten(const QString &folder, const QString &systemText);
