/*
 * Gives a migration step row access to a store by building SQL from entity and column names and
 * binding the values. The model turns relation and attribute names into columns and transformers,
 * while the columns noted before the opening tell what a table already had. Statements are
 * compiled once per SQL text and kept until the object goes, and new row keys are counted in
 * memory per entity. Results come back as false or an empty optional on failure, with the reason
 * kept for error().
 */
#include "store/MigrationRows.h"

#include "store/ModelDescription.h"
#include "store/ValueTransformer.h"
#include "store/SqlIdentifier.h"

#include <sqlite3.h>

namespace store {

namespace {

// The variant's type alone picks the SQLite storage class; the column's declared type is not
// consulted.
void bind(sqlite3_stmt *st, int index, const QVariant &v)
{
    // Comes before the switch, as a variant without a value would otherwise reach the default case
    // and be stored as text instead of NULL.
    if (!v.isValid() || v.isNull()) {
        sqlite3_bind_null(st, index);
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once: `bytes` is gone when this case
        // ends, before the statement is stepped.
        sqlite3_bind_blob64(st, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        sqlite3_bind_int64(st, index, v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(st, index, v.toDouble());
        break;
    // Strings and every type not listed above go in as the UTF-8 text of toString(). A date meant
    // to be kept as a number must therefore be passed as a number.
    default: {
        const QByteArray text = v.toString().toUtf8();
        sqlite3_bind_text64(st, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    }
}

// Goes by the type of the value in this row, so a bool written by bind() comes back as a qint64.
// Text and blobs are copied, because SQLite's pointers die with the next step or reset.
QVariant column(sqlite3_stmt *st, int col)
{
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(st, col)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, col));
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, col)), sqlite3_column_bytes(st, col));
    default:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(st, col)), sqlite3_column_bytes(st, col));
    }
}

}

// Keeps the bare connection and a reference to the model, so both must outlive this object.
MigrationRows::MigrationRows(sqlite3 *db, const Model &model, int storedVersion, QHash<QString, QSet<QString>> columnsBefore)
    : m_db(db), m_model(model), m_storedVersion(storedVersion), m_columnsBefore(std::move(columnsBefore))
{
}

// Must run while the connection is still open: the statements belong to it, and sqlite3_close
// refuses to close a connection that has unfinalized ones.
MigrationRows::~MigrationRows()
{
    for (sqlite3_stmt *st : std::as_const(m_statements))
        sqlite3_finalize(st);
}

// An entity whose table did not exist yields an empty set here, hence false.
bool MigrationRows::hadColumn(const QString &entity, const QString &column) const
{
    return m_columnsBefore.value(entity).contains(column);
}

// The returned statement stays owned by the cache; callers reset it but never finalize it. Asking
// again for the same text rewinds the same statement, which would cut short a read still going on
// with it.
sqlite3_stmt *MigrationRows::prepare(const QString &sql)
{
    if (sqlite3_stmt *st = m_statements.value(sql)) {
        sqlite3_reset(st);
        // A reset keeps the old bindings, so they are cleared to stop a value of the previous row
        // from slipping into this one.
        sqlite3_clear_bindings(st);
        return st;
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return nullptr;
    }
    m_statements.insert(sql, st);
    return st;
}

// For statements that return no rows: anything but SQLITE_DONE counts as failure. Bindings are
// numbered from 1, so binds[0] fills ?1.
bool MigrationRows::run(const QString &sql, const QVariantList &binds)
{
    sqlite3_stmt *st = prepare(sql);
    if (!st)
        return false;
    for (int i = 0; i < binds.size(); ++i)
        bind(st, i + 1, binds[i]);
    const int rc = sqlite3_step(st);
    // Ends the statement at once so that it does not stay active in the transaction. After a
    // failed step the reset reports the same error again, so the message read below still fits.
    sqlite3_reset(st);
    if (rc == SQLITE_DONE)
        return true;
    m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    return false;
}

// The whole result is read into memory before returning, so the caller may change the table while
// going through the list.
std::optional<QList<MigrationRows::Row>> MigrationRows::rows(const QString &entity, const QStringList &columns)
{
    // A column neither stored before nor in the model is read as no value.
    const EntityDescription *e = m_model.entity(entity);
    QStringList select{QStringLiteral("z_pk")};
    // A NULL stands in for an unknown column to keep the positions: asked for a and b, with b
    // unknown, the query selects z_pk, a, NULL, and values[1] is still b's.
    for (const QString &c : columns)
        select << (hadColumn(entity, c) || (e && e->attribute(c)) ? quotedIdentifier(c) : QStringLiteral("NULL"));
    sqlite3_stmt *st = prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY z_pk").arg(select.join(QStringLiteral(", ")), quotedIdentifier(entity)));
    if (!st)
        return std::nullopt;
    QList<Row> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Row row;
        row.key = sqlite3_column_int64(st, 0);
        row.values.reserve(columns.size());
        for (int i = 0; i < columns.size(); ++i)
            row.values.append(column(st, i + 1));
        out.append(std::move(row));
    }
    sqlite3_reset(st);
    // The loop also stops on an error; the rows read so far are then dropped rather than passed
    // off as the whole table.
    if (rc != SQLITE_DONE) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return std::nullopt;
    }
    return out;
}

