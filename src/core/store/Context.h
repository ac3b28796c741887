#pragma once
// One store: a SQLite file in WAL mode and the objects loaded from it.
// Lives on the main thread. Inserted objects are visible to fetches before
// they are saved, deleted ones are not; save() writes every change in one
// transaction or nothing at all.

#include "store/Arena.h"
#include "store/IndexMend.h"
#include "store/KeyMap.h"
#include "store/ModelDescription.h"
#include "store/StoreError.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

class ManagedObject;
class ObjectNotifier;

class Context : public QObject
{
    Q_OBJECT
public:
    using Predicate = std::function<bool(const ManagedObject *)>;
    using LessThan = std::function<bool(const ManagedObject *, const ManagedObject *)>;

    // Opens (or creates) the store file and brings its schema up to the model.
    // A store that cannot be written (ErrorCode::NotWritable) or whose write
    // lock another program holds past the busy time-out (ErrorCode::Busy)
    // does not open, and a refusal leaves no file beside it. A -wal or -shm
    // that an earlier run left and that may not be written is taken up or
    // removed where that is safe (else it is refused as NotWritable).
    static Result<std::unique_ptr<Context>> open(std::shared_ptr<const Model> model, const QString &filePath);
    // Whether the store file could be opened for writing now: the rights of
    // the file, its -wal and -shm and their folder, then, where they allow
    // it, a connection of its own that takes the write lock and lets it go
    // again. Nothing is written, nothing is left beside the store, the schema
    // is not brought up to a model, and a missing file passes.
    static std::optional<StoreError> checkWritable(const QString &filePath);
    ~Context() override;

    const Model &model() const { return *m_model; }
    QString filePath() const { return m_filePath; }
    sqlite3 *database() const { return m_db; }

    ManagedObject *insert(const QString &entityName);
    template<class T>
    T *insert()
    {
        return static_cast<T *>(insert(T::entityName()));
    }

    // Marks the object and, by the delete rules, its dependants for deletion.
    // A relation with rule Deny that still holds objects refuses the delete.
    std::optional<StoreError> deleteObject(ManagedObject *object);
    // Reads, with a few queries per entity and relation, every link that
    // deleting these objects walks by the delete rules, so deleting many
    // records does not read the store link by link. Changes nothing.
    void prefetchForDelete(const QList<ManagedObject *> &objects);

    Result<QList<ManagedObject *>> fetch(const QString &entityName, const Predicate &predicate = {},
                                         const LessThan &lessThan = {});
    template<class T>
    Result<QList<T *>> fetch(const std::function<bool(const T *)> &predicate = {},
                             const std::function<bool(const T *, const T *)> &lessThan = {})
    {
        Predicate p;
        if (predicate)
            p = [&](const ManagedObject *o) { return predicate(static_cast<const T *>(o)); };
        LessThan l;
        if (lessThan)
            l = [&](const ManagedObject *a, const ManagedObject *b) {
                return lessThan(static_cast<const T *>(a), static_cast<const T *>(b));
            };
        return typed<T>(fetch(T::entityName(), p, l));
    }

    // The objects whose attribute `key` (a plain one) equals `value` now, in
    // key order: the stored rows are found through the column (an index on
    // it makes this a look-up), unsaved changes are taken into account, and
    // nothing else is loaded.
    Result<QList<ManagedObject *>> fetchEqual(const QString &entityName, const QString &key, const QVariant &value);
    template<class T>
    Result<QList<T *>> fetchEqual(const QString &key, const QVariant &value)
    {
        return typed<T>(fetchEqual(T::entityName(), key, value));
    }
    // The same for the objects that also have no object at their to-one
    // relation `relation` (one kept as a link of their own): one query, and
    // only the records it finds are read.
    Result<QList<ManagedObject *>> fetchEqualUnrelated(const QString &entityName, const QString &key,
                                                       const QVariant &value, const QString &relation);
    template<class T>
    Result<QList<T *>> fetchEqualUnrelated(const QString &key, const QVariant &value, const QString &relation)
    {
        return typed<T>(fetchEqualUnrelated(T::entityName(), key, value, relation));
    }
    // The same for a text attribute indexed folded (store::IndexedFolded):
    // the objects whose text equals `text` once both are folded
    // (store/FoldedText.h), found through that index.
    Result<QList<ManagedObject *>> fetchFolded(const QString &entityName, const QString &key, const QString &text);
    template<class T>
    Result<QList<T *>> fetchFolded(const QString &key, const QString &text)
    {
        return typed<T>(fetchFolded(T::entityName(), key, text));
    }

