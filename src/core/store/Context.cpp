/*
 * Keeps the records of one SQLite store as objects, one per row, and writes their changes back in
 * a single transaction per save. open() checks the file, opens it and brings its schema up to the
 * model; after that loadRows and materialize turn rows into records, while values and lists are
 * read when first used. Changes gather in m_inserted, m_updated and m_deleted until a save writes
 * them or rollback() drops them. Failures pass through step() and noteFailure, which either mend
 * an index, report, or keep the damage, after which writeChanges refuses to write.
 */
#include "store/Context.h"

#include "store/FileFailure.h"
#include "store/FoldedText.h"
#include "store/ManagedObject.h"
#include "store/MigrationRows.h"
#include "store/SqlIdentifier.h"
#include "store/StreamReader.h"
#include "store/ValueTransformer.h"
#include "shell/LogManager.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

// How many neighbouring rows, in key order, a record's values are read with.
constexpr qint64 valueWindow = 64;

// Values that may be large (stored bytes) are read one column at a time.
bool readAlone(const AttributeDescription &a)
{
    // plainAttribute rejects the same three types, so a type added here also stops being usable in
    // fetchEqual, valuesOf and the other look-ups by value.
    return a.type == AttributeType::Transformable || a.type == AttributeType::Binary
        || a.type == AttributeType::Variant;
}

// The declared type follows what storageValue writes: dates are INTEGER because they go in as
// milliseconds since the epoch, booleans because they go in as 1 or 0. migrateSchema uses this
// only for columns it adds; a column that is there already keeps the type it was made with.
const char *columnType(AttributeType t)
{
    switch (t) {
    case AttributeType::String:
    case AttributeType::Url:
        return "TEXT";
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Boolean:
    case AttributeType::Date:
        return "INTEGER";
    case AttributeType::Double:
    case AttributeType::Float:
        return "REAL";
    case AttributeType::Binary:
    case AttributeType::Transformable:
    case AttributeType::Variant:
        return "BLOB";
    }
    return "BLOB";
}

// The text belongs to the last call made on the connection, so it has to be taken before anything
// else runs on it, a ROLLBACK included.
QString sqliteError(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Runs SQL that needs no parameters and whose rows nobody looks at. `error` is written only on
// failure, so a caller can run a ROLLBACK without it and keep the text of the failure that led
// there. SQLite allocates the message, which is why it is copied first and then released with
// sqlite3_free.
bool exec(sqlite3 *db, const QString &sql, QString *error = nullptr)
{
    char *msg = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(msg ? msg : sqlite3_errstr(rc));
        sqlite3_free(msg);
        return false;
    }
    return true;
}

// `index` counts from 1, as SQLite's parameters do. A type that is not listed goes in as text, so
// a date passed directly would be stored as its printed form: attribute values have to go through
// storageValue first, which turns each into a type handled here. An empty byte array is bound as
// an empty blob, not as NULL.
void bindVariant(sqlite3_stmt *st, int index, const QVariant &v)
{
    if (!v.isValid() || v.isNull()) {
        sqlite3_bind_null(st, index);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLite must copy the bytes, because `b` is gone at the end of this block and the
        // statement runs later.
        sqlite3_bind_blob64(st, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(st, index, v.toDouble());
        break;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
        sqlite3_bind_int64(st, index, v.toLongLong());
        break;
    default: {
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text64(st, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    }
}

// SQLite hands out a null pointer for an empty blob as well as for NULL. Both come back here as an
// empty array that is not null, so a caller that must tell them apart looks at the column type
// first, as textsInColumnOrder and saveRewritingStoredValues do.
QByteArray columnBlob(sqlite3_stmt *st, int col)
{
    const void *p = sqlite3_column_blob(st, col);
    const int n = sqlite3_column_bytes(st, col);
    return p ? QByteArray(static_cast<const char *>(p), n) : QByteArray("");
}

// The length is asked for after the text, so it counts the UTF-8 bytes of the converted value, and
// a zero character inside a text does not cut it short. A NULL column gives a null QString.
QString columnText(sqlite3_stmt *st, int col)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
    return QString::fromUtf8(p, sqlite3_column_bytes(st, col));
}

// Converts a stored column to the attribute's value. Transformable values stay
// as bytes (decoded when first read).
QVariant readColumn(const AttributeDescription &a, sqlite3_stmt *st, int col)
{
    // Tested before the type, since SQLite's number getters answer 0 for NULL: an unset number
    // would read as 0 and an unset flag as false. The empty variant makes readValues leave the
    // value without a slot.
    if (sqlite3_column_type(st, col) == SQLITE_NULL)
        return {};
    switch (a.type) {
    case AttributeType::String:
        return columnText(st, col);
    case AttributeType::Url:
        return QUrl(columnText(st, col));
    case AttributeType::Integer16:
    case AttributeType::Integer32:
        return QVariant(int(sqlite3_column_int64(st, col)));
    case AttributeType::Integer64:
        return QVariant(qint64(sqlite3_column_int64(st, col)));
    case AttributeType::Boolean:
        return QVariant(sqlite3_column_int64(st, col) != 0);
    case AttributeType::Double:
    case AttributeType::Float:
        return QVariant(sqlite3_column_double(st, col));
    case AttributeType::Date:
        // The counterpart of toMSecsSinceEpoch in storageValue: the instant is kept to the
        // millisecond, but not the time zone the value was set with. It comes back in local time.
        return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(st, col));
    case AttributeType::Binary:
    case AttributeType::Transformable:
        return columnBlob(st, col);
    case AttributeType::Variant: {
        // A damaged value reads as none, as one its transformer cannot read;
        // the bytes stay as stored.
        const auto v = decodeListValue(QByteArrayView(static_cast<const char *>(sqlite3_column_blob(st, col)),
                                                      sqlite3_column_bytes(st, col)));
        // Only logged, not kept as damage: one unreadable value does not stop the store from being
        // written. As it gets no slot marked as changed, a save leaves its bytes alone.
        if (!v)
            LOG_ERROR(QStringLiteral("The stored value of %1 is damaged").arg(a.name));
        return v.value_or(QVariant());
    }
    }
    return {};
}

// The plain value an attribute is written as; Transformable is handled apart.
QVariant storageValue(const AttributeDescription &a, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (a.type) {
    case AttributeType::String:
        return v.toString();
    case AttributeType::Url:
        // One fixed spelling matters here, because fetchEqual converts the value it looks for in
        // the same way and compares the texts in the column.
        return v.toUrl().toString(QUrl::FullyEncoded);
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return v.toLongLong();
    case AttributeType::Boolean:
        return v.toBool() ? 1 : 0;
    case AttributeType::Double:
    case AttributeType::Float:
        return v.toDouble();
    case AttributeType::Date:
        return v.toDateTime().toMSecsSinceEpoch();
    case AttributeType::Binary:
        return v.toByteArray();
    case AttributeType::Variant:
        return encodeListValue(v);
    case AttributeType::Transformable:
        break;
    }
    return {};
}

// A to-one link whose inverse list is kept in this entity's table: the row
// also holds its place in that list.
bool keepsOrderKey(const RelationDescription &r)
{
    // For a list kept by its members' rows, this holds for the member's link back to the owner:
    // the member's row has both the owner's key and the member's place among the owner's members.
    // The answer decides the column layout in state(), fillFromRow and writeChanges, which have to
    // agree on it.
    return r.storage == RelationStorage::ForeignKey && r.inverseRelation && r.inverseRelation->toMany
        && r.inverseRelation->storage == RelationStorage::InverseForeignKey;
}

// Lists without an inverse whose members are of entity `e`, each with the
// entity that owns it.
struct ListWithoutInverse
{
    const EntityDescription *owner;
    const RelationDescription *relation;
};
// Looks through the relations of the whole model and matches the destination entity itself. The
// pointers in the result lead into the model, which the context holds for its whole life, so they
// may be kept as long as the context.
QList<ListWithoutInverse> joinListsHolding(const Model &model, const EntityDescription &e)
{
    QList<ListWithoutInverse> out;
    for (const auto &owner : model.entities())
        for (const auto &r : owner->relations)
            if (r.storage == RelationStorage::JoinTable && !r.inverseRelation && r.destinationEntity == &e)
                out.append({owner.get(), &r});
    return out;
}

// One statement of a save. writeChanges collects all of them before it begins the transaction, so
// a value that cannot be encoded ends the save before anything is locked or written. `binds` at
// position i goes to parameter ?i+1.
struct Operation
{
    QString sql;
    QVariantList binds;
    // The rows the statement must change (a record's own rows, by key), or -1.
    int rows = -1;
};

// Statements over many keys name a fixed number of them, so one prepared
// statement serves all; a short last batch repeats its last key.
constexpr int keysPerStatement = 200;

// Gives " IN (?1,?2,…,?200)", built once. The marks take the numbers 1 to 200, so a statement that
// uses them has no lower number left for a parameter of its own.
const QString &keyMarks()
{
    static const QString marks = [] {
        QStringList list;
        for (int i = 1; i <= keysPerStatement; ++i)
            list << QLatin1Char('?') + QString::number(i);
        return QStringLiteral(" IN (") + list.join(QLatin1Char(',')) + QLatin1Char(')');
    }();
    return marks;
}

// Calls `batch(first, end)` for each slice of at most keysPerStatement keys.
template<class Fn>
void forEachKeyBatch(qsizetype count, Fn batch)
{
    // 450 keys give the slices [0, 200), [200, 400) and [400, 450). Without keys `batch` is not
    // called at all, so bindKeyBatch does not meet an empty slice.
    for (qsizetype begin = 0; begin < count; begin += keysPerStatement)
        batch(begin, qMin(count, begin + keysPerStatement));
}

// Binds keys [begin, end) of `keyAt` to the marks, repeating the last one.
template<class KeyAt>
void bindKeyBatch(sqlite3_stmt *st, qsizetype begin, qsizetype end, KeyAt keyAt)
{
    // For the slice [400, 450) the marks 1 to 50 get the keys 400 to 449 and the marks 51 to 200
    // get key 449 again; a key repeated inside IN finds its row only once. The slice must not be
    // empty, or `end - 1` would lie before it.
    for (int i = 0; i < keysPerStatement; ++i)
        sqlite3_bind_int64(st, i + 1, keyAt(qMin(begin + i, end - 1)));
}

// Appends `prefix IN (…)` for every key; `eachKeyARow`: each key (given
// once) names a row the statement must change.
void appendKeyBatches(std::vector<Operation> &ops, const QString &prefix, const std::vector<qint64> &keys,
                      bool eachKeyARow)
{
    const QString sql = prefix + keyMarks();
    forEachKeyBatch(qsizetype(keys.size()), [&](qsizetype begin, qsizetype end) {
        QVariantList binds;
        binds.reserve(keysPerStatement);
        for (qsizetype i = begin; i < begin + keysPerStatement; ++i)
            binds.append(keys[size_t(qMin(i, end - 1))]);
        // The row count comes from the keys, not from the marks: 450 keys expect 200, 200 and 50
        // changed rows. A key given twice would make the count too high, and writeChanges would
        // take the difference for a lost row.
        ops.push_back({sql, std::move(binds), eachKeyARow ? int(end - begin) : -1});
    });
}

}

// Takes the model and the path but opens nothing: openDatabase and migrateSchema have to succeed
// before another method is used, which open() sees to. The two callbacks bring back what the index
// repair finds, damage into keepDamage and a deferred rebuild out as a signal with its error
// codes.
Context::Context(std::shared_ptr<const Model> model, const QString &filePath)
    : m_model(std::move(model)), m_filePath(filePath),
      m_indexMend([this](const StoreError &damage) { keepDamage(damage); },
                  [this](int sqliteCode, int systemErrno) { Q_EMIT indexRebuildDeferred(sqliteCode, systemErrno); })
{
}

// Records are built in place in arena memory, so nothing but these loops runs their destructors.
// Each record is either in its entity's table or in m_forgotten, because forget() moves it from
// one to the other, and so it is destroyed exactly once. The statements are finalized before the
// connection closes, since an unfinalized one would keep it alive.
Context::~Context()
{
    // Records live in the arena: their destructors run here, before it goes.
    for (auto &[entity, known] : m_states)
        known.objects.forEach([](ManagedObject *o) { o->~ManagedObject(); });
    for (ManagedObject *o : m_forgotten)
        o->~ManagedObject();
    for (sqlite3_stmt *st : std::as_const(m_statements))
        sqlite3_finalize(st);
    if (m_db)
        sqlite3_close_v2(m_db);
}

// The order is fixed: the schema needs the open connection. When either step fails, the half-made
// context is destroyed on return, and its destructor closes what was opened.
Result<std::unique_ptr<Context>> Context::open(std::shared_ptr<const Model> model, const QString &filePath)
{
    std::unique_ptr<Context> ctx(new Context(std::move(model), filePath));
    if (auto err = ctx->openDatabase())
        return *err;
    if (auto err = ctx->migrateSchema())
        return *err;
    return ctx;
}

