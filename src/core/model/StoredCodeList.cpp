/*
 * Passes code lists through the store's own list value form, so that damaged bytes give an empty
 * list and a log entry.
 */
#include "model/StoredCodeList.h"

#include "shell/LogManager.h"
#include "store/StreamReader.h"

#include <sqlite3.h>

namespace StoredCodeList {

QStringList decode(const void *bytes, int size)
{
    const auto v = store::decodeListValue(QByteArrayView(static_cast<const char *>(bytes), size));
    if (!v || v->typeId() != QMetaType::QStringList) {
        LOG_ERROR(QStringLiteral("A stored list of codes is damaged"));
        return {};
    }
    return v->toStringList();
}

QByteArray encode(const QStringList &codes)
{
    return store::encodeListValue(QVariant(codes));
}

bool run(sqlite3 *db, const char *sql, QString *error)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    *error = QString::fromUtf8(message ? message : "");
    // SQLite allocates the message, so it is freed here once its text is copied; on success
    // `error` stays untouched.
    sqlite3_free(message);
    return false;
}

}