    // The same for the objects whose text attribute `key` begins with
    // `prefix` (case counts), found through the index of the column.
    Result<QList<ManagedObject *>> fetchPrefix(const QString &entityName, const QString &key, const QString &prefix);
    template<class T>
    Result<QList<T *>> fetchPrefix(const QString &key, const QString &prefix)
    {
        return typed<T>(fetchPrefix(T::entityName(), key, prefix));
    }

    // The value of the plain attribute `key` of each object (all of one
    // entity), in the list's order, as the objects see it now: what was read
    // or changed here from memory, the rest with one pass over the column.
    // Values read for this are not kept in the objects, and no other column
    // is read, so a sort of many records by one key costs one query.
    QList<QVariant> valuesOf(const QList<ManagedObject *> &objects, const QString &key);

    // The texts of the text attribute `key` of the objects in the order of
    // the column in the store, for a sort over many records: the stored
    // texts in the column's order (which an index on it gives without
    // sorting; by their UTF-8 bytes, a missing text first, equal ones by
    // key), then the texts changed here, in the list's order. Each as UTF-8
    // (null when missing) with its place in the list.
    struct PlacedText
    {
        QByteArray utf8;
        qsizetype place;
    };
    struct ColumnOrder
    {
        std::vector<PlacedText> texts;
        size_t storedCount = 0; // the first ones, in the column's order
    };
    ColumnOrder textsInColumnOrder(const QList<ManagedObject *> &objects, const QString &key);

    // Keys of the rows of the store file whose plain attribute `key` holds
    // `value`; unsaved changes are not seen. Nothing is loaded.
    QList<qint64> storedKeysEqual(const QString &entityName, const QString &key, const QVariant &value);

    ManagedObject *objectWithID(const QString &entityName, qint64 primaryKey);
    // The records of the entity in memory (read or made here): what a
    // look-up had to read, for tests.
    qsizetype objectsInMemory(const QString &entityName);
    // Keys of stored objects whose to-many relation `key` holds nothing in
    // the store (a relation kept by the destination's key column only),
    // among the keys in (afterKey, upToKey], so a large store can be
    // searched in slices. Nothing is loaded.
    QList<qint64> keysWithEmptyStoredToMany(const QString &entityName, const QString &key, qint64 afterKey = 0,
                                            qint64 upToKey = std::numeric_limits<qint64>::max());
    // The largest key stored for the entity (0 when none).
    qint64 largestStoredKey(const QString &entityName);

    // Rows of one entity as they are now, for what is kept beside the
    // records (RowIndex): each stored row as the store file holds it, except
    // that a record with unsaved changes is read from memory (a deleted one
    // not at all), and records not saved yet come after the stored rows. No
    // record is made for it. `columns` name plain attributes and to-one
    // relations.
    class RowValues
    {
    public:
        qint64 key() const { return m_key; }
        bool isNull(int column) const;
        // Integers, booleans, dates (milliseconds since the epoch) and to-one
        // links (the key of the record linked, 0 for none).
        qint64 integer(int column) const;
        double real(int column) const;
        QString text(int column) const;
        // Null or an empty text (or address).
        bool isEmpty(int column) const;