namespace {

// What the failure SQLite just reported on `db` says of opening the store
// for writing: a file or folder that may not be written, or a write lock
// that another connection holds, each of which the user can mend.
ErrorCode openFailureCode(sqlite3 *db, ErrorCode otherwise)
{
    // The low byte of an extended code is its primary code: SQLITE_READONLY_DIRECTORY is 1544, and
    // 1544 & 0xff is 8, SQLITE_READONLY. So all variants of a code land in one case.
    switch (sqlite3_extended_errcode(db) & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return ErrorCode::NotWritable;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ErrorCode::Busy;
    case SQLITE_CANTOPEN:
        // SQLITE_CANTOPEN alone does not say why. The system's errno separates a refused right or
        // a read-only disk from the rest, such as a folder that does not exist, which keeps the
        // caller's code.
        switch (sqlite3_system_errno(db)) {
        case EACCES:
        case EPERM:
        case EROFS:
            return ErrorCode::NotWritable;
        default:
            return otherwise;
        }
    default:
        return otherwise;
    }
}

// The failure SQLite just reported on `db` for opening the store, with its
// codes, which tell a read-only disk from a missing right.
StoreError openFailure(sqlite3 *db, ErrorCode otherwise, const QString &description)
{
    // Everything here reads the connection's last error, so this has to be called before another
    // statement runs on `db`.
    return StoreError{openFailureCode(db, otherwise), description, sqlite3_extended_errcode(db),
                      sqlite3_system_errno(db)};
}

// Opens the store file and reads its schema, so that a file that is no
// database fails here, before anything could be written to it. SQLite opens
// a file it may only read without an error, read-only: that fails here too,
// or every save would.
std::optional<StoreError> openConnection(const QString &filePath, int flags, sqlite3 **db)
{
    // SQLITE_OPEN_NOMUTEX leaves out the connection's own locking: two threads must not use it at
    // the same time. Only the caller's flags decide whether a missing file is created.
    const int rc = sqlite3_open_v2(filePath.toUtf8().constData(), db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually sets `*db` even when opening fails, because the error is read from it. The
    // caller therefore closes it in either case: checkWritable does so itself, and for m_db the
    // destructor does.
    if (rc != SQLITE_OK)
        return *db ? openFailure(*db, ErrorCode::OpenFailed, sqliteError(*db))
                   : StoreError{ErrorCode::OpenFailed, QString::fromUtf8(sqlite3_errstr(rc)), rc};
    // A lock held by another connection is waited for up to five seconds before a statement fails
    // as busy, so a short write elsewhere does not show as an error.
    sqlite3_busy_timeout(*db, 5000);
    QString error;
    if (!exec(*db, QStringLiteral("SELECT count(*) FROM sqlite_master"), &error))
        return openFailure(*db, ErrorCode::OpenFailed, error);
    if (sqlite3_db_readonly(*db, "main") == 1)
        return StoreError{ErrorCode::NotWritable, QStringLiteral("The store file is open read-only"), SQLITE_READONLY};
    return std::nullopt;
}

}

namespace {

// Asked with the rights the store is written with (the effective user's),
// as SQLite's own writes are. Where it may not, errno says why: a missing
// right, a read-only disk or a lock.
bool mayWrite(const QByteArray &path)
{
    return ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) == 0;
}

StoreError refusal(const QString &description)
{
    // Takes errno as the failed mayWrite left it, so it is used directly after that check. The
    // SQLite code is 0 because no SQLite call was made.
    return StoreError{ErrorCode::NotWritable, description, 0, errno};
}

// Whether the store at `filePath` (or the one to be made there) can be
// written, found without opening it: SQLite makes the -wal and -shm of a
// store in WAL mode at its first read, with the store file's mode, and
// cannot remove them again where it may not write, so a store opened to
// find out would be held read-only by its own leftovers once the user gave
// it the right back. A -wal or -shm that an earlier run left and that may
// not be written is taken up where it is ours (the right to write it given
// back; nothing in it changes) and removed where that is safe: a -shm is
// only SQLite's index of the -wal and holds nothing of its own, and without
// a -wal no connection has the store open. What is left is named.
std::optional<StoreError> refusedWrite(const QString &filePath)
{
    // The order is the store file, then its -wal, then its -shm, and the first refusal that cannot
    // be mended ends the check. A store that does not exist yet passes the first test; its
    // companions are then missing too, and the loop asks whether the folder may be written.
    const QByteArray store = QFile::encodeName(filePath);
    const QByteArray folder = QFile::encodeName(QFileInfo(filePath).path());
    if (::access(store.constData(), F_OK) == 0 && !mayWrite(store))
        return refusal(QStringLiteral("The store file may not be written"));
    const QByteArray wal = store + "-wal";
    const QByteArray shm = store + "-shm";
    // Taken once, ahead of the loop. The loop does not remove a -wal, so the answer still holds
    // when the -shm has its turn and may be deleted only if there is no -wal.
    const bool walExists = ::access(wal.constData(), F_OK) == 0;
    for (const QByteArray &companion : {wal, shm}) {
        const QString suffix = QString::fromLatin1(companion.right(4));
        struct stat st = {};
        // lstat looks at a symbolic link itself and not at its target. The S_ISREG test below then
        // fails for a link, so the mode of a file elsewhere is not changed through it.
        if (::lstat(companion.constData(), &st) != 0) {
            // (A folder that is not there fails as SQLite's open does.)
            if (::access(folder.constData(), F_OK) == 0 && !mayWrite(folder))
                return refusal(QStringLiteral("The store's folder, where its %1 is made, may not be written").arg(suffix));
            continue;
        }
        if (mayWrite(companion))
            continue;
        // Kept now, because chmod and unlink below may set errno anew, and the error returned at
        // the end has to carry the reason for the first refusal.
        const int why = errno;
        if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && ::chmod(companion.constData(), S_IRUSR | S_IWUSR) == 0 && mayWrite(companion)) {
            LOG_ERROR(QStringLiteral("The store's %1, left read-only by an earlier run, may be written again").arg(suffix));
            continue;
        }
        if (companion == shm && !walExists && mayWrite(folder) && ::unlink(companion.constData()) == 0) {
            LOG_ERROR(QStringLiteral("The store's %1 that an earlier run left and that may not be written was removed")
                          .arg(suffix));
            continue;
        }
        return StoreError{ErrorCode::NotWritable, QStringLiteral("The store's %1 may not be written").arg(suffix), 0,
                          why};
    }
    return std::nullopt;
}

}

// A trial on a connection of its own, closed again afterwards. A store that does not exist counts
// as writable and is not created, as the flags leave out SQLITE_OPEN_CREATE. refusedWrite comes
// first, so that opening does not make companion files beside a store that may not be written.
std::optional<StoreError> Context::checkWritable(const QString &filePath)
{
    if (!QFileInfo::exists(filePath))
        return std::nullopt;
    if (auto refused = refusedWrite(filePath))
        return refused;
    sqlite3 *db = nullptr;
    std::optional<StoreError> refused = openConnection(filePath, SQLITE_OPEN_READWRITE, &db);
    // The write lock of a store in WAL mode is taken in its -wal and -shm,
    // which may be read-only when the store file is not.
    QString error;
    if (!refused) {
        // BEGIN IMMEDIATE asks for the write lock at once, where a plain BEGIN would wait for the
        // first write. It is rolled back directly, so the trial changes nothing in the store.
        if (exec(db, QStringLiteral("BEGIN IMMEDIATE"), &error))
            exec(db, QStringLiteral("ROLLBACK"));
        else
            refused = openFailure(db, ErrorCode::OpenFailed, error);
    }
    // Reached after a failed opening too; closing a null connection does nothing.
    sqlite3_close_v2(db);
    return refused;
}

std::optional<StoreError> Context::openDatabase()
{
    if (auto refused = refusedWrite(m_filePath))
        return refused;
    if (auto refused = openConnection(m_filePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &m_db))
        return refused;
    sqlite3_stmt *st = statement(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (!st || sqlite3_step(st) != SQLITE_ROW
        || QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) != QLatin1String("wal")) {
        StoreError failure = openFailure(m_db, ErrorCode::OpenFailed, QStringLiteral("WAL mode not available: ")
                                                                         + sqliteError(m_db));
        if (st)
            sqlite3_reset(st);
        return failure;
    }
    sqlite3_reset(st);
    // A large practice reads hundreds of thousands of rows: a bigger page
    // cache keeps them off the disk. No memory map: every page a read through
    // it touched stays in the program's memory, and the practice index reads
    // the whole practice after the login (90 MB more for the large practice).
    exec(m_db, QStringLiteral("PRAGMA cache_size=-32768"));
    // A negative cache size counts KiB, so -32768 above means 32 MiB. Both of these settings
    // concern only speed and memory, which is why their result is not looked at, unlike that of
    // the next one.
    exec(m_db, QStringLiteral("PRAGMA mmap_size=0"));
    QString error;
    // In WAL mode FULL syncs the -wal at every commit, so a save reported as done does not depend
    // on a later checkpoint to survive a power cut. A store that cannot be set this way is not
    // opened.
    if (!exec(m_db, QStringLiteral("PRAGMA synchronous=FULL"), &error))
        return StoreError{ErrorCode::OpenFailed, error};
    return std::nullopt;
}

