#pragma once
// The one value in which stores of older model versions kept a list of codes
// on the therapist (a QVariant in QDataStream form), for the migration steps
// that move such lists into rows.

#include <QByteArray>
#include <QStringList>

struct sqlite3;

namespace StoredCodeList {
QStringList decode(const void *bytes, int size);
QByteArray encode(const QStringList &codes);
// Runs one statement; on failure says why in `error`.
bool run(sqlite3 *db, const char *sql, QString *error);
}