    private:
        friend class Context;
        struct Column
        {
            int attribute = -1;
            int relation = -1;
        };
        const std::vector<Column> *m_columns = nullptr;
        const EntityDescription *m_entity = nullptr;
        sqlite3_stmt *m_row = nullptr;
        const ManagedObject *m_object = nullptr;
        qint64 m_key = 0;
    };
    using RowVisitor = std::function<void(const RowValues &)>;
    // Visits the rows with a key above `afterKey` in key order: at most
    // `limit` stored rows, then, once every stored row was visited, the
    // records not saved yet. Returns the key to go on after, or nothing when
    // every row was visited.
    std::optional<qint64> visitRows(const QString &entityName, const QStringList &columns, qint64 afterKey, int limit,
                                    const RowVisitor &visit);
    // One record's row as visitRows gives it.
    void visitObject(const ManagedObject *object, const QStringList &columns, const RowVisitor &visit);
    // The keys of the records the to-many relation `key` of `owner` holds
    // now, in its order, without making them.
    QList<qint64> relationKeys(ManagedObject *owner, const QString &key);
    // The records of these keys of one entity, in the keys' order, read a
    // few hundred per query; keys of no record are left out.
    QList<ManagedObject *> objectsWithIDs(const QString &entityName, const QList<qint64> &keys);
    // Makes the records the to-one relation `key` of these objects (all of
    // one entity) links to, a few hundred per query.
    void prefetchToOne(const QList<ManagedObject *> &objects, const QString &key);

    bool hasChanges() const;
    // The first read that failed because the store file is damaged or cannot
    // be read (and a write that found it damaged, an update or delete of a
    // record's row that found no row, and a relation's read cut short for
    // any cause). An index that disagrees with its table is none:
    // it is rebuilt where a statement meets it. What such a read left out
    // would be stored as gone, so from then on every save fails with it and
    // nothing more is written; reads go on, for what is still whole. Fetches
    // whose own read fails return the error instead of the rows read so far.
    const std::optional<StoreError> &damage() const { return m_damage; }
    std::optional<StoreError> save();
    // Drops every unsaved change: inserted objects are gone (they read as
    // deleted), changed and deleted ones read their values and relations as
    // stored. Pointers to dropped inserts stay valid but dead.
    void rollback();

    // Loads every object of the entity and decodes its values now.
    Result<QList<ManagedObject *>> fetchAllDecoded(const QString &entityName);

    // Stored bytes of some transformable attributes of a batch of rows, in
    // key order; a null QByteArray is a NULL column.
    struct StoredValueBatch
    {
        const EntityDescription *entity = nullptr;
        QList<int> attributes;
        std::vector<qint64> keys;
        std::vector<QByteArray> values; // row by row, attributes.size() per row
        qint64 rowsDone = 0;            // rows of the entity up to this batch's end
        qint64 rowsTotal = 0;
    };
    using RewriteBatch = std::function<std::optional<QString>(StoredValueBatch &batch)>;
    // Saves the pending changes and, in the same transaction, rewrites the
    // stored bytes of the given attributes of every row, streamed in batches
    // straight through SQLite: `rewrite` replaces the bytes of a batch in
    // place (or fails, and nothing at all is written). No record is loaded
    // for it; loaded ones that hold such bytes undecoded get the new bytes.
    std::optional<StoreError> saveRewritingStoredValues(
        const std::vector<std::pair<const EntityDescription *, QList<int>>> &columns, int rowsPerBatch,
        const RewriteBatch &rewrite);
    // Marks a stored value as changed so the next save writes it again.
    void touchValue(ManagedObject *object, const QString &key);

    // Tests make the next fetches or saves fail.
    void injectFetchFailures(int count) { m_injectedFetchFailures = count; }
    void injectSaveFailures(int count) { m_injectedSaveFailures = count; }

Q_SIGNALS:
    void objectChanged(store::ManagedObject *object, const QString &key);
    void didSave();
    // Once, when damage() is first set: from inside the read that found it.
    void damageFound();
    // An index that disagrees with its table could not be rebuilt now (the
    // store held by another program, a full disk, ...): reads of that table
    // go past its indexes until they are rebuilt, at the next start. Once
    // per table; the codes are SQLite's extended one and the system's errno.
    void indexRebuildDeferred(int sqliteCode, int systemErrno);
    // Unsaved changes were dropped: what was read of the records may be stale.
    void didRollback();

private:
    friend class ManagedObject;
    template<class T>
    static Result<QList<T *>> typed(const Result<QList<ManagedObject *>> &r)
    {
        if (!r)
            return r.error();
        QList<T *> out;
        out.reserve(r->size());
        for (ManagedObject *o : *r)
            out.append(static_cast<T *>(o));
        return out;
    }
    // The failure a test asked the next fetch of the entity to report.
    std::optional<StoreError> injectedFetchFailure(const QString &entityName);
    // Keys of the stored rows of the entity that meet the SQL `condition`
    // (with ?1 bound to `value`), in key order.
    QList<qint64> storedKeysWhere(const QString &entityName, const QString &condition, const QVariant &value,
                                  std::optional<StoreError> *failure = nullptr);
    // The objects matching now: of the stored rows, those meeting the SQL
    // `condition` (?1 bound to `value`) unless changed here, and the changed
    // and inserted ones for which `matches` holds on the attribute's value now.
    Result<QList<ManagedObject *>> fetchMatching(const QString &entityName, const AttributeDescription &attribute,
                                                 const QString &condition, const QVariant &value,
                                                 const std::function<bool(const QVariant &)> &matches);