// Brings the stored tables up to the model in one transaction, so a failure leaves the store at
// its old version. The order matters: the stored version first, then the old columns are noted,
// tables and columns added, indexes made over them, join tables made, and only then the migration
// steps run, which find the new columns in place. The version is written last. Apart from the
// migration steps, nothing is removed.
std::optional<StoreError> Context::migrateSchema()
{
    QString error;
    // The ROLLBACK is run without passing `error`, so the text of the first failure is still there
    // for the description. Cases that do not come from exec have to set `error` before they call
    // this.
    auto fail = [&](const QString &what) {
        exec(m_db, QStringLiteral("ROLLBACK"));
        return StoreError{ErrorCode::SchemaFailed, what + QStringLiteral(": ") + error};
    };
    // Also where a store whose -wal or -shm is read-only, or that another
    // program holds, shows it.
    if (!exec(m_db, QStringLiteral("BEGIN IMMEDIATE"), &error))
        return openFailure(m_db, ErrorCode::SchemaFailed, error);
    if (!exec(m_db, QStringLiteral("CREATE TABLE IF NOT EXISTS z_metadata (key TEXT PRIMARY KEY, value TEXT)"), &error))
        return fail(QStringLiteral("metadata"));

    // -1 stands for a store that has no version yet, as a new one. Both the filling in of defaults
    // and the migration steps ask for a version of 0 or more, so they pass over it.
    int storedVersion = -1;
    QString storedModel;
    if (sqlite3_stmt *st = statement(QStringLiteral("SELECT key, value FROM z_metadata WHERE key IN ('version', 'model')"))) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (columnText(st, 0) == QLatin1String("version"))
                storedVersion = int(sqlite3_column_int64(st, 1));
            else
                storedModel = columnText(st, 1);
        }
        sqlite3_reset(st);
    }
    // A store written under a newer model is refused before any table of a record is touched. With
    // version 12 stored and a model of version 11 the opening ends here; an equal version goes on.
    if (storedVersion > m_model->version()) {
        error = QStringLiteral("stored model version %1 is newer than %2").arg(storedVersion).arg(m_model->version());
        return fail(QStringLiteral("version"));
    }

    // What the stored tables held before this opening, for the migration steps.
    QHash<QString, QSet<QString>> columnsBefore;
    // Gathered only for an older store, and before the first ALTER TABLE: afterwards the columns
    // that were there could no longer be told from the ones just added.
    if (storedVersion >= 0 && storedVersion < m_model->version()) {
        QStringList tables;
        if (sqlite3_stmt *st = statement(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
            while (sqlite3_step(st) == SQLITE_ROW)
                tables << columnText(st, 0);
            sqlite3_reset(st);
        }
        for (const QString &table : std::as_const(tables)) {
            sqlite3_stmt *info = statement(QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
            if (!info)
                continue;
            bindVariant(info, 1, table);
            while (sqlite3_step(info) == SQLITE_ROW)
                columnsBefore[table].insert(columnText(info, 0));
            sqlite3_reset(info);
        }
    }

    // Columns each table needs: attributes, keys of to-one links, and the list
    // order of to-many links whose inverse points back here.
    QHash<QString, QList<QPair<QString, QString>>> columns;
    QList<QPair<QString, QString>> indexes;
    QList<QPair<QString, QString>> foldedIndexes;
    QList<const RelationDescription *> orderIndexes;
    QStringList joinTables;
    // This pass only collects. A to-many list needs its order column in the table of its members,
    // which is another entity's, so what a table needs is known only when all entities have been
    // looked at.
    for (const auto &e : m_model->entities()) {
        auto &cols = columns[e->tableName()];
        for (const auto &a : e->attributes) {
            cols.append({a.name, QString::fromLatin1(columnType(a.type))});
            if (a.indexed)
                indexes.append({e->tableName(), a.name});
            if (a.indexedFolded)
                foldedIndexes.append({e->tableName(), a.name});
        }
        for (const auto &r : e->relations) {
            if (r.storage == RelationStorage::ForeignKey) {
                cols.append({r.column, QStringLiteral("INTEGER")});
                indexes.append({e->tableName(), r.column});
            } else if (r.storage == RelationStorage::InverseForeignKey && r.toMany) {
                columns[r.destinationEntity->tableName()].append({r.orderColumn, QStringLiteral("INTEGER")});
                if (r.longList)
                    orderIndexes.append(&r);
            } else if (r.storage == RelationStorage::JoinTable) {
                joinTables.append(r.joinTable);
            }
        }
    }
    for (const auto &e : m_model->entities()) {
        const QString table = e->tableName();
        // A table starts with nothing but its key and gets all other columns through ALTER TABLE
        // below. New stores and older ones thus go the same way, and the same code adds a column
        // in both.
        if (!exec(m_db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (z_pk INTEGER PRIMARY KEY)").arg(quotedIdentifier(table)), &error))
            return fail(table);
        QSet<QString> existing;
        sqlite3_stmt *info = statement(QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
        bindVariant(info, 1, table);
        while (sqlite3_step(info) == SQLITE_ROW)
            existing.insert(columnText(info, 0));
        sqlite3_reset(info);
        for (const auto &[name, type] : columns.value(table)) {
            if (existing.contains(name))
                continue;
            // Counted as existing from now on, so a column that was collected twice is added only
            // once.
            existing.insert(name);
            if (!exec(m_db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(quotedIdentifier(table), quotedIdentifier(name), type), &error))
                return fail(table + QLatin1Char('.') + name);
            // Rows that existed before the column get the attribute's default.
            const AttributeDescription *a = e->attribute(name);
            // `a` is null for link and order columns, which stay NULL. The UPDATE needs no
            // condition, since the column was added just now and holds nothing in any row; a new
            // store has no rows to fill.
            if (a && a->defaultValue.isValid() && storedVersion >= 0) {
                sqlite3_stmt *up = statement(QStringLiteral("UPDATE %1 SET %2 = ?1").arg(quotedIdentifier(table), quotedIdentifier(name)));
                bindVariant(up, 1, storageValue(*a, a->defaultValue));
                const int rc = sqlite3_step(up);
                sqlite3_reset(up);
                if (rc != SQLITE_DONE) {
                    error = sqliteError(m_db);
                    return fail(table + QLatin1Char('.') + name);
                }
            }
        }
    }
    for (const auto &[table, column] : std::as_const(indexes)) {
        const QString name = QStringLiteral("ix_") + table + QLatin1Char('_') + column;
        if (!exec(m_db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3)").arg(quotedIdentifier(name), quotedIdentifier(table), quotedIdentifier(column)), &error))
            return fail(name);
    }
    for (const auto &[table, column] : std::as_const(foldedIndexes)) {
        const QString name = QStringLiteral("ix_") + table + QLatin1Char('_') + column + QStringLiteral("_folded");
        // The index is made over the very expression that fetchFolded puts into its condition.
        // SQLite uses an index on an expression only where the query has the same one, so both
        // must come from foldedSql.
        if (!exec(m_db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3)").arg(quotedIdentifier(name), quotedIdentifier(table), foldedSql(quotedIdentifier(column))), &error))
            return fail(name);
    }
    for (const RelationDescription *r : std::as_const(orderIndexes)) {
        const QString table = r->destinationEntity->tableName();
        const QString name = QStringLiteral("ix_") + table + QLatin1Char('_') + r->orderColumn;
        // The link column comes first and the order column second, so the rows of one owner lie
        // together, sorted by their place. That serves the ordered reading of one owner's list as
        // well as the search for its largest place.
        if (!exec(m_db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3, %4)")
                            .arg(quotedIdentifier(name), quotedIdentifier(table), quotedIdentifier(r->column), quotedIdentifier(r->orderColumn)),
                  &error))
            return fail(name);
    }
    for (const QString &jt : std::as_const(joinTables)) {
        // One row per pair: `src` is the record on the side with JoinTable storage and `dst` the
        // one on the other side. `src_pos` is the place of `dst` in the list of `src`, and
        // `dst_pos` the place of `src` in the inverse list. Nothing makes a pair unique here;
        // writeChanges deletes a stored pair before it inserts it again.
        if (!exec(m_db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (src INTEGER, dst INTEGER, src_pos INTEGER, dst_pos INTEGER)").arg(quotedIdentifier(jt)), &error)
            || !exec(m_db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(src)").arg(quotedIdentifier(QStringLiteral("ix_") + jt + QStringLiteral("_src")), quotedIdentifier(jt)), &error)
            || !exec(m_db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(dst)").arg(quotedIdentifier(QStringLiteral("ix_") + jt + QStringLiteral("_dst")), quotedIdentifier(jt)), &error))
            return fail(jt);
    }
    if (storedVersion >= 0 && storedVersion < m_model->version()) {
        MigrationRows rows(m_db, *m_model, storedVersion, columnsBefore);
        for (const MigrationStep &step : m_model->migrationSteps()) {
            // A store of version 3 under a model of version 5 skips the steps to 3 and below and
            // runs those to 4 and 5. They run in the order in which the model lists them.
            if (storedVersion >= step.toVersion)
                continue;
            const bool ok = step.runOnRows ? step.runOnRows(rows, &error) : step.run(m_db, &error);
            if (!ok)
                return fail(QStringLiteral("migration to %1").arg(step.toVersion));
        }
    }
    // Opening a current store writes nothing: a store found damaged later
    // stays as the damage left it.
    if (storedVersion != m_model->version() || storedModel != m_model->name()) {
        sqlite3_stmt *st = statement(QStringLiteral("INSERT OR REPLACE INTO z_metadata (key, value) VALUES ('model', ?1), ('version', ?2)"));
        bindVariant(st, 1, m_model->name());
        bindVariant(st, 2, m_model->version());
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) {
            error = sqliteError(m_db);
            return fail(QStringLiteral("metadata"));
        }
    }
    if (!exec(m_db, QStringLiteral("COMMIT"), &error))
        return fail(QStringLiteral("commit"));
    return std::nullopt;
}

// Returns the prepared statement for a text, reset and with its bindings cleared, or null with the
// reason in m_lastFailure. The cache owns it: callers reset it but do not finalize it. One text
// has one statement, so asking for the same text while its rows are being read starts it over.
// Values belong in bindings, since each different text stays in the cache until the context goes.
sqlite3_stmt *Context::statement(const QString &asked)
{
    const QString sql = m_indexMend.pastSetAside(asked);
    auto it = m_statements.constFind(sql);
    if (it != m_statements.cend()) {
        sqlite3_reset(*it);
        sqlite3_clear_bindings(*it);
        return *it;
    }
    sqlite3_stmt *st = nullptr;
    if (const int rc = sqlite3_prepare_v3(m_db, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        rc != SQLITE_OK) {
        // Without a statement, noteFailure treats this as a failed read and has no indexes to look
        // at, so damage met here cannot be mended.
        m_lastFailure = noteFailure(rc, nullptr); // a damaged schema fails here
        LOG_ERROR(QStringLiteral("SQLite statement failed: ") + m_lastFailure.description);
        return nullptr;
    }
    m_statements.insert(sql, st);
    return st;
}

// sqlite3_step with its failures written down in m_lastFailure. The answer readAgain means that an
// index was at fault and the same read may now succeed: the rows taken so far have to be thrown
// away and the statement asked for anew, as readAll does. Callers that only look for SQLITE_ROW
// see it as the end of the rows.
int Context::step(sqlite3_stmt *st)
{
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) [[unlikely]] {
        bool again = false;
        m_lastFailure = noteFailure(rc, st, &again);
        if (again)
            return readAgain;
    }
    return rc;
}

// Runs a query to its end and starts over when step() asks for it. `restart` is called before
// every run and has to clear whatever `row` collects, or rows would appear twice. The statement is
// asked for inside the loop because after an index failure another text may stand in for the same
// query. Only SQLITE_DONE means that all rows were seen.
int Context::readAll(const QString &sql, const std::function<void()> &restart,
                     const std::function<void(sqlite3_stmt *)> &bind, const std::function<void(sqlite3_stmt *)> &row)
{
    int rc;
    do {
        restart();
        sqlite3_stmt *st = statement(sql);
        if (!st)
            return SQLITE_ERROR;
        if (bind)
            bind(st);
        while ((rc = step(st)) == SQLITE_ROW)
            row(st);
        // Done after a failure as well: a statement left in the middle of its rows would keep its
        // read transaction open.
        sqlite3_reset(st);
    } while (rc == readAgain);
    return rc;
}

// Sorts a failure into three kinds. Where fileFailure gives no code, it is only reported, as
// FetchFailed. Damage met by a statement that went through indexes is first handed to m_indexMend.
// Everything else is kept as damage, which ends all writing. `readAgainNow` is set only when the
// caller may repeat its statement.
StoreError Context::noteFailure(int rc, sqlite3_stmt *st, bool *readAgainNow)
{
    // The connection's own words first: whatever runs on it next replaces them.
    StoreError failure{ErrorCode::FetchFailed,
                       QStringLiteral("%1 (SQLite %2)").arg(sqliteError(m_db)).arg(sqlite3_extended_errcode(m_db)),
                       sqlite3_extended_errcode(m_db), sqlite3_system_errno(m_db)};
    const auto code = fileFailure(rc, !st || sqlite3_stmt_readonly(st));
    if (!code)
        return failure;
    // A statement through an index entry whose row is not there (or a write
    // that does not find the entry of its row) fails as damage too, while the
    // tables hold everything: a rebuild of their indexes mends that.
    if (*code == ErrorCode::Damaged && st && !m_damage) {
        if (const QStringList tables = IndexMend::tablesThroughIndexes(st); !tables.isEmpty()) {
            // Autocommit is off while a transaction is open, and then the indexes cannot be
            // rebuilt apart from it. The tables are only noted; writeChanges rolls back, has them
            // rebuilt and runs the save again.
            if (!sqlite3_get_autocommit(m_db)) {
                m_indexMend.noteInTransaction(tables);
                return failure;
            }
            const IndexMend::Outcome mend = m_indexMend.mend(m_db, tables, failure, !sqlite3_stmt_readonly(st));
            if (mend != IndexMend::Outcome::Damaged) {
                if (readAgainNow)
                    *readAgainNow = true;
                return failure;
            }
            // m_damage is set at this point because the callback given to m_indexMend in the
            // constructor goes to keepDamage; this line relies on it being called before the
            // outcome Damaged is returned.
            return *m_damage;
        }
    }
    failure.code = *code;
    keepDamage(failure);
    return failure;
}

// Keeps the first damage and ignores later ones, so the log entry and the signal come only once.
// No method here clears it again: from then on writeChanges refuses every save with this code,
// while reading goes on.
void Context::keepDamage(const StoreError &failure)
{
    if (m_damage)
        return;
    m_damage = failure;
    LOG_ERROR(QStringLiteral("The store cannot be read whole; nothing more is written to it: ") + failure.description);
    Q_EMIT damageFound();
}

// Takes the texts and codes of m_lastFailure under the code SaveFailed. It is right only directly
// after a statement() or step() that failed, before another one replaces m_lastFailure.
StoreError Context::failedSave() const
{
    StoreError failure = m_lastFailure;
    failure.code = ErrorCode::SaveFailed;
    return failure;
}

// Unlike failedSave this keeps the code of the failure, so that relationReadFailed can still tell
// a damaged store from one that could not be read.
StoreError Context::readFailure(const QString &entityName) const
{
    StoreError failure = m_lastFailure;
    failure.description = QStringLiteral("Reading %1 failed: %2").arg(entityName, m_lastFailure.description);
    return failure;
}

// What the context knows about one entity, made when it is first asked for. Callers hold the
// reference while states of other entities are being made, so the container must leave its
// elements where they are.
Context::EntityState &Context::state(const EntityDescription &entity)
{
    auto it = m_states.find(&entity);
    if (it != m_states.end())
        return it->second;
    EntityState s;
    for (const auto &a : entity.attributes) {
        s.allAttributes.append(a.index);
        if (!readAlone(a))
            s.plainAttributes.append(a.index);
    }
    // The order of these columns is a contract with fillFromRow, which reads them by position: the
    // key, then all link columns, then all order columns. The two loops there must match the two
    // here.
    QStringList cols{QStringLiteral("z_pk")};
    for (const auto &r : entity.relations)
        if (r.storage == RelationStorage::ForeignKey)
            cols.append(quotedIdentifier(r.column));
    for (const auto &r : entity.relations)
        if (keepsOrderKey(r))
            cols.append(quotedIdentifier(r.inverseRelation->orderColumn));
    s.selectColumns = cols.join(QStringLiteral(", "));
    // New keys continue after the largest stored one: with 41 stored, the next record gets 42. An
    // empty table gives NULL, which reads as 0, so keys begin at 1 and 0 is free to mean "no
    // link".
    if (sqlite3_stmt *st = statement(QStringLiteral("SELECT MAX(z_pk) FROM %1").arg(quotedIdentifier(entity.tableName())))) {
        if (step(st) == SQLITE_ROW)
            s.nextKey = sqlite3_column_int64(st, 0) + 1;
        sqlite3_reset(st);
    }
    return m_states.emplace(&entity, std::move(s)).first->second;
}

// Places a record and one slot per relation in the arena, where the memory stays until the context
// goes. The slots lie in the order of the entity's relations, as they are addressed by a
// relation's index. The caller has to set the key and enter the record in the entity's table; a
// record in neither that table nor m_forgotten would not have its destructor run.
ManagedObject *Context::makeObject(const EntityDescription &entity)
{
    void *where = m_arena.allocate(entity.construct ? entity.objectSize : sizeof(ManagedObject));
    ManagedObject *o = entity.construct ? entity.construct(where) : new (where) ManagedObject();
    o->m_context = this;
    o->m_entity = &entity;
    auto *relations = static_cast<ManagedObject::RelationSlot *>(
        m_arena.allocate(entity.relations.size() * sizeof(ManagedObject::RelationSlot)));
    for (size_t i = 0; i < entity.relations.size(); ++i) {
        new (&relations[i]) ManagedObject::RelationSlot();
        if (entity.relations[i].storage == RelationStorage::JoinTable)
            relations[i].markJoined();
    }
    o->m_relations = relations;
    return o;
}

// Made at the first request and kept by the record's address. That address cannot come to mean
// another record, because the arena does not reuse memory while the context lives.
ObjectNotifier *Context::notifierOf(const ManagedObject *o)
{
    auto &n = m_notifiers[o];
    if (!n)
        n = std::make_unique<ObjectNotifier>();
    return n.get();
}

// Takes a record out of the look-up by key but not out of memory, so pointers to it that are still
// held stay valid until the context goes. m_forgotten is how the destructor finds it.
void Context::forget(ManagedObject *o)
{
    state(*o->m_entity).objects.erase(o->m_pk);
    m_forgotten.push_back(o);
}

// The caller must have made sure that the row has no object yet, since two objects for one row
// would hold different changes. The record is entered before awakeFromFetch runs, so a hook that
// comes back to the same key finds this object and does not make a second one.
ManagedObject *Context::materialize(const EntityDescription &entity, sqlite3_stmt *row)
{
    ManagedObject *o = makeObject(entity);
    o->m_pk = sqlite3_column_int64(row, 0);
    fillFromRow(o, row);
    state(entity).objects.insert(o->m_pk, o);
    o->awakeFromFetch();
    return o;
}

// Sets the object's links to the row's and lets go of its values; values and
// relations kept elsewhere are read again when next used.
void Context::fillFromRow(ManagedObject *o, sqlite3_stmt *row)
{
    const EntityDescription &entity = *o->m_entity;
    o->forgetValues(); // read again when next used
    for (size_t i = 0; i < entity.relations.size(); ++i)
        o->m_relations[i].reset();
    // Walks the columns as state() laid them out. With two links of which the second keeps an
    // order key, column 0 is the key, columns 1 and 2 are the links and column 3 is the order key.
    int col = 1;
    for (const auto &r : entity.relations) {
        if (r.storage != RelationStorage::ForeignKey)
            continue;
        auto &slot = o->m_relations[size_t(r.index)];
        slot.loaded = true;
        // Only the key of the linked record is taken over; the record itself is looked up when the
        // link is first used. The slot still counts as loaded, since the row said all there is to
        // know. Key 0 stands for no link.
        slot.setPendingKey(sqlite3_column_type(row, col) == SQLITE_NULL ? 0 : sqlite3_column_int64(row, col));
        ++col;
    }
    for (const auto &r : entity.relations)
        if (keepsOrderKey(r))
            o->m_relations[size_t(r.index)].orderKey = sqlite3_column_int64(row, col++);
}

// Brings stored values into `object` and into its neighbours that are in memory. A negative
// `index` asks for all attributes, as deleteRecursive does. A value already marked as read is left
// alone, so unsaved changes are not overwritten. The three kinds of query are built once per
// entity and kept in its state.
void Context::readValues(const ManagedObject *object, int index)
{
    const EntityDescription &entity = *object->m_entity;
    EntityState &s = state(entity);
    // Plain values are read together; a value that may be large (stored
    // bytes) only when it is used itself; a record about to be deleted
    // gets all of them.
    QString *sql = &s.plainValuesSql;
    const QList<int> *columns = &s.plainAttributes;
    QList<int> alone;
    if (index < 0) {
        sql = &s.allValuesSql;
        columns = &s.allAttributes;
    } else if (readAlone(entity.attributes[size_t(index)])) {
        if (s.columnSql.empty())
            s.columnSql.resize(entity.attributes.size());
        sql = &s.columnSql[size_t(index)];
        alone = {index};
        columns = &alone;
    }
    if (sql->isEmpty()) {
        QStringList names{QStringLiteral("z_pk")};
        for (int c : *columns)
            names.append(quotedIdentifier(entity.attributes[size_t(c)].name));
        *sql = QStringLiteral("SELECT %1 FROM %2 WHERE z_pk >= ?1 AND z_pk < ?2")
                   .arg(names.join(QStringLiteral(", ")), quotedIdentifier(entity.tableName()));
    }
    // Records are mostly walked in key order (a list, a session's boxes), so
    // the neighbours' values come along with the one asked for.
    const qint64 first = object->m_pk & ~qint64(valueWindow - 1);
    // Record 130 gives `first` = 128, so the rows 128 to 191 are read; the mask works only while
    // valueWindow is a power of two. An inserted record has no row, so no query is made for it.
    sqlite3_stmt *st = object->m_inserted ? nullptr : statement(*sql);
    if (st) {
        sqlite3_bind_int64(st, 1, first);
        sqlite3_bind_int64(st, 2, first + valueWindow);
        int rc;
        while ((rc = step(st)) == SQLITE_ROW) {
            // Rows without an object are passed over: reading values makes no records.
            const ManagedObject *o = s.objects.find(sqlite3_column_int64(st, 0));
            if (!o || o->m_inserted)
                continue;
            // Slots are made to measure: records hold many of them.
            qsizetype stored = 0;
            // Counts the values that will really need a slot, so that the room reserved fits
            // exactly. Column 0 of the row is the key, hence the + 1.
            for (qsizetype k = 0; k < columns->size(); ++k)
                if (!o->wasRead((*columns)[k]) && sqlite3_column_type(st, int(k) + 1) != SQLITE_NULL)
                    ++stored;
            o->reserveSlots(o->m_valueCount + int(stored));
            for (qsizetype k = 0; k < columns->size(); ++k) {
                const int c = (*columns)[k];
                if (o->wasRead(c))
                    continue; // changed here, or read before
                // Marked before the NULL test: a value that was read and is unset has the mark but
                // no slot, which keeps it apart from one that has not been read.
                o->markRead(c);
                const AttributeDescription &a = entity.attributes[size_t(c)];
                if (a.type == AttributeType::Date) {
                    if (sqlite3_column_type(st, int(k) + 1) == SQLITE_NULL)
                        continue;
                    auto &slot = o->addSlot(c);
                    // A date stays the stored number until it is used. In this state encode writes
                    // the number back as it is, without a conversion.
                    slot.value = QVariant(qint64(sqlite3_column_int64(st, int(k) + 1)));
                    slot.state = ManagedObject::SlotState::Msecs;
                    continue;
                }
                QVariant v = readColumn(a, st, int(k) + 1);
                if (v.isNull())
                    continue;
                auto &slot = o->addSlot(c);
                slot.value = std::move(v);
                if (a.type == AttributeType::Transformable)
                    slot.state = ManagedObject::SlotState::Raw;
            }
        }
        if (rc != SQLITE_DONE)
            LOG_ERROR(QStringLiteral("Reading values of %1 failed: %2").arg(entity.name, m_lastFailure.description));
        sqlite3_reset(st);
    }
    // Something is still unread here when the record's own row did not come, for instance because
    // it is gone. All the columns asked for are then marked as read and count as unset, so the
    // same query and log entry are not repeated at every access.
    for (int c : *columns) {
        if (object->wasRead(c))
            continue;
        LOG_ERROR(QStringLiteral("%1 %2 has no stored values").arg(entity.name).arg(object->m_pk));
        for (int rest : *columns)
            object->markRead(rest);
        break;
    }
}

// Throws away the unsaved state of a stored record: its links are set from the row, and its values
// and lists are let go, to be read again when next used.
void Context::reloadFromStore(ManagedObject *o)
{
    const EntityState &s = state(*o->m_entity);
    sqlite3_stmt *st = statement(QStringLiteral("SELECT %1 FROM %2 WHERE z_pk = ?1").arg(s.selectColumns, quotedIdentifier(o->m_entity->tableName())));
    if (!st)
        return;
    sqlite3_bind_int64(st, 1, o->m_pk);
    if (step(st) == SQLITE_ROW)
        fillFromRow(o, st);
    else
        LOG_ERROR(QStringLiteral("Reading %1 again failed: %2").arg(o->m_entity->name, m_lastFailure.description));
    sqlite3_reset(st);
}

// Takes back everything since the last save. The stored records that were changed or deleted are
// collected first, then the inserted ones are dropped, the collected ones read again, and last the
// lists of all records in memory are let go. Pointers to dropped records stay valid, but the
// records count as deleted.
void Context::rollback()
{
    QSet<ManagedObject *> stale(m_updated);
    for (ManagedObject *o : m_deleted)
        if (!o->m_inserted)
            stale.insert(o);
    // An inserted record has no row to return to. It leaves the look-up, is marked as deleted, and
    // its relations are set to loaded and empty, so a pointer still held to it does not start a
    // query.
    for (ManagedObject *o : m_inserted) {
        forget(o);
        o->m_deleted = true;
        o->m_inserted = false;
        for (size_t i = 0; i < o->m_entity->relations.size(); ++i) {
            o->m_relations[i].reset();
            o->m_relations[i].loaded = true;
        }
    }
    for (ManagedObject *o : m_deleted) {
        if (!stale.contains(o)) // a dropped insert
            continue;
        o->m_deleted = false;
    }
    for (ManagedObject *o : std::as_const(stale))
        reloadFromStore(o);
    // Lists of untouched objects may hold objects that are gone now or miss
    // ones that were taken out: they are read again on demand.
    for (auto &[entity, known] : m_states)
        known.objects.forEach([&](ManagedObject *o) {
            for (const auto &r : o->m_entity->relations)
                if (r.storage != RelationStorage::ForeignKey) {
                    o->m_relations[size_t(r.index)].reset();
                } else if (auto &slot = o->m_relations[size_t(r.index)]; slot.one() && slot.one()->m_deleted && !stale.contains(o)) {
                    slot.setOne(nullptr);
                }
        });
    m_unreadLists.clear();
    m_heldSinceSave.clear();
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    // Sent last, when the sets are empty and the links are set right: a receiver that reads
    // records or asks hasChanges() finds the rollback finished.
    Q_EMIT didRollback();
}

// `where` is everything after the table name, ORDER BY included; empty means the whole table. For
// a row whose record is in memory that object is returned untouched, so unsaved changes win over
// the stored row. After a failure the result holds the rows read until then, so a caller that
// needs all of them has to look at `failure`.
QList<ManagedObject *> Context::loadRows(const EntityDescription &entity, const QString &where,
                                         const std::function<void(sqlite3_stmt *)> &bind,
                                         std::optional<StoreError> *failure)
{
    EntityState &s = state(entity);
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(s.selectColumns, quotedIdentifier(entity.tableName()));
    if (!where.isEmpty())
        sql += QLatin1Char(' ') + where;
    QList<ManagedObject *> out;
    // A restart clears only the list. Records made during the first run stay in memory and are
    // found as `known` in the second.
    const int rc = readAll(sql, [&] { out.clear(); }, bind, [&](sqlite3_stmt *st) {
        ManagedObject *known = s.objects.find(sqlite3_column_int64(st, 0));
        out.append(known ? known : materialize(entity, st));
    });
    if (rc != SQLITE_DONE) {
        LOG_ERROR(QStringLiteral("Reading %1 failed: %2").arg(entity.name, m_lastFailure.description));
        if (failure)
            *failure = readFailure(entity.name);
    }
    return out;
}

// Reads one relation of one record into its slot. Lists kept by the members' rows come from the
// members' table, the others through the join table. The slot is marked as loaded before the
// query, so a hook that runs while rows become records cannot start the same reading again.
// Changes in memory win over what is stored.
void Context::loadRelation(ManagedObject *object, const RelationDescription &r)
{
    auto &slot = object->m_relations[size_t(r.index)];
    slot.loaded = true;
    if (object->m_inserted)
        return; // nothing stored yet
    const qint64 pk = object->m_pk;
    const EntityDescription &dest = *r.destinationEntity;
    QList<ManagedObject *> found;
    std::optional<StoreError> failure;
    switch (r.storage) {
    case RelationStorage::ForeignKey:
        return;
    case RelationStorage::InverseForeignKey: {
        QString where = QStringLiteral("WHERE %1 = ?1").arg(quotedIdentifier(r.column));
        // The key decides between rows with equal or missing places, so the list comes in the same
        // order each time.
        if (r.toMany)
            where += QStringLiteral(" ORDER BY %1, z_pk").arg(quotedIdentifier(r.orderColumn));
        found = loadRows(dest, where, [pk](sqlite3_stmt *st) { sqlite3_bind_int64(st, 1, pk); }, &failure);
        // In memory a row may already point elsewhere; memory wins.
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](ManagedObject *o) {
                                       if (o->m_deleted)
                                           return true;
                                       // A link back that is already an object is compared as an
                                       // object, one still pending by its key. A row moved in
                                       // memory from owner 7 to owner 9 and not yet saved is still
                                       // found by the query for 7, and is dropped here.
                                       const auto &s = o->m_relations[size_t(r.inverseRelation->index)];
                                       return s.one() ? s.one() != object : s.pendingKey() != pk;
                                   }),
                    found.end());
        if (r.toMany)
            mergeUnread(object, r, found);
        break;
    }
    case RelationStorage::JoinTable:
    case RelationStorage::InverseJoinTable: {
        const bool owner = r.storage == RelationStorage::JoinTable;
        // Both directions read the same table with `src` and `dst` exchanged, each sorted by its
        // own place column; rowid decides between equal places.
        const QString sql = owner ? QStringLiteral("SELECT dst, src_pos FROM %1 WHERE src = ?1 ORDER BY src_pos, rowid")
                                  : QStringLiteral("SELECT src, dst_pos FROM %1 WHERE dst = ?1 ORDER BY dst_pos, rowid");
        // All pairs are read before the first record is looked up, since objectWithID runs queries
        // of its own. A restart then has only this list to clear.
        QList<QPair<qint64, qint64>> keys;
        const int rc = readAll(
            sql.arg(quotedIdentifier(r.joinTable)), [&] { keys.clear(); }, [&](sqlite3_stmt *st) { sqlite3_bind_int64(st, 1, pk); },
            [&](sqlite3_stmt *st) { keys.append({sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)}); });
        if (rc != SQLITE_DONE)
            failure = readFailure(r.joinTable);
        // Only the owning side keeps the stored place of each member. With it a save can write
        // just the pairs that changed instead of the whole list.
        ManagedObject::JoinOrder *join = owner ? &slot.joinForChange() : nullptr;
        for (const auto &[k, position] : std::as_const(keys)) {
            if (ManagedObject *o = objectWithID(dest.name, k); o && !o->m_deleted) {
                found.append(o);
                if (join)
                    join->keys.insert(o, position);
            }
        }
        break;
    }
    }
    // An incomplete list must not be saved as if it were whole, so a failed reading here stops all
    // further writing, unlike a failed query by value.
    if (failure)
        relationReadFailed(*failure);
    if (r.toMany) {
        slot.many() = found;
        slot.many().squeeze(); // records hold many lists: no room to spare
    } else
        slot.setOne(found.isEmpty() ? nullptr : found.first());
}

void Context::relationReadFailed(const StoreError &failure)
{
    // What the list left out would read as gone, and be saved so: nothing
    // more is, and the user hears that what is shown may be incomplete.
    keepDamage({failure.code == ErrorCode::Damaged ? ErrorCode::Damaged : ErrorCode::Unreadable, failure.description});
}

// Brings the rows with these keys into memory, so that looking them up one by one later needs no
// query. The list is taken by value because it is cut down here: known keys go, the rest is
// sorted, and only then can unique() find the repeated ones. `failure` keeps the first error;
// later batches still run.
void Context::loadKeys(const EntityDescription &entity, QList<qint64> keys, std::optional<StoreError> *failure)
{
    EntityState &s = state(entity);
    if (s.fullyLoaded)
        return;
    keys.erase(std::remove_if(keys.begin(), keys.end(), [&](qint64 k) { return s.objects.find(k) != nullptr; }), keys.end());
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const QString where = QStringLiteral("WHERE z_pk") + keyMarks();
    forEachKeyBatch(keys.size(), [&](qsizetype begin, qsizetype end) {
        loadRows(entity, where, [&](sqlite3_stmt *st) { bindKeyBatch(st, begin, end, [&](qsizetype i) { return keys[i]; }); },
                 failure && !*failure ? failure : nullptr);
    });
}

// Does for many records what loadRelation does for one, with one query for up to 200 owners: 450
// owners take 3 queries where one by one would take 450. All objects must belong to the entity
// that has the relation, since the slots are addressed by its index. Owners whose relation is
// loaded, and inserted ones, are left out.
void Context::loadRelationOfAll(const QList<ManagedObject *> &objects, const RelationDescription &r)
{
    QList<ManagedObject *> owners;
    for (ManagedObject *o : objects)
        if (!o->m_relations[size_t(r.index)].loaded && !o->m_inserted)
            owners.append(o);
    const EntityDescription &dest = *r.destinationEntity;
    switch (r.storage) {
    case RelationStorage::ForeignKey: {
        QList<qint64> keys;
        // The links stay pending; only their targets are fetched. Using such a link afterwards
        // finds the record in memory.
        for (ManagedObject *o : objects)
            if (const qint64 k = o->m_relations[size_t(r.index)].pendingKey())
                keys.append(k);
        loadKeys(dest, keys);
        return;
    }
    case RelationStorage::InverseForeignKey: {
        QString where = QStringLiteral("WHERE %1%2 ORDER BY %1, ").arg(quotedIdentifier(r.column), keyMarks());
        where += r.toMany ? QStringLiteral("%1, z_pk").arg(quotedIdentifier(r.orderColumn)) : QStringLiteral("z_pk");
        forEachKeyBatch(owners.size(), [&](qsizetype begin, qsizetype end) {
            QHash<qint64, ManagedObject *> ownerOfKey;
            for (qsizetype i = begin; i < end; ++i)
                ownerOfKey.insert(owners[i]->m_pk, owners[i]);
            std::optional<StoreError> failure;
            const QList<ManagedObject *> rows = loadRows(dest, where, [&](sqlite3_stmt *st) {
                bindKeyBatch(st, begin, end, [&](qsizetype i) { return owners[i]->m_pk; });
            }, &failure);
            if (failure)
                relationReadFailed(*failure);
            // As one by one: in memory a row may already point elsewhere.
            QHash<ManagedObject *, QList<ManagedObject *>> found;
            // The rows come sorted by owner and then by place, so appending them one after the
            // other puts each owner's list in its right order.
            for (ManagedObject *row : rows) {
                if (row->m_deleted)
                    continue;
                const auto &back = row->m_relations[size_t(r.inverseRelation->index)];
                // The owner is taken from memory where the link back is an object, else from the
                // pending key. The test below then asks for the very same object and not only the
                // same key; a row that now belongs to an owner outside this batch finds none and
                // is dropped.
                ManagedObject *owner = ownerOfKey.value(back.one() ? back.one()->m_pk : back.pendingKey());
                if (owner && (!back.one() || back.one() == owner))
                    found[owner].append(row);
            }
            for (qsizetype i = begin; i < end; ++i) {
                auto &slot = owners[i]->m_relations[size_t(r.index)];
                slot.loaded = true;
                QList<ManagedObject *> mine = found.value(owners[i]);
                if (r.toMany) {
                    mergeUnread(owners[i], r, mine);
                    slot.many() = mine;
                    slot.many().squeeze();
                } else
                    slot.setOne(mine.isEmpty() ? nullptr : mine.first());
            }
        });
        return;
    }
    case RelationStorage::JoinTable:
    case RelationStorage::InverseJoinTable: {
        const bool owner = r.storage == RelationStorage::JoinTable;
        const QString sql =
            (owner ? QStringLiteral("SELECT src, dst, src_pos FROM %1 WHERE src%2 ORDER BY src, src_pos, rowid")
                   : QStringLiteral("SELECT dst, src, dst_pos FROM %1 WHERE dst%2 ORDER BY dst, dst_pos, rowid"))
                .arg(quotedIdentifier(r.joinTable), keyMarks());
        struct Pair
        {
            qint64 other;
            qint64 position;
        };
        QHash<qint64, QList<Pair>> pairs;
        QList<qint64> others;
        forEachKeyBatch(owners.size(), [&](qsizetype begin, qsizetype end) {
            // Each batch gathers into containers of its own, because a restarted query has to
            // clear what it collected itself without losing the pairs of earlier batches.
            QHash<qint64, QList<Pair>> batchPairs;
            QList<qint64> batchOthers;
            const int rc = readAll(
                sql,
                [&] {
                    batchPairs.clear();
                    batchOthers.clear();
                },
                [&](sqlite3_stmt *st) { bindKeyBatch(st, begin, end, [&](qsizetype i) { return owners[i]->m_pk; }); },
                [&](sqlite3_stmt *st) {
                    batchPairs[sqlite3_column_int64(st, 0)].append({sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2)});
                    batchOthers.append(sqlite3_column_int64(st, 1));
                });
            if (rc != SQLITE_DONE)
                relationReadFailed(readFailure(r.joinTable));
            pairs.insert(batchPairs);
            others.append(batchOthers);
        });
        // All the members of all owners are fetched together first. Without this, objectWithID
        // below would run a query for every single pair.
        loadKeys(dest, others);
        for (ManagedObject *o : std::as_const(owners)) {
            auto &slot = o->m_relations[size_t(r.index)];
            slot.loaded = true;
            ManagedObject::JoinOrder *join = owner ? &slot.joinForChange() : nullptr;
            QList<ManagedObject *> found;
            for (const Pair &p : pairs.value(o->m_pk)) {
                if (ManagedObject *other = objectWithID(dest.name, p.other); other && !other->m_deleted) {
                    found.append(other);
                    if (join)
                        join->keys.insert(other, p.position);
                }
            }
            if (r.toMany) {
                slot.many() = found;
                slot.many().squeeze();
            } else
                slot.setOne(found.isEmpty() ? nullptr : found.first());
        }
        return;
    }
    }
}

// Fills the relations that deleteRecursive is going to walk, so that deleting a large tree does
// not run a query per record. It marks and changes nothing itself, and leaving it out would cost
// only time.
void Context::prefetchForDelete(const QList<ManagedObject *> &objects)
{
    // Level by level: every relation of all objects of one entity at once,
    // then the objects the delete rules cascade to.
    QSet<ManagedObject *> seen;
    QList<ManagedObject *> level;
    auto add = [&](ManagedObject *o) {
        // `seen` ends the walk where cascades lead back to a record met before, and keeps a record
        // reached by two ways from being taken twice.
        if (o && !o->m_deleted && !seen.contains(o)) {
            seen.insert(o);
            level.append(o);
        }
    };
    for (ManagedObject *o : objects)
        add(o);
    while (!level.isEmpty()) {
        QHash<const EntityDescription *, QList<ManagedObject *>> byEntity;
        for (ManagedObject *o : std::as_const(level))
            byEntity[o->m_entity].append(o);
        // byEntity holds the records of this level now, so the list can be emptied to gather the
        // next one.
        level.clear();
        for (auto it = byEntity.cbegin(); it != byEntity.cend(); ++it) {
            for (const auto &r : it.key()->relations) {
                loadRelationOfAll(it.value(), r);
                if (r.deleteRule != DeleteRule::Cascade)
                    continue;
                for (ManagedObject *o : it.value()) {
                    const auto &slot = o->loadedSlot(r);
                    if (r.toMany)
                        for (ManagedObject *t : slot.manyOrEmpty())
                            add(t);
                    else
                        add(slot.one());
                }
            }
        }
    }
}

// True for a long list of a stored record that has not been read. Members are then added and taken
// out through m_unreadLists, without reading the list for it.
bool Context::addsUnread(const ManagedObject *owner, const RelationDescription &r) const
{
    return r.longList && !owner->m_inserted && !owner->m_relations[size_t(r.index)].loaded;
}

// Gives a new member its place at the end of a list that was not read. The largest stored place is
// asked for once and then counted on in memory: with 300 stored, the first addition gets 300 +
// orderKeyGap and the second 300 + 2 × orderKeyGap. An empty list counts from 0. A save keeps
// lastOrderKey, so later additions go on from there.
void Context::appendUnread(ManagedObject *owner, const RelationDescription &r, ManagedObject *member)
{
    UnreadList &unread = m_unreadLists[{owner, r.index}];
    if (!unread.lastOrderKey) {
        // The index of the list's link and order makes this a look-up.
        qint64 last = 0;
        if (sqlite3_stmt *st = statement(QStringLiteral("SELECT MAX(%1) FROM %2 WHERE %3 = ?1")
                                             .arg(quotedIdentifier(r.orderColumn), quotedIdentifier(r.destinationEntity->tableName()),
                                                  quotedIdentifier(r.column)))) {
            sqlite3_bind_int64(st, 1, owner->m_pk);
            if (step(st) == SQLITE_ROW)
                last = sqlite3_column_int64(st, 0);
            sqlite3_reset(st);
        }
        unread.lastOrderKey = last;
    }
    *unread.lastOrderKey += orderKeyGap;
    owner->setOrderKey(r, member, *unread.lastOrderKey);
    unread.added.append(member);
}

// A member added since the last save just leaves `added`. Any other must be a stored one: it is
// only counted, which is all relationCount needs, and its own link tells the rest.
void Context::removeUnread(ManagedObject *owner, const RelationDescription &r, ManagedObject *member)
{
    UnreadList &unread = m_unreadLists[{owner, r.index}];
    if (!unread.added.removeOne(member))
        ++unread.removedStored;
}

QList<ManagedObject *> Context::unreadAdditions(const ManagedObject *owner, const RelationDescription &r) const
{
    QList<ManagedObject *> out;
    const auto it = m_unreadLists.find({owner, r.index});
    if (it == m_unreadLists.end())
        return out;
    // Those still linked here (one taken out again has left `added` already).
    for (ManagedObject *m : it->second.added)
        if (!m->m_deleted && m->m_relations[size_t(r.inverseRelation->index)].one() == owner)
            out.append(m);
    return out;
}

// Joins the additions to a long list when it is read after all. The entry in m_unreadLists goes
// even when nothing was added, because from now on the slot itself holds the list. With [a, b, c]
// stored, and b taken out and added again, the result is [a, c, b].
void Context::mergeUnread(ManagedObject *owner, const RelationDescription &r, QList<ManagedObject *> &members)
{
    if (!r.longList)
        return;
    const QList<ManagedObject *> added = unreadAdditions(owner, r);
    m_unreadLists.erase({owner, r.index});
    if (added.isEmpty())
        return;
    // Their order keys come after every stored one (a stored member taken
    // out and added again included).
    const QSet<ManagedObject *> moved(added.cbegin(), added.cend());
    members.removeIf([&](ManagedObject *m) { return moved.contains(m); });
    members.append(added);
}

// Answers without reading a long list: 120 stored members, 2 of them taken out and 3 added give
// 121. The stored number is asked for once; -1 means not yet counted. After a save writeChanges
// brings it up to date, so it is not asked for again.
qsizetype Context::relationCount(ManagedObject *owner, const RelationDescription &r)
{
    if (!addsUnread(owner, r))
        return owner->loadedSlot(r).many().size();
    UnreadList &unread = m_unreadLists[{owner, r.index}];
    if (unread.storedCount < 0) {
        unread.storedCount = 0;
        if (sqlite3_stmt *st = statement(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?1")
                                             .arg(quotedIdentifier(r.destinationEntity->tableName()), quotedIdentifier(r.column)))) {
            sqlite3_bind_int64(st, 1, owner->m_pk);
            if (step(st) == SQLITE_ROW)
                unread.storedCount = sqlite3_column_int64(st, 0);
            sqlite3_reset(st);
        }
    }
    return unread.storedCount - unread.removedStored + unreadAdditions(owner, r).size();
}

ManagedObject *Context::resolvePending(const RelationDescription &r, qint64 key)
{
    return objectWithID(r.destination, key);
}

// Looks in memory first and then for the one row. A record deleted but not yet saved is still
// found, so callers test m_deleted themselves. Once the whole entity is in memory, a key not found
// there has no row and no query is made. A failed reading gives null as well, with only a log
// entry.
ManagedObject *Context::objectWithID(const QString &entityName, qint64 primaryKey)
{
    const EntityDescription *e = m_model->entity(entityName);
    if (!e)
        return nullptr;
    EntityState &s = state(*e);
    if (ManagedObject *known = s.objects.find(primaryKey))
        return known;
    if (s.fullyLoaded)
        return nullptr;
    const auto rows = loadRows(*e, QStringLiteral("WHERE z_pk = ?1"),
                               [primaryKey](sqlite3_stmt *st) { sqlite3_bind_int64(st, 1, primaryKey); });
    return rows.isEmpty() ? nullptr : rows.first();
}

// Goes by the file alone: records inserted but not saved do not count, though they already have
// larger keys. An unknown entity, an empty table and a failed query all give 0.
qint64 Context::largestStoredKey(const QString &entityName)
{
    const EntityDescription *e = m_model->entity(entityName);
    sqlite3_stmt *st = e ? statement(QStringLiteral("SELECT MAX(z_pk) FROM %1").arg(quotedIdentifier(e->tableName()))) : nullptr;
    qint64 key = 0;
    if (st && step(st) == SQLITE_ROW)
        key = sqlite3_column_int64(st, 0);
    if (st)
        sqlite3_reset(st);
    return key;
}

// The range leaves out `afterKey` and takes in `upToKey`, so (0, 500] and (500, 1000] can be asked
// for in turn without meeting a key twice. Only stored rows count, not unsaved changes. The query
// names no order, so the keys should not be taken as sorted.
QList<qint64> Context::keysWithEmptyStoredToMany(const QString &entityName, const QString &key, qint64 afterKey,
                                                qint64 upToKey)
{
    const EntityDescription *e = m_model->entity(entityName);
    const RelationDescription *r = e ? e->relation(key) : nullptr;
    Q_ASSERT(r && r->toMany && r->storage == RelationStorage::InverseForeignKey);
    // The same condition again, since Q_ASSERT does nothing in a release build.
    if (!r || !r->toMany || r->storage != RelationStorage::InverseForeignKey)
        return {};
    // Keys first: the check runs on the key column and the index of the
    // destination's link, without reading a single stored value.
    const QString sql = QStringLiteral("SELECT z_pk FROM %3 WHERE z_pk > ?1 AND z_pk <= ?2 AND NOT EXISTS (SELECT 1 FROM %1 WHERE %1.%2 = %3.z_pk)")
                            .arg(quotedIdentifier(r->destinationEntity->tableName()), quotedIdentifier(r->column), quotedIdentifier(e->tableName()));
    QList<qint64> keys;
    readAll(
        sql, [&] { keys.clear(); },
        [&](sqlite3_stmt *st) {
            sqlite3_bind_int64(st, 1, afterKey);
            sqlite3_bind_int64(st, 2, upToKey);
        },
        [&](sqlite3_stmt *st) { keys.append(sqlite3_column_int64(st, 0)); });
    return keys;
}

// The key is given out at once, although the row is written only by the next save, so links can
// name the record from the start. Everything is marked as read and loaded, since there is nothing
// stored to look for. The record is registered before awakeFromInsert, so the hook can already set
// values and links on it.
ManagedObject *Context::insert(const QString &entityName)
{
    const EntityDescription *e = m_model->entity(entityName);
    Q_ASSERT_X(e, "Context::insert", qPrintable(entityName));
    if (!e)
        return nullptr;
    EntityState &s = state(*e);
    ManagedObject *o = makeObject(*e);
    o->m_pk = s.nextKey++;
    o->m_inserted = true;
    for (const auto &a : e->attributes) {
        o->markRead(a.index);
        // The default is not marked as changed and need not be: the INSERT of a new record names
        // every attribute, where the UPDATE of a stored one names only the changed ones.
        if (a.defaultValue.isValid())
            o->addSlot(a.index).value = a.defaultValue;
    }
    for (size_t i = 0; i < e->relations.size(); ++i)
        o->m_relations[i].loaded = true;
    s.objects.insert(o->m_pk, o);
    m_inserted.push_back(o);
    o->awakeFromInsert();
    return o;
}

// Counts down with each fetch that it makes fail: set to 2, the next two fail and the third reads
// as usual.
std::optional<StoreError> Context::injectedFetchFailure(const QString &entityName)
{
    if (m_injectedFetchFailures <= 0)
        return std::nullopt;
    --m_injectedFetchFailures;
    return StoreError{ErrorCode::Injected, QStringLiteral("fetch of %1 failed (injected)").arg(entityName)};
}

// The first call for an entity reads its whole table into memory; later ones only filter what is
// there, unsaved changes and insertions included. Deleted records are left out. fullyLoaded is set
// only after a reading without failure, since objectWithID and loadKeys take it to mean that a key
// not in memory does not exist. The sort keeps the order of equal records.
Result<QList<ManagedObject *>> Context::fetch(const QString &entityName, const Predicate &predicate,
                                              const LessThan &lessThan)
{
    if (auto injected = injectedFetchFailure(entityName))
        return *injected;
    const EntityDescription *e = m_model->entity(entityName);
    if (!e)
        return StoreError{ErrorCode::FetchFailed, QStringLiteral("unknown entity ") + entityName};
    EntityState &s = state(*e);
    if (!s.fullyLoaded) {
        // Rows read before a failure are not the entity's rows.
        std::optional<StoreError> failure;
        loadRows(*e, {}, {}, &failure);
        if (failure)
            return *failure;
        s.fullyLoaded = true;
    }
    QList<ManagedObject *> out;
    s.objects.forEach([&](ManagedObject *o) {
        if (!o->m_deleted && (!predicate || predicate(o)))
            out.append(o);
    });
    if (lessThan)
        std::stable_sort(out.begin(), out.end(), lessThan);
    return out;
}

namespace {
// Null when the entity or attribute is unknown or the type is read alone: comparing and sorting in
// SQL works only for types whose stored form is a plain text or number. The result points into the
// model.
const AttributeDescription *plainAttribute(const Model &model, const QString &entityName, const QString &key)
{
    const EntityDescription *e = model.entity(entityName);
    const AttributeDescription *a = e ? e->attribute(key) : nullptr;
    return a && !readAlone(*a) ? a : nullptr;
}
}

// Reads one attribute of many records without filling their slots; each value stands at its
// record's place in `objects`. Values read or changed here come from memory, the others from the
// file in one go. All records must be of the same entity. A record whose row is not found keeps an
// empty value.
QList<QVariant> Context::valuesOf(const QList<ManagedObject *> &objects, const QString &key)
{
    QList<QVariant> out(objects.size());
    if (objects.isEmpty())
        return out;
    const EntityDescription &entity = *objects.first()->m_entity;
    const AttributeDescription *a = plainAttribute(*m_model, entity.name, key);
    Q_ASSERT_X(a, "Context::valuesOf", qPrintable(entity.name + QLatin1Char('.') + key));
    if (!a)
        return out;
    // (key, place in the list) of the values only the store file has.
    std::vector<std::pair<qint64, qsizetype>> wanted;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const ManagedObject *o = objects[i];
        Q_ASSERT(o->m_entity == &entity);
        if (o->m_inserted || o->wasRead(a->index))
            out[i] = o->value(key);
        else
            wanted.emplace_back(o->m_pk, i);
    }
    if (wanted.empty())
        return out;
    std::sort(wanted.begin(), wanted.end());
    const QString table = quotedIdentifier(entity.tableName());
    const QString column = quotedIdentifier(a->name);
    // `wanted` and the rows are both sorted by key, so `next` only moves forward. Keys without a
    // row are passed over, and a record that stands twice in the list gets its value at both
    // places.
    auto take = [&](sqlite3_stmt *st, size_t &next) {
        const qint64 pk = sqlite3_column_int64(st, 0);
        while (next < wanted.size() && wanted[next].first < pk)
            ++next;
        for (; next < wanted.size() && wanted[next].first == pk; ++next)
            out[wanted[next].second] = readColumn(*a, st, 1);
    };
    // The limit is four times the number of keys wanted: for 100 of them a distance of up to 399
    // between first and last is read as one range, and from 400 on they are looked up by key in
    // batches.
    const qint64 first = wanted.front().first;
    const qint64 last = wanted.back().first;
    // The rows between the first and the last key wanted in one pass, unless
    // most of them are not wanted: then the wanted ones by their keys.
    if (quint64(last - first) < 4 * quint64(wanted.size())) {
        sqlite3_stmt *st = statement(QStringLiteral("SELECT z_pk, %1 FROM %2 WHERE z_pk >= ?1 AND z_pk <= ?2 ORDER BY z_pk")
                                         .arg(column, table));
        if (!st)
            return out;
        sqlite3_bind_int64(st, 1, first);
        sqlite3_bind_int64(st, 2, last);
        size_t next = 0;
        int rc;
        while ((rc = step(st)) == SQLITE_ROW)
            take(st, next);
        if (rc != SQLITE_DONE)
            LOG_ERROR(QStringLiteral("Reading %1 failed: %2").arg(entity.name, m_lastFailure.description));
        sqlite3_reset(st);
        return out;
    }
    sqlite3_stmt *st = statement(QStringLiteral("SELECT z_pk, %1 FROM %2 WHERE z_pk%3 ORDER BY z_pk").arg(column, table, keyMarks()));
    if (!st)
        return out;
    forEachKeyBatch(qsizetype(wanted.size()), [&](qsizetype begin, qsizetype end) {
        // Every batch uses the same statement, and SQLite accepts new bindings only after a reset.
        sqlite3_reset(st);
        bindKeyBatch(st, begin, end, [&](qsizetype i) { return wanted[size_t(i)].first; });
        size_t next = size_t(begin);
        while (step(st) == SQLITE_ROW)
            take(st, next);
    });
    sqlite3_reset(st);
    return out;
}

// Gives the texts as UTF-8, each with its record's place in `objects`. The first `storedCount` of
// them come sorted by the database; the texts that exist only in memory follow unsorted, so the
// caller has to merge the two parts. An unset value is a null array, an empty text an empty one.
Context::ColumnOrder Context::textsInColumnOrder(const QList<ManagedObject *> &objects, const QString &key)
{
    ColumnOrder out;
    if (objects.isEmpty())
        return out;
    const EntityDescription &entity = *objects.first()->m_entity;
    const AttributeDescription *a = plainAttribute(*m_model, entity.name, key);
    Q_ASSERT_X(a && a->type == AttributeType::String, "Context::textsInColumnOrder",
               qPrintable(entity.name + QLatin1Char('.') + key));
    if (!a || a->type != AttributeType::String)
        return out;
    // Place in the list by key, for the objects whose value only the file
    // has: a table over the keys, which are dense, else a hash.
    qint64 largest = 0;
    for (const ManagedObject *o : objects)
        largest = qMax(largest, o->m_pk);
    // For 1000 records the table is used while the largest key is below 8096, that is 4 × 1000 +
    // 4096. So the table stays in proportion to the list, and a few records with very large keys
    // use the hash.
    const bool dense = largest < 4 * objects.size() + 4096;
    std::vector<qsizetype> placeTable(dense ? size_t(largest) + 1 : 0, -1);
    QHash<qint64, qsizetype> placeHash;
    auto placeOf = [&](qint64 pk) -> qsizetype {
        if (!dense)
            return placeHash.value(pk, -1);
        return pk >= 0 && pk <= largest ? placeTable[size_t(pk)] : -1;
    };
    std::vector<PlacedText> inMemory;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const ManagedObject *o = objects[i];
        Q_ASSERT(o->m_entity == &entity);
        // A value that was only read equals the stored one and is left to the sorted query. Only
        // inserted records and changed values have to come from memory.
        const ManagedObject::AttributeSlot *slot = o->wasRead(a->index) ? o->findSlot(a->index) : nullptr;
        if (o->m_inserted || (slot && slot->changed))
            inMemory.push_back({o->value(key).toString().toUtf8(), i});
        else if (dense)
            placeTable[size_t(o->m_pk)] = i;
        else
            placeHash.insert(o->m_pk, i);
    }
    out.texts.reserve(size_t(objects.size()));
    if (inMemory.size() < size_t(objects.size())) {
        const QString sql = QStringLiteral("SELECT z_pk, %1 FROM %2 ORDER BY %1, z_pk")
                                .arg(quotedIdentifier(a->name), quotedIdentifier(entity.tableName()));
        const int rc = readAll(sql, [&] { out.texts.clear(); }, {}, [&](sqlite3_stmt *st) {
            // The query runs over the whole table in column order. Rows that are not in `objects`,
            // or whose text comes from memory, have the place -1 and are dropped.
            const qsizetype place = placeOf(sqlite3_column_int64(st, 0));
            if (place >= 0)
                out.texts.push_back({sqlite3_column_type(st, 1) == SQLITE_NULL ? QByteArray() : columnBlob(st, 1), place});
        });
        if (rc != SQLITE_DONE)
            LOG_ERROR(QStringLiteral("Reading %1 failed: %2").arg(entity.name, m_lastFailure.description));
    }
    out.storedCount = out.texts.size();
    for (PlacedText &t : inMemory)
        out.texts.push_back(std::move(t));
    return out;
}

// IS, where = would not do: NULL = NULL is not true in SQL, while IS also finds the rows without a
// value when `value` is unset. The answer is what the file holds; fetchEqual adds the unsaved
// changes.
QList<qint64> Context::storedKeysEqual(const QString &entityName, const QString &key, const QVariant &value)
{
    const AttributeDescription *a = plainAttribute(*m_model, entityName, key);
    Q_ASSERT_X(a, "Context::storedKeysEqual", qPrintable(entityName + QLatin1Char('.') + key));
    if (!a)
        return {};
    return storedKeysWhere(entityName, quotedIdentifier(a->name) + QStringLiteral(" IS ?1"), storageValue(*a, value));
}

// `condition` goes into the SQL as it is, so it has to be built from quoted identifiers, with the
// value as ?1. The entity must exist: its description is used without a test, and the callers have
// already found an attribute through it.
QList<qint64> Context::storedKeysWhere(const QString &entityName, const QString &condition, const QVariant &value,
                                       std::optional<StoreError> *failure)
{
    QList<qint64> keys;
    const QString sql = QStringLiteral("SELECT z_pk FROM %1 WHERE %2 ORDER BY z_pk")
                            .arg(quotedIdentifier(m_model->entity(entityName)->tableName()), condition);
    const int rc = readAll(
        sql, [&] { keys.clear(); }, [&](sqlite3_stmt *st) { bindVariant(st, 1, value); },
        [&](sqlite3_stmt *st) { keys.append(sqlite3_column_int64(st, 0)); });
    if (rc != SQLITE_DONE) {
        LOG_ERROR(QStringLiteral("Reading %1 failed: %2").arg(entityName, m_lastFailure.description));
        if (failure)
            *failure = readFailure(entityName);
    }
    return keys;
}

Result<QList<ManagedObject *>> Context::fetchEqual(const QString &entityName, const QString &key,
                                                   const QVariant &value)
{
    const AttributeDescription *a = plainAttribute(*m_model, entityName, key);
    if (!a)
        return StoreError{ErrorCode::FetchFailed, QStringLiteral("no plain attribute %1.%2").arg(entityName, key)};
    // The same question is put twice: the database compares the stored form made by storageValue,
    // and the function compares the value in memory with the one given. Both have to agree, or a
    // record would be found or not depending on whether its value was read.
    return fetchMatching(entityName, *a, quotedIdentifier(a->name) + QStringLiteral(" IS ?1"), storageValue(*a, value),
                         [&](const QVariant &now) { return now == value; });
}

Result<QList<ManagedObject *>> Context::fetchEqualUnrelated(const QString &entityName, const QString &key,
                                                            const QVariant &value, const QString &relation)
{
    const AttributeDescription *a = plainAttribute(*m_model, entityName, key);
    const EntityDescription *e = m_model->entity(entityName);
    const RelationDescription *r = e ? e->relation(relation) : nullptr;
    if (!a || !r || r->toMany || r->storage != RelationStorage::ForeignKey)
        return StoreError{ErrorCode::FetchFailed,
                          QStringLiteral("no plain attribute %1.%2 or link %3").arg(entityName, key, relation)};
    auto found = fetchMatching(entityName, *a,
                               quotedIdentifier(a->name) + QStringLiteral(" IS ?1 AND ") + quotedIdentifier(r->column)
                                   + QStringLiteral(" IS NULL"),
                               storageValue(*a, value), [&](const QVariant &now) { return now == value; });
    if (!found)
        return found;
    // A link changed here counts as it is now.
    QList<ManagedObject *> unrelated = found.value();
    // The query saw only the stored links. A record linked since the last save still has NULL in
    // its row and has to be taken out here.
    unrelated.removeIf([&](const ManagedObject *o) { return o->toOne(relation) != nullptr; });
    return unrelated;
}

// Refuses an attribute without the folded index, since the search would otherwise go through the
// whole table. foldedSql for the stored rows and foldedText for values in memory must fold alike,
// so that a record is found the same way before and after it is saved.
Result<QList<ManagedObject *>> Context::fetchFolded(const QString &entityName, const QString &key, const QString &text)
{
    const AttributeDescription *a = plainAttribute(*m_model, entityName, key);
    if (!a || !a->indexedFolded)
        return StoreError{ErrorCode::FetchFailed, QStringLiteral("no folded index on %1.%2").arg(entityName, key)};
    const QString folded = foldedText(text);
    return fetchMatching(entityName, *a, foldedSql(quotedIdentifier(a->name)) + QStringLiteral(" = ?1"), folded,
                         [&](const QVariant &now) {
        return !now.isNull() && foldedText(now.toString()) == folded;
    });
}

Result<QList<ManagedObject *>> Context::fetchPrefix(const QString &entityName, const QString &key, const QString &prefix)
{
    const AttributeDescription *a = plainAttribute(*m_model, entityName, key);
    if (!a || a->type != AttributeType::String)
        return StoreError{ErrorCode::FetchFailed, QStringLiteral("no plain text attribute %1.%2").arg(entityName, key)};
    // GLOB keeps case as the index does, so the index finds the range of the
    // prefix; its own wild cards in the prefix are matched literally.
    QString pattern;
    // Each wild card goes into brackets, where GLOB takes it literally: the prefix a*b becomes
    // a[*]b, and with the final star the pattern is a[*]b*.
    for (const QChar c : prefix)
        pattern += c == u'*' || c == u'?' || c == u'[' ? QStringLiteral("[") + c + QLatin1Char(']') : QString(c);
    return fetchMatching(entityName, *a, quotedIdentifier(a->name) + QStringLiteral(" GLOB ?1"),
                         pattern + QLatin1Char('*'), [&](const QVariant &now) {
        return !now.isNull() && now.toString().startsWith(prefix);
    });
}

// Joins a search in the file with the unsaved changes. The rows that match are brought into
// memory, then the inserted and changed records of the entity are added as candidates. `matches`
// has to accept exactly the values that `condition` accepts. A failure gives no partial result.
Result<QList<ManagedObject *>> Context::fetchMatching(const QString &entityName, const AttributeDescription &a,
                                                      const QString &condition, const QVariant &value,
                                                      const std::function<bool(const QVariant &)> &matches)
{
    if (auto injected = injectedFetchFailure(entityName))
        return *injected;
    // Through the index also when every record is in memory: a walk over
    // them all would grow with the store.
    std::optional<StoreError> failure;
    const QList<qint64> stored = storedKeysWhere(entityName, condition, value, &failure);
    const EntityDescription *e = m_model->entity(entityName);
    EntityState &s = state(*e);
    QList<ManagedObject *> out;
    if (!failure)
        loadKeys(*e, stored, &failure);
    if (failure)
        return *failure;
    // A value not read here is the stored one; records changed here
    // (inserted ones among them) may match now, or no longer.
    QHash<ManagedObject *, bool> candidates; // record -> its stored row matches
    for (qint64 k : stored)
        if (ManagedObject *o = s.objects.find(k))
            candidates.insert(o, true);
    for (ManagedObject *o : m_inserted)
        if (o->m_entity == e)
            candidates.insert(o, false);
    for (ManagedObject *o : std::as_const(m_updated))
        if (o->m_entity == e && !candidates.contains(o))
            candidates.insert(o, false);
    // A value that was read decides for itself, since it may have changed; otherwise the stored
    // row's answer holds. A record stored as "A" and changed here to "B" is found by the query for
    // "A" but dropped, while a search for "B" gets it through m_updated.
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        ManagedObject *o = it.key();
        if (!o->m_deleted && (o->wasRead(a.index) ? matches(o->value(a.name)) : it.value()))
            out.append(o);
    }
    // The hash has no fixed order; sorting by key gives the same result each time, in the order in
    // which the records were made.
    std::sort(out.begin(), out.end(), [](const ManagedObject *x, const ManagedObject *y) { return x->m_pk < y->m_pk; });
    return out;
}

