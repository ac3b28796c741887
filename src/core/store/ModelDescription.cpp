/*
 * Builds the description of a data model in memory. Builders collect the attributes and relations
 * of one entity each, by name only, and the model takes over the built entities. Once all are
 * added, finish() links the names to each other, decides which table and column keeps each
 * relation, and prepares the key paths through which a change in one record affects another. It
 * returns an empty string on success, else a message. Relations must not be added afterwards, as
 * the links point into the entities' vectors.
 */
#include "store/ModelDescription.h"

#include <QSet>

namespace store {

// Null for an unknown key. The pointer leads into the vector, so it holds only until another
// attribute is added.
const AttributeDescription *EntityDescription::attribute(const QString &key) const
{
    const int i = attributeIndex(key);
    return i < 0 ? nullptr : &attributes[size_t(i)];
}

const RelationDescription *EntityDescription::relation(const QString &key) const
{
    const int i = relationIndex(key);
    return i < 0 ? nullptr : &relations[size_t(i)];
}

// Follows the dependencies breadth first, direct ones before indirect ones. With a affecting b, b
// affecting c and c affecting a, the keys affected by a are b and c: the start counts as seen, so
// it is not reported and the cycle ends.
QStringList EntityDescription::keysAffectedBy(const QString &key) const
{
    QStringList out;
    QSet<QString> seen{key};
    QStringList pending{key};
    while (!pending.isEmpty()) {
        const QString k = pending.takeFirst();
        // Entries of the same key lie next to each other, so the walk stops at the first other
        // key.
        for (auto it = m_affects.constFind(k); it != m_affects.cend() && it.key() == k; ++it) {
            if (seen.contains(it.value()))
                continue;
            seen.insert(it.value());
            out.append(it.value());
            pending.append(it.value());
        }
    }
    return out;
}

// The names are the ones the transformer registry is asked for, so they must match it exactly.
// Encrypted::No gives an empty name, which MigrationRows::encode() takes as storing the value as
// it is.
QString EntityBuilder::transformerName(Encrypted encrypted)
{
    switch (encrypted) {
    case Encrypted::No:
        break;
    case Encrypted::String:
        return QStringLiteral("EncryptedStringTransformer");
    case Encrypted::AttributedString:
        return QStringLiteral("EncryptedAttributedStringTransformer");
    case Encrypted::Date:
        return QStringLiteral("EncryptedDateTransformer");
    case Encrypted::Data:
        return QStringLiteral("EncryptedDataTransformer");
    case Encrypted::Number:
        return QStringLiteral("EncryptedNSNumberTransformer");
    case Encrypted::Int:
        return QStringLiteral("EncryptedIntTransformer");
    }
    return {};
}

EntityBuilder::EntityBuilder(const QString &name) : m_entity(std::make_unique<EntityDescription>())
{
    m_entity->name = name;
}

// The index is the attribute's position in the vector, and records use it to number their value
// slots and read bits. It is therefore taken before the attribute is appended.
EntityBuilder &EntityBuilder::attribute(const QString &name, AttributeType type, QVariant defaultValue,
                                        bool optional)
{
    AttributeDescription a;
    a.name = name;
    a.type = type;
    a.defaultValue = std::move(defaultValue);
    a.optional = optional;
    a.index = int(m_entity->attributes.size());
    m_entity->m_attributeIndex.insert(name, a.index);
    m_entity->attributes.push_back(std::move(a));
    return *this;
}

// back() is the attribute added on the line before.
EntityBuilder &EntityBuilder::transformable(const QString &name, const QString &transformerName)
{
    attribute(name, AttributeType::Transformable);
    m_entity->attributes.back().transformerName = transformerName;
    return *this;
}

// Registers the latest attribute under the address of the constant's characters, not their
// content, so a lookup must use the very same constant. Call it right after adding the attribute,
// before another one takes its place as the last.
EntityBuilder &EntityBuilder::addedAs(const Key &key)
{
    m_entity->m_attributeIndexByConstant.insert(key.view().data(), m_entity->attributes.back().index);
    return *this;
}

// Applies to the attribute added last; a second call for the same one replaces the folded setting.
EntityBuilder &EntityBuilder::indexed(bool alsoFolded)
{
    Q_ASSERT(!m_entity->attributes.empty());
    if (!m_entity->attributes.empty()) {
        m_entity->attributes.back().indexed = true;
        m_entity->attributes.back().indexedFolded = alsoFolded;
    }
    return *this;
}

// The destination and inverse are only noted here, so entities may refer to others that are not
// built yet.
EntityBuilder &EntityBuilder::toOne(const QString &name, const QString &destination, const QString &inverse,
                                    DeleteRule rule)
{
    RelationDescription r;
    r.name = name;
    r.destination = destination;
    r.inverse = inverse;
    r.deleteRule = rule;
    r.index = int(m_entity->relations.size());
    m_entity->m_relationIndex.insert(name, r.index);
    m_entity->relations.push_back(std::move(r));
    return *this;
}

// Registers the relation as a to-one first, which gives it its name and index, then turns that
// entry into a list.
EntityBuilder &EntityBuilder::toMany(const QString &name, const QString &destination, const QString &inverse,
                                     DeleteRule rule, bool ordered, bool longList)
{
    toOne(name, destination, inverse, rule);
    m_entity->relations.back().toMany = true;
    m_entity->relations.back().ordered = ordered;
    m_entity->relations.back().longList = longList;
    return *this;
}

// A source may be a key of this entity or a dotted path through its relations; finish() resolves
// the paths.
EntityBuilder &EntityBuilder::affects(const QStringList &sources, const QString &key)
{
    for (const QString &s : sources)
        m_entity->m_affects.insert(s, key);
    return *this;
}

// Hands the entity over and leaves the builder empty, so this must be the last call on it.
std::unique_ptr<EntityDescription> EntityBuilder::build()
{
    return std::move(m_entity);
}

Model::Model(const QString &name, int version) : m_name(name), m_version(version) {}

void Model::addEntity(std::unique_ptr<EntityDescription> entity)
{
    // The plain pointer is taken before the move empties `entity`. It stays good when the vector
    // grows, as only the owning pointers move.
    m_byName.insert(entity->name, entity.get());
    m_entities.push_back(std::move(entity));
}

void Model::addMigrationStep(MigrationStep step)
{
    m_steps.push_back(std::move(step));
}

namespace {
// Of two sides of a relation pair, the one that keeps the link.
bool ownsPair(const EntityDescription &e, const RelationDescription &r)
{
    // Compares entity name first, then relation name: (Album, cover) comes before (Photo, album),
    // so Album.cover keeps the link. Two different sides always get opposite answers without
    // consulting each other. Renaming an entity or relation can therefore move the link to another
    // table.
    const auto mine = std::make_pair(e.name, r.name);
    const auto theirs = std::make_pair(r.destination, r.inverse);
    return mine < theirs;
}
}

// The first pass resolves and checks the names, the second picks the storage from them. It stops
// at the first error with the model only partly resolved, so a model that returned a message must
// not be used.
QString Model::finish()
{
    for (auto &entity : m_entities) {
        // A record tells which of its values were read in one 64-bit word.
        if (entity->attributes.size() > 64)
            return QStringLiteral("%1: more than 64 attributes").arg(entity->name);
        for (auto &r : entity->relations) {
            r.destinationEntity = m_byName.value(r.destination);
            if (!r.destinationEntity)
                return QStringLiteral("%1.%2: unknown destination %3").arg(entity->name, r.name, r.destination);
            if (!r.inverse.isEmpty()) {
                r.inverseRelation = r.destinationEntity->relation(r.inverse);
                // Both sides must name each other: if Album.photos gives album as its inverse,
                // Photo.album must lead to Album and give photos.
                if (!r.inverseRelation || r.inverseRelation->inverse != r.name
                    || r.inverseRelation->destination != entity->name)
                    return QStringLiteral("%1.%2: inverse %3 does not match").arg(entity->name, r.name, r.inverse);
            }
        }
    }
    for (auto &entity : m_entities) {
        for (auto &r : entity->relations) {
            const RelationDescription *inv = r.inverseRelation;
            if (!r.toMany) {
                // In a one-to-one pair only the owner has a column. With Album.cover as owner,
                // Photo.album looks for its link in Album's column cover. A to-one whose inverse
                // is a list keeps the column itself, whatever the names.
                if (inv && !inv->toMany && !ownsPair(*entity, r)) {
                    r.storage = RelationStorage::InverseForeignKey;
                    r.column = inv->name;
                } else {
                    r.storage = RelationStorage::ForeignKey;
                    r.column = r.name;
                }
            } else if (inv && !inv->toMany) {
                // The members' rows hold both the link and their place in the list: for
                // Album.photos with the inverse album, these are the columns album and
                // z_order_album of Photo.
                r.storage = RelationStorage::InverseForeignKey;
                r.column = inv->name;
                r.orderColumn = QStringLiteral("z_order_") + inv->name;
            } else if (r.longList) {
                return QStringLiteral("%1.%2: a long list needs an inverse to-one").arg(entity->name, r.name);
            } else if (!inv || ownsPair(*entity, r)) {
                // Both sides must arrive at the same table name: Post.tags owns z_Post_tags, and
                // Tag.posts below builds it again from its destination Post and its inverse tags.
                r.storage = RelationStorage::JoinTable;
                r.joinTable = QStringLiteral("z_") + entity->name + QLatin1Char('_') + r.name;
            } else {
                r.storage = RelationStorage::InverseJoinTable;
                r.joinTable = QStringLiteral("z_") + r.destination + QLatin1Char('_') + inv->name;
            }
        }
    }
    // Comes last, as the paths are walked back over the inverses set above.
    return resolveKeyPaths();
}

// Tells the entities along each dotted path which keys elsewhere depend on them, and by which
// relations to get back to the records holding those keys.
QString Model::resolveKeyPaths()
{
    for (auto &entity : m_entities) {
        // The paths are gathered first because the loop below inserts into m_affects, which must
        // not happen while iterating over it.
        QList<QPair<QString, QString>> paths;
        for (auto it = entity->m_affects.cbegin(); it != entity->m_affects.cend(); ++it)
            if (it.key().contains(QLatin1Char('.')))
                paths.append({it.key(), it.value()});
        for (const auto &[source, key] : std::as_const(paths)) {
            const QStringList parts = source.split(QLatin1Char('.'));
            // The first relation itself: a new destination changes the value.
            if (!entity->m_affects.contains(parts.first(), key))
                entity->m_affects.insert(parts.first(), key);
            const EntityDescription *current = entity.get();
            std::vector<const RelationDescription *> back;
            // For customer.address.city affecting label, Customer notes address with the way back
            // over customer's inverse, then Address notes city with the way back over address's
            // inverse and customer's. The last part is not followed and not checked.
            for (int i = 0; i + 1 < parts.size(); ++i) {
                const RelationDescription *r = current->relation(parts[i]);
                if (!r)
                    return QStringLiteral("%1: %2 is no relation of %3").arg(source, parts[i], current->name);
                // Without an inverse there is no way from the changed record back to those that
                // depend on it.
                if (!r->inverseRelation)
                    return QStringLiteral("%1: %2.%3 has no inverse").arg(source, current->name, parts[i]);
                // Inserted in front, as the way back starts at the far end of the path.
                back.insert(back.begin(), r->inverseRelation);
                EntityDescription *dest = m_byName.value(r->destination);
                // Stores a copy of `back` as it is now, since the list grows with the next part.
                // The destination is known to exist, as finish() has checked it.
                dest->m_remote[parts[i + 1]].push_back({back, key});
                current = dest;
            }
        }
    }
    return {};
}

}
