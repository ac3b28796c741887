#include "model/RichText.h"

#include "store/StreamReader.h"

#include <QBrush>
#include <QColor>
#include <QDataStream>
#include <QIODevice>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <map>

namespace {
const QByteArray kMagic("SVRT");
constexpr quint8 kVersion = 1;

// A solid or patterned brush, as text colours are. Qt reads any byte as the
// style; it is looked at in the brush's own stored form, since an unknown
// value in the enumeration cannot be read safely.
bool isPlainBrush(const QBrush &brush)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << brush;
    return !bytes.isEmpty() && quint8(bytes.at(0)) <= quint8(Qt::DiagCrossPattern);
}

// Reads the stored form in one pass over its bytes, every count and length
// checked against the bytes that are left; Qt only decodes values of a fixed
// size, each from a buffer holding exactly its bytes.
//
// The values kept are the kinds a document's character and block formats
// hold. A value of another kind (a font, an image, a type of some other
// program) is not ours; written back it can crash Qt's writers, so it is
// dropped. A font's extent is known and it is stepped over; where the extent
// of a value is not known, nothing after it can be found.
class StoredForm : public store::StreamReader
{
public:
    enum class Read { kept, dropped, unknownExtent, damaged };

    using StreamReader::StreamReader;

    // The format's type and the values it keeps; with `unknownExtent` those
    // read before the value that ended the reading.
    Read format(QTextFormat &out)
    {
        qint32 type = 0;
        quint32 count = 0;
        if (!i32(type) || !StreamReader::count(count, kSmallestProperty))
            return Read::damaged;
        out = QTextFormat(type);
        for (quint32 i = 0; i < count; ++i) {
            qint32 key = 0;
            QVariant v;
            if (!i32(key))
                return Read::damaged;
            const Read read = value(v, 0);
            if (read == Read::unknownExtent || read == Read::damaged)
                return read;
            // An object index points into the document the format came from
            // (a list, a frame); in another document it points at nothing,
            // and Qt reads past its tables when a block is given it.
            if (read == Read::kept && key != QTextFormat::ObjectIndex)
                out.setProperty(key, v);
        }
        return Read::kept;
    }

private:
    // Key, type and null flag of the smallest stored property.
    static constexpr quint32 kSmallestProperty = 4 + 4 + 1;
    // Style and colour, then a transform of nine doubles.
    static constexpr qsizetype kBrushSize = 1 + 11 + 9 * 8;

    template<class T>
    bool fixed(qsizetype size, T &out)
    {
        const auto bytes = take(size);
        if (!bytes)
            return false;
        QDataStream in(QByteArray::fromRawData(bytes->data(), size));
        in.setVersion(QDataStream::Qt_6_4);
        in >> out;
        return in.status() == QDataStream::Ok && in.atEnd();
    }
    template<class T>
    Read keep(qsizetype size, QVariant &out)
    {
        T v{};
        if (!fixed(size, v))
            return Read::damaged;
        out = QVariant::fromValue(v);
        return Read::kept;
    }
    Read skipValue(qsizetype size) { return skip(size) ? Read::dropped : Read::damaged; }
    Read value(QVariant &out, int depth)
    {
        quint32 type = 0;
        quint8 isNull = 0;
        if (!u32(type) || !u8(isNull))
            return Read::damaged;
        switch (type) {
        case QMetaType::Bool:
            return keep<bool>(1, out);
        case QMetaType::Int:
            return keep<qint32>(4, out);
        case QMetaType::UInt:
            return keep<quint32>(4, out);
        case QMetaType::LongLong:
            return keep<qint64>(8, out);
        case QMetaType::ULongLong:
            return keep<quint64>(8, out);
        case QMetaType::Double:
            return keep<double>(8, out);
        case QMetaType::Float: // stored with double precision
            return keep<float>(8, out);
        // Qt takes any stored number for the colour's kind and the length's
        // type; one outside their enumerations is not read.
        case QMetaType::QColor:
            return peekNumber(1) <= quint32(QColor::ExtendedRgb) ? keep<QColor>(11, out) : skipValue(11);
        case QMetaType::QTextLength:
            return peekNumber(4) <= quint32(QTextLength::PercentageLength) ? keep<QTextLength>(12, out)
                                                                          : skipValue(12);
        case QMetaType::QString: {
            QString text;
            if (!string(text))
                return Read::damaged;
            out = text;
            return Read::kept;
        }
        case QMetaType::QStringList: {
            QStringList list;
            if (!stringList(list))
                return Read::damaged;
            out = list;
            return Read::kept;
        }
        case QMetaType::QBrush: {
            if (left() < 1)
                return Read::damaged;
            // Gradients and textures carry data of their own.
            const quint32 style = peekNumber(1);
            if (style == quint32(Qt::LinearGradientPattern) || style == quint32(Qt::RadialGradientPattern)
                || style == quint32(Qt::ConicalGradientPattern) || style == quint32(Qt::TexturePattern))
                return Read::unknownExtent;
            const Read read = keep<QBrush>(kBrushSize, out);
            return read == Read::kept && !isPlainBrush(out.value<QBrush>()) ? Read::dropped : read;
        }
        case QMetaType::QVariantList: {
            // Tab stops of a paragraph; lists hold no lists.
            quint32 count = 0;
            if (depth > 0)
                return Read::unknownExtent;
            if (!StreamReader::count(count, 5))
                return Read::damaged;
            QVariantList list;
            bool whole = true;
            for (quint32 i = 0; i < count; ++i) {
                QVariant item;
                const Read read = value(item, depth + 1);
                if (read == Read::unknownExtent || read == Read::damaged)
                    return read;
                whole = whole && read == Read::kept;
                list.append(item);
            }
            out = list;
            return whole ? Read::kept : Read::dropped;
        }
        case QMetaType::QFont: {
            // Family and style names, sizes, weight, style and spacing
            // flags, then the families.
            QString name;
            QStringList families;
            return string(name) && string(name) && skip(31) && stringList(families) ? Read::dropped
                                                                                     : Read::damaged;
        }
        default:
            return Read::unknownExtent;
        }
    }
};
}