qsizetype Context::objectsInMemory(const QString &entityName)
{
    qsizetype count = 0;
    state(*m_model->entity(entityName)).objects.forEach([&](ManagedObject *) { ++count; });
    return count;
}

Result<QList<ManagedObject *>> Context::fetchAllDecoded(const QString &entityName)
{
    auto all = fetch(entityName);
    if (!all)
        return all;
    for (ManagedObject *o : *all)
        for (const auto &a : o->m_entity->attributes)
            if (auto *slot = o->readSlot(a.index))
                o->settle(*slot, a.index);
    return all;
}

// Marks a value as changed without changing it, so the next save encodes and writes it anew.
// Nothing is announced. An unknown key and a deleted record are ignored, and a value still raw
// after readSlot is one that its transformer could not read.
void Context::touchValue(ManagedObject *object, const QString &key)
{
    const int i = object->m_entity->attributeIndex(key);
    if (i < 0 || object->m_deleted)
        return;
    if (const auto *stored = object->readSlot(i); stored && stored->state == ManagedObject::SlotState::Raw)
        return; // never write back a value that could not be read
    object->slotForChange(i).changed = true;
    noteChanged(object);
}

// Turns the stored bytes of a slot into the value, in place. Reading is no change, so the slot is
// not marked as changed. When it fails, the slot keeps its bytes and its raw state, and encode
// would write back just those bytes. Without a slot the value is unset, which counts as decoded.
bool Context::decodeValue(const ManagedObject *object, int index) const
{
    auto *stored = object->findSlot(index);
    if (!stored)
        return true; // null
    auto &slot = *stored;
    const AttributeDescription &a = object->m_entity->attributes[size_t(index)];
    auto transformer = ValueTransformerRegistry::valueTransformer(a.transformerName);
    if (!transformer) {
        LOG_ERROR(QStringLiteral("No value transformer named ") + a.transformerName);
        return false;
    }
    auto decoded = transformer->reverseTransformedValue(slot.value);
    if (!decoded)
        return false; // the bytes stay as stored
    slot.value = std::move(*decoded);
    slot.state = ManagedObject::SlotState::Value;
    return true;
}

