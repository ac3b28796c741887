// Rows read for what is kept beside the records: straight from the store
// file where the stored row is current, from memory where it is not.

#include "store/Context.h"

#include "store/ManagedObject.h"
#include "store/SqlIdentifier.h"
#include "shell/LogManager.h"

#include <QDateTime>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>

namespace store {

// Answers from the statement's current row while m_row is set, and from the object in memory
// otherwise; the other readers choose in the same way. The index counts the columns asked for, and
// since the query selects z_pk ahead of them, column 0 is read at SQLite column 1.
bool Context::RowValues::isNull(int column) const
{
    const Column &c = (*m_columns)[size_t(column)];
    if (m_row)
        return sqlite3_column_type(m_row, column + 1) == SQLITE_NULL;
    // A to-one relation without a target has key 0 in memory, so 0 stands for the NULL that the
    // file would hold.
    if (c.relation >= 0)
        return integer(column) == 0;
    const QVariant v = m_object->value(m_entity->attributes[size_t(c.attribute)].name);
    return !v.isValid() || v.isNull();
}

qint64 Context::RowValues::integer(int column) const
{
    const Column &c = (*m_columns)[size_t(column)];
    if (m_row)
        return sqlite3_column_int64(m_row, column + 1);
    // The target may not be an object in memory yet; then the slot's pending key is used, so
    // asking for the key doesn't load the target.
    if (c.relation >= 0) {
        const auto &slot = m_object->m_relations[size_t(c.relation)];
        return slot.one() ? slot.one()->m_pk : slot.pendingKey();
    }
    const QVariant v = m_object->value(m_entity->attributes[size_t(c.attribute)].name);
    // Dates come out as milliseconds since the epoch, and an invalid one as 0, the number SQLite
    // also gives for NULL.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().isValid() ? v.toDateTime().toMSecsSinceEpoch() : 0;
    return v.toLongLong();
}

double Context::RowValues::real(int column) const
{
    if (m_row)
        return sqlite3_column_double(m_row, column + 1);
    const Column &c = (*m_columns)[size_t(column)];
    if (c.relation >= 0)
        return double(integer(column));
    return m_object->value(m_entity->attributes[size_t(c.attribute)].name).toDouble();
}

QString Context::RowValues::text(int column) const
{
    if (m_row) {
        // The text is fetched before its length: sqlite3_column_text may convert the value, and
        // sqlite3_column_bytes then counts the UTF-8 bytes of that result. NULL gives a null
        // pointer and so a null QString.
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_row, column + 1));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_row, column + 1)) : QString();
    }
    const Column &c = (*m_columns)[size_t(column)];
    if (c.relation >= 0)
        return QString::number(integer(column));
    return m_object->value(m_entity->attributes[size_t(c.attribute)].name).toString();
}

// Empty means null or without text, not zero: a stored number 0 converts to "0", one byte long,
// and isn't empty. For a relation, key 0 does count as empty.
bool Context::RowValues::isEmpty(int column) const
{
    if (m_row)
        return sqlite3_column_type(m_row, column + 1) == SQLITE_NULL || sqlite3_column_bytes(m_row, column + 1) == 0;
    const Column &c = (*m_columns)[size_t(column)];
    if (c.relation >= 0)
        return integer(column) == 0;
    const QVariant v = m_object->value(m_entity->attributes[size_t(c.attribute)].name);
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QUrl ? v.toUrl().isEmpty() : v.toString().isEmpty());
}

// Builds the SELECT and the column map for one entity and column list, once, and keeps both. The
// order of names is part of the cache key, because a visitor addresses columns by position: (a, b)
// and (b, a) are two queries.
const Context::RowQuery *Context::rowQuery(const EntityDescription &entity, const QStringList &columns)
{
    const auto key = std::make_pair(&entity, columns);
    auto it = m_rowQueries.find(key);
    if (it != m_rowQueries.end())
        return &it->second;
    RowQuery q;
    QStringList names{QStringLiteral("z_pk")};
    for (const QString &name : columns) {
        RowValues::Column c;
        if (const AttributeDescription *a = entity.attribute(name);
            a && a->type != AttributeType::Transformable && a->type != AttributeType::Variant
            && a->type != AttributeType::Binary) {
            c.attribute = a->index;
            names.append(quotedIdentifier(a->name));
        } else if (const RelationDescription *r = entity.relation(name);
                   r && !r->toMany && r->storage == RelationStorage::ForeignKey) {
            c.relation = r->index;
            // A relation is read from its foreign key column, whose name can differ from the
            // relation's, so no join is needed.
            names.append(quotedIdentifier(r->column));
        } else {
            // To-many relations, unknown names and Transformable, Variant or Binary attributes end
            // here. Where asserts are compiled out the caller gets nullptr, and nothing is cached.
            Q_ASSERT_X(false, "Context::visitRows", qPrintable(entity.name + QLatin1Char('.') + name));
            return nullptr;
        }
        q.columns.push_back(c);
    }
    // Paging goes by key, not by offset: each page starts strictly after the last key read, so
    // rows added or removed before it don't shift the next page.
    q.sql = QStringLiteral("SELECT %1 FROM %2 WHERE z_pk > ?1 ORDER BY z_pk LIMIT ?2")
                .arg(names.join(QStringLiteral(", ")), quotedIdentifier(entity.tableName()));
    return &m_rowQueries.emplace(key, std::move(q)).first->second;
}

