#include "protocols/Rtf.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <array>

namespace {

// Qt's line break inside a paragraph. It is written as \line, and PlainText turns it into a line
// feed.
constexpr char16_t kLineSeparator = 0x2028;

// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
char16_t fromCp1252(uchar byte)
{
    static const std::array<char16_t, 32> high = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    // 0x80 takes entry 0 and 0x9F entry 31, the last one. Other bytes keep their value, so 0xE4
    // becomes U+00E4.
    if (byte >= 0x80 && byte <= 0x9F)
        return high[byte - 0x80];
    return byte;
}

// Where characters of the current group go: into the document, nowhere, or into the colour table
// parser.
enum class Destination { Text, Skip, ColorTable };

// Saved at an opening brace and restored at the closing one, so formatting and skipping end with
// their group.
struct GroupState
{
    Destination destination = Destination::Text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int fontSizeHalfPoints = 0; // 0: none given
    int colorIndex = 0;         // 0: the automatic colour
    int unicodeSkip = 1;
};

// Groups whose content is not body text. Without an entry here or a leading \*, a group's
// characters would land in the document.
bool isSkippedDestination(const QByteArray &word)
{
    static const char *const words[] = {
        "fonttbl", "stylesheet", "info", "pict", "header", "headerl", "headerr", "headerf",
        "footer", "footerl", "footerr", "footerf", "listtable", "listoverridetable", "filetbl",
        "revtbl", "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl",
        "fldinst", "object", "footnote", "annotation", "generator", "nonshppict", "rsidtbl",
        "expandedcolortbl", "mmathPr", "listtext", "pntext"};
    for (const char *w : words)
        if (word == w)
            return true;
    return false;
}

class RtfReader
{
public:
    explicit RtfReader(const QByteArray &data) : m_data(data) {}

    // Returns null unless the data starts with an RTF header, after optional white space. Meant
    // for one call per reader, since the finished document is moved out.
    std::unique_ptr<QTextDocument> read()
    {
        qsizetype start = 0;
        while (start < m_data.size() && QChar::isSpace(uchar(m_data.at(start))))
            ++start;
        if (!m_data.mid(start).startsWith("{\\rtf"))
            return nullptr;
        m_pos = start;

        m_document = std::make_unique<QTextDocument>();
        m_cursor = QTextCursor(m_document.get());
        bool started = false;

        while (m_pos < m_data.size()) {
            const char c = m_data.at(m_pos);
            if (c == '{') {
                ++m_pos;
                // The outermost brace saves nothing, so its closing brace meets an empty stack and
                // ends the loop. In "{\rtf1{\b x}}" the inner group saves one state, the first "}"
                // restores it and the second one stops.
                if (started)
                    m_stack.append(m_state);
                started = true;
            } else if (c == '}') {
                ++m_pos;
                // Completes a last colour that has no closing semicolon, before the group state is
                // restored.
                if (m_state.destination == Destination::ColorTable && m_colorOpen)
                    endColor();
                if (m_stack.isEmpty())
                    break; // the document's closing brace; what follows is not ours
                m_state = m_stack.takeLast();
            } else if (c == '\\') {
                ++m_pos;
                controlSequence();
            } else if (c == '\r' || c == '\n') {
                // Bare line ends only wrap the RTF source; paragraphs come from \par or an escaped
                // line end.
                ++m_pos;
            } else {
                ++m_pos;
                if (m_state.destination == Destination::ColorTable && c == ';')
                    endColor();
                else
                    textByte(uchar(c));
            }
        }
        // The last run has no later format change to push it out.
        flush();
        return std::move(m_document);
    }

private:
    void controlSequence()
    {
        if (m_pos >= m_data.size())
            return;
        const char c = m_data.at(m_pos);
        if (QChar::isLetter(uchar(c)) && uchar(c) < 0x80) {
            qsizetype end = m_pos;
            // The ASCII test is needed because isLetter also accepts Latin-1 letters such as 0xE4,
            // which cannot be part of a control word.
            while (end < m_data.size() && uchar(m_data.at(end)) < 0x80 && QChar::isLetter(uchar(m_data.at(end))))
                ++end;
            const QByteArray word = m_data.mid(m_pos, end - m_pos);
            m_pos = end;
            bool hasParam = false;
            bool negative = false;
            long long param = 0;
            if (m_pos < m_data.size() && m_data.at(m_pos) == '-') {
                negative = true;
                ++m_pos;
            }
            while (m_pos < m_data.size() && m_data.at(m_pos) >= '0' && m_data.at(m_pos) <= '9') {
                hasParam = true;
                // Keeps the value within int: the largest result is 999999999. Further digits are
                // consumed but ignored, so they do not turn into text.
                if (param < 100000000)
                    param = param * 10 + (m_data.at(m_pos) - '0');
                ++m_pos;
            }
            if (negative)
                param = -param;
            // One space ends the control word and belongs to it; a second space would be text.
            if (m_pos < m_data.size() && m_data.at(m_pos) == ' ')
                ++m_pos;
            controlWord(word, hasParam, int(param));
            return;
        }
        ++m_pos;
        switch (c) {
        case '\\': case '{': case '}':
            textByte(uchar(c));
            break;
        case '\'': {
            if (m_pos + 2 > m_data.size())
                return;
            bool ok = false;
            // Two hex digits name one Windows-1252 byte: \'e4 gives 0xE4, an "ä".
            const int byte = m_data.mid(m_pos, 2).toInt(&ok, 16);
            m_pos += 2;
            if (ok)
                textChar(fromCp1252(uchar(byte)));
            break;
        }
        case '\n': case '\r':
            paragraph();
            break;
        case '~':
            textChar(0x00A0);
            break;
        case '_':
            textChar(0x2011);
            break;
        case '*':
            // \* marks a destination that readers may ignore. The rest of the group is dropped,
            // and its closing brace brings the former state back.
            m_state.destination = Destination::Skip;
            break;
        default:
            break; // soft hyphen, formula character, …
        }
    }