// An inserted record is written whole and a deleted one only removed, so neither belongs in
// m_updated. Thus a record there is a stored one with an UPDATE due.
void Context::noteChanged(ManagedObject *object)
{
    if (!object->m_inserted && !object->m_deleted)
        m_updated.insert(object);
}

// Tells observers of a changed key and of all keys computed from it, in the same record and, along
// relations, in others. The links are followed as they stand now, and relations not yet read are
// read for it. A key without dependents takes the short way without the queue.
void Context::announce(ManagedObject *object, const QString &key)
{
    if (!object->m_entity->hasDependents(key)) {
        Q_EMIT objectChanged(object, key);
        if (ObjectNotifier *n = object->existingNotifier())
            Q_EMIT n->changed(key);
        return;
    }
    // Breadth first over (record, key); the dependency tables have cycles,
    // so each pair is announced once per change.
    QList<QPair<ManagedObject *, QString>> pending{{object, key}};
    QSet<QPair<ManagedObject *, QString>> seen{{object, key}};
    auto enqueue = [&](ManagedObject *o, const QString &k) {
        if (!o || o->m_deleted)
            return;
        const QPair<ManagedObject *, QString> item{o, k};
        if (seen.contains(item))
            return;
        seen.insert(item);
        pending.append(item);
    };
    // Runs by index because enqueue appends to the list during the loop. The record and key are
    // copied out for the same reason: an append may move the elements.
    for (qsizetype i = 0; i < pending.size(); ++i) {
        ManagedObject *o = pending[i].first;
        const QString k = pending[i].second;
        Q_EMIT objectChanged(o, k);
        if (ObjectNotifier *n = o->existingNotifier())
            Q_EMIT n->changed(k);
        for (const QString &affected : o->m_entity->keysDirectlyAffectedBy(k))
            enqueue(o, affected);
        const auto *remote = o->m_entity->remoteDependencies(k);
        if (!remote)
            continue;
        for (const auto &dep : *remote) {
            // Starts with the changed record and replaces the set by what each relation of the
            // path leads to. For a path of two to-one links this goes from the record to its link
            // and from there to that one's link; the records reached at the end have the affected
            // key.
            QList<ManagedObject *> owners{o};
            for (const RelationDescription *r : dep.path) {
                QList<ManagedObject *> next;
                for (ManagedObject *x : std::as_const(owners)) {
                    const auto &slot = x->loadedSlot(*r);
                    if (r->toMany)
                        next.append(slot.manyOrEmpty());
                    else if (slot.one())
                        next.append(slot.one());
                }
                owners = next;
            }
            for (ManagedObject *owner : std::as_const(owners))
                enqueue(owner, dep.affectedKey);
        }
    }
}

