#pragma once
// Reads values in the form QDataStream (version Qt_6_4, big-endian) writes
// them, from stored bytes that may be damaged or hostile. Qt's own readers
// reserve whatever a stored count asks for before they read a thing, and a
// QVariant holding lists nests without limit (tens of thousands of nested
// empty lists overflow the stack); here every count and length is checked
// against the bytes that are left, and nothing recurses.

#include <QByteArrayView>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace store {

class StreamReader
{
public:
    explicit StreamReader(QByteArrayView bytes) : m_bytes(bytes) {}

    qsizetype left() const { return m_bytes.size() - m_pos; }
    bool atEnd() const { return m_pos == m_bytes.size(); }
    // The next `size` bytes, taken; empty when fewer are left.
    std::optional<QByteArrayView> take(qsizetype size);
    bool skip(qsizetype size) { return take(size).has_value(); }
    // The first `size` (at most 4) bytes of what is left as a big-endian
    // number, without taking them; more than any enumeration holds when they
    // are not there.
    quint32 peekNumber(qsizetype size) const;

    bool u8(quint8 &out);
    bool u32(quint32 &out);
    bool i32(qint32 &out);
    bool i64(qint64 &out);
    // A count of items that take at least `smallest` bytes each: refused when
    // the bytes left cannot hold them.
    bool count(quint32 &out, qsizetype smallest);
    bool string(QString &out);
    bool byteArray(QByteArray &out);
    bool stringList(QStringList &out);

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

// The value of a list attribute (AttributeType::Variant) from its stored
// bytes. The store writes exactly these kinds of value: a QStringList, a
// QVariantList of qint64 or of QUrl, a QVariantMap of qint64. Anything else,
// bytes after the value included, is damage: nullopt.
std::optional<QVariant> decodeListValue(QByteArrayView bytes);
// The stored bytes of such a value.
QByteArray encodeListValue(const QVariant &value);

}
