/*
 * Declares how a listed number is stored and moves a therapist's two number lists into rows. The
 * migration step runs on the raw database in two passes: the first decodes the lists and inserts
 * one row per number, the second replaces the old lists with empty ones. The second pass starts
 * only if the first reported no error.
 */
#include "model/ListedCode.h"

#include "model/StoredCodeList.h"
#include "model/Therapist.h"
#include "store/ModelDescription.h"

#include <sqlite3.h>

std::unique_ptr<store::EntityDescription> ListedCode::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::code)
        .add(Keys::list)
        .add(Keys::position)
        .add(Keys::therapist)
        .record<ListedCode>()
        .build();
}

Therapist *ListedCode::therapist() const
{
    return toOne(Keys::therapist);
}

void ListedCode::setTherapist(Therapist *v)
{
    set(Keys::therapist, v);
}

store::MigrationStep ListedCode::migrationFromTherapistLists(int toVersion)
{
    return {toVersion, [](sqlite3 *db, QString *error) {
                sqlite3_stmt *read = nullptr;
                sqlite3_stmt *write = nullptr;
                // Without a condition on the lists, because either of them may be set while the
                // other is null.
                bool ok = sqlite3_prepare_v2(db, "SELECT z_pk, unique_BillCodes, unique_SpendingCodes FROM Therapist", -1, &read, nullptr) == SQLITE_OK
                    && sqlite3_prepare_v2(db, "INSERT INTO ListedCode (code, list, position, therapist) VALUES (?1, ?2, ?3, ?4)",
                                          -1, &write, nullptr) == SQLITE_OK;
                while (ok && sqlite3_step(read) == SQLITE_ROW) {
                    const qint64 therapist = sqlite3_column_int64(read, 0);
                    for (const List list : {Earnings, Spendings}) {
                        // Matches the order of the SELECT above: column 0 is the key, 1 the
                        // earnings' list, 2 the spendings'.
                        const int column = list == Earnings ? 1 : 2;
                        // An unset list gives no rows and must not reach the decoder; the update
                        // below leaves it null.
                        if (sqlite3_column_type(read, column) == SQLITE_NULL)
                            continue;
                        const QStringList codes = StoredCodeList::decode(sqlite3_column_blob(read, column), sqlite3_column_bytes(read, column));
                        // Positions start at 0 for each list of each therapist. A list holding A,
                        // B, A gives rows 0, 1 and 2, so the repeated number keeps both places. A
                        // failed insert ends the loop through ok.
                        for (qsizetype position = 0; ok && position < codes.size(); ++position) {
                            const QByteArray text = codes.at(position).toUtf8();
                            // SQLite copies the bytes, as the local array is gone before the next
                            // number is bound.
                            sqlite3_bind_text(write, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                            sqlite3_bind_int(write, 2, list);
                            sqlite3_bind_int64(write, 3, position);
                            sqlite3_bind_int64(write, 4, therapist);
                            ok = sqlite3_step(write) == SQLITE_DONE;
                            sqlite3_reset(write);
                        }
                    }
                }
                if (!ok)
                    *error = QString::fromUtf8(sqlite3_errmsg(db));
                sqlite3_finalize(read);
                sqlite3_finalize(write);
                // Returning here keeps the old lists unchanged when a row could not be written.
                if (!ok)
                    return false;
                // A list that was set stays set, now empty: its numbers are the rows.
                const QByteArray empty = StoredCodeList::encode({});
                sqlite3_stmt *mark = nullptr;
                // Both columns share parameter 1, so a single bind serves the whole statement. It
                // runs once over all therapists, and the CASE keeps null as null.
                ok = sqlite3_prepare_v2(db, "UPDATE Therapist SET "
                                            "unique_BillCodes = CASE WHEN unique_BillCodes IS NULL THEN NULL ELSE ?1 END, "
                                            "unique_SpendingCodes = CASE WHEN unique_SpendingCodes IS NULL THEN NULL ELSE ?1 END",
                                        -1, &mark, nullptr) == SQLITE_OK;
                if (ok) {
                    sqlite3_bind_blob(mark, 1, empty.constData(), int(empty.size()), SQLITE_TRANSIENT);
                    ok = sqlite3_step(mark) == SQLITE_DONE;
                }
                if (!ok)
                    *error = QString::fromUtf8(sqlite3_errmsg(db));
                // Finalizing a null statement does nothing, so this also holds when the prepare
                // failed.
                sqlite3_finalize(mark);
                return ok;
            }};
}
