#include "calendar/IcsFileText.h"

#include <cstring>

namespace {

// One content line: the bytes [begin, end) with its folds and line ends;
// its first physical line ends at firstEnd.
struct ContentLine
{
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype firstEnd = 0;
    bool folded = false;
};

qsizetype lineEndAfter(const char *p, qsizetype n, qsizetype from)
{
    const void *nl = std::memchr(p + from, '\n', size_t(n - from));
    return nl ? static_cast<const char *>(nl) - p : n;
}

// A line that begins with a blank goes on with the one before.
ContentLine contentLineAt(const char *p, qsizetype n, qsizetype pos)
{
    ContentLine line;
    line.begin = pos;
    line.firstEnd = lineEndAfter(p, n, pos);
    qsizetype next = line.firstEnd + 1;
    while (next < n && (p[next] == ' ' || p[next] == '\t')) {
        line.folded = true;
        next = lineEndAfter(p, n, next) + 1;
    }
    line.end = std::min(next, n);
    return line;
}

// The line unfolded, without its line end.
QByteArray unfolded(const char *p, const ContentLine &line)
{
    QByteArray out;
    for (qsizetype at = line.begin; at < line.end;) {
        const qsizetype end = lineEndAfter(p, line.end, at);
        qsizetype contentEnd = end;
        if (contentEnd > at && p[contentEnd - 1] == '\r')
            --contentEnd;
        out.append(p + at, contentEnd - at);
        // The next physical line's first blank is the fold itself.
        at = end + 2;
        if (!line.folded)
            break;
    }
    return out;
}

qsizetype nameEnd(const QByteArray &line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == ';' || line.at(i) == ':')
            return i;
    }
    return line.size();
}

// Where the value begins: after the first colon outside a quoted parameter;
// -1 without one.
qsizetype valueStart(const QByteArray &line, qsizetype from)
{
    bool quoted = false;
    for (qsizetype i = from; i < line.size(); ++i) {
        if (line.at(i) == '"')
            quoted = !quoted;
        else if (line.at(i) == ':' && !quoted)
            return i + 1;
    }
    return -1;
}

QString unescapedText(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        char c = value.at(i);
        if (c == '\\' && i + 1 < value.size()) {
            c = value.at(++i);
            if (c == 'n' || c == 'N')
                c = '\n';
        }
        out.append(c);
    }
    return QString::fromUtf8(out);
}

bool isBlank(const char *p, const ContentLine &line)
{
    return line.firstEnd == line.begin || (line.firstEnd == line.begin + 1 && p[line.begin] == '\r');
}

}

IcsFileText::IcsFileText(const QByteArray &data)
    : m_data(data)
{
    const char *p = m_data.constData();
    const qsizetype n = m_data.size();
    // Components open, the calendar's own included; `outer` is how many were
    // open around the component being cut (-1: none is).
    int depth = 0;
    int outer = -1;
    bool hasUid = false;
    Component current;
    for (qsizetype pos = 0; pos < n;) {
        const ContentLine line = contentLineAt(p, n, pos);
        pos = line.end;
        if (isBlank(p, line))
            continue;
        if (outer >= 0)
            ++current.lines;
        // Only BEGIN, END and UID lines are read further.
        const char first = char(p[line.begin] | 0x20);
        if (first != 'b' && first != 'e' && first != 'u')
            continue;
        const QByteArray content = unfolded(p, line);
        const qsizetype nameLength = nameEnd(content);
        const qsizetype value = valueStart(content, nameLength);
        if (value < 0)
            continue;
        const QByteArrayView name(content.constData(), nameLength);
        if (name.compare("BEGIN", Qt::CaseInsensitive) == 0) {
            const QByteArray kind = content.mid(value).trimmed().toUpper();
            if (outer < 0 && !(depth == 0 && kind == "VCALENDAR")) {
                current = Component{};
                current.begin = line.begin;
                current.kind = kind;
                current.lines = 1;
                hasUid = false;
                outer = depth;
            }
            ++depth;
        } else if (name.compare("END", Qt::CaseInsensitive) == 0) {
            if (depth > 0)
                --depth;
            if (outer >= 0 && depth == outer) {
                current.end = line.end;
                m_components.push_back(current);
                outer = -1;
            }
        } else if (name.compare("UID", Qt::CaseInsensitive) == 0 && outer >= 0 && depth == outer + 1 && !hasUid) {
            current.uid = unescapedText(QByteArrayView(content).sliced(value));
            hasUid = true;
        }
    }
    if (outer >= 0) {
        current.end = n;
        m_components.push_back(current);
    }
    m_whole = outer < 0 && depth == 0;
}

