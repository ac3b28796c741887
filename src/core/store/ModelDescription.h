#pragma once
// The description of a data model: entities with attributes and relations.
// Record classes describe themselves with EntityBuilder; a Model collects them.

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "store/Attribute.h"

#include <functional>
#include <memory>
#include <new>
#include <vector>

struct sqlite3;

namespace store {

class ManagedObject;
class MigrationRows;

// Where a relation's links are kept in the database.
enum class RelationStorage {
    ForeignKey,        // a column of this entity's table holds the destination's key
    InverseForeignKey, // the destination's table holds our key (and the list order)
    JoinTable,         // a table of its own, owned by this side
    InverseJoinTable,  // the inverse side's join table, read the other way round
};

struct AttributeDescription
{
    QString name;
    AttributeType type = AttributeType::String;
    bool optional = true;
    QVariant defaultValue;
    QString transformerName;
    int index = -1;
    // Kept in an index of the store, so looking a value up reads no other row.
    bool indexed = false;
    // Also kept folded (store::foldedText), for Context::fetchFolded.
    bool indexedFolded = false;
};

class EntityDescription;

struct RelationDescription
{
    QString name;
    QString destination;
    bool toMany = false;
    bool ordered = false;
    QString inverse;
    DeleteRule deleteRule = DeleteRule::Nullify;
    int index = -1;

    // Resolved when the model is finished.
    const EntityDescription *destinationEntity = nullptr;
    const RelationDescription *inverseRelation = nullptr;
    RelationStorage storage = RelationStorage::ForeignKey;
    QString column;      // ForeignKey: our column; InverseForeignKey: the destination's column
    QString orderColumn; // InverseForeignKey: the destination's column holding our list order
    QString joinTable;   // JoinTable / InverseJoinTable
    // A list kept by its members' links that grows with the practice: while
    // it is not read, adding to its end and counting it read none of its
    // members, and the store keeps an index of its members by link and
    // order, so the end of the list is found without them too.
    bool longList = false;
};

class EntityDescription
{
public:
    QString name;
    std::vector<AttributeDescription> attributes;
    std::vector<RelationDescription> relations;
    // Makes the record class's object in the memory given (objectSize bytes).
    ManagedObject *(*construct)(void *where) = nullptr;
    size_t objectSize = 0;

    int attributeIndex(const QString &key) const { return m_attributeIndex.value(key, -1); }
    // The same for a record's key constant: found by the address of its name
    // (no text hashed on every read of a value), else by the name.
    int attributeIndex(const Key &key) const
    {
        const int i = m_attributeIndexByConstant.value(key.view().data(), -1);
        return i >= 0 ? i : attributeIndex(key.name());
    }
    int relationIndex(const QString &key) const { return m_relationIndex.value(key, -1); }
    const AttributeDescription *attribute(const QString &key) const;
    const RelationDescription *relation(const QString &key) const;
    // Keys whose value is computed from `key` and must be announced with it.
    QStringList keysAffectedBy(const QString &key) const;
    // Keys of this entity computed directly (not transitively) from `key`.
    QStringList keysDirectlyAffectedBy(const QString &key) const { return m_affects.values(key); }

    // A key of another record computed from a key of this one: when `key`
    // changes here, the records reached by following `path` (inverse
    // relations, from here back to the owner) announce `affectedKey`.
    struct RemoteDependency
    {
        std::vector<const RelationDescription *> path;
        QString affectedKey;
    };
    bool hasDependents(const QString &key) const { return m_affects.contains(key) || m_remote.contains(key); }
    const std::vector<RemoteDependency> *remoteDependencies(const QString &key) const
    {
        auto it = m_remote.constFind(key);
        return it == m_remote.cend() ? nullptr : &*it;
    }
    QString tableName() const { return name; }
    // The whole dependency table (for dumps and checks): key -> keys computed from it.
    const QMultiHash<QString, QString> &dependencies() const { return m_affects; }
    const QHash<QString, std::vector<RemoteDependency>> &remoteDependencies() const { return m_remote; }

private:
    friend class EntityBuilder;
    friend class Model;
    QHash<QString, int> m_attributeIndex;
    QHash<const QChar *, int> m_attributeIndexByConstant;
    QHash<QString, int> m_relationIndex;
    QMultiHash<QString, QString> m_affects;
    QHash<QString, std::vector<RemoteDependency>> m_remote;
};

class EntityBuilder
{
public:
    explicit EntityBuilder(const QString &name);

