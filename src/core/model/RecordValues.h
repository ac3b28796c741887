#pragma once
// Conversions between the typed accessors of the records and stored values.
// An unset value is a null QVariant; Qt 6 does not treat a QVariant holding
// an empty QString or QDateTime as null, so every setter goes through here.

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <limits>
#include <optional>

namespace store { class ManagedObject; }

namespace RecordValues {

inline QVariant nullable(const QString &v)
{
    return v.isNull() ? QVariant() : QVariant(v);
}

inline QVariant nullable(const QDateTime &v)
{
    return v.isValid() ? QVariant(v) : QVariant();
}

inline QVariant nullable(const QUrl &v)
{
    return v.isEmpty() ? QVariant() : QVariant(v);
}

inline QVariant nullable(std::optional<qint64> v)
{
    return v ? QVariant(*v) : QVariant();
}

inline QVariant nullable(std::optional<double> v)
{
    return v ? QVariant(*v) : QVariant();
}

inline QVariant nullable(const std::optional<QStringList> &v)
{
    return v ? QVariant(*v) : QVariant();
}

inline QVariant nullable(const std::optional<QList<qint64>> &v)
{
    if (!v)
        return {};
    QVariantList list;
    for (qint64 i : *v)
        list.append(i);
    return list;
}

inline std::optional<qint64> optionalInteger(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 i = v.toLongLong(&ok);
    return ok ? std::optional<qint64>(i) : std::nullopt;
}

inline std::optional<double> optionalDouble(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// A stored 32-bit attribute read back from a file written elsewhere may hold
// more; it is clamped instead of wrapping around.
inline qint32 int32(const QVariant &v)
{
    const qint64 i = v.toLongLong();
    if (i > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (i < std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    return qint32(i);
}

inline std::optional<QStringList> optionalStringList(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    return v.toStringList();
}

inline std::optional<QList<qint64>> optionalIntegerList(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    QList<qint64> out;
    for (const QVariant &x : v.toList())
        out.append(x.toLongLong());
    return out;
}

template<class T>
QList<store::ManagedObject *> objects(const QList<T *> &list)
{
    QList<store::ManagedObject *> out;
    out.reserve(list.size());
    for (T *o : list)
        out.append(o);
    return out;
}

}
