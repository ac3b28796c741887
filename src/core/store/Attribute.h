#pragma once
// How a record names its stored values: once, as typed constants.
//
// Each record class keeps a nested struct `Keys` with one constant per
// attribute and relation, and one per computed key that it announces. The
// constant carries the stored name, the C++ type of the value (checked by the
// compiler at every read and write) and, where it is not the plain one, how
// the value is stored. describe() lists the constants, the accessors read and
// write through them, and dependency tables, observers and fetches name them:
//
//   class Goal : public store::ManagedObject
//   {
//   public:
//       struct Keys
//       {
//           static constexpr store::Attr<QString> text{u"text", store::Encrypted::String};
//           static constexpr store::Attr<bool> reached{u"reached", false}; // with a default
//           static constexpr store::ToOne<Client> goalClient{u"goalClient", u"goals"};
//           static constexpr store::Key prop_text{u"prop_text"}; // computed
//       };
//       QString text() const { return value(Keys::text); }
//       void setText(const QString &v) { set(Keys::text, v); }
//       Client *goalClient() const; // in Goal.cpp, where Client is complete
//   };
//
//   // Goal.cpp
//   Client *Goal::goalClient() const { return toOne(Keys::goalClient); }
//   … describe():
//   store::EntityBuilder(entityName())
//       .add(Keys::text).add(Keys::reached).add(Keys::goalClient)
//       .affects({Keys::text}, Keys::prop_text)
//
//   // an observer
//   if (key == Goal::Keys::reached) …
//
// The order of add() is the stored order of the attributes and relations.
// A key path through relations is written store::path(Keys::goalClient,
// Client::Keys::active). ValueTraits below lists the value types there are.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>
#include <QVariant>

#include <limits>
#include <optional>
#include <type_traits>

namespace store {

class ManagedObject;

enum class AttributeType {
    String,
    Integer16,
    Integer32,
    Integer64,
    Double,
    Float,
    Boolean,
    Date,
    Binary,
    Url,
    Transformable, // bytes made by the named value transformer
    Variant,       // a list or map of the kinds decodeListValue reads (StreamReader.h), in QDataStream form
};

enum class DeleteRule { Nullify, Cascade, Deny, NoAction };

// How an attribute's value is stored when not as its plain column type: the
// value transformers that encrypt under the login's key.
enum class Encrypted { No, String, AttributedString, Date, Data, Number, Int };

// A key of a record: a stored attribute, a relation or a computed value.
class Key
{
public:
    template<qsizetype N>
    constexpr Key(const char16_t (&name)[N]) : m_name(name, N - 1)
    {
    }

    // The name as a QString over the constant's own characters (no copy).
    QString name() const { return QString::fromRawData(reinterpret_cast<const QChar *>(m_name.data()), m_name.size()); }
    operator QString() const { return name(); }
    constexpr QStringView view() const { return m_name; }

    friend bool operator==(const QString &key, const Key &k) { return QStringView(key) == k.m_name; }
    friend bool operator==(const Key &a, const Key &b) { return a.m_name == b.m_name; }

private:
    QStringView m_name;
};

// Announced by the store when a record is deleted; no stored value.
inline constexpr Key isDeletedKey{u"isDeleted"};

// A key path through relations to a key of another record ("person.codeName").
template<class... Keys>
QString path(const Keys &...keys)
{
    return QStringList{keys.name()...}.join(QLatin1Char('.'));
}

// How a C++ value type is kept: its plain column type, and its conversion
// from and to the stored QVariant, where a null QVariant is an unset value.
template<class T>
struct ValueTraits;

template<>
struct ValueTraits<QString>
{
    static constexpr AttributeType column = AttributeType::String;
    static QString read(const QVariant &v) { return v.toString(); }
    static QVariant write(const QString &v) { return v.isNull() ? QVariant() : QVariant(v); }
};

// A text that may be unset, where an empty text is a value of its own.
template<>
struct ValueTraits<std::optional<QString>>
{
    static constexpr AttributeType column = AttributeType::String;
    static std::optional<QString> read(const QVariant &v)
    {
        if (v.isNull() || !v.isValid())
            return std::nullopt;
        return v.toString();
    }
    static QVariant write(const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); }
};

template<>
struct ValueTraits<bool>
{
    static constexpr AttributeType column = AttributeType::Boolean;
    static bool read(const QVariant &v) { return v.toBool(); }
    static QVariant write(bool v) { return v; }
};

// A stored 32-bit value read back from a file written elsewhere may hold
// more; it is clamped instead of wrapping around.
template<>
struct ValueTraits<qint32>
{
    static constexpr AttributeType column = AttributeType::Integer32;
    static qint32 read(const QVariant &v)
    {
        const qint64 i = v.toLongLong();
        if (i > std::numeric_limits<qint32>::max())
            return std::numeric_limits<qint32>::max();
        if (i < std::numeric_limits<qint32>::min())
            return std::numeric_limits<qint32>::min();
        return qint32(i);
    }
    static QVariant write(qint32 v) { return v; }
};

