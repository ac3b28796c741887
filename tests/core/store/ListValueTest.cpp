// The stored form of list attributes: the bytes stores already hold read back
// as the values they were written from, and anything else is refused without
// Qt's reader ever seeing it.

#include "store/StreamReader.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <limits>

using store::decodeListValue;
using store::encodeListValue;

namespace {

// fromHex skips characters that are not hex digits, so the blanks in the literals only group the
// bytes for the reader.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A list holding a list holding a list ... `depth` deep, the innermost empty.
QByteArray nestedLists(int depth)
{
    // Each pass adds the nine bytes that open a list of one item, the item being whatever follows.
    // A depth of 1 gives 18 bytes, a depth of 40,000 gives 360,009.
    QByteArray bytes;
    for (int i = 0; i < depth; ++i)
        bytes += hex("00000009 00 00000001");
    return bytes + hex("00000009 00 00000000");
}

// One value with its expected bytes, so that each case checks writing and reading against the same
// fixed form.
struct Written
{
    const char *kind;
    QVariant value;
    QByteArray bytes; // as the store writes them
};

}

TEST(ListValue, EveryKindTheStoreWritesReadsBackFromItsBytes)
{
    QVariantList numbers{qint64(5), qint64(-1), std::numeric_limits<qint64>::max()};
    QVariantList urls{QUrl(QStringLiteral("file:///tmp/a b")), QUrl()};
    // A QVariantMap is ordered by key, so "0" is written before "2024" whatever the order here.
    QVariantMap offsets{{QStringLiteral("2024"), qint64(3)}, {QStringLiteral("0"), qint64(-7)}};
    // The string list puts a null text beside an empty one, as the two are stored differently. Its
    // last text takes six bytes because the emoji needs two UTF-16 units.
    const Written cases[] = {
        {"string list", QStringList{QStringLiteral("ab"), QString(), QString(QLatin1String("")), QStringLiteral("ä😀")},
         hex("0000000b 00 00000004 00000004 00610062 ffffffff 00000000 00000006 00e4d83dde00")},
        {"empty string list", QStringList{}, hex("0000000b 00 00000000")},
        {"numbers", numbers,
         hex("00000009 00 00000003 00000004 00 0000000000000005 00000004 00 ffffffffffffffff 00000004 00 "
             "7fffffffffffffff")},
        {"empty list", QVariantList{}, hex("00000009 00 00000000")},
        {"urls", urls,
         hex("00000009 00 00000002 00000011 00 00000011 66696c653a2f2f2f746d702f612532306200000011 00 ffffffff")},
        {"offsets by year", offsets,
         hex("00000008 00 00000002 00000002 0030 00000004 00 fffffffffffffff9 00000008 0032003000320034 00000004 00 "
             "0000000000000003")},
        {"no offsets", QVariantMap{}, hex("00000008 00 00000000")},
    };
    for (const Written &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(encodeListValue(c.value).toHex(' '), c.bytes.toHex(' '));
        const auto read = decodeListValue(c.bytes);
        // Stops the case here, since read is dereferenced below.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->typeId(), c.value.typeId());
        // A null QString equals an empty one, so this comparison cannot tell them apart; the check
        // after the loop does.
        EXPECT_EQ(*read, c.value);
    }
    // A null text stays null, as Qt's reader keeps it.
    EXPECT_TRUE(decodeListValue(encodeListValue(QStringList{QString()}))->toStringList().constFirst().isNull());
}

TEST(ListValue, AnythingElseIsDamage)
{
    // A valid value to start from, so that the cases built on it are wrong only in the one byte
    // removed or added.
    const QByteArray strings = encodeListValue(QStringList{QStringLiteral("E26001")});
    // Some cases are broken bytes, others sound encodings of kinds that are not accepted:
    // encodeListValue writes them, decodeListValue still has to refuse them. A single nested list
    // is among them, so the refusal is not a matter of depth.
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        // Qt's reader recursed once for each level until the stack ran out.
        {"40,000 nested lists", nestedLists(40000)},
        {"a list of lists", nestedLists(1)},
        {"nothing", QByteArray()},
        {"cut short", strings.chopped(1)},
        {"a byte after the value", strings + '\0'},
        {"more items than bytes", hex("0000000b 00 ffffffff")},
        {"a text longer than the bytes", hex("0000000b 00 00000001 7ffffffe 0061")},
        {"a text of an odd length", hex("0000000b 00 00000001 00000001 00")},
        {"a null value", hex("0000000b 01 00000000")},
        {"a text alone", encodeListValue(QStringLiteral("E26001"))},
        {"a list of texts", encodeListValue(QVariantList{QStringLiteral("E26001")})},
        {"a number among URLs", encodeListValue(QVariantList{QUrl(QStringLiteral("file:///a")), qint64(1)})},
        {"a list of 32-bit numbers", encodeListValue(QVariantList{1, 2})},
        {"a map of texts", encodeListValue(QVariantMap{{QStringLiteral("2024"), QStringLiteral("3")}})},
        {"a hash", encodeListValue(QVariantHash{{QStringLiteral("2024"), qint64(3)}})},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(decodeListValue(c.bytes).has_value()) << c.what;
}