RichText RichText::fromPlainText(const QString &text)
{
    RichText r;
    r.m_text = text;
    return r;
}

RichText RichText::fromDocument(const QTextDocument &document)
{
    RichText r;
    int offset = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) {
            r.m_text += QLatin1Char('\n');
            ++offset;
        }
        r.m_blocks.append(block.blockFormat());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid())
                continue;
            QString piece = f.text();
            // Line separators inside a paragraph stay what they are.
            r.m_text += piece;
            if (f.charFormat().properties().size() > 0)
                r.m_runs.append({offset, int(piece.size()), f.charFormat()});
            offset += int(piece.size());
        }
    }
    return r;
}

void RichText::toDocument(QTextDocument &document) const
{
    document.clear();
    const int size = int(m_text.size());
    // The run that formats each stretch of the text, by the stretch's start
    // (-1: none). Where runs overlap (ours never do; a damaged value may) the
    // later one wins. Each run is painted in once, so the work grows with the
    // runs and the text, never with their product.
    std::map<int, int> owner{{0, -1}, {size, -1}};
    for (int i = 0; i < int(m_runs.size()); ++i) {
        const int from = std::clamp(m_runs[i].start, 0, size);
        const int to = int(std::clamp<qint64>(qint64(m_runs[i].start) + m_runs[i].length, from, size));
        if (from == to)
            continue;
        const int after = std::prev(owner.upper_bound(to))->second;
        owner.erase(owner.lower_bound(from), owner.upper_bound(to));
        owner[from] = i;
        owner[to] = after;
    }

    QTextCursor cursor(&document);
    if (!m_blocks.isEmpty())
        cursor.setBlockFormat(m_blocks[0]);
    int paragraph = 0;
    for (auto it = owner.cbegin(); it != owner.cend() && it->first < size; ++it) {
        const int to = std::next(it)->first;
        const QTextCharFormat format = it->second < 0 ? QTextCharFormat() : m_runs[it->second].format;
        const QStringView stretch = QStringView(m_text).mid(it->first, to - it->first);
        qsizetype pos = 0;
        while (true) {
            const qsizetype newline = stretch.indexOf(QLatin1Char('\n'), pos);
            const qsizetype end = newline < 0 ? stretch.size() : newline;
            if (end > pos)
                cursor.insertText(stretch.mid(pos, end - pos).toString(), format);
            if (newline < 0)
                break;
            ++paragraph;
            cursor.insertBlock(paragraph < m_blocks.size() ? m_blocks[paragraph] : QTextBlockFormat());
            pos = newline + 1;
        }
    }
}

QByteArray RichText::serialize() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out.writeRawData(kMagic.constData(), int(kMagic.size()));
    out << kVersion << m_text << quint32(m_runs.size());
    for (const Run &r : m_runs)
        out << qint32(r.start) << qint32(r.length) << static_cast<const QTextFormat &>(r.format);
    out << quint32(m_blocks.size());
    for (const QTextBlockFormat &b : m_blocks)
        out << static_cast<const QTextFormat &>(b);
    return bytes;
}

std::optional<RichText> RichText::deserialize(const QByteArray &bytes)
{
    if (!bytes.startsWith(kMagic))
        return std::nullopt;
    StoredForm in(bytes);
    quint8 version = 0;
    if (!in.skip(kMagic.size()) || !in.u8(version) || version != kVersion)
        return std::nullopt;
    RichText r;
    quint32 runCount = 0;
    // Start, length, format type and property count of the smallest run.
    if (!in.string(r.m_text) || !in.u32(runCount) || runCount > quint64(in.left()) / 16)
        return std::nullopt;
    for (quint32 i = 0; i < runCount; ++i) {
        qint32 start = 0, length = 0;
        QTextFormat format;
        if (!in.i32(start) || !in.i32(length) || start < 0 || length < 0
            || qint64(start) + length > r.m_text.size())
            return std::nullopt;
        const StoredForm::Read read = in.format(format);
        if (read == StoredForm::Read::damaged)
            return std::nullopt;
        r.m_runs.append({start, length, format.toCharFormat()});
        // The text and the formats before a value of unknown extent are kept.
        if (read == StoredForm::Read::unknownExtent)
            return r;
    }
    quint32 blockCount = 0;
    if (!in.u32(blockCount) || blockCount > quint64(in.left()) / 8)
        return std::nullopt;
    for (quint32 i = 0; i < blockCount; ++i) {
        QTextFormat format;
        const StoredForm::Read read = in.format(format);
        if (read == StoredForm::Read::damaged)
            return std::nullopt;
        r.m_blocks.append(format.toBlockFormat());
        if (read == StoredForm::Read::unknownExtent)
            return r;
    }
    return r;
}