QByteArray IcsFileText::text(const Component &component) const
{
    return m_data.mid(component.begin, component.end - component.begin);
}

QByteArray IcsFileText::with(const std::map<size_t, QByteArray> &texts) const
{
    QByteArray out;
    out.reserve(m_data.size() + 4096);
    qsizetype at = 0;
    for (const auto &[index, text] : texts) {
        const Component &c = m_components.at(index);
        out.append(m_data.constData() + at, c.begin - at);
        out.append(text);
        at = c.end;
    }
    out.append(m_data.constData() + at, m_data.size() - at);
    return out;
}

IcsComponentLines::IcsComponentLines(const QByteArray &text)
{
    const char *p = text.constData();
    const qsizetype n = text.size();
    const qsizetype firstEnd = lineEndAfter(p, n, 0);
    m_lineEnd = firstEnd < n && (firstEnd == 0 || p[firstEnd - 1] != '\r') ? QByteArray("\n") : QByteArray("\r\n");
    int depth = 0;
    for (qsizetype pos = 0; pos < n;) {
        const ContentLine line = contentLineAt(p, n, pos);
        pos = line.end;
        Line l = lineOf(text.mid(line.begin, line.end - line.begin));
        const bool begin = l.name == "BEGIN";
        const bool end = l.name == "END";
        if (end)
            --depth;
        l.own = depth == 1 && !begin && !end && !isBlank(p, line);
        if (begin)
            ++depth;
        m_lines.push_back(l);
    }
}

IcsComponentLines::Line IcsComponentLines::lineOf(const QByteArray &raw) const
{
    Line line;
    line.raw = raw;
    const ContentLine whole = contentLineAt(raw.constData(), raw.size(), 0);
    const QByteArray content = unfolded(raw.constData(), whole);
    const qsizetype nameLength = nameEnd(content);
    line.name = content.left(nameLength).toUpper();
    line.empty = valueStart(content, nameLength) == content.size();
    line.own = true;
    return line;
}

QByteArray IcsComponentLines::text() const
{
    QByteArray out;
    for (const Line &line : m_lines)
        out.append(line.raw);
    return out;
}

size_t IcsComponentLines::insertionPoint() const
{
    size_t at = std::min<size_t>(1, m_lines.size());
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].own)
            at = i + 1;
    }
    return at;
}

void IcsComponentLines::set(const QByteArray &name, const QByteArray &line)
{
    bool placed = false;
    for (auto it = m_lines.begin(); it != m_lines.end();) {
        if (!it->own || it->name != name) {
            ++it;
        } else if (!placed) {
            *it = lineOf(line);
            it->raw.replace("\r\n", m_lineEnd);
            placed = true;
            ++it;
        } else {
            it = m_lines.erase(it);
        }
    }
    if (!placed)
        add(line);
}

void IcsComponentLines::add(const QByteArray &line)
{
    Line fresh = lineOf(line);
    fresh.raw.replace("\r\n", m_lineEnd);
    m_lines.insert(m_lines.begin() + qsizetype(insertionPoint()), fresh);
}

void IcsComponentLines::remove(const QByteArray &name)
{
    std::erase_if(m_lines, [&name](const Line &l) { return l.own && l.name == name; });
}

void IcsComponentLines::removeEmptyAndErrorLines()
{
    std::erase_if(m_lines, [](const Line &l) { return (l.own && l.empty) || l.name == "X-LIC-ERROR"; });
}
