/*
 * Reads and writes list values in QDataStream's big-endian form. Bytes are consumed in take()
 * alone, which checks the length against what is left before moving the position; the typed
 * readers build on it and pass a failure up as false. decodeListValue() peeks at the stored type,
 * lets the matching reader go through the value and accepts it only if nothing remains. A reader
 * that failed partway is not rewound, so its position and output are of no further use.
 */
#include "store/StreamReader.h"

#include <QDataStream>
#include <QIODevice>
#include <QUrl>
#include <QtEndian>

namespace store {

std::optional<QByteArrayView> StreamReader::take(qsizetype size)
{
    // Compared with left() instead of adding size to the position, so a huge size cannot overflow
    // the sum. A refused take leaves the position where it was.
    if (size < 0 || size > left())
        return std::nullopt;
    const QByteArrayView out = m_bytes.sliced(m_pos, size);
    m_pos += size;
    return out;
}

quint32 StreamReader::peekNumber(qsizetype size) const
{
    if (size > left())
        return 0xffffffffu;
    quint32 n = 0;
    // Each byte moves the earlier ones up by eight bits: 00 00 01 02 gives 258.
    for (qsizetype i = 0; i < size; ++i)
        n = (n << 8) | quint8(m_bytes.at(m_pos + i));
    return n;
}

namespace {

// Leaves `out` untouched when too few bytes are left. qFromBigEndian reads from a plain byte
// pointer, so the value may start at an odd position.
template<class T>
bool bigEndian(StreamReader &in, T &out)
{
    const auto b = in.take(sizeof(T));
    if (b)
        out = qFromBigEndian<T>(b->data());
    return b.has_value();
}

}

bool StreamReader::u8(quint8 &out)
{
    return bigEndian(*this, out);
}

bool StreamReader::u32(quint32 &out)
{
    return bigEndian(*this, out);
}

bool StreamReader::i32(qint32 &out)
{
    return bigEndian(*this, out);
}

bool StreamReader::i64(qint64 &out)
{
    return bigEndian(*this, out);
}

bool StreamReader::count(quint32 &out, qsizetype smallest)
{
    // left() is taken after u32() has consumed the count itself. Dividing avoids an overflowing
    // product: with 20 bytes left and a smallest item of 4, a count of 5 passes and 6 fails.
    // `smallest` must not be zero.
    return u32(out) && quint64(out) <= quint64(left()) / quint64(smallest);
}

// A null string or array is stored with the length 0xffffffff.
bool StreamReader::string(QString &out)
{
    quint32 size = 0;
    if (!u32(size))
        return false;
    if (size == 0xffffffffu) {
        out = QString();
        return true;
    }
    // The length is in bytes and a UTF-16 unit takes two, so an odd one is refused; 6 gives three
    // units.
    const auto b = size % 2 ? std::nullopt : take(qsizetype(size));
    if (!b)
        return false;
    out = QString(b->size() / 2, Qt::Uninitialized);
    qFromBigEndian<char16_t>(b->data(), out.size(), out.data());
    return true;
}

bool StreamReader::byteArray(QByteArray &out)
{
    quint32 size = 0;
    if (!u32(size))
        return false;
    if (size == 0xffffffffu) {
        out = QByteArray();
        return true;
    }
    const auto b = take(qsizetype(size));
    if (b)
        out = b->toByteArray();
    return b.has_value();
}

bool StreamReader::stringList(QStringList &out)
{
    quint32 n = 0;
    // Even a null or empty string takes the 4 bytes of its length.
    if (!count(n, 4))
        return false;
    out.clear();
    out.reserve(n);
    for (quint32 i = 0; i < n; ++i) {
        QString item;
        if (!string(item))
            return false;
        out.append(item);
    }
    return true;
}

namespace {

// A QVariant's head: its type, then a null flag that no value we store sets.
bool variantOf(StreamReader &in, int type)
{
    quint32 stored = 0;
    quint8 isNull = 1;
    return in.u32(stored) && in.u8(isNull) && stored == quint32(type) && isNull == 0;
}

// The 4-byte type and the 1-byte null flag that variantOf() reads.
constexpr qsizetype kVariantHead = 4 + 1;

bool longLong(StreamReader &in, QVariant &out)
{
    qint64 n = 0;
    if (!variantOf(in, QMetaType::LongLong) || !in.i64(n))
        return false;
    out = QVariant(n);
    return true;
}

// As QDataStream reads a URL: its encoded form, taken tolerantly.
bool url(StreamReader &in, QVariant &out)
{
    QByteArray encoded;
    if (!variantOf(in, QMetaType::QUrl) || !in.byteArray(encoded))
        return false;
    out = QVariant(QUrl(QString::fromLatin1(encoded)));
    return true;
}

// Whole numbers or URLs, all of one kind.
bool list(StreamReader &in, QVariantList &out)
{
    quint32 n = 0;
    // The smallest item is a URL with no text: 5 bytes of head and 4 of length, 9 in all. A whole
    // number takes 13.
    if (!in.count(n, kVariantHead + 4))
        return false;
    out.reserve(n);
    // The first item's type picks the reader for the whole list; an item of another kind then
    // fails in variantOf(). For an empty list the choice does not matter, as the loop does not
    // run.
    const auto item = in.peekNumber(4) == quint32(QMetaType::QUrl) ? url : longLong;
    for (quint32 i = 0; i < n; ++i) {
        QVariant v;
        if (!item(in, v))
            return false;
        out.append(v);
    }
    return true;
}

// Whole numbers by text.
bool map(StreamReader &in, QVariantMap &out)
{
    quint32 n = 0;
    // An entry takes at least 17 bytes: 4 for the key's length, 5 for the head and 8 for the
    // number.
    if (!in.count(n, 4 + kVariantHead + 8))
        return false;
    for (quint32 i = 0; i < n; ++i) {
        QString key;
        QVariant v;
        if (!in.string(key) || !longLong(in, v))
            return false;
        // A key stored twice keeps its last value.
        out.insert(key, v);
    }
    return true;
}

}

std::optional<QVariant> decodeListValue(QByteArrayView bytes)
{
    StreamReader in(bytes);
    // Only peeked at, because variantOf() reads the type again as part of the head.
    const quint32 type = in.peekNumber(4);
    QVariant out;
    bool read = false;
    if (type == QMetaType::QStringList) {
        QStringList v;
        read = variantOf(in, type) && in.stringList(v);
        out = v;
    } else if (type == QMetaType::QVariantList) {
        QVariantList v;
        read = variantOf(in, type) && list(in, v);
        out = v;
    } else if (type == QMetaType::QVariantMap) {
        QVariantMap v;
        read = variantOf(in, type) && map(in, v);
        out = v;
    }
    if (!read || !in.atEnd())
        return std::nullopt;
    return out;
}

QByteArray encodeListValue(const QVariant &value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pinned to the form StreamReader expects; the default follows the Qt in use and could change
    // the stored bytes.
    out.setVersion(QDataStream::Qt_6_4);
    out << value;
    return bytes;
}

}
