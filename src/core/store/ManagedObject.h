#pragma once
// Base of every stored record. A record lives in one Context, which owns it;
// there is exactly one object per stored row.

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include "store/Attribute.h"

#include <memory>
#include <span>
#include <vector>

class QDateTime;
class QUrl;

namespace store {

class Context;
class EntityDescription;
struct RelationDescription;

// Announces changes of one record to whoever binds to it. Made only when
// somebody asks for it, so records nobody watches stay small.
class ObjectNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void changed(const QString &key);
};

struct ObjectID
{
    QString entity;
    qint64 primaryKey = 0;
    bool operator==(const ObjectID &) const = default;
};

class ManagedObject
{
public:
    ManagedObject();
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject &) = delete;
    ManagedObject &operator=(const ManagedObject &) = delete;

    const EntityDescription &entity() const { return *m_entity; }
    Context *context() const { return m_context; }
    qint64 primaryKey() const { return m_pk; }
    ObjectID objectID() const;
    bool isInserted() const { return m_inserted; }
    bool isDeleted() const { return m_deleted; }
    bool hasChanges() const;
    // True when a stored value could not be decoded (wrong key, damaged bytes).
    bool hasUndecodableValue(const QString &key) const;

    QVariant value(const QString &key) const;
    // The same for a key constant, without hashing its name.
    QVariant valueOf(const Key &key) const;
    void setValue(const QString &key, const QVariant &value);

    QString stringValue(const QString &key) const;
    qint64 integerValue(const QString &key) const;
    double doubleValue(const QString &key) const;
    bool boolValue(const QString &key) const;
    QDateTime dateValue(const QString &key) const;
    QByteArray dataValue(const QString &key) const;
    QUrl urlValue(const QString &key) const;

    ManagedObject *toOne(const QString &key) const;
    void setToOne(const QString &key, ManagedObject *target);
    QList<ManagedObject *> toMany(const QString &key) const;
    // The number of records in the list; a long list not read yet is counted
    // in the store (RelationDescription::longList).
    qsizetype countOfMany(const QString &key) const;
    void addToMany(const QString &key, ManagedObject *target);
    void insertIntoMany(const QString &key, ManagedObject *target, int index);
    void removeFromMany(const QString &key, ManagedObject *target);
    void setToMany(const QString &key, const QList<ManagedObject *> &targets);

    template<class T>
    T *toOneAs(const QString &key) const
    {
        return static_cast<T *>(toOne(key));
    }
    template<class T>
    QList<T *> toManyAs(const QString &key) const
    {
        QList<T *> out;
        const auto all = toMany(key);
        out.reserve(all.size());
        for (ManagedObject *o : all)
            out.append(static_cast<T *>(o));
        return out;
    }

    // Typed access through a record's key constants (store/Attribute.h).
    template<class T>
    T value(const Attr<T> &key) const
    {
        return ValueTraits<T>::read(valueOf(key));
    }
    template<class T>
    void set(const Attr<T> &key, const std::type_identity_t<T> &v)
    {
        setValue(key.name(), ValueTraits<T>::write(v));
    }
    // The relation accessors need T complete: records define theirs in their .cpp.
    template<class T>
    T *toOne(const ToOne<T> &key) const
    {
        return static_cast<T *>(toOne(key.name()));
    }
    template<class T>
    void set(const ToOne<T> &key, T *target)
    {
        setToOne(key.name(), target);
    }
    template<class T>
    QList<T *> toMany(const ToMany<T> &key) const
    {
        return toManyAs<T>(key.name());
    }
    template<class T>
    qsizetype count(const ToMany<T> &key) const
    {
        return countOfMany(key.name());
    }
    template<class T>
    void set(const ToMany<T> &key, const QList<T *> &targets)
    {
        setToMany(key.name(), QList<ManagedObject *>(targets.cbegin(), targets.cend()));
    }
    template<class T>
    void add(const ToMany<T> &key, T *target)
    {
        addToMany(key.name(), target);
    }
    template<class T>
    void insert(const ToMany<T> &key, T *target, int index)
    {
        insertIntoMany(key.name(), target, index);
    }
    template<class T>
    void remove(const ToMany<T> &key, T *target)
    {
        removeFromMany(key.name(), target);
    }

    ObjectNotifier *notifier();
    // Announces a change of a computed or in-memory key (and what depends on it).
    void didChange(const QString &key);

protected:
    // Called once after the record was inserted, before anyone else sees it.
    virtual void awakeFromInsert() {}
    // Called each time the record is made from a stored row.
    virtual void awakeFromFetch() {}