    void controlWord(const QByteArray &word, bool hasParam, int param)
    {
        if (word == "bin") {
            // Raw bytes that may hold braces; never text of ours.
            m_pos = std::min(m_data.size(), m_pos + qsizetype(std::max(0, param)));
            return;
        }
        if (isSkippedDestination(word)) {
            m_state.destination = Destination::Skip;
            return;
        }
        if (word == "colortbl") {
            m_state.destination = Destination::ColorTable;
            m_colors.clear();
            m_colorOpen = false;
            return;
        }
        // Inside the table every word belongs to a colour and must not reach the formatting words
        // below.
        if (m_state.destination == Destination::ColorTable) {
            const int value = std::clamp(param, 0, 255);
            m_colorOpen = true;
            if (word == "red")
                m_color.setRed(value);
            else if (word == "green")
                m_color.setGreen(value);
            else if (word == "blue")
                m_color.setBlue(value);
            return;
        }
        // A toggle without a number switches on and one with 0 switches off: \b starts bold, \b0
        // ends it.
        const bool on = !hasParam || param != 0;
        if (word == "b")
            m_state.bold = on;
        else if (word == "i")
            m_state.italic = on;
        else if (word == "ul")
            m_state.underline = on;
        else if (word == "ulnone")
            m_state.underline = false;
        else if (word == "fs")
            m_state.fontSizeHalfPoints = hasParam && param > 0 ? param : 0;
        else if (word == "cf")
            m_state.colorIndex = hasParam && param > 0 ? param : 0;
        else if (word == "plain") {
            m_state.bold = m_state.italic = m_state.underline = false;
            m_state.fontSizeHalfPoints = 0;
            m_state.colorIndex = 0;
        } else if (word == "par")
            paragraph();
        else if (word == "line")
            textChar(kLineSeparator);
        else if (word == "tab")
            textChar(u'\t');
        else if (word == "uc")
            m_state.unicodeSkip = std::max(0, param);
        else if (word == "u") {
            textChar(char16_t(param < 0 ? param + 65536 : param), true);
            m_skip = m_state.unicodeSkip;
        } else if (word == "emdash")
            textChar(0x2014);
        else if (word == "endash")
            textChar(0x2013);
        else if (word == "bullet")
            textChar(0x2022);
        else if (word == "lquote")
            textChar(0x2018);
        else if (word == "rquote")
            textChar(0x2019);
        else if (word == "ldblquote")
            textChar(0x201C);
        else if (word == "rdblquote")
            textChar(0x201D);
    }

