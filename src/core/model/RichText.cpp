#include "model/RichText.h"

#include <QBrush>
#include <QColor>
#include <QDataStream>
#include <QTextOption>
#include <QIODevice>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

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

// The kinds of values a document's character and block formats hold. A
// stored value of any other kind (a font, an image, a type of some other
// program) is not ours; written back it can crash Qt's writers, so it is
// dropped on reading.
bool isFormatValue(const QVariant &value, int depth = 0)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QColor:
    case QMetaType::QTextLength:
        return true;
    case QMetaType::QBrush:
        return isPlainBrush(value.value<QBrush>());
    case QMetaType::QVariantList: {
        if (depth > 0)
            return false;
        const QVariantList list = value.toList();
        return std::all_of(list.cbegin(), list.cend(),
                           [depth](const QVariant &v) { return isFormatValue(v, depth + 1); });
    }
    default:
        // Tab stops of a paragraph.
        return value.metaType() == QMetaType::fromType<QTextOption::Tab>();
    }
}

QTextFormat withFormatValuesOnly(const QTextFormat &format)
{
    QTextFormat clean(format.type());
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        // An object index points into the document the format came from (a
        // list, a frame); in another document it points at nothing, and Qt
        // reads past its tables when a block is given it.
        if (it.key() == QTextFormat::ObjectIndex)
            continue;
        if (isFormatValue(it.value()))
            clean.setProperty(it.key(), it.value());
    }
    return clean;
}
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
    QTextCursor cursor(&document);
    const QStringList paragraphs = m_text.split(QLatin1Char('\n'));
    int offset = 0;
    for (int p = 0; p < paragraphs.size(); ++p) {
        if (p > 0)
            cursor.insertBlock(p < m_blocks.size() ? m_blocks[p] : QTextBlockFormat());
        else if (!m_blocks.isEmpty())
            cursor.setBlockFormat(m_blocks[0]);
        const QString &para = paragraphs[p];
        int pos = 0;
        while (pos < para.size()) {
            const int absolute = offset + pos;
            QTextCharFormat format;
            int end = int(para.size());
            for (const Run &run : m_runs) {
                if (absolute >= run.start && absolute < run.start + run.length) {
                    format = run.format;
                    end = qMin(end, run.start + run.length - offset);
                } else if (run.start > absolute) {
                    end = qMin(end, run.start - offset);
                }
            }
            cursor.insertText(para.mid(pos, end - pos), format);
            pos = end;
        }
        offset += int(para.size()) + 1;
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
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    in.skipRawData(int(kMagic.size()));
    quint8 version = 0;
    in >> version;
    if (version != kVersion)
        return std::nullopt;
    RichText r;
    quint32 runCount = 0;
    in >> r.m_text >> runCount;
    if (in.status() != QDataStream::Ok || runCount > quint32(bytes.size()))
        return std::nullopt;
    for (quint32 i = 0; i < runCount; ++i) {
        qint32 start = 0, length = 0;
        QTextFormat format;
        in >> start >> length >> format;
        if (start < 0 || length < 0 || qint64(start) + length > r.m_text.size())
            return std::nullopt;
        r.m_runs.append({start, length, withFormatValuesOnly(format).toCharFormat()});
    }
    quint32 blockCount = 0;
    in >> blockCount;
    if (in.status() != QDataStream::Ok || blockCount > quint32(bytes.size()))
        return std::nullopt;
    for (quint32 i = 0; i < blockCount; ++i) {
        QTextFormat format;
        in >> format;
        r.m_blocks.append(withFormatValuesOnly(format).toBlockFormat());
    }
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return r;
}