template<>
struct ValueTraits<qint64>
{
    static constexpr AttributeType column = AttributeType::Integer64;
    static qint64 read(const QVariant &v) { return v.toLongLong(); }
    static QVariant write(qint64 v) { return v; }
};

template<>
struct ValueTraits<std::optional<qint64>>
{
    static constexpr AttributeType column = AttributeType::Integer64;
    static std::optional<qint64> read(const QVariant &v)
    {
        if (v.isNull() || !v.isValid())
            return std::nullopt;
        bool ok = false;
        const qint64 i = v.toLongLong(&ok);
        return ok ? std::optional<qint64>(i) : std::nullopt;
    }
    static QVariant write(std::optional<qint64> v) { return v ? QVariant(*v) : QVariant(); }
};

template<>
struct ValueTraits<double>
{
    static constexpr AttributeType column = AttributeType::Double;
    static double read(const QVariant &v) { return v.toDouble(); }
    static QVariant write(double v) { return v; }
};

template<>
struct ValueTraits<std::optional<double>>
{
    static constexpr AttributeType column = AttributeType::Double;
    static std::optional<double> read(const QVariant &v)
    {
        if (v.isNull() || !v.isValid())
            return std::nullopt;
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    static QVariant write(std::optional<double> v) { return v ? QVariant(*v) : QVariant(); }
};

template<>
struct ValueTraits<QDateTime>
{
    static constexpr AttributeType column = AttributeType::Date;
    static QDateTime read(const QVariant &v) { return v.toDateTime(); }
    static QVariant write(const QDateTime &v) { return v.isValid() ? QVariant(v) : QVariant(); }
};

template<>
struct ValueTraits<QByteArray>
{
    static constexpr AttributeType column = AttributeType::Binary;
    static QByteArray read(const QVariant &v) { return v.toByteArray(); }
    static QVariant write(const QByteArray &v) { return v.isNull() ? QVariant() : QVariant(v); }
};

template<>
struct ValueTraits<QUrl>
{
    static constexpr AttributeType column = AttributeType::Url;
    static QUrl read(const QVariant &v) { return v.toUrl(); }
    static QVariant write(const QUrl &v) { return v.isEmpty() ? QVariant() : QVariant(v); }
};

// Lists and other structured values are kept whole (QDataStream form).
template<>
struct ValueTraits<std::optional<QStringList>>
{
    static constexpr AttributeType column = AttributeType::Variant;
    static std::optional<QStringList> read(const QVariant &v)
    {
        if (v.isNull() || !v.isValid())
            return std::nullopt;
        return v.toStringList();
    }
    static QVariant write(const std::optional<QStringList> &v) { return v ? QVariant(*v) : QVariant(); }
};

template<>
struct ValueTraits<std::optional<QList<qint64>>>
{
    static constexpr AttributeType column = AttributeType::Variant;
    static std::optional<QList<qint64>> read(const QVariant &v)
    {
        if (v.isNull() || !v.isValid())
            return std::nullopt;
        QList<qint64> out;
        for (const QVariant &x : v.toList())
            out.append(x.toLongLong());
        return out;
    }
    static QVariant write(const std::optional<QList<qint64>> &v)
    {
        if (!v)
            return {};
        QVariantList list;
        for (qint64 i : *v)
            list.append(i);
        return list;
    }
};

// The stored value as it is, for records whose accessors convert it
// themselves (rich text, values whose stored form changed over time).
template<>
struct ValueTraits<QVariant>
{
    static constexpr AttributeType column = AttributeType::Variant;
    static QVariant read(const QVariant &v) { return v; }
    static QVariant write(const QVariant &v) { return v; }
};

// Marks an attribute that the store keeps an index for (looked up by value).
struct IndexedTag
{
};
inline constexpr IndexedTag Indexed;
// A text attribute that is also looked up without regard to blanks at its
// ends and to case (Context::fetchFolded), as hand-typed numbers must be.
struct IndexedFoldedTag
{
};
inline constexpr IndexedFoldedTag IndexedFolded;

// A stored attribute whose values are of type T. The column type follows
// from T unless given; `encrypted` stores it through an encrypting value
// transformer instead.
template<class T>
class Attr : public Key
{
public:
    using Value = T;

