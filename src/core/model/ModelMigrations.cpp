/*
 * Brings older stores to newer model versions in three steps: client contact data move into
 * persons, a session's protocol texts become protocol items, and the texts of driving-log trips
 * are encrypted in place. The first two work through MigrationRows, which encodes, inserts and
 * links records; the third runs SQL on the database itself. Each reports failure by returning
 * false with a text in the error string. At the end, a separate check decides from the stored
 * model version whether a destination record is made.
 */
#include "model/ModelMigrations.h"

#include "model/Client.h"
#include "model/DrivingLog.h"
#include "model/EncryptedTransformers.h"
#include "model/Person.h"
#include "model/ProtocolItem.h"
#include "model/RichText.h"
#include "model/Session.h"
#include "store/MigrationRows.h"
#include "store/ModelDescription.h"
#include "store/SqlIdentifier.h"
#include "store/ValueTransformer.h"

#include <sqlite3.h>

namespace {

const QString kStringTransformer = QStringLiteral("EncryptedStringTransformer");

// Copies the text of the last failure out and gives false, so callers can leave in one statement.
// A null error pointer is allowed here.
bool failed(store::MigrationRows &rows, QString *error)
{
    if (error)
        *error = rows.error();
    return false;
}

// Stores our own earlier builds stamped 1 were never in the old forms: they
// have persons and protocol items already and are only stamped anew. The old
// models had no such tables.
bool hasOldClients(const store::MigrationRows &rows)
{
    return !rows.hadTable(QStringLiteral("Person"));
}

bool hasOldSessions(const store::MigrationRows &rows)
{
    return !rows.hadTable(QStringLiteral("ProtocolItem"));
}

bool moveContactDataToPersons(store::MigrationRows &rows, QString *error)
{
    if (!hasOldClients(rows))
        return true;
    const QString client = Client::entityName();
    const QString person = Person::entityName();
    // Source and target share their transformers, so the stored bytes move
    // as they are. Most sources are columns of the first model's client
    // table that no later model has.
    const QList<QPair<QString, QString>> moved = {
        {QStringLiteral("emailAdress"), Person::Keys::email},
        {Client::Keys::telnumber, Person::Keys::telNr},
        {QStringLiteral("adressStreetHouse"), Person::Keys::address1},
        {QStringLiteral("adressVillage"), Person::Keys::address2},
        {QStringLiteral("insuranceNumber"), Person::Keys::insuranceNumber},
        {Client::Keys::nameUnEdited, Person::Keys::codeName},
        {QStringLiteral("birthDate"), Person::Keys::birthday},
    };
    QStringList columns;
    for (const auto &m : moved)
        columns << m.first;
    // Each row's values come back in the order of the columns asked for, so index i in a row
    // belongs to entry i of the list above.
    const auto clients = rows.rows(client, columns);
    if (!clients)
        return failed(rows, error);
    // Without clients there is nothing to move, and the transformers for the names are not needed.
    if (clients->isEmpty())
        return true;
    // The old client has no separate first and last name among the moved columns, so both start as
    // empty texts, not null ones. They are encoded once and the same bytes serve each new person.
    const auto emptyFirst = rows.encode(person, Person::Keys::firstName, QString(QStringLiteral("")));
    const auto emptyLast = rows.encode(person, Person::Keys::lastName, QString(QStringLiteral("")));
    if (!emptyFirst || !emptyLast)
        return failed(rows, error);
    for (const auto &row : *clients) {
        QList<QPair<QString, QVariant>> values{{Person::Keys::firstName, *emptyFirst}, {Person::Keys::lastName, *emptyLast}};
        // A value the client never had is left out of the insert rather than written as an empty
        // one.
        for (qsizetype i = 0; i < moved.size(); ++i)
            if (row.values[i].isValid())
                values.append({moved[i].second, row.values[i]});
        const auto key = rows.insert(person, values);
        // Each client gets a person of its own. The link needs the new key, so the insert has to
        // come first.
        if (!key || !rows.link(client, row.key, Client::Keys::person, *key))
            return failed(rows, error);
    }
    return true;
}

bool protocolTextsToItems(store::MigrationRows &rows, QString *error)
{
    if (!hasOldSessions(rows))
        return true;
    const QString item = ProtocolItem::entityName();
    using K = Session::Keys;
    // The order matters: ten short texts, then ten long ones, read below as g * 10 + p. For g = 1
    // and p = 2 that is index 12, longProtocol3.
    const QStringList columns = {
        K::shortProtocol1, K::shortProtocol2, K::shortProtocol3, K::shortProtocol4, K::shortProtocol5,
        K::shortProtocol6, K::shortProtocol7, K::shortProtocol8, K::shortProtocol9, K::shortProtocol10,
        K::longProtocol1,  K::longProtocol2,  K::longProtocol3,  K::longProtocol4,  K::longProtocol5,
        K::longProtocol6,  K::longProtocol7,  K::longProtocol8,  K::longProtocol9,  K::longProtocol10,
    };
    const auto sessions = rows.rows(Session::entityName(), columns);
    if (!sessions)
        return failed(rows, error);
    for (const auto &row : *sessions) {
        // Items go into each list in the order of their positions.
        for (int g = 0; g < 2; ++g) {
            const QString relation = g == 0 ? ProtocolItem::Keys::shortProtocolSession : ProtocolItem::Keys::longProtocolSession;
            // Counts the items made, not the fields visited, so gaps close up. If only
            // shortProtocol1 and shortProtocol3 are set, their items get positions 0 and 1 but the
            // headers "0" and "2".
            int position = 0;
            for (int p = 0; p < 10; ++p) {
                const QVariant stored = row.values[g * 10 + p];
                if (!stored.isValid())
                    continue;
                // The clear text is needed only to build the rich-text form; a text that cannot be
                // decoded ends the whole step.
                const auto text = rows.decode(kStringTransformer, stored);
                if (!text)
                    return failed(rows, error);
                const auto content = rows.encode(item, ProtocolItem::Keys::attributedContent,
                                                 QVariant::fromValue(RichText::fromPlainText(text->toString())));
                if (!content)
                    return failed(rows, error);
                // `content` shares the session text's transformer: its bytes are taken as they are.
                const auto key = rows.insert(item, {{ProtocolItem::Keys::attributedContent, *content},
                                                    {ProtocolItem::Keys::content, stored},
                                                    {ProtocolItem::Keys::header, QString::number(p)}});
                if (!key || !rows.link(item, *key, relation, row.key, position++))
                    return failed(rows, error);
            }
        }
    }
    return true;
}

// The rows of one column that still hold a text in clear.
struct PlainText
{
    qint64 key;
    QString text;
};

// Encrypts the values of one column that are still clear text. It first collects them all and
// closes the reading statement, then writes, so no scan is open on the table while its rows
// change.
bool encryptColumn(sqlite3 *db, const QString &table, const QString &column, const store::ValueTransformer &cipher,
                   QString *error)
{
    const QString quotedTable = store::quotedIdentifier(table);
    const QString quotedColumn = store::quotedIdentifier(column);
    QList<PlainText> plain;
    sqlite3_stmt *read = nullptr;
    // The type check skips nulls and values already stored as blobs. As the new values are written
    // as blobs, a second run would not encrypt them again. Identifiers cannot be bound as
    // parameters, so they are quoted and put into the text.
    const QByteArray select = QStringLiteral("SELECT z_pk, %1 FROM %2 WHERE typeof(%1) = 'text'")
                                  .arg(quotedColumn, quotedTable)
                                  .toUtf8();
    bool ok = sqlite3_prepare_v2(db, select.constData(), -1, &read, nullptr) == SQLITE_OK;
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(read)) == SQLITE_ROW)
        plain.append({sqlite3_column_int64(read, 0),
                      QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, 1)),
                                        sqlite3_column_bytes(read, 1))});
    // The loop ends both at the last row and on an error; only SQLITE_DONE means that all rows
    // were read.
    ok = ok && rc == SQLITE_DONE;
    sqlite3_finalize(read);
    sqlite3_stmt *write = nullptr;
    const QByteArray update =
        QStringLiteral("UPDATE %1 SET %2 = ?1 WHERE z_pk = ?2").arg(quotedTable, quotedColumn).toUtf8();
    ok = ok && sqlite3_prepare_v2(db, update.constData(), -1, &write, nullptr) == SQLITE_OK;
    for (qsizetype i = 0; ok && i < plain.size(); ++i) {
        const auto stored = cipher.transformedValue(plain.at(i).text);
        // This failure comes from the cipher, not from SQLite, so it needs a message of its own
        // and leaves before the database's error text is read.
        if (!stored) {
            *error = QStringLiteral("%1.%2 could not be encrypted").arg(table, column);
            sqlite3_finalize(write);
            return false;
        }
        const QByteArray bytes = stored->toByteArray();
        // Bound as a blob, not as text, which is what the type check in the SELECT relies on.
        sqlite3_bind_blob(write, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(write, 2, plain.at(i).key);
        ok = sqlite3_step(write) == SQLITE_DONE;
        sqlite3_reset(write);
    }
    if (!ok)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(write);
    return ok;
}