// A record inserted and deleted again before a save stays in both lists, so this is true although
// the save then has no row to write for it.
bool Context::hasChanges() const
{
    return !m_inserted.empty() || !m_updated.isEmpty() || !m_deleted.empty();
}

// Walks along the cascades before anything is changed, so a refused delete leaves all records as
// they were. One Deny relation that holds something, on any record reached, refuses the whole
// delete, even when what it holds would be deleted along with it. `visited` ends cascades that run
// in a circle.
std::optional<StoreError> Context::checkDeny(ManagedObject *object, QSet<ManagedObject *> &visited)
{
    if (visited.contains(object))
        return std::nullopt;
    visited.insert(object);
    for (const auto &r : object->m_entity->relations) {
        if (r.deleteRule == DeleteRule::Deny) {
            const bool holds = r.toMany ? !object->toMany(r.name).isEmpty() : object->toOne(r.name) != nullptr;
            if (holds)
                return StoreError{ErrorCode::DeleteDenied,
                                  QStringLiteral("%1.%2 still holds records").arg(object->m_entity->name, r.name)};
        } else if (r.deleteRule == DeleteRule::Cascade) {
            const QList<ManagedObject *> targets =
                r.toMany ? object->toMany(r.name) : QList<ManagedObject *>{object->toOne(r.name)};
            for (ManagedObject *t : targets)
                if (t)
                    if (auto err = checkDeny(t, visited))
                        return err;
        }
    }
    return std::nullopt;
}