    template<qsizetype N>
    constexpr Attr(const char16_t (&name)[N], Encrypted encrypted = Encrypted::No) : Key(name), m_encrypted(encrypted)
    {
    }
    // With a default for new records.
    template<qsizetype N>
    constexpr Attr(const char16_t (&name)[N], T defaultValue)
        requires std::is_arithmetic_v<T>
        : Key(name), m_default(defaultValue), m_hasDefault(true)
    {
    }
    template<qsizetype N>
    constexpr Attr(const char16_t (&name)[N], IndexedTag) : Key(name), m_indexed(true)
    {
    }
    template<qsizetype N>
    constexpr Attr(const char16_t (&name)[N], IndexedFoldedTag)
        requires std::is_same_v<T, QString>
        : Key(name), m_indexed(true), m_indexedFolded(true)
    {
    }
    // Stored in another column type than T's own (a Variant column read as text, …).
    template<qsizetype N>
    constexpr Attr(const char16_t (&name)[N], AttributeType column) : Key(name), m_column(column), m_hasColumn(true)
    {
    }

    // A default text for new records (an empty text is not an unset one).
    template<qsizetype N, qsizetype M>
    constexpr Attr(const char16_t (&name)[N], const char16_t (&defaultText)[M])
        requires std::is_same_v<T, QString>
        : Key(name), m_default(defaultText, M - 1), m_hasDefault(true)
    {
    }

    Encrypted encrypted() const { return m_encrypted; }
    bool indexed() const { return m_indexed; }
    bool indexedFolded() const { return m_indexedFolded; }
    AttributeType column() const { return m_hasColumn ? m_column : ValueTraits<T>::column; }
    QVariant defaultValue() const
    {
        if (!m_hasDefault)
            return {};
        if constexpr (std::is_same_v<T, QString>)
            return m_default.toString();
        else if constexpr (std::is_arithmetic_v<T>)
            return ValueTraits<T>::write(m_default);
        else
            return {};
    }

private:
    // Defaults are kept only for the types that have them: numbers, flags and texts.
    using DefaultStorage = std::conditional_t<std::is_arithmetic_v<T>, T, QStringView>;

    Encrypted m_encrypted = Encrypted::No;
    AttributeType m_column = AttributeType::String;
    bool m_hasColumn = false;
    DefaultStorage m_default{};
    bool m_hasDefault = false;
    bool m_indexed = false;
    bool m_indexedFolded = false;
};

// A relation to one record of class T. The inverse is the name of the
// relation on T's side that points back (none for a relation kept one way).
template<class T>
class ToOne : public Key
{
public:
    using Target = T;

    template<qsizetype N, qsizetype M>
    constexpr ToOne(const char16_t (&name)[N], const char16_t (&inverse)[M], DeleteRule rule = DeleteRule::Nullify)
        : Key(name), m_inverse(inverse, M - 1), m_rule(rule)
    {
    }
    template<qsizetype N>
    constexpr ToOne(const char16_t (&name)[N], DeleteRule rule = DeleteRule::Nullify) : Key(name), m_rule(rule)
    {
    }

    QString destination() const { return T::entityName(); }
    QString inverse() const
    {
        return m_inverse.isEmpty() ? QString() : QString::fromRawData(reinterpret_cast<const QChar *>(m_inverse.data()), m_inverse.size());
    }
    DeleteRule rule() const { return m_rule; }

private:
    QStringView m_inverse;
    DeleteRule m_rule;
};

// Marks a list that grows with the practice and is added to at its end (a
// therapist's transactions): see RelationDescription::longList.
struct LongList
{
};

// A relation to many records of class T, kept in insertion order, or in the
// order given when `ordered`.
template<class T>
class ToMany : public Key
{
public:
    using Target = T;

    template<qsizetype N, qsizetype M>
    constexpr ToMany(const char16_t (&name)[N], const char16_t (&inverse)[M], DeleteRule rule, LongList)
        : Key(name), m_inverse(inverse, M - 1), m_rule(rule), m_ordered(false), m_long(true)
    {
    }

    template<qsizetype N, qsizetype M>
    constexpr ToMany(const char16_t (&name)[N], const char16_t (&inverse)[M], DeleteRule rule = DeleteRule::Nullify,
                     bool ordered = false)
        : Key(name), m_inverse(inverse, M - 1), m_rule(rule), m_ordered(ordered)
    {
    }
    template<qsizetype N>
    constexpr ToMany(const char16_t (&name)[N], DeleteRule rule = DeleteRule::Nullify, bool ordered = false)
        : Key(name), m_rule(rule), m_ordered(ordered)
    {
    }

    QString destination() const { return T::entityName(); }
    QString inverse() const
    {
        return m_inverse.isEmpty() ? QString() : QString::fromRawData(reinterpret_cast<const QChar *>(m_inverse.data()), m_inverse.size());
    }
    DeleteRule rule() const { return m_rule; }
    bool ordered() const { return m_ordered; }
    bool longList() const { return m_long; }

private:
    QStringView m_inverse;
    DeleteRule m_rule;
    bool m_ordered;
    bool m_long = false;
};

}