    // The columns of a visitRows call and the statement reading them.
    struct RowQuery
    {
        std::vector<RowValues::Column> columns;
        QString sql;
    };
    const RowQuery *rowQuery(const EntityDescription &entity, const QStringList &columns);
    struct EntityState
    {
        KeyMap<ManagedObject> objects; // identity map in key order
        bool fullyLoaded = false;
        qint64 nextKey = 1;
        QString selectColumns; // key and links: what a record is made from
        // Its values are read when first used: the plain ones together, the
        // others column by column.
        QList<int> plainAttributes, allAttributes;
        QString plainValuesSql, allValuesSql;
        std::vector<QString> columnSql;
    };

    Context(std::shared_ptr<const Model> model, const QString &filePath);
    std::optional<StoreError> openDatabase();
    std::optional<StoreError> migrateSchema();

    EntityState &state(const EntityDescription &entity);
    sqlite3_stmt *statement(const QString &sql);
    // sqlite3_step, noting a failure that says the file is damaged or
    // unreadable. A read that met an index disagreeing with its table has
    // had that table's indexes rebuilt (or set aside) and returns readAgain:
    // its caller runs it again, from statement() on, and drops the rows it
    // had, since the read starts over at its first row.
    int step(sqlite3_stmt *st);
    static constexpr int readAgain = -1;
    // A read run to its last row: `restart` forgets what a run took before
    // step() had it start over, `bind` sets its parameters, `row` takes each
    // row. Answers SQLITE_DONE, or the failure (SQLITE_ERROR where the
    // statement could not be prepared, m_lastFailure telling why).
    int readAll(const QString &sql, const std::function<void()> &restart, const std::function<void(sqlite3_stmt *)> &bind,
                const std::function<void(sqlite3_stmt *)> &row);
    // What a failed step (or preparation, without `st`) says of the store
    // file; keeps it as damage() when it is damaged or unreadable. Its text
    // is the connection's message, read before anything else runs on it.
    StoreError noteFailure(int rc, sqlite3_stmt *st, bool *readAgainNow = nullptr);
    void keepDamage(const StoreError &failure);
    // The last failure noted, as a fetch of the entity returns it.
    StoreError readFailure(const QString &entityName) const;
    // The last failure noted, as the save it failed returns it.
    StoreError failedSave() const;
    ManagedObject *materialize(const EntityDescription &entity, sqlite3_stmt *row);
    ManagedObject *makeObject(const EntityDescription &entity);
    ObjectNotifier *notifierOf(const ManagedObject *o);
    // Takes the record out of the identity map; it stays alive.
    void forget(ManagedObject *o);
    void fillFromRow(ManagedObject *o, sqlite3_stmt *row);
    void reloadFromStore(ManagedObject *o);
    // `failure`: set when the rows could not all be read.
    QList<ManagedObject *> loadRows(const EntityDescription &entity, const QString &where,
                                    const std::function<void(sqlite3_stmt *)> &bind,
                                    std::optional<StoreError> *failure = nullptr);
    void loadRelation(ManagedObject *object, const RelationDescription &r);
    // A relation's read failed: its list holds only what was read.
    void relationReadFailed(const StoreError &failure);
    void loadRelationOfAll(const QList<ManagedObject *> &objects, const RelationDescription &r);
    void loadKeys(const EntityDescription &entity, QList<qint64> keys, std::optional<StoreError> *failure = nullptr);
    ManagedObject *resolvePending(const RelationDescription &r, qint64 key);
    bool decodeValue(const ManagedObject *object, int index) const;
    // Reads the stored value of attribute `index` of the record (with the
    // values read together with it; all of them for -1), and the same of the
    // loaded records next to it in key order, with one query.
    void readValues(const ManagedObject *object, int index);