    EntityBuilder &attribute(const QString &name, AttributeType type, QVariant defaultValue = {},
                             bool optional = true);
    EntityBuilder &transformable(const QString &name, const QString &transformerName);
    // Marks the attribute added last as looked up by value (Context::fetchEqual).
    EntityBuilder &indexed(bool alsoFolded = false);
    EntityBuilder &toOne(const QString &name, const QString &destination, const QString &inverse,
                         DeleteRule rule = DeleteRule::Nullify);
    EntityBuilder &toMany(const QString &name, const QString &destination, const QString &inverse,
                          DeleteRule rule = DeleteRule::Nullify, bool ordered = false, bool longList = false);
    // `key` is computed from each of `sources`; a change of a source announces `key` too.
    // A source may be a key path through to-one or to-many relations
    // ("settings.showInactiveClients"); each relation on it needs an inverse.
    EntityBuilder &affects(const QStringList &sources, const QString &key);
    // From a record's key constants (store/Attribute.h), in stored order.
    template<class T>
    EntityBuilder &add(const Attr<T> &a)
    {
        if (a.encrypted() != Encrypted::No) {
            transformable(a.name(), transformerName(a.encrypted()));
        } else {
            attribute(a.name(), a.column(), a.defaultValue());
            if (a.indexed())
                indexed(a.indexedFolded());
        }
        return addedAs(a);
    }
    template<class T>
    EntityBuilder &add(const ToOne<T> &r)
    {
        return toOne(r.name(), r.destination(), r.inverse(), r.rule());
    }
    template<class T>
    EntityBuilder &add(const ToMany<T> &r)
    {
        return toMany(r.name(), r.destination(), r.inverse(), r.rule(), r.ordered(), r.longList());
    }
    static QString transformerName(Encrypted encrypted);
    template<class T>
    EntityBuilder &record()
    {
        static_assert(alignof(T) <= 8, "records are kept at 8-byte alignment");
        m_entity->construct = [](void *where) -> ManagedObject * { return new (where) T(); };
        m_entity->objectSize = sizeof(T);
        return *this;
    }

    std::unique_ptr<EntityDescription> build();

private:
    // The attribute added last is also found by the constant that named it.
    EntityBuilder &addedAs(const Key &key);

    std::unique_ptr<EntityDescription> m_entity;
};

// A custom migration step, run inside the opening transaction when the stored
// model version is below `toVersion`, after the columns of the current model
// were added. A step works on the database itself or on its rows by name.
// Spacing of the order keys of ordered lists: a member put between two
// others takes a key between theirs, so its neighbours keep their rows.
inline constexpr qint64 orderKeyGap = qint64(1) << 20;

struct MigrationStep
{
    int toVersion;
    std::function<bool(sqlite3 *db, QString *error)> run;
    std::function<bool(MigrationRows &rows, QString *error)> runOnRows = {};
};

class Model
{
public:
    Model(const QString &name, int version);
    Model(Model &&) = default;
    Model &operator=(Model &&) = default;

    void addEntity(std::unique_ptr<EntityDescription> entity);
    void addMigrationStep(MigrationStep step);
    // Resolves destinations and inverses, decides how each relation is kept,
    // and turns key-path dependencies into dependencies on the destinations.
    // Returns an empty text on success, else what is wrong with the model.
    QString finish();

    const QString &name() const { return m_name; }
    int version() const { return m_version; }
    const EntityDescription *entity(const QString &name) const { return m_byName.value(name); }
    const std::vector<std::unique_ptr<EntityDescription>> &entities() const { return m_entities; }
    const std::vector<MigrationStep> &migrationSteps() const { return m_steps; }

private:
    QString resolveKeyPaths();

    QString m_name;
    int m_version;
    std::vector<std::unique_ptr<EntityDescription>> m_entities;
    QHash<QString, EntityDescription *> m_byName;
    std::vector<MigrationStep> m_steps;
};

}