// Only the first insert into an entity asks the table for its highest key: with 7 stored, this row
// gets 8 and the next 9; an empty table starts at 1. Rows added by other means afterwards are not
// noticed.
std::optional<qint64> MigrationRows::insert(const QString &entity, const QList<QPair<QString, QVariant>> &values)
{
    auto next = m_nextKey.find(entity);
    if (next == m_nextKey.end()) {
        sqlite3_stmt *st = prepare(QStringLiteral("SELECT COALESCE(MAX(z_pk), 0) + 1 FROM %1").arg(quotedIdentifier(entity)));
        if (!st || sqlite3_step(st) != SQLITE_ROW)
            return std::nullopt;
        // The key is taken before the reset, after which the column can no longer be read.
        next = m_nextKey.insert(entity, sqlite3_column_int64(st, 0));
        sqlite3_reset(st);
    }
    QStringList names{QStringLiteral("z_pk")};
    QStringList marks{QStringLiteral("?1")};
    QVariantList binds{*next};
    for (const auto &[name, value] : values) {
        names << quotedIdentifier(name);
        binds << value;
        // The size is taken after the value was appended, so the first value gets ?2, next to the
        // key's ?1.
        marks << QLatin1Char('?') + QString::number(binds.size());
    }
    if (!run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(quotedIdentifier(entity), names.join(QStringLiteral(", ")),
                                                                    marks.join(QStringLiteral(", "))),
             binds))
        return std::nullopt;
    // Counts on only after the row was written, so a failed insert uses up no key.
    return (*next)++;
}

// Accepts to-one relations only; an unknown name and a to-many both end in null with the error
// set.
const RelationDescription *MigrationRows::relation(const QString &entity, const QString &name)
{
    const EntityDescription *e = m_model.entity(entity);
    const RelationDescription *r = e ? e->relation(name) : nullptr;
    if (!r || r->toMany)
        m_error = QStringLiteral("no to-one relation %1.%2").arg(entity, name);
    return r && !r->toMany ? r : nullptr;
}

// Writes the one column that holds the link, in whichever table the model put it. True means that
// the statement ran, even if no row had the given key.
bool MigrationRows::link(const QString &entity, qint64 key, const QString &name, qint64 target, int position)
{
    const RelationDescription *r = relation(entity, name);
    if (!r)
        return false;
    const RelationDescription *inverse = r->inverseRelation;
    switch (r->storage) {
    case RelationStorage::ForeignKey: {
        QString sql = QStringLiteral("UPDATE %1 SET %2 = ?1").arg(quotedIdentifier(entity), quotedIdentifier(r->column));
        QVariantList binds{target};
        // The inverse is a list ordered by a column of this same row, so link and place are
        // written together.
        if (inverse && inverse->toMany && inverse->storage == RelationStorage::InverseForeignKey) {
            sql += QStringLiteral(", %1 = ?2").arg(quotedIdentifier(inverse->orderColumn));
            // Position 0 gets one gap and position 2 gets three, which leaves room to place
            // members between two others, or before the first, without renumbering.
            binds << qint64(position + 1) * orderKeyGap;
        }
        // The row key takes the next free number: ?3 when an order key was bound, otherwise ?2.
        sql += QStringLiteral(" WHERE z_pk = ?%1").arg(binds.size() + 1);
        binds << key;
        return run(sql, binds);
    }
    // The column is in the other row of a one-to-one pair, so the roles swap: the row `target` of
    // the destination is updated to hold `key`.
    case RelationStorage::InverseForeignKey:
        return run(QStringLiteral("UPDATE %1 SET %2 = ?1 WHERE z_pk = ?2").arg(quotedIdentifier(r->destination), quotedIdentifier(r->column)),
                   {key, target});
    case RelationStorage::JoinTable:
    case RelationStorage::InverseJoinTable:
        break;
    }
    m_error = QStringLiteral("%1.%2 is not kept by a key column").arg(entity, name);
    return false;
}

// An unknown attribute, or one without a transformer, hands the value back unchanged and is no
// error.
std::optional<QVariant> MigrationRows::encode(const QString &entity, const QString &attribute, const QVariant &value)
{
    const EntityDescription *e = m_model.entity(entity);
    const AttributeDescription *a = e ? e->attribute(attribute) : nullptr;
    if (!a || a->transformerName.isEmpty())
        return value;
    const auto transformer = ValueTransformerRegistry::valueTransformer(a->transformerName);
    // A name that is not registered and a transformer that fails both give an empty optional,
    // which differs from an optional holding an invalid variant.
    std::optional<QVariant> out = transformer ? transformer->transformedValue(value) : std::nullopt;
    if (!out)
        m_error = QStringLiteral("%1.%2 could not be encoded").arg(entity, attribute);
    return out;
}

// Takes the transformer's name instead of an attribute, so bytes of a column the model no longer
// describes can still be read.
std::optional<QVariant> MigrationRows::decode(const QString &transformerName, const QVariant &stored)
{
    const auto transformer = ValueTransformerRegistry::valueTransformer(transformerName);
    std::optional<QVariant> out = transformer ? transformer->reverseTransformedValue(stored) : std::nullopt;
    if (!out)
        m_error = QStringLiteral("a value could not be decoded with ") + transformerName;
    return out;
}

}