// Reads a setting that is a single whole number; 0 also stands for one that could not be read.
int pragmaValue(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    int value = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        value = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return value;
}

bool encryptTripTexts(sqlite3 *db, QString *error)
{
    const auto cipher = store::ValueTransformerRegistry::valueTransformer(EncryptedTransformerNames::string);
    if (!cipher) {
        *error = QStringLiteral("No value transformer named ") + EncryptedTransformerNames::string;
        return false;
    }
    // The pages the clear texts lay on are overwritten, not only let go.
    const int secureDelete = pragmaValue(db, "PRAGMA secure_delete");
    sqlite3_exec(db, "PRAGMA secure_delete = ON", nullptr, nullptr, nullptr);
    bool ok = true;
    // After a failure the remaining columns are skipped, but the loop still runs out, so the
    // setting below is restored in either case.
    for (const QString &column : {QString(DrivingLog::Keys::from), QString(DrivingLog::Keys::to),
                                  QString(DrivingLog::Keys::reason)})
        ok = ok && encryptColumn(db, DrivingLog::entityName(), column, *cipher, error);
    sqlite3_exec(db, secureDelete ? "PRAGMA secure_delete = ON" : "PRAGMA secure_delete = OFF", nullptr, nullptr,
                 nullptr);
    return ok;
}

}

store::MigrationStep DrivingLogv5tov6Encryption::step(int toVersion)
{
    // The two-part form hands over a function that gets the raw database; the two steps below
    // leave that place empty and pass one that works on MigrationRows.
    return {toVersion, encryptTripTexts};
}

store::MigrationStep Clientv1tov2Person::step()
{
    return {2, {}, moveContactDataToPersons};
}

store::MigrationStep Sessionv2tov3::step()
{
    return {3, {}, protocolTextsToItems};
}

bool Client1to2Migration::createsDestination(const QHash<QString, QVariant> &mappingUserInfo)
{
    const QVariant version = mappingUserInfo.value(QStringLiteral("modelVersion"));
    // False only for the text "1". The type is checked as well because a number 1 would also
    // convert to that text; a number, another text or a missing entry gives true.
    return !(version.metaType().id() == QMetaType::QString && version.toString() == QLatin1String("1"));
}
