/*
 * Holds the fields of one box style and reports changes by signal. Most setters go through
 * assign(), which keeps a signal from being sent when the value stays the same. Tool tip and rich
 * text are stored as Base64 and decoded on request, and unreadable data gives none instead of a
 * partial result. The plain text of the rich text is cached, and setAttributedContent() is the
 * place where that cache is dropped.
 */
#include "protocols/ProtocolElementStyle.h"

#include "protocols/Rtf.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QTextDocument>

namespace {

// Gives none for line breaks, non-ASCII characters and anything the decoder rejects. An empty
// string is valid and gives empty bytes.
std::optional<QByteArray> strictBase64(const QString &text)
{
    if (text.contains(u'\n') || text.contains(u'\r'))
        return std::nullopt;
    // Runs before toLatin1(), whose result is undefined for characters outside Latin-1.
    for (QChar c : text)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// Returns true only if the field changed, which is the setters' condition for sending their
// signal. An unset optional and one holding an empty string count as different.
template <typename T>
bool assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

ProtocolElementStyle::ProtocolElementStyle() : m_defaultHeight(DefaultHeightTable()) {}

// Height, width, font size and contents stay unset; ApplyDefaultHeight() can supply the height
// later.
ProtocolElementStyle::ProtocolElementStyle(const QString &nodeName, const QString &header, const QString &id,
                                           const QString &type)
    : m_nodeName(nodeName), m_id(id), m_type(type), m_header(header), m_defaultHeight(DefaultHeightTable())
{
}

ProtocolElementStyle::~ProtocolElementStyle() = default;

const QMap<QString, double> &ProtocolElementStyle::DefaultHeightTable()
{
    static const QMap<QString, double> table = {
        {QStringLiteral("Text"), 25},     {QStringLiteral("TextBox"), 30},
        {QStringLiteral("CheckBox"), 20}, {QStringLiteral("Filter"), 30},
        {QStringLiteral("MultilineTextBox"), 100}, {QStringLiteral("Dropdown"), 32},
    };
    return table;
}

double ProtocolElementStyle::DefaultHeightFor(const std::optional<QString> &type)
{
    // A type missing from the table gets 30, the same as no type at all; "Dropdown" gets 32.
    if (type)
        return DefaultHeightTable().value(*type, 30);
    return 30;
}

void ProtocolElementStyle::ApplyDefaultHeight()
{
    // Any height that is set counts, even 0, so calling this again changes nothing.
    if (m_height)
        return;
    m_height = m_type ? m_defaultHeight.value(*m_type, 30) : 30;
    Q_EMIT layoutChanged();
}

void ProtocolElementStyle::setId(const std::optional<QString> &value)
{
    if (assign(m_id, value))
        Q_EMIT idChanged();
}

void ProtocolElementStyle::setType(const std::optional<QString> &value)
{
    if (assign(m_type, value))
        Q_EMIT typeChanged();
}

void ProtocolElementStyle::setHeader(const std::optional<QString> &value)
{
    if (assign(m_header, value))
        Q_EMIT headerChanged();
}

void ProtocolElementStyle::setContent(const std::optional<QString> &value)
{
    if (assign(m_content, value))
        Q_EMIT contentChanged();
}

void ProtocolElementStyle::setItems(const QStringList &value)
{
    if (assign(m_items, value))
        Q_EMIT itemsChanged();
}

void ProtocolElementStyle::setFontSize(std::optional<int> value)
{
    if (assign(m_fontSize, value))
        Q_EMIT fontSizeChanged();
}

// Width, height and top margin share layoutChanged(), so a listener has to read all three again.
void ProtocolElementStyle::setWidthPercentage(std::optional<double> value)
{
    if (assign(m_widthPercentage, value))
        Q_EMIT layoutChanged();
}

void ProtocolElementStyle::setHeight(std::optional<double> value)
{
    if (assign(m_height, value))
        Q_EMIT layoutChanged();
}

void ProtocolElementStyle::setMarginTop(double value)
{
    if (assign(m_marginTop, value))
        Q_EMIT layoutChanged();
}

void ProtocolElementStyle::setToolTip(const std::optional<QString> &value)
{
    if (assign(m_toolTip, value))
        Q_EMIT toolTipChanged();
}

std::optional<QString> ProtocolElementStyle::toolTipString() const
{
    if (!m_toolTip)
        return std::nullopt;
    const std::optional<QByteArray> bytes = strictBase64(*m_toolTip);
    if (!bytes)
        return std::nullopt;
    // Stateless makes a character cut off at the end of the bytes an error instead of a remainder
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on conversion to QString, so hasError() is meaningful only after this line.
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// "Hi" is stored as "SGk=". An empty text is stored as an empty string and reads back as empty,
// not as none.
void ProtocolElementStyle::setToolTipString(const std::optional<QString> &text)
{
    if (text)
        setToolTip(QString::fromLatin1(text->toUtf8().toBase64()));
}

void ProtocolElementStyle::setAttributedContent(const std::optional<QString> &value)
{
    if (!assign(m_attributedContent, value))
        return;
    // The cache is dropped before the signal, so a listener asking for the plain text at once gets
    // the new one.
    m_plainTextCached = false;
    m_plainTextCache.reset();
    Q_EMIT attributedContentChanged();
}

// Parses anew on each call, and the caller owns the document.
std::unique_ptr<QTextDocument> ProtocolElementStyle::attributedContentString() const
{
    if (!m_attributedContent)
        return nullptr;
    const std::optional<QByteArray> bytes = strictBase64(*m_attributedContent);
    if (!bytes)
        return nullptr;
    return Rtf::ReadRtf(*bytes);
}

void ProtocolElementStyle::setAttributedContentString(const QTextDocument *document)
{
    if (document)
        setAttributedContent(Rtf::ToBase64Rtf(*document));
}

std::optional<QString> ProtocolElementStyle::attributedContentPlainText() const
{
    // A separate flag is needed because none is itself a valid result: unreadable rich text is
    // remembered too and not parsed again.
    if (!m_plainTextCached) {
        const std::unique_ptr<QTextDocument> document = attributedContentString();
        m_plainTextCache = document ? std::optional<QString>(Rtf::PlainText(*document)) : std::nullopt;
        m_plainTextCached = true;
    }
    return m_plainTextCache;
}

// Compares the stored Base64 strings, so equal-looking rich text with different RTF bytes counts
// as different.
bool ProtocolElementStyle::SameAs(const ProtocolElementStyle &o) const
{
    return m_nodeName == o.m_nodeName && m_id == o.m_id && m_type == o.m_type
        && m_widthPercentage == o.m_widthPercentage && m_height == o.m_height && m_marginTop == o.m_marginTop
        && m_header == o.m_header && m_fontSize == o.m_fontSize && m_toolTip == o.m_toolTip
        && m_attributedContent == o.m_attributedContent && m_content == o.m_content && m_items == o.m_items;
}
