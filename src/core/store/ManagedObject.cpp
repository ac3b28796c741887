/*
 * Holds one record's attribute values and its links to other records, fetched through the context
 * as they are asked for. Attribute access goes through readSlot and settle, which turn a stored
 * form into a value; relation access goes through loadedSlot. A relation change keeps both ends in
 * step: the public setters call the Internal methods with maintainInverse true, and these call the
 * other end with false, so the two ends do not call each other without end. A changed value or
 * relation flags its slot, then tells the context by noteChanged and announce. List members carry
 * order keys with gaps between them, so an insertion can often do with one new key.
 */
#include "store/ManagedObject.h"

#include "store/Context.h"
#include "store/ModelDescription.h"

#include <QDateTime>
#include <QUrl>

namespace store {

ManagedObject::ManagedObject() = default;
ManagedObject::~ManagedObject()
{
    // The slots are destroyed by hand, one per relation of the entity, so the entity description
    // must still exist when the record goes.
    if (m_relations)
        for (size_t i = 0; i < m_entity->relations.size(); ++i)
            m_relations[i].~RelationSlot();
}

ObjectID ManagedObject::objectID() const
{
    return {m_entity->name, m_pk};
}

// Looks at the flags as they stand, through neither readSlot nor loadedSlot, so asking makes the
// record load nothing.
bool ManagedObject::hasChanges() const
{
    if (m_inserted || m_deleted)
        return true;
    for (const auto &a : valueSlots())
        if (a.changed)
            return true;
    for (size_t i = 0; i < m_entity->relations.size(); ++i)
        if (m_relations[i].changed)
            return true;
    return false;
}

bool ManagedObject::hasUndecodableValue(const QString &key) const
{
    const int i = m_entity->attributeIndex(key);
    Q_ASSERT_X(i >= 0, "hasUndecodableValue", qPrintable(key));
    const AttributeSlot *slot = i < 0 ? nullptr : readSlot(i);
    // A missing slot, or one in another state, does not count as undecodable; only a raw one is
    // put to the test by decoding it.
    if (!slot || slot->state != SlotState::Raw)
        return false;
    return !m_context->decodeValue(this, i);
}

QVariant ManagedObject::value(const QString &key) const
{
    const int i = m_entity->attributeIndex(key);
    Q_ASSERT_X(i >= 0, "ManagedObject::value", qPrintable(m_entity->name + QLatin1Char('.') + key));
    return valueAt(i);
}

QVariant ManagedObject::valueOf(const Key &key) const
{
    const int i = m_entity->attributeIndex(key);
    Q_ASSERT_X(i >= 0, "ManagedObject::valueOf", qPrintable(m_entity->name + QLatin1Char('.') + key.name()));
    return valueAt(i);
}

QVariant ManagedObject::valueAt(int i) const
{
    // Where assertions are compiled out, an unknown key arrives here as -1 and reads as an invalid
    // QVariant.
    if (i < 0)
        return {};
    AttributeSlot *slot = readSlot(i);
    if (!slot || !settle(*slot, i))
        return {};
    return slot->value;
}

bool ManagedObject::settle(AttributeSlot &slot, int index) const
{
    switch (slot.state) {
    case SlotState::Value:
        return true;
    case SlotState::Raw:
        return m_context->decodeValue(this, index);
    case SlotState::Msecs:
        // A date stays a number of milliseconds since 1970 (UTC) until its first use. The state
        // must change along with the value: a second pass would take the QDateTime for a number.
        slot.value = QDateTime::fromMSecsSinceEpoch(slot.value.toLongLong());
        slot.state = SlotState::Value;
        return true;
    }
    return true;
}

void ManagedObject::setValue(const QString &key, const QVariant &value)
{
    const int i = m_entity->attributeIndex(key);
    Q_ASSERT_X(i >= 0, "ManagedObject::setValue", qPrintable(m_entity->name + QLatin1Char('.') + key));
    if (i < 0 || m_deleted)
        return;
    // The stored form is settled first, so that the comparison below sees a value and not raw data
    // or milliseconds.
    if (AttributeSlot *stored = readSlot(i))
        settle(*stored, i);
    const AttributeSlot *current = readSlot(i);
    // No slot means no value, so setting an invalid one changes nothing. Otherwise null state,
    // value and type must all agree: an int 1 and a double 1.0 compare equal as QVariants, yet
    // replacing one with the other is a change. A raw value that cannot be decoded matches nothing
    // and is overwritten.
    if (!current ? !value.isValid()
                 : current->state == SlotState::Value && current->value.isNull() == value.isNull()
                     && current->value == value && current->value.metaType() == value.metaType())
        return;
    AttributeSlot &slot = slotForChange(i);
    slot.value = value;
    slot.state = SlotState::Value;
    slot.changed = true;
    // Value and flag are in place before anyone is told, so whoever reacts to the announcement
    // reads the new value.
    m_context->noteChanged(this);
    m_context->announce(this, key);
}

QString ManagedObject::stringValue(const QString &key) const
{
    return value(key).toString();
}

qint64 ManagedObject::integerValue(const QString &key) const
{
    return value(key).toLongLong();
}

double ManagedObject::doubleValue(const QString &key) const
{
    return value(key).toDouble();
}

bool ManagedObject::boolValue(const QString &key) const
{
    return value(key).toBool();
}

QDateTime ManagedObject::dateValue(const QString &key) const
{
    return value(key).toDateTime();
}

QByteArray ManagedObject::dataValue(const QString &key) const
{
    return value(key).toByteArray();
}

QUrl ManagedObject::urlValue(const QString &key) const
{
    return value(key).toUrl();
}

ManagedObject::AttributeSlot *ManagedObject::findSlot(int index) const
{
    // Slots lie in the order they were added, not by attribute, hence the search by index.
    for (AttributeSlot &slot : valueSlots())
        if (slot.index == index)
            return &slot;
    return nullptr;
}

void ManagedObject::reserveSlots(int count) const
{
    if (count <= m_valueCapacity)
        return;
    // Growing moves the slots to a new array: pointers and references to slots taken before are no
    // longer valid.
    auto grown = std::make_unique<AttributeSlot[]>(size_t(count));
    for (quint8 i = 0; i < m_valueCount; ++i)
        grown[i] = std::move(m_values[i]);
    m_values = std::move(grown);
    m_valueCapacity = quint8(count);
}

ManagedObject::AttributeSlot &ManagedObject::addSlot(int index) const
{
    reserveSlots(m_valueCount + 1); // records hold many: no room to spare
    AttributeSlot &slot = m_values[m_valueCount++];
    slot.index = quint8(index);
    return slot;
}

ManagedObject::AttributeSlot *ManagedObject::readSlot(int index) const
{
    // Once the values were read, a null result means that the attribute has no slot, not that it
    // is still to be loaded.
    if (!wasRead(index))
        m_context->readValues(this, index);
    return findSlot(index);
}

ManagedObject::AttributeSlot &ManagedObject::slotForChange(int index)
{
    if (AttributeSlot *slot = readSlot(index))
        return *slot;
    return addSlot(index);
}

void ManagedObject::forgetValues()
{
    // Changed flags go with the slots, so values not yet saved are lost. Clearing m_read makes the
    // next access ask the context again; relations are left as they are.
    m_values.reset();
    m_valueCount = m_valueCapacity = 0;
    m_read = 0;
}

// The key must name a relation of the kind asked for: callers get a reference, so there is no
// result for "not found".
const RelationDescription &ManagedObject::relationFor(const QString &key, bool toMany) const
{
    const RelationDescription *r = m_entity->relation(key);
    Q_ASSERT_X(r && r->toMany == toMany, "ManagedObject relation",
               qPrintable(m_entity->name + QLatin1Char('.') + key));
    return *r;
}

ManagedObject::RelationSlot &ManagedObject::loadedSlot(const RelationDescription &r) const
{
    auto &slot = m_relations[size_t(r.index)];
    if (!slot.loaded)
        m_context->loadRelation(const_cast<ManagedObject *>(this), r);
    // A to-one link may be known by its key alone; the first access turns that key into the
    // record.
    if (!r.toMany && slot.pendingKey())
        slot.setOne(m_context->resolvePending(r, slot.pendingKey()));
    return slot;
}

ManagedObject *ManagedObject::toOne(const QString &key) const
{
    // A link to a deleted record reads as none, though the slot still holds it.
    ManagedObject *o = loadedSlot(relationFor(key, false)).one();
    return o && !o->m_deleted ? o : nullptr;
}

void ManagedObject::setToOne(const QString &key, ManagedObject *target)
{
    if (m_deleted)
        return;
    setToOneInternal(relationFor(key, false), target, true);
}

QList<ManagedObject *> ManagedObject::toMany(const QString &key) const
{
    return loadedSlot(relationFor(key, true)).many();
}

qsizetype ManagedObject::countOfMany(const QString &key) const
{
    // The context is asked for the number, so the list need not be loaded here.
    return m_context->relationCount(const_cast<ManagedObject *>(this), relationFor(key, true));
}

void ManagedObject::addToMany(const QString &key, ManagedObject *target)
{
    if (m_deleted || !target)
        return;
    addToManyInternal(relationFor(key, true), target, -1, true);
}

void ManagedObject::insertIntoMany(const QString &key, ManagedObject *target, int index)
{
    if (m_deleted || !target)
        return;
    const auto &r = relationFor(key, true);
    auto &list = loadedSlot(r).many();
    // A member already there is only moved, so its inverse stays untouched. The index counts in
    // the list without it: moving A to 2 in A, B, C, D first leaves B, C, D and gives B, C, A, D.
    if (list.contains(target)) {
        list.removeAll(target);
        const int at = qBound(0, index, int(list.size()));
        list.insert(at, target);
        placeInOrder(r, at);
        markRelationChanged(r);
        return;
    }
    addToManyInternal(r, target, index, true);
}

void ManagedObject::removeFromMany(const QString &key, ManagedObject *target)
{
    if (m_deleted || !target)
        return;
    removeFromManyInternal(relationFor(key, true), target, true);
}

void ManagedObject::setToMany(const QString &key, const QList<ManagedObject *> &targets)
{
    if (m_deleted)
        return;
    const auto &r = relationFor(key, true);
    // A copy, since the removals below change the list itself. Going from A, B, C to C, A, D
    // removes B, appends D to give A, C, D, and then puts the list in the wanted order.
    const QList<ManagedObject *> old = loadedSlot(r).many();
    const QSet<ManagedObject *> wanted(targets.cbegin(), targets.cend());
    const QSet<ManagedObject *> present(old.cbegin(), old.cend());
    for (ManagedObject *o : old)
        if (!wanted.contains(o))
            removeFromManyInternal(r, o, true);
    for (ManagedObject *o : targets)
        if (o && !present.contains(o))
            addToManyInternal(r, o, -1, true);
    auto &slot = loadedSlot(r);
    if (slot.many() != targets) {
        // Nulls and repeated targets are dropped here, the first occurrence deciding the place.
        QList<ManagedObject *> ordered;
        for (ManagedObject *o : targets)
            if (o && !ordered.contains(o))
                ordered.append(o);
        slot.many() = ordered;
        renumberOrder(r);
        markRelationChanged(r);
    }
}

void ManagedObject::setToOneInternal(const RelationDescription &r, ManagedObject *target, bool maintainInverse)
{
    auto &slot = loadedSlot(r);
    ManagedObject *old = slot.one();
    if (old == target)
        return;
    // The other ends are brought up to date while this slot still holds the old link. A list kept
    // by its members' rows tells membership by that link: with the new one already set,
    // addToManyInternal would take this record for a member and return without adding it.
    if (maintainInverse && r.inverseRelation) {
        const RelationDescription &inv = *r.inverseRelation;
        if (old) {
            if (inv.toMany)
                old->removeFromManyInternal(inv, this, false);
            else
                old->setToOneInternal(inv, nullptr, false);
        }
        if (target) {
            if (inv.toMany) {
                target->addToManyInternal(inv, this, -1, false);
            } else {
                // One-to-one: the target's former partner must let go, or two records would point
                // at the same target.
                ManagedObject *previous = target->loadedSlot(inv).one();
                if (previous && previous != this)
                    previous->setToOneInternal(r, nullptr, false);
                target->setToOneInternal(inv, this, false);
            }
        }
    }
    auto &fresh = m_relations[size_t(r.index)];
    fresh.setOne(target);
    markRelationChanged(r);
}

void ManagedObject::addToManyInternal(const RelationDescription &r, ManagedObject *target, int index,
                                      bool maintainInverse)
{
    // A list kept by its members' rows holds exactly the members whose link
    // points here: asked of the member, adding to a long list stays cheap.
    const bool byLink = r.storage == RelationStorage::InverseForeignKey && !target->m_deleted;
    // A long list not read yet stays unread: its end is known without it.
    const bool unread = byLink && index < 0 && m_context->addsUnread(this, r);
    // Membership is tested before anything changes, so adding a member again neither moves it nor
    // marks a change.
    if (byLink ? target->loadedSlot(*r.inverseRelation).one() == this
               : loadedSlot(r).many().contains(target))
        return;
    // The insertion below takes the list straight from m_relations, so it has to be loaded by now.
    if (byLink && !unread)
        loadedSlot(r);
    if (maintainInverse && r.inverseRelation) {
        const RelationDescription &inv = *r.inverseRelation;
        if (inv.toMany) {
            target->addToManyInternal(inv, this, -1, false);
        } else {
            // The former owner removes the member before its link is changed, because an unread
            // list recognises its members by that link.
            ManagedObject *old = target->loadedSlot(inv).one();
            if (old && old != this)
                old->removeFromManyInternal(r, target, false);
            target->setToOneInternal(inv, this, false);
        }
    }
    if (unread) {
        m_context->appendUnread(this, r, target);
        markRelationChanged(r);
        return;
    }
    auto &list = m_relations[size_t(r.index)].many();
    // Where a relation is its own inverse and a record is added to itself, the call for the
    // inverse has already filled this very list.
    if (!byLink && list.contains(target))
        return;
    if (index < 0 || index > list.size())
        index = int(list.size());
    list.insert(index, target);
    // Without an inverse nothing in the target leads back here, so the context is told who holds
    // it.
    if (r.storage == RelationStorage::JoinTable && !r.inverseRelation)
        m_context->noteHeldWithoutInverse(this, r, target);
    placeInOrder(r, index);
    markRelationChanged(r);
}

void ManagedObject::removeFromManyInternal(const RelationDescription &r, ManagedObject *target,
                                           bool maintainInverse)
{
    // A long list not read yet stays unread: its member's link tells.
    if (r.storage == RelationStorage::InverseForeignKey && m_context->addsUnread(this, r)) {
        // The link has to be tested before it is cleared below; a record that points elsewhere is
        // no member, and nothing is marked.
        if (target->loadedSlot(*r.inverseRelation).one() != this)
            return;
        m_context->removeUnread(this, r, target);
        if (maintainInverse)
            target->setToOneInternal(*r.inverseRelation, nullptr, false);
        markRelationChanged(r);
        return;
    }
    auto &list = loadedSlot(r).many();
    if (!list.removeAll(target))
        return;
    forgetOrder(r, target);
    if (maintainInverse && r.inverseRelation) {
        const RelationDescription &inv = *r.inverseRelation;
        if (inv.toMany)
            target->removeFromManyInternal(inv, this, false);
        else
            target->setToOneInternal(inv, nullptr, false);
    }
    markRelationChanged(r);
}

// Marks this end only; the other end marks itself when its own Internal method runs.
void ManagedObject::markRelationChanged(const RelationDescription &r)
{
    m_relations[size_t(r.index)].changed = true;
    m_context->noteChanged(this);
    m_context->announce(this, r.name);
}

qint64 ManagedObject::orderKey(const RelationDescription &r, const ManagedObject *member) const
{
    // The key lives in the member's link slot for lists kept by foreign key, and in this record's
    // own map for join tables. A member without an entry there counts as 0.
    if (r.storage == RelationStorage::InverseForeignKey)
        return member->m_relations[size_t(r.inverseRelation->index)].orderKey;
    const JoinOrder *join = m_relations[size_t(r.index)].join();
    return join ? join->keys.value(member) : 0;
}

void ManagedObject::setOrderKey(const RelationDescription &r, ManagedObject *member, qint64 key)
{
    if (r.storage == RelationStorage::InverseForeignKey) {
        // The key is a column of the member's row, written with its link.
        auto &slot = member->m_relations[size_t(r.inverseRelation->index)];
        slot.orderKey = key;
        slot.changed = true;
        // The member is noted as changed but not announced, as only its place in the list differs.
        m_context->noteChanged(member);
        return;
    }
    JoinOrder &join = m_relations[size_t(r.index)].joinForChange();
    join.keys.insert(member, key);
    join.dirty.insert(member);
}

void ManagedObject::placeInOrder(const RelationDescription &r, qsizetype index)
{
    if (r.storage != RelationStorage::InverseForeignKey && r.storage != RelationStorage::JoinTable)
        return;
    // The member must already stand at `index`, since its neighbours' keys decide its own. Between
    // keys 10 and 15 it gets 10 + 5 / 2 = 12; between 10 and 11 no whole number is free and the
    // list is renumbered. At the front keys may fall below zero.
    const auto &list = m_relations[size_t(r.index)].many();
    const bool hasPrevious = index > 0, hasNext = index + 1 < list.size();
    const qint64 previous = hasPrevious ? orderKey(r, list[index - 1]) : 0;
    const qint64 next = hasNext ? orderKey(r, list[index + 1]) : 0;
    if (!hasNext)
        setOrderKey(r, list[index], hasPrevious ? previous + orderKeyGap : orderKeyGap);
    else if (!hasPrevious)
        setOrderKey(r, list[index], next - orderKeyGap);
    else if (next - previous >= 2)
        setOrderKey(r, list[index], previous + (next - previous) / 2);
    else
        renumberOrder(r);
}

void ManagedObject::renumberOrder(const RelationDescription &r)
{
    if (r.storage != RelationStorage::InverseForeignKey && r.storage != RelationStorage::JoinTable)
        return;
    const auto &list = m_relations[size_t(r.index)].many();
    // Keys become one, two, three gaps and so on. Members that already have the right key are
    // skipped, which spares their rows a write.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (orderKey(r, list[i]) != (i + 1) * orderKeyGap)
            setOrderKey(r, list[i], (i + 1) * orderKeyGap);
}

void ManagedObject::forgetOrder(const RelationDescription &r, ManagedObject *member)
{
    if (r.storage != RelationStorage::JoinTable)
        return; // a member's own row holds its key and its new owner
    // The member leaves `keys` but enters `dirty`: a dirty member with a key was placed, one
    // without was removed.
    JoinOrder &join = m_relations[size_t(r.index)].joinForChange();
    join.keys.remove(member);
    join.dirty.insert(member);
}

ObjectNotifier *ManagedObject::notifier()
{
    // Remembers that a notifier was asked for; until then existingNotifier() answers null without
    // going to the context.
    m_hasNotifier = true;
    return m_context->notifierOf(this);
}

ObjectNotifier *ManagedObject::existingNotifier() const
{
    return m_hasNotifier ? m_context->notifierOf(this) : nullptr;
}

void ManagedObject::didChange(const QString &key)
{
    // Only announces: no slot is flagged and the record is not noted as changed.
    m_context->announce(this, key);
}

}