    // Long lists (RelationDescription::longList) changed while not read:
    // the records added and the number of stored members taken out since
    // the last save, the members stored (counted when first asked, -1
    // before) and the order key of the list's end (found when first
    // needed). Merged into the list when it is read.
    struct UnreadList
    {
        QList<ManagedObject *> added;
        qint64 removedStored = 0; // stored members taken out since the last save
        qint64 storedCount = -1;
        std::optional<qint64> lastOrderKey;
    };
    // Whether `owner`'s list `r` takes additions without being read.
    bool addsUnread(const ManagedObject *owner, const RelationDescription &r) const;
    void appendUnread(ManagedObject *owner, const RelationDescription &r, ManagedObject *member);
    void removeUnread(ManagedObject *owner, const RelationDescription &r, ManagedObject *member);
    // Appends the records added while the list was not read to the stored
    // members just read, and forgets them.
    void mergeUnread(ManagedObject *owner, const RelationDescription &r, QList<ManagedObject *> &members);
    QList<ManagedObject *> unreadAdditions(const ManagedObject *owner, const RelationDescription &r) const;
    qsizetype relationCount(ManagedObject *owner, const RelationDescription &r);

    void noteChanged(ManagedObject *object);
    void announce(ManagedObject *object, const QString &key);
    // Marks the object and what its rules cascade to as deleted, each
    // appended to `deleted` once its own cascade is done.
    void deleteRecursive(ManagedObject *object, std::vector<ManagedObject *> &deleted);
    // Takes deleted objects out of the loaded lists without an inverse.
    void dropFromListsWithoutInverse(const std::vector<ManagedObject *> &deleted);
    // A list without an inverse took `member` in: until the next save no
    // stored pair names it there.
    void noteHeldWithoutInverse(ManagedObject *owner, const RelationDescription &r, ManagedObject *member);
    std::optional<StoreError> checkDeny(ManagedObject *object, QSet<ManagedObject *> &visited);

    // `inTransaction` runs after the transaction began, before the changes
    // are written.
    std::optional<StoreError> writeChanges(const std::function<std::optional<StoreError>()> &inTransaction = {});

    std::shared_ptr<const Model> m_model;
    QString m_filePath;
    sqlite3 *m_db = nullptr;
    QHash<QString, sqlite3_stmt *> m_statements;
    std::unordered_map<const EntityDescription *, EntityState> m_states;
    // Every record lives in the arena until the store closes: those of the
    // identity map, and those taken out of it (deleted and saved, or inserts
    // rolled back), which stay valid but dead.
    Arena m_arena;
    std::vector<ManagedObject *> m_forgotten;
    std::unordered_map<const ManagedObject *, std::unique_ptr<ObjectNotifier>> m_notifiers;
    std::vector<ManagedObject *> m_inserted;
    std::map<std::pair<const ManagedObject *, int>, UnreadList> m_unreadLists;
    // Members taken into lists without an inverse since the last save, with
    // the owner and relation of each list: a deletion finds the lists that
    // hold a record by their stored pairs and these.
    std::unordered_map<const ManagedObject *, std::vector<std::pair<ManagedObject *, int>>> m_heldSinceSave;
    QSet<ManagedObject *> m_updated;
    std::vector<ManagedObject *> m_deleted;
    std::map<std::pair<const EntityDescription *, QStringList>, RowQuery> m_rowQueries;
    int m_injectedFetchFailures = 0;
    int m_injectedSaveFailures = 0;
    std::optional<StoreError> m_damage;
    StoreError m_lastFailure{ErrorCode::FetchFailed, {}};
    IndexMend m_indexMend;
};

}