    // An entry without components is stored as an invalid colour, meaning automatic.
    // "{\colortbl;\red255;}" gives an invalid entry 0 and red as entry 1, so \cf1 selects red.
    void endColor()
    {
        m_colors.append(m_colorOpen ? m_color : QColor());
        // Components that the next entry leaves out count as 0.
        m_color = QColor(0, 0, 0);
        m_colorOpen = false;
    }

    void textByte(uchar byte) { textChar(fromCp1252(byte)); }

    void textChar(char16_t c, bool fromUnicodeWord = false)
    {
        // Counted before the destination test, so fallbacks inside skipped groups are used up as
        // well.
        if (!fromUnicodeWord && m_skip > 0) {
            --m_skip; // the fallback of a preceding \u
            return;
        }
        m_skip = 0;
        if (m_state.destination != Destination::Text)
            return;
        const QTextCharFormat format = currentFormat();
        // Characters of equal format are collected into one insertion; a change of format first
        // writes out the old run.
        if (!m_pending.isEmpty() && format != m_pendingFormat)
            flush();
        m_pendingFormat = format;
        m_pending.append(QChar(c));
    }

    void paragraph()
    {
        m_skip = 0;
        if (m_state.destination != Destination::Text)
            return;
        // Pending text has to go in before the new block, or it would land in the next paragraph.
        flush();
        m_cursor.insertBlock();
    }

    QTextCharFormat currentFormat() const
    {
        QTextCharFormat format;
        format.setFontWeight(m_state.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(m_state.italic);
        format.setFontUnderline(m_state.underline);
        if (m_state.fontSizeHalfPoints > 0)
            format.setFontPointSize(m_state.fontSizeHalfPoints / 2.0);
        // Colour 0, an index beyond the table and an automatic entry all leave the foreground
        // unset.
        if (m_state.colorIndex > 0 && m_state.colorIndex < m_colors.size() && m_colors.at(m_state.colorIndex).isValid())
            format.setForeground(m_colors.at(m_state.colorIndex));
        return format;
    }

    void flush()
    {
        if (m_pending.isEmpty())
            return;
        m_cursor.insertText(m_pending, m_pendingFormat);
        m_pending.clear();
    }

    // A reference, not a copy, so the bytes must outlive the reader.
    const QByteArray &m_data;
    qsizetype m_pos = 0;
    GroupState m_state;
    QList<GroupState> m_stack;
    QList<QColor> m_colors;
    QColor m_color{0, 0, 0};
    bool m_colorOpen = false;
    int m_skip = 0;
    QString m_pending;
    QTextCharFormat m_pendingFormat;
    std::unique_ptr<QTextDocument> m_document;
    QTextCursor m_cursor;
};

// Produces pure ASCII, whatever the text holds.
void appendEscaped(QByteArray &out, const QString &text)
{
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == '\\' || c == '{' || c == '}') {
            out.append('\\');
            out.append(char(c));
        } else if (c == '\t') {
            // The trailing space ends the word; without it a following "a" would read as \taba.
            out.append("\\tab ");
        } else if (c == kLineSeparator || c == '\n' || c == QChar::ParagraphSeparator) {
            out.append("\\line ");
        } else if (c >= 0x20 && c < 0x80) {
            out.append(char(c));
        } else if (c < 0x20) {
            // Tabs and line feeds are handled above; other control characters are dropped.
            continue;
        } else {
            // \uc1: readers that know \u skip the "?" after it.
            out.append("\\u");
            out.append(QByteArray::number(int(qint16(c))));
            out.append('?');
        }
    }
}

} // namespace