// Visits one page in key order and returns the key to pass as afterKey next time, or nullopt when
// there is nothing to go on from. An unknown entity or column also gives nullopt, without any
// visit.
std::optional<qint64> Context::visitRows(const QString &entityName, const QStringList &columns, qint64 afterKey,
                                         int limit, const RowVisitor &visit)
{
    const EntityDescription *entity = m_model->entity(entityName);
    const RowQuery *query = entity ? rowQuery(*entity, columns) : nullptr;
    if (!query)
        return std::nullopt;
    EntityState &s = state(*entity);
    RowValues values;
    values.m_columns = &query->columns;
    values.m_entity = entity;
    int read = 0;
    if (sqlite3_stmt *st = statement(query->sql)) {
        sqlite3_bind_int64(st, 1, afterKey);
        sqlite3_bind_int64(st, 2, limit);
        int rc;
        while ((rc = step(st)) == SQLITE_ROW) {
            // Counted before the deleted check, since `read` is compared with the SQL limit. With
            // limit 3 and rows 4, 5, 6 of which 5 is deleted in memory, two are visited, yet 6 is
            // returned and paging goes on.
            ++read;
            afterKey = sqlite3_column_int64(st, 0);
            const ManagedObject *known = s.objects.find(afterKey);
            if (known && known->m_deleted)
                continue;
            values.m_key = afterKey;
            // The stored row of a record with unsaved changes is out of date, so its values come
            // from the object. Other rows are read from the statement without making objects of
            // them.
            if (known && m_updated.contains(const_cast<ManagedObject *>(known))) {
                values.m_row = nullptr;
                values.m_object = known;
            } else {
                values.m_row = st;
                values.m_object = nullptr;
            }
            visit(values);
        }
        if (rc != SQLITE_DONE)
            LOG_ERROR(QStringLiteral("Reading rows of %1 failed: %2").arg(entityName, m_lastFailure.description));
        // Ends the read, so that the statement can be bound and stepped again.
        sqlite3_reset(st);
    }
    // A full page may not be the last. If exactly `limit` rows were left, the next call reads none
    // and goes on to the unsaved records.
    if (read == limit)
        return afterKey;
    // The stored rows are done: the records not saved yet follow.
    std::vector<const ManagedObject *> inserted;
    for (const ManagedObject *o : m_inserted)
        if (o->m_entity == entity && !o->m_deleted && o->m_pk > afterKey)
            inserted.push_back(o);
    // Keeps the ascending key order of the stored rows. These records all come in this one call,
    // whatever the limit.
    std::sort(inserted.begin(), inserted.end(), [](const ManagedObject *a, const ManagedObject *b) { return a->m_pk < b->m_pk; });
    values.m_row = nullptr;
    for (const ManagedObject *o : inserted) {
        values.m_key = o->m_pk;
        values.m_object = o;
        visit(values);
    }
    return std::nullopt;
}

// Shows a single record to the same kind of visitor as visitRows, with values from memory. A null
// or deleted object is passed over silently.
void Context::visitObject(const ManagedObject *object, const QStringList &columns, const RowVisitor &visit)
{
    const RowQuery *query = object ? rowQuery(*object->m_entity, columns) : nullptr;
    if (!query || object->m_deleted)
        return;
    RowValues values;
    values.m_columns = &query->columns;
    values.m_entity = object->m_entity;
    values.m_object = object;
    values.m_key = object->m_pk;
    visit(values);
}

