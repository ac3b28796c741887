/*
 * Declares how an issued code is stored and moves codes from the older list form into rows. The
 * migration step works on the raw database: it decodes each therapist's list, inserts one row per
 * code and then clears the list column.
 */
#include "model/IssuedCode.h"

#include "model/StoredCodeList.h"
#include "model/Therapist.h"
#include "store/ModelDescription.h"

#include <sqlite3.h>

std::unique_ptr<store::EntityDescription> IssuedCode::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::code)
        .add(Keys::therapist)
        .record<IssuedCode>()
        .build();
}

Therapist *IssuedCode::therapist() const
{
    return toOne(Keys::therapist);
}

void IssuedCode::setTherapist(Therapist *v)
{
    set(Keys::therapist, v);
}

store::MigrationStep IssuedCode::migrationFromCodeList(int toVersion)
{
    return {toVersion, [](sqlite3 *db, QString *error) {
                sqlite3_stmt *read = nullptr;
                sqlite3_stmt *write = nullptr;
                bool ok = sqlite3_prepare_v2(db, "SELECT z_pk, codes FROM Therapist WHERE codes IS NOT NULL", -1, &read, nullptr) == SQLITE_OK
                    && sqlite3_prepare_v2(db, "INSERT INTO IssuedCode (z_pk, code, therapist) "
                                              "VALUES ((SELECT IFNULL(MAX(z_pk), 0) + 1 FROM IssuedCode), ?1, ?2)",
                                          -1, &write, nullptr) == SQLITE_OK;
                while (ok && sqlite3_step(read) == SQLITE_ROW) {
                    const qint64 therapist = sqlite3_column_int64(read, 0);
                    const QStringList codes = StoredCodeList::decode(sqlite3_column_blob(read, 1), sqlite3_column_bytes(read, 1));
                    for (const QString &code : codes) {
                        const QByteArray text = code.toUtf8();
                        // SQLite makes its own copy, since the UTF-8 bytes live only until the end
                        // of this pass.
                        sqlite3_bind_text(write, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                        sqlite3_bind_int64(write, 2, therapist);
                        ok = sqlite3_step(write) == SQLITE_DONE;
                        // A stepped statement must be reset before it can be bound and run again
                        // for the next code.
                        sqlite3_reset(write);
                        if (!ok)
                            break;
                    }
                }
                // The message is read before the statements are finalized, as later calls on the
                // connection can replace it.
                if (!ok)
                    *error = QString::fromUtf8(sqlite3_errmsg(db));
                sqlite3_finalize(read);
                sqlite3_finalize(write);
                // The lists are cleared only when the copying reported no error; otherwise the
                // update is not run.
                return ok && StoredCodeList::run(db, "UPDATE Therapist SET codes = NULL WHERE codes IS NOT NULL", error);
            }};
}