// Checks, marks, corrects the lists without an inverse and only then announces, so every observer
// sees the finished state. The rows themselves go with the next save. A null or already deleted
// record counts as success.
std::optional<StoreError> Context::deleteObject(ManagedObject *object)
{
    if (!object || object->m_deleted)
        return std::nullopt;
    QSet<ManagedObject *> visited;
    if (auto err = checkDeny(object, visited))
        return err;
    std::vector<ManagedObject *> deleted;
    deleteRecursive(object, deleted);
    dropFromListsWithoutInverse(deleted);
    for (ManagedObject *o : deleted) {
        Q_EMIT objectChanged(o, isDeletedKey);
        if (ObjectNotifier *n = o->existingNotifier())
            Q_EMIT n->changed(isDeletedKey);
    }
    return std::nullopt;
}

// Marks one record and all that its cascades reach, and takes them out of the relations of the
// records that stay. m_deleted gets the record before those it cascades to, `deleted` after them.
void Context::deleteRecursive(ManagedObject *object, std::vector<ManagedObject *> &deleted)
{
    if (object->m_deleted)
        return;
    // Load every link before the object is marked, so the lists are complete,
    // and its values, which stay readable once the row is gone.
    for (const auto &r : object->m_entity->relations)
        object->loadedSlot(r);
    if (!object->m_inserted)
        for (const auto &a : object->m_entity->attributes)
            if (!object->wasRead(a.index)) {
                readValues(object, -1);
                break;
            }
    // Marked before its links are followed: a cascade that leads back to this record ends at the
    // test at the top, and the loops below do not unlink records that are going too.
    object->m_deleted = true;
    m_updated.remove(object);
    m_deleted.push_back(object);
    for (const auto &r : object->m_entity->relations) {
        auto &slot = object->m_relations[size_t(r.index)];
        // A copy of the list, because unlinking and cascading can change the slot while the loop
        // runs.
        const QList<ManagedObject *> targets = r.toMany ? slot.manyOrEmpty() : QList<ManagedObject *>{slot.one()};
        for (ManagedObject *t : targets) {
            if (!t)
                continue;
            if (r.deleteRule == DeleteRule::Cascade)
                deleteRecursive(t, deleted);
            if (r.inverseRelation && !t->m_deleted) {
                if (r.inverseRelation->toMany)
                    t->removeFromManyInternal(*r.inverseRelation, object, false);
                else
                    t->setToOneInternal(*r.inverseRelation, nullptr, false);
            }
        }
    }
    // Added after its targets, so deleteObject announces the records taken along before the one
    // that took them.
    deleted.push_back(object);
}

void Context::dropFromListsWithoutInverse(const std::vector<ManagedObject *> &deleted)
{
    // No inverse takes the objects out of such a list, and the save deletes
    // their pairs: the list must read now as it will once saved. A list not
    // read yet reads its pairs later and passes over deleted records. The
    // lists that may hold them are those their stored pairs name and those
    // that took them in since, so the work grows with what is deleted, not
    // with the records in memory.
    std::unordered_map<const EntityDescription *, std::vector<ManagedObject *>> byEntity;
    for (ManagedObject *o : deleted)
        byEntity[o->m_entity].push_back(o);
    for (const auto &[entity, objects] : byEntity) {
        const QList<ListWithoutInverse> lists = joinListsHolding(*m_model, *entity);
        if (lists.isEmpty())
            continue;
        const QSet<ManagedObject *> going(objects.cbegin(), objects.cend());
        std::vector<qint64> stored;
        for (const ManagedObject *o : objects)
            if (!o->m_inserted)
                stored.push_back(o->m_pk);
        for (const ListWithoutInverse &list : lists) {
            const RelationDescription &r = *list.relation;
            const auto owners = m_states.find(list.owner);
            // Without a state no record of the owning entity is in memory, and so there is no
            // loaded list to correct.
            if (owners == m_states.end())
                continue;
            std::vector<ManagedObject *> holders;
            auto hold = [&](ManagedObject *owner) {
                if (owner && !owner->m_deleted && owner->m_relations[size_t(r.index)].loaded)
                    holders.push_back(owner);
            };
            const QString sql = QStringLiteral("SELECT src FROM %1 WHERE dst").arg(quotedIdentifier(r.joinTable)) + keyMarks();
            bool readWhole = true;
            forEachKeyBatch(qsizetype(stored.size()), [&](qsizetype begin, qsizetype end) {
                QList<qint64> sources;
                const int rc = readAll(
                    sql, [&] { sources.clear(); },
                    [&](sqlite3_stmt *st) { bindKeyBatch(st, begin, end, [&](qsizetype i) { return stored[size_t(i)]; }); },
                    [&](sqlite3_stmt *st) { sources.append(sqlite3_column_int64(st, 0)); });
                readWhole = readWhole && rc == SQLITE_DONE;
                for (qint64 k : std::as_const(sources))
                    hold(owners->second.objects.find(k));
            });
            if (!readWhole) // then every loaded list is looked at
                owners->second.objects.forEach(hold);
            for (const ManagedObject *o : objects) {
                // Lists that took the record in since the last save have no stored pair, so the
                // query above could not name them.
                const auto since = m_heldSinceSave.find(o);
                if (since == m_heldSinceSave.end())
                    continue;
                for (const auto &[owner, relation] : since->second)
                    if (owner->m_entity == list.owner && relation == r.index)
                        hold(owner);
            }
            // One owner can turn up several times, through several deleted members or through both
            // sources. Sorting by key puts the repeats side by side for unique() and makes the
            // order of the changes the same each time.
            std::sort(holders.begin(), holders.end(),
                      [](const ManagedObject *a, const ManagedObject *b) { return a->m_pk < b->m_pk; });
            holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
            for (ManagedObject *owner : holders) {
                // Filtered from a copy of the list first, because removeFromManyInternal changes
                // the list itself.
                QList<ManagedObject *> gone = owner->m_relations[size_t(r.index)].manyOrEmpty();
                gone.removeIf([&](ManagedObject *m) { return !going.contains(m); });
                for (ManagedObject *m : std::as_const(gone))
                    owner->removeFromManyInternal(r, m, false);
            }
        }
    }
    for (const ManagedObject *o : deleted)
        m_heldSinceSave.erase(o);
}

// Remembers that `owner` took `member` into a list that has no way back, for a delete before the
// next save. An entry may outlast the membership: dropFromListsWithoutInverse looks into the list
// itself before it removes anything. Saving and rolling back clear all entries.
void Context::noteHeldWithoutInverse(ManagedObject *owner, const RelationDescription &r, ManagedObject *member)
{
    auto &holders = m_heldSinceSave[member];
    const std::pair<ManagedObject *, int> list{owner, r.index};
    if (std::find(holders.cbegin(), holders.cend(), list) == holders.cend())
        holders.push_back(list);
}

// Without changes no transaction is begun and no error comes back, even when damage was found
// earlier; only writeChanges looks at that.
std::optional<StoreError> Context::save()
{
    if (!hasChanges())
        return std::nullopt;
    if (m_injectedSaveFailures > 0) {
        --m_injectedSaveFailures;
        return StoreError{ErrorCode::Injected, QStringLiteral("save failed (injected)")};
    }
    return writeChanges();
}

// Rewrites whole columns of stored bytes and saves the pending changes in the same transaction, so
// either all rows have the new form or none. It runs even when no record was changed. Rows are
// read, handed to `rewrite` and written back batch by batch, so the memory used depends on the
// batch and not on the table.
std::optional<StoreError> Context::saveRewritingStoredValues(
    const std::vector<std::pair<const EntityDescription *, QList<int>>> &columns, int rowsPerBatch,
    const RewriteBatch &rewrite)
{
    if (m_injectedSaveFailures > 0) {
        --m_injectedSaveFailures;
        return StoreError{ErrorCode::Injected, QStringLiteral("save failed (injected)")};
    }
    // With 0 the LIMIT would give no rows, and the loop would end at once as if everything had
    // been rewritten.
    rowsPerBatch = qMax(1, rowsPerBatch);
    struct LoadedUpdate
    {
        ManagedObject *object;
        int attribute;
        QByteArray bytes;
    };
    std::vector<LoadedUpdate> loaded;
    auto stream = [&]() -> std::optional<StoreError> {
        loaded.clear(); // a save run again begins anew
        for (const auto &[entity, attributes] : columns) {
            if (attributes.isEmpty())
                continue;
            const QString table = quotedIdentifier(entity->tableName());
            QStringList names, sets;
            for (int i : attributes) {
                names.append(quotedIdentifier(entity->attributes[size_t(i)].name));
                sets.append(QStringLiteral("%1 = ?%2").arg(names.last()).arg(sets.size() + 1));
            }
            StoredValueBatch batch;
            batch.entity = entity;
            batch.attributes = attributes;
            if (sqlite3_stmt *count = statement(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table))) {
                if (step(count) == SQLITE_ROW)
                    batch.rowsTotal = sqlite3_column_int64(count, 0);
                sqlite3_reset(count);
            }
            const QString select = QStringLiteral("SELECT z_pk, %1 FROM %2 WHERE z_pk > ?1 ORDER BY z_pk LIMIT ?2")
                                       .arg(names.join(QStringLiteral(", ")), table);
            const QString update = QStringLiteral("UPDATE %1 SET %2 WHERE z_pk = ?%3")
                                       .arg(table, sets.join(QStringLiteral(", ")))
                                       .arg(attributes.size() + 1);
            const EntityState &known = state(*entity);
            // Each batch starts after the last key of the one before. The updates do not touch the
            // keys, so no row is met twice or missed. Starting at 0 takes in every key, as they
            // begin at 1.
            qint64 after = 0;
            for (;;) {
                batch.keys.clear();
                batch.values.clear();
                sqlite3_stmt *read = statement(select);
                if (!read)
                    return failedSave();
                sqlite3_bind_int64(read, 1, after);
                sqlite3_bind_int64(read, 2, rowsPerBatch);
                int rc;
                while ((rc = step(read)) == SQLITE_ROW) {
                    batch.keys.push_back(sqlite3_column_int64(read, 0));
                    for (int c = 1; c <= attributes.size(); ++c)
                        batch.values.push_back(sqlite3_column_type(read, c) == SQLITE_NULL ? QByteArray()
                                                                                              : columnBlob(read, c));
                }
                sqlite3_reset(read);
                if (rc != SQLITE_DONE)
                    return failedSave();
                if (batch.keys.empty())
                    break;
                batch.rowsDone += qint64(batch.keys.size());
                // `rewrite` changes batch.values in place and has to leave their number and order
                // as they are. A text it returns ends the save with a rollback of all batches.
                if (auto failed = rewrite(batch))
                    return StoreError{ErrorCode::TransformFailed, *failed};
                sqlite3_stmt *write = statement(update);
                if (!write)
                    return failedSave();
                for (size_t row = 0; row < batch.keys.size(); ++row) {
                    const qint64 pk = batch.keys[row];
                    // The values lie row after row: with 3 attributes those of row 2 begin at
                    // position 6.
                    const QByteArray *values = &batch.values[row * size_t(attributes.size())];
                    for (int c = 0; c < attributes.size(); ++c) {
                        // A null array goes back as NULL and an empty one as an empty blob, as
                        // they were told apart on reading. SQLITE_STATIC saves the copy, since the
                        // bytes stay in `batch` until the statement has run.
                        if (values[c].isNull())
                            sqlite3_bind_null(write, c + 1);
                        else
                            sqlite3_bind_blob64(write, c + 1, values[c].constData(), sqlite3_uint64(values[c].size()),
                                                SQLITE_STATIC);
                    }
                    sqlite3_bind_int64(write, int(attributes.size()) + 1, pk);
                    rc = step(write);
                    sqlite3_reset(write);
                    if (rc != SQLITE_DONE)
                        return failedSave();
                    // Loaded records keep undecoded bytes; they must be the new ones.
                    // (Records whose values are still only in the store read the new ones.)
                    ManagedObject *o = known.objects.find(pk);
                    if (!o)
                        continue;
                    for (int c = 0; c < attributes.size(); ++c) {
                        const auto *slot = o->findSlot(attributes[c]);
                        if (slot && slot->state == ManagedObject::SlotState::Raw && !values[c].isNull())
                            loaded.push_back({o, attributes[c], values[c]});
                    }
                }
                after = batch.keys.back();
            }
        }
        return std::nullopt;
    };
    auto error = writeChanges(stream);
    if (error)
        return error;
    // Set only after the commit. The new bytes waited in `loaded` until then, because after a
    // rollback the records must still hold the old ones, which are what the file has.
    for (const LoadedUpdate &u : loaded)
        u.object->findSlot(u.attribute)->value = QVariant(u.bytes);
    return std::nullopt;
}