private:
    friend class Context;

    // A value, or the stored form of one not used yet, held in the same
    // QVariant: (Raw) the bytes of a transformable attribute, not decoded;
    // (Msecs) a date's milliseconds since the epoch, not made a local date,
    // so reading a row costs no date conversions that nobody asks for.
    enum class SlotState : quint8 { Value, Raw, Msecs };
    struct AttributeSlot
    {
        QVariant value;
        quint8 index = 0;
        SlotState state = SlotState::Value;
        bool changed = false;
    };
    // Members of a join table list: their order keys, and the members added,
    // moved or removed since the last save (the pairs the save rewrites).
    struct JoinOrder
    {
        QHash<const ManagedObject *, qint64> keys;
        QSet<ManagedObject *> dirty;
    };
    struct ToManyState
    {
        QList<ManagedObject *> list;
    };
    // The list of a relation kept in a join table, with its members' keys.
    struct JoinedList : ToManyState
    {
        JoinOrder join;
    };
    // One relation of a record in 16 bytes, as records hold several: a
    // to-one's object or (pending) its stored key not yet turned into one,
    // or a to-many's list, made when first loaded or changed so the many
    // records whose lists are never read stay small; and, for a to-one whose
    // inverse is a list kept in our table, our place in that list.
    struct RelationSlot
    {
        RelationSlot() : m_one(nullptr), orderKey(0), loaded(false), changed(false), m_pending(false), m_isList(false), m_joined(false) {}
        ~RelationSlot() { dropList(); }
        RelationSlot(const RelationSlot &) = delete;
        RelationSlot &operator=(const RelationSlot &) = delete;

        ManagedObject *one() const { return m_pending || m_isList ? nullptr : m_one; }
        qint64 pendingKey() const { return m_pending ? m_key : 0; }
        void setOne(ManagedObject *o)
        {
            m_one = o;
            m_pending = false;
        }
        void setPendingKey(qint64 key)
        {
            m_pending = key != 0;
            if (m_pending)
                m_key = key;
            else
                m_one = nullptr;
        }
        QList<ManagedObject *> &many()
        {
            if (!m_isList) {
                m_list = m_joined ? new JoinedList : new ToManyState;
                m_isList = true;
                m_pending = false;
            }
            return m_list->list;
        }
        // The slot of a relation kept in a join table: its list carries the keys.
        void markJoined() { m_joined = true; }
        const QList<ManagedObject *> &manyOrEmpty() const
        {
            static const QList<ManagedObject *> none;
            return m_isList ? m_list->list : none;
        }
        JoinOrder *join() const { return m_isList && m_joined ? &static_cast<JoinedList *>(m_list)->join : nullptr; }
        JoinOrder &joinForChange()
        {
            Q_ASSERT(m_joined);
            many();
            return static_cast<JoinedList *>(m_list)->join;
        }
        // Back to the state of a slot nothing was read into.
        void reset()
        {
            dropList();
            m_one = nullptr;
            orderKey = 0;
            loaded = changed = m_pending = false;
        }

    private:
        void dropList()
        {
            if (m_isList && m_joined)
                delete static_cast<JoinedList *>(m_list);
            else if (m_isList)
                delete m_list;
            m_isList = false;
        }
        union {
            ManagedObject *m_one;
            qint64 m_key;
            ToManyState *m_list;
        };

    public:
        qint64 orderKey : 59;
        bool loaded : 1;
        bool changed : 1;

    private:
        bool m_pending : 1;
        bool m_isList : 1;
        bool m_joined : 1;
    };

    // The value of the attribute at `index` (none for -1).
    QVariant valueAt(int index) const;
    // The slot of a value, once read from the store; a null value has none.
    AttributeSlot *readSlot(int index) const;
    // Turns a slot still in its stored form into its value; false when the
    // stored bytes cannot be decoded (they stay).
    bool settle(AttributeSlot &slot, int index) const;
    // The slot to change a value in (made for a null one).
    AttributeSlot &slotForChange(int index);
    AttributeSlot *findSlot(int index) const;
    AttributeSlot &addSlot(int index) const;
    void reserveSlots(int count) const;
    std::span<AttributeSlot> valueSlots() const { return {m_values.get(), m_valueCount}; }
    bool wasRead(int index) const { return m_read & (quint64(1) << index); }
    void markRead(int index) const { m_read |= quint64(1) << index; }
    // Lets go of every value: they are read again when next used.
    void forgetValues();
    // The notifier made by notifier(), or null.
    ObjectNotifier *existingNotifier() const;

    const RelationDescription &relationFor(const QString &key, bool toMany) const;
    RelationSlot &loadedSlot(const RelationDescription &r) const;
    void setToOneInternal(const RelationDescription &r, ManagedObject *target, bool maintainInverse);
    void addToManyInternal(const RelationDescription &r, ManagedObject *target, int index, bool maintainInverse);
    void removeFromManyInternal(const RelationDescription &r, ManagedObject *target, bool maintainInverse);
    void markRelationChanged(const RelationDescription &r);
    // Order keys of list members are sparse, so a member added or moved
    // gets a key between its neighbours' and only its own row is written;
    // a list without room between two neighbours is numbered afresh.
    qint64 orderKey(const RelationDescription &r, const ManagedObject *member) const;
    void setOrderKey(const RelationDescription &r, ManagedObject *member, qint64 key);
    void placeInOrder(const RelationDescription &r, qsizetype index);
    void renumberOrder(const RelationDescription &r);
    void forgetOrder(const RelationDescription &r, ManagedObject *member);

    Context *m_context = nullptr;
    const EntityDescription *m_entity = nullptr;
    qint64 m_pk = 0;
    bool m_inserted = false;
    bool m_deleted = false;
    bool m_hasNotifier = false; // the context keeps it: few records have one
    // Values are read from the store when first used (see Context::readValues),
    // so records that are only passed through (lists, links, counts) cost no
    // more than their links. Only values read or set that are not null have a
    // slot, in an array made to measure; `m_read` tells which attributes were
    // read (bit per attribute).
    mutable quint8 m_valueCount = 0;
    mutable quint8 m_valueCapacity = 0;
    mutable std::unique_ptr<AttributeSlot[]> m_values;
    mutable quint64 m_read = 0;
    // One slot per relation of the entity, in memory of the store's arena.
    RelationSlot *m_relations = nullptr;
    static_assert(sizeof(RelationSlot) == 16);
};

}