namespace Rtf {

std::unique_ptr<QTextDocument> ReadRtf(const QByteArray &rtf)
{
    return RtfReader(rtf).read();
}

// The body is built first because the colour table, which must stand before it, is only known once
// all fragments have been seen.
QByteArray WriteRtf(const QTextDocument &document)
{
    QList<QColor> colors;
    QByteArray body;
    bool firstBlock = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Written between blocks and not after the last, so reading back adds no empty paragraph.
        if (!firstBlock)
            body.append("\\par\n");
        firstBlock = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            // A group per fragment ends its formatting by itself, with no need for words such as
            // \b0.
            body.append('{');
            const qsizetype wordsStart = body.size();
            if (format.fontWeight() >= QFont::DemiBold)
                body.append("\\b");
            if (format.fontItalic())
                body.append("\\i");
            if (format.fontUnderline())
                body.append("\\ul");
            if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0) {
                body.append("\\fs");
                // RTF counts in half points: 10.5 pt becomes \fs21.
                body.append(QByteArray::number(qRound(format.fontPointSize() * 2)));
            }
            if (format.hasProperty(QTextFormat::ForegroundBrush)) {
                const QColor color = format.foreground().color();
                // Rebuilt without alpha, so colours that differ only in transparency share one
                // entry.
                const QColor rgb = QColor(color.red(), color.green(), color.blue());
                qsizetype index = colors.indexOf(rgb);
                if (index < 0) {
                    colors.append(rgb);
                    index = colors.size() - 1;
                }
                body.append("\\cf");
                // Entry 0 is the automatic colour made by the semicolon right after \colortbl, so
                // the first collected colour is \cf1.
                body.append(QByteArray::number(index + 1));
            }
            // The space ends the last control word. Without such a word it would show up as text.
            if (body.size() > wordsStart)
                body.append(' ');
            appendEscaped(body, fragment.text());
            body.append('}');
        }
    }

    QByteArray out("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss\\fcharset0 Helvetica;}}\n");
    if (!colors.isEmpty()) {
        out.append("{\\colortbl;");
        for (const QColor &c : colors)
            out.append(QStringLiteral("\\red%1\\green%2\\blue%3;").arg(c.red()).arg(c.green()).arg(c.blue()).toLatin1());
        out.append("}\n");
    }
    out.append("\\pard\\plain\\f0 ");
    out.append(body);
    out.append("}");
    return out;
}

// Puts a line feed between blocks and none at the end: paragraphs "a" and "b" give "a\nb".
QString PlainText(const QTextDocument &document)
{
    QString text;
    bool first = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!first)
            text.append(u'\n');
        first = false;
        text.append(block.text());
    }
    text.replace(QChar(kLineSeparator), QChar(u'\n'));
    return text;
}

// None means the bytes are not RTF; an RTF document without text gives an empty string instead.
std::optional<QString> PlainTextOfRtf(const QByteArray &rtf)
{
    const std::unique_ptr<QTextDocument> document = ReadRtf(rtf);
    if (!document)
        return std::nullopt;
    return PlainText(*document);
}

// Null for malformed Base64, for input broken into lines and for decoded bytes that are not RTF.
std::unique_ptr<QTextDocument> FromBase64Rtf(const QString &base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || base64.contains(u'\n') || base64.contains(u'\r'))
        return nullptr;
    return ReadRtf(*decoded);
}

QString ToBase64Rtf(const QTextDocument &document)
{
    return QString::fromLatin1(WriteRtf(document).toBase64());
}

std::unique_ptr<QTextDocument> FromPlainText(const QString &text)
{
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    // Line feeds become paragraphs here, and PlainText turns them back into line feeds.
    cursor.insertText(text);
    return document;
}

}