// Writes all pending changes. The statements are collected first, with every value encoded, then
// run in one transaction, and only after the commit are the marks in memory cleared. After any
// failure the changes are still pending, so the save can be tried again. `inTransaction` is
// further work that must succeed or fail together with them.
std::optional<StoreError> Context::writeChanges(const std::function<std::optional<StoreError>()> &inTransaction)
{
    if (m_damage)
        return StoreError{m_damage->code, QStringLiteral("Nothing is written to a damaged store: ") + m_damage->description};
    // Run in this order: the records' rows, then the pairs of the join tables, then the places in
    // the inverse lists, which are updates of pairs that must already be there.
    std::vector<Operation> ops;
    std::vector<Operation> orderOps;
    std::vector<Operation> inverseOrderOps;

    // Gives the stored form of one value. Dates and bytes still in their stored state go back as
    // they came, without a conversion. An unset value becomes NULL without asking the transformer.
    // What a transformer returns must be bytes or nothing: any other type stops the save, so an
    // untransformed value cannot get into the column.
    auto encode = [&](ManagedObject *o, const AttributeDescription &a, QVariant &out) -> std::optional<StoreError> {
        static const ManagedObject::AttributeSlot nullSlot;
        const auto *stored = o->findSlot(a.index);
        const auto &slot = stored ? *stored : nullSlot;
        if (slot.state == ManagedObject::SlotState::Msecs) {
            out = slot.value; // a date as stored
            return std::nullopt;
        }
        if (a.type != AttributeType::Transformable) {
            out = storageValue(a, slot.value);
            return std::nullopt;
        }
        if (slot.state == ManagedObject::SlotState::Raw) {
            out = slot.value;
            return std::nullopt;
        }
        if (slot.value.isNull() || !slot.value.isValid()) {
            out = QVariant();
            return std::nullopt;
        }
        auto transformer = ValueTransformerRegistry::valueTransformer(a.transformerName);
        if (!transformer)
            return StoreError{ErrorCode::TransformerMissing,
                              QStringLiteral("No value transformer named ") + a.transformerName};
        auto bytes = transformer->transformedValue(slot.value);
        if (!bytes || (bytes->isValid() && !bytes->isNull() && bytes->typeId() != QMetaType::QByteArray))
            return StoreError{ErrorCode::TransformFailed,
                              QStringLiteral("%1.%2 could not be stored").arg(o->m_entity->name, a.name)};
        out = *bytes;
        return std::nullopt;
    };
    // A link to a deleted record is written as NULL. A link that was not used yet still has only
    // its key, which is written as it was read; key 0 means no link.
    auto fkValue = [](ManagedObject *o, const RelationDescription &r) -> QVariant {
        const auto &slot = o->m_relations[size_t(r.index)];
        if (slot.one())
            return slot.one()->m_deleted ? QVariant() : QVariant(slot.one()->m_pk);
        return slot.pendingKey() ? QVariant(slot.pendingKey()) : QVariant();
    };
    auto listOps = [&](ManagedObject *o) {
        for (const auto &r : o->m_entity->relations) {
            const auto &slot = o->m_relations[size_t(r.index)];
            if (!slot.changed || !r.toMany)
                continue;
            // A list kept by the members' own rows is written with them.
            if (const ManagedObject::JoinOrder *join = slot.join(); r.storage == RelationStorage::JoinTable && join) {
                // Only the pairs added, moved or removed since the last save.
                for (ManagedObject *m : std::as_const(join->dirty)) {
                    // A pair that stays is deleted and inserted anew, which also covers a changed
                    // place. A record inserted here cannot have a stored pair. These deletes
                    // expect no number of rows, because a pair added since the last save is not in
                    // the table yet.
                    if (!o->m_inserted && !m->m_inserted)
                        orderOps.push_back({QStringLiteral("DELETE FROM %1 WHERE src = ?1 AND dst = ?2").arg(quotedIdentifier(r.joinTable)),
                                            {o->m_pk, m->m_pk}});
                    // A pair that was only removed ends here: its member has no entry in `keys`
                    // any more, or is deleted itself.
                    const auto key = join->keys.constFind(m);
                    if (m->m_deleted || key == join->keys.cend())
                        continue;
                    // The owner's place in the member's own list, or 0 while that list is not
                    // loaded. If that list was changed too, the updates in inverseOrderOps set its
                    // places afterwards.
                    int inversePos = 0;
                    if (r.inverseRelation) {
                        const auto &islot = m->m_relations[size_t(r.inverseRelation->index)];
                        inversePos = islot.loaded ? int(islot.manyOrEmpty().indexOf(o)) : 0;
                    }
                    orderOps.push_back({QStringLiteral("INSERT INTO %1 (src, dst, src_pos, dst_pos) VALUES (?1, ?2, ?3, ?4)").arg(quotedIdentifier(r.joinTable)),
                                        {o->m_pk, m->m_pk, *key, inversePos}});
                }
            } else if (r.storage == RelationStorage::InverseJoinTable) {
                // Counts only members that stay, so the stored places run 0, 1, 2 without gaps.
                int pos = 0;
                for (ManagedObject *m : slot.manyOrEmpty())
                    if (!m->m_deleted)
                        inverseOrderOps.push_back({QStringLiteral("UPDATE %1 SET dst_pos = ?1 WHERE src = ?2 AND dst = ?3").arg(quotedIdentifier(r.joinTable)),
                                                   {pos++, m->m_pk, o->m_pk}});
            }
        }
    };

    // Every insert of an entity names the same columns.
    QHash<const EntityDescription *, QString> insertOf;
    // The columns must come in the order in which the loop below binds: the key, all attributes,
    // then each link directly followed by its order key. This is not the order of selectColumns,
    // where all order keys stand at the end.
    auto insertStatement = [&](const EntityDescription &e) -> const QString & {
        auto it = insertOf.find(&e);
        if (it != insertOf.end())
            return *it;
        QStringList cols{QStringLiteral("z_pk")};
        for (const auto &a : e.attributes)
            cols.append(quotedIdentifier(a.name));
        for (const auto &r : e.relations) {
            if (r.storage != RelationStorage::ForeignKey)
                continue;
            cols.append(quotedIdentifier(r.column));
            if (keepsOrderKey(r))
                cols.append(quotedIdentifier(r.inverseRelation->orderColumn));
        }
        QStringList marks;
        for (qsizetype i = 1; i <= cols.size(); ++i)
            marks.append(QLatin1Char('?') + QString::number(i));
        return *insertOf.insert(&e, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                        .arg(quotedIdentifier(e.tableName()), cols.join(QStringLiteral(", ")),
                                             marks.join(QStringLiteral(", "))));
    };
    for (ManagedObject *o : m_inserted) {
        // Inserted and deleted between two saves: it has no row and gets none.
        if (o->m_deleted)
            continue;
        const EntityDescription &e = *o->m_entity;
        QVariantList binds{o->m_pk};
        for (const auto &a : e.attributes) {
            QVariant v;
            if (auto err = encode(o, a, v))
                return err;
            binds.append(v);
        }
        for (const auto &r : e.relations) {
            if (r.storage != RelationStorage::ForeignKey)
                continue;
            binds.append(fkValue(o, r));
            if (keepsOrderKey(r))
                binds.append(o->m_relations[size_t(r.index)].orderKey);
        }
        ops.push_back({insertStatement(e), binds});
        listOps(o);
    }
    for (ManagedObject *o : std::as_const(m_updated)) {
        if (o->m_deleted || o->m_inserted)
            continue;
        const EntityDescription &e = *o->m_entity;
        QStringList sets;
        QVariantList binds;
        for (const auto &a : e.attributes) {
            if (const auto *slot = o->findSlot(a.index); !slot || !slot->changed)
                continue;
            QVariant v;
            if (auto err = encode(o, a, v))
                return err;
            binds.append(v);
            // The size after appending is the parameter's number. With two changed attributes and
            // one changed link these are ?1, ?2 and ?3, and the record's key becomes ?4.
            sets.append(QStringLiteral("%1 = ?%2").arg(quotedIdentifier(a.name)).arg(binds.size()));
        }
        for (const auto &r : e.relations) {
            if (r.storage != RelationStorage::ForeignKey || !o->m_relations[size_t(r.index)].changed)
                continue;
            binds.append(fkValue(o, r));
            sets.append(QStringLiteral("%1 = ?%2").arg(quotedIdentifier(r.column)).arg(binds.size()));
            if (keepsOrderKey(r)) {
                binds.append(o->m_relations[size_t(r.index)].orderKey);
                sets.append(QStringLiteral("%1 = ?%2").arg(quotedIdentifier(r.inverseRelation->orderColumn)).arg(binds.size()));
            }
        }
        // Nothing to set means that only lists were changed, which listOps writes. Otherwise
        // exactly one row must change: SQLite counts a matched row even if its values stay the
        // same, so 0 means that the row is gone.
        if (!sets.isEmpty()) {
            binds.append(o->m_pk);
            ops.push_back({QStringLiteral("UPDATE %1 SET %2 WHERE z_pk = ?%3")
                               .arg(quotedIdentifier(e.tableName()), sets.join(QStringLiteral(", ")))
                               .arg(binds.size()),
                           binds, 1});
        }
        listOps(o);
    }
    // Deleted rows go by statement and batch of keys, not one by one: the
    // whole of a large practice can go in one save.
    QHash<const EntityDescription *, QStringList> deletesOf;
    std::map<QString, std::vector<qint64>> deletedKeys; // statement up to "IN" -> keys
    QSet<QString> recordDeletes; // those of the records' own rows
    for (ManagedObject *o : m_deleted) {
        if (o->m_inserted)
            continue;
        const EntityDescription &e = *o->m_entity;
        auto statements = deletesOf.find(&e);
        if (statements == deletesOf.end()) {
            QStringList list{QStringLiteral("DELETE FROM %1 WHERE z_pk").arg(quotedIdentifier(e.tableName()))};
            recordDeletes.insert(list.first());
            for (const auto &r : e.relations) {
                if (r.storage == RelationStorage::JoinTable)
                    list << QStringLiteral("DELETE FROM %1 WHERE src").arg(quotedIdentifier(r.joinTable));
                else if (r.storage == RelationStorage::InverseJoinTable)
                    list << QStringLiteral("DELETE FROM %1 WHERE dst").arg(quotedIdentifier(r.joinTable));
            }
            // Lists without an inverse still name the row; its key may be
            // given to a new record later, which must not inherit the link.
            for (const ListWithoutInverse &held : joinListsHolding(*m_model, e))
                list << QStringLiteral("DELETE FROM %1 WHERE dst").arg(quotedIdentifier(held.relation->joinTable));
            // The same statement listed twice would collect every key twice.
            list.removeDuplicates();
            statements = deletesOf.insert(&e, list);
        }
        for (const QString &statement : std::as_const(*statements))
            deletedKeys[statement].push_back(o->m_pk);
    }
    for (const auto &[statement, keys] : deletedKeys)
        appendKeyBatches(ops, statement, keys, recordDeletes.contains(statement));
    ops.insert(ops.end(), orderOps.begin(), orderOps.end());
    ops.insert(ops.end(), inverseOrderOps.begin(), inverseOrderOps.end());

    // Kept as a function because it may have to run a second time after an index was rebuilt; it
    // only reads the collected statements. BEGIN IMMEDIATE takes the write lock at the start, so a
    // store held by another program fails here and not halfway through.
    auto transaction = [&]() -> std::optional<StoreError> {
        QString error;
        if (!exec(m_db, QStringLiteral("BEGIN IMMEDIATE"), &error))
            return StoreError{ErrorCode::SaveFailed, error, sqlite3_extended_errcode(m_db), sqlite3_system_errno(m_db)};
        // The failure is built before this is called, since the ROLLBACK replaces the connection's
        // error text.
        auto rollBack = [&](const StoreError &failure) {
            exec(m_db, QStringLiteral("ROLLBACK"));
            return failure;
        };
        // Comes before the collected statements, so that values changed in memory are written over
        // what this work rewrote and not the other way round.
        if (inTransaction) {
            if (auto failed = inTransaction())
                return rollBack(*failed);
        }
        for (const Operation &op : ops) {
            sqlite3_stmt *st = statement(op.sql);
            if (!st)
                return rollBack(failedSave());
            for (int i = 0; i < op.binds.size(); ++i)
                bindVariant(st, i + 1, op.binds[i]);
            const int rc = step(st);
            sqlite3_reset(st);
            if (rc != SQLITE_DONE)
                return rollBack(failedSave());
            // A row of a record that was read from the store and is not
            // there: a page that lost it without SQLite noticing. The save
            // would report done with the change written nowhere.
            if (op.rows >= 0 && sqlite3_changes(m_db) != op.rows) {
                // The first three words of the SQL name what was done, which gives for example:
                // UPDATE "goal" SET changed 0 of 1 rows.
                const StoreError lost{ErrorCode::Damaged,
                                      QStringLiteral("%1 changed %2 of %3 rows of records the store holds")
                                          .arg(op.sql.section(QLatin1Char(' '), 0, 2))
                                          .arg(sqlite3_changes(m_db))
                                          .arg(op.rows)};
                rollBack(lost);
                // Only after the rollback, because keepDamage sends a signal and its receivers
                // should not find the transaction still open.
                keepDamage(lost);
                return lost;
            }
        }
        if (!exec(m_db, QStringLiteral("COMMIT"), &error))
            return rollBack({ErrorCode::SaveFailed, error, sqlite3_extended_errcode(m_db), sqlite3_system_errno(m_db)});
        return std::nullopt;
    };
    // Clears what may have been noted in an earlier transaction, so that the loop below mends only
    // tables that this save ran into.
    m_indexMend.takeNotedInTransaction();
    std::optional<StoreError> failed = transaction();
    // A statement that met an index disagreeing with its table left part of
    // its changes in the transaction: all of it is rolled back, the indexes
    // are rebuilt outside it, and the save runs once more (a table rebuilt
    // once that fails again is damaged).
    while (failed) {
        // Without a noted table the failure had another cause and is returned as it is. Only the
        // outcome Rebuilt is a reason to try again.
        const QStringList tables = m_indexMend.takeNotedInTransaction();
        if (tables.isEmpty() || m_indexMend.mend(m_db, tables, *failed, true) != IndexMend::Outcome::Rebuilt)
            break;
        failed = transaction();
    }
    m_indexMend.takeNotedInTransaction();
    if (failed)
        return failed;

    // Allowed only once the commit is through: these marks and the `dirty` pairs are what the next
    // save would need to repeat the writing.
    auto clean = [](ManagedObject *o) {
        for (auto &a : o->valueSlots())
            a.changed = false;
        for (size_t i = 0; i < o->m_entity->relations.size(); ++i) {
            auto &r = o->m_relations[i];
            r.changed = false;
            if (ManagedObject::JoinOrder *join = r.join())
                join->dirty.clear();
        }
    };
    for (ManagedObject *o : m_inserted) {
        o->m_inserted = false;
        clean(o);
    }
    for (ManagedObject *o : std::as_const(m_updated))
        clean(o);
    // A record inserted and deleted before this save is in this list too. All of them leave the
    // look-up by key but remain marked as deleted, so a pointer still held to one can tell.
    for (ManagedObject *o : m_deleted) {
        o->m_inserted = false;
        clean(o);
        forget(o);
    }
    // What was added to unread lists is stored now.
    for (auto &[list, unread] : m_unreadLists) {
        // Carried on rather than asked for again: 120 stored, 3 added and 2 taken out give 121. A
        // count still at -1 stays so and is asked for when needed. The last place is kept as well,
        // as it already includes the additions.
        if (unread.storedCount >= 0)
            unread.storedCount += unread.added.size() - unread.removedStored;
        unread.added.clear();
        unread.removedStored = 0;
    }
    // The lists' new members have stored pairs now.
    m_heldSinceSave.clear();
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    // Sent when all sets are empty, so a receiver may change records or save again without meeting
    // the changes just written.
    Q_EMIT didSave();
    return std::nullopt;
}

}