// Gives the keys of a to-many relation in list order without loading its members. A list not in
// memory is read from the file and then corrected by the changes kept in m_unreadLists.
QList<qint64> Context::relationKeys(ManagedObject *owner, const QString &key)
{
    QList<qint64> keys;
    const RelationDescription *r = owner ? owner->m_entity->relation(key) : nullptr;
    Q_ASSERT(r && r->toMany);
    if (!r || !r->toMany)
        return keys;
    const auto &slot = owner->m_relations[size_t(r->index)];
    // Every change of a list loads it first, but for the changes of a long
    // one, kept beside it until it is read: a list not loaded is as stored,
    // with those.
    if (slot.loaded || owner->m_inserted) {
        for (const ManagedObject *o : slot.manyOrEmpty())
            keys.append(o->m_pk);
        return keys;
    }
    QString sql;
    switch (r->storage) {
    case RelationStorage::InverseForeignKey:
        sql = QStringLiteral("SELECT z_pk FROM %1 WHERE %2 = ?1 ORDER BY %3, z_pk")
                  .arg(quotedIdentifier(r->destinationEntity->tableName()), quotedIdentifier(r->column), quotedIdentifier(r->orderColumn));
        break;
    case RelationStorage::JoinTable:
        // The join table keeps a position for each side: src_pos orders the list seen from src,
        // dst_pos the one seen from dst. rowid settles equal positions.
        sql = QStringLiteral("SELECT dst FROM %1 WHERE src = ?1 ORDER BY src_pos, rowid").arg(quotedIdentifier(r->joinTable));
        break;
    case RelationStorage::InverseJoinTable:
        sql = QStringLiteral("SELECT src FROM %1 WHERE dst = ?1 ORDER BY dst_pos, rowid").arg(quotedIdentifier(r->joinTable));
        break;
    case RelationStorage::ForeignKey:
        return keys;
    }
    const int rc = readAll(
        sql, [&] { keys.clear(); }, [&](sqlite3_stmt *st) { sqlite3_bind_int64(st, 1, owner->m_pk); },
        [&](sqlite3_stmt *st) { keys.append(sqlite3_column_int64(st, 0)); });
    if (rc != SQLITE_DONE)
        relationReadFailed(readFailure(r->storage == RelationStorage::InverseForeignKey ? r->destinationEntity->name : r->joinTable));
    if (const auto unread = m_unreadLists.find({owner, r->index}); unread != m_unreadLists.end()) {
        // Members taken out or added again here since the last save.
        EntityState &s = state(*r->destinationEntity);
        const QList<ManagedObject *> &added = unread->second.added;
        // Drops stored keys whose object is deleted or now points to another owner, and those
        // added again, which would otherwise be listed twice. Of stored 3, 5, 8, with 5 moved away
        // and 8 added again, 3 stays and 8 follows at the end.
        keys.removeIf([&](qint64 k) {
            ManagedObject *o = s.objects.find(k);
            // A member not in memory has no change here, so its stored key stands.
            if (!o)
                return false;
            const auto &link = o->m_relations[size_t(r->inverseRelation->index)];
            return o->m_deleted || (link.one() ? link.one() != owner : link.pendingKey() != owner->m_pk)
                || added.contains(o);
        });
        for (const ManagedObject *o : unreadAdditions(owner, *r))
            keys.append(o->m_pk);
    }
    return keys;
}

// Keeps the order of `keys`, repeats included. Keys without a record, or with a deleted one, are
// left out, so the result can be shorter and must not be matched to `keys` by position.
QList<ManagedObject *> Context::objectsWithIDs(const QString &entityName, const QList<qint64> &keys)
{
    QList<ManagedObject *> out;
    const EntityDescription *entity = m_model->entity(entityName);
    if (!entity)
        return out;
    // Has to come before the loop, as find only looks among the objects already in memory.
    loadKeys(*entity, keys);
    EntityState &s = state(*entity);
    out.reserve(keys.size());
    for (qint64 k : keys)
        if (ManagedObject *o = s.objects.find(k); o && !o->m_deleted)
            out.append(o);
    return out;
}

void Context::prefetchToOne(const QList<ManagedObject *> &objects, const QString &key)
{
    // The relation is looked up on the first object's entity and used for all, so the objects must
    // share that entity. An empty list does nothing.
    const RelationDescription *r = objects.isEmpty() ? nullptr : objects.first()->m_entity->relation(key);
    Q_ASSERT(objects.isEmpty() || (r && !r->toMany));
    if (r && !r->toMany)
        loadRelationOfAll(objects, *r);
}

}
