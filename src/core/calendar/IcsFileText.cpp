#include "calendar/IcsFileText.h"

#include <algorithm>
#include <cstring>

namespace {

// One content line: the bytes [begin, end) with its folds and line ends;
// its first physical line's content ends at firstEnd.
struct ContentLine
{
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype firstEnd = 0;
    bool folded = false;
};

// One physical line: its content [begin, contentEnd), the next line at next.
struct PhysicalLine
{
    qsizetype contentEnd = 0;
    qsizetype next = 0;
};

// Where lines end: at each CRLF, each LF and each CR that no LF follows,
// wherever they stand. Files pasted together from several programs mix
// them; libical, which ends lines at LF alone up to a file's last one, is
// handed each component with those CRs made LFs (IcsFileText::parseText),
// so it reads the lines cut here.
class Lines
{
public:
    Lines(const char *p, qsizetype n) : m_p(p), m_n(n) {}

    PhysicalLine at(qsizetype pos) const
    {
        PhysicalLine line;
        const qsizetype lf = next('\n', pos, m_lf);
        const qsizetype cr = next('\r', pos, m_cr);
        const qsizetype at = std::min(lf, cr);
        line.contentEnd = at;
        line.next = std::min(at + (cr + 1 == lf ? 2 : 1), m_n);
        return line;
    }

    // A line that begins with a blank goes on with the one before.
    ContentLine contentLineAt(qsizetype pos) const
    {
        ContentLine line;
        line.begin = pos;
        PhysicalLine physical = at(pos);
        line.firstEnd = physical.contentEnd;
        qsizetype next = physical.next;
        while (next < m_n && (m_p[next] == ' ' || m_p[next] == '\t')) {
            line.folded = true;
            next = at(next).next;
        }
        line.end = next;
        return line;
    }

    // The line unfolded, without its line ends.
    QByteArray unfolded(const ContentLine &line) const
    {
        QByteArray out;
        for (qsizetype at = line.begin; at < line.end;) {
            const PhysicalLine physical = this->at(at);
            out.append(m_p + at, physical.contentEnd - at);
            if (!line.folded)
                break;
            // The next physical line's first blank is the fold itself.
            at = physical.next + 1;
        }
        return out;
    }

    bool isBlank(const ContentLine &line) const { return line.firstEnd == line.begin; }

private:
    // Where the next `c` at or after `pos` is (m_n for none); `found`
    // remembers the last search, so a file without CRs (or LFs) is searched
    // for them once.
    struct Found
    {
        qsizetype from = -1;
        qsizetype at = -1;
    };
    qsizetype next(char c, qsizetype pos, Found &found) const
    {
        if (found.from < 0 || pos < found.from || pos > found.at) {
            const void *hit = pos < m_n ? std::memchr(m_p + pos, c, size_t(m_n - pos)) : nullptr;
            found = {pos, hit ? static_cast<const char *>(hit) - m_p : m_n};
        }
        return found.at;
    }

    const char *m_p;
    qsizetype m_n;
    mutable Found m_lf;
    mutable Found m_cr;
};

qsizetype nameEnd(QByteArrayView line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == ';' || line.at(i) == ':')
            return i;
    }
    return line.size();
}

// Where the value begins: after the first colon outside a quoted parameter;
// -1 without one.
qsizetype valueStart(QByteArrayView line, qsizetype from)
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
    if (!value.contains('\\'))
        return QString::fromUtf8(value);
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

}

IcsFileText::IcsFileText(const QByteArray &data)
    : m_data(data)
{
    const char *p = m_data.constData();
    const qsizetype n = m_data.size();
    const Lines lines(p, n);
    // Components open, the calendar's own included; `outer` is how many were
    // open around the component being cut (-1: none is).
    int depth = 0;
    int outer = -1;
    bool hasUid = false;
    Component current;
    for (qsizetype pos = 0; pos < n;) {
        const ContentLine line = lines.contentLineAt(pos);
        pos = line.end;
        if (lines.isBlank(line))
            continue;
        if (outer >= 0)
            ++current.lines;
        // Only BEGIN, END, UID, RECURRENCE-ID, RRULE and RDATE lines are read further.
        const char first = char(p[line.begin] | 0x20);
        if (first != 'b' && first != 'e' && first != 'u' && first != 'r')
            continue;
        // Unfolded only where it is folded: most lines are not.
        QByteArray unfolded;
        QByteArrayView content(p + line.begin, line.firstEnd - line.begin);
        if (line.folded) {
            unfolded = lines.unfolded(line);
            content = unfolded;
        }
        const qsizetype nameLength = nameEnd(content);
        const qsizetype value = valueStart(content, nameLength);
        if (value < 0)
            continue;
        const QByteArrayView name = content.first(nameLength);
        if (name.compare("BEGIN", Qt::CaseInsensitive) == 0) {
            const QByteArrayView kindText = content.sliced(value).trimmed();
            m_calendar = m_calendar || (depth == 0 && kindText.compare("VCALENDAR", Qt::CaseInsensitive) == 0);
            if (outer < 0 && !(depth == 0 && kindText.compare("VCALENDAR", Qt::CaseInsensitive) == 0)) {
                static const QByteArray event("VEVENT");
                current = Component{};
                current.begin = line.begin;
                current.kind = kindText.compare(event, Qt::CaseInsensitive) == 0 ? event : kindText.toByteArray().toUpper();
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
                m_components.push_back(std::move(current));
                outer = -1;
            }
        } else if (name.compare("UID", Qt::CaseInsensitive) == 0 && outer >= 0 && depth == outer + 1 && !hasUid) {
            current.uid = unescapedText(content.sliced(value));
            hasUid = true;
        } else if (outer < 0 || depth != outer + 1) {
            continue;
        } else if (name.compare("RECURRENCE-ID", Qt::CaseInsensitive) == 0) {
            current.occurrence = true;
        } else if (name.compare("RRULE", Qt::CaseInsensitive) == 0 || name.compare("RDATE", Qt::CaseInsensitive) == 0) {
            current.recurring = true;
        }
    }
    if (outer >= 0) {
        current.end = n;
        m_components.push_back(current);
    }
    m_whole = outer < 0 && depth == 0;
}

IcsFileText::IcsFileText(const QByteArray &data, std::vector<Component> known)
    : m_data(data)
    , m_components(std::move(known))
    , m_calendar(true)
{
}

QByteArray IcsFileText::text(const Component &component) const
{
    return m_data.mid(component.begin, component.end - component.begin);
}

QByteArray IcsFileText::parseText(size_t index) const
{
    QByteArray out = text(m_components.at(index));
    // A component ends with its line end: a CRLF is never cut in two.
    for (qsizetype i = out.indexOf('\r'); i >= 0; i = out.indexOf('\r', i + 1)) {
        if (i + 1 == out.size() || out.at(i + 1) != '\n')
            out[i] = '\n';
    }
    return out;
}

qsizetype IcsFileText::forEachLine(const QByteArray &data, const std::function<bool(qsizetype, qsizetype)> &take,
                                   qsizetype from)
{
    const Lines lines(data.constData(), data.size());
    qsizetype pos = from;
    while (pos < data.size()) {
        const PhysicalLine line = lines.at(pos);
        if (!take(pos, line.contentEnd - pos))
            return pos;
        pos = line.next;
    }
    return pos;
}

QByteArray IcsFileText::held(const QByteArray &text, const std::vector<QByteArray> &leftOut)
{
    const Lines lines(text.constData(), text.size());
    // The components open, the text itself first: each one's BEGIN line and
    // its items, a line or a nested component each.
    struct Open
    {
        QByteArray begin;
        std::vector<QByteArray> items;
    };
    std::vector<Open> open(1);
    const auto close = [&open](const QByteArray &end) {
        Open done = std::move(open.back());
        open.pop_back();
        std::sort(done.items.begin(), done.items.end());
        QByteArray whole = done.begin + '\n';
        for (const QByteArray &item : done.items)
            whole += item + '\n';
        open.back().items.push_back(whole + end);
    };
    for (qsizetype pos = 0; pos < text.size();) {
        const ContentLine line = lines.contentLineAt(pos);
        pos = line.end;
        if (lines.isBlank(line))
            continue;
        QByteArray content = lines.unfolded(line);
        const qsizetype nameLength = nameEnd(content);
        const QByteArray name = content.left(nameLength).toUpper();
        content.replace(0, nameLength, name);
        if (name == "BEGIN") {
            open.push_back({content.toUpper(), {}});
        } else if (name == "END" && open.size() > 1) {
            close(content.toUpper());
        } else if (open.size() != 2 || std::find(leftOut.cbegin(), leftOut.cend(), name) == leftOut.cend()) {
            open.back().items.push_back(content);
        }
    }
    // A component cut short ends with the text.
    while (open.size() > 1)
        close({});
    std::sort(open.back().items.begin(), open.back().items.end());
    QByteArray out;
    for (const QByteArray &item : open.back().items)
        out += item + '\n';
    return out;
}

std::vector<QByteArrayView> IcsFileText::pieces(const std::map<size_t, QByteArray> &texts) const
{
    std::vector<QByteArrayView> out;
    qsizetype at = 0;
    for (const auto &[index, text] : texts) {
        const Component &c = m_components.at(index);
        out.emplace_back(m_data.constData() + at, c.begin - at);
        out.emplace_back(text);
        at = c.end;
    }
    out.emplace_back(m_data.constData() + at, m_data.size() - at);
    return out;
}

QByteArray IcsFileText::with(const std::map<size_t, QByteArray> &texts) const
{
    QByteArray out;
    out.reserve(m_data.size() + 4096);
    for (const QByteArrayView piece : pieces(texts))
        out.append(piece);
    return out;
}

IcsComponentLines::IcsComponentLines(const QByteArray &text)
{
    const char *p = text.constData();
    const qsizetype n = text.size();
    const Lines lines(p, n);
    // The first line's end, as the component is written.
    const PhysicalLine first = lines.at(0);
    m_lineEnd = first.next > first.contentEnd ? text.mid(first.contentEnd, first.next - first.contentEnd)
                                               : QByteArray("\r\n");
    int depth = 0;
    for (qsizetype pos = 0; pos < n;) {
        const ContentLine line = lines.contentLineAt(pos);
        pos = line.end;
        Line l = lineOf(text.mid(line.begin, line.end - line.begin));
        const bool begin = l.name == "BEGIN";
        const bool end = l.name == "END";
        if (end)
            --depth;
        l.own = depth == 1 && !begin && !end && !lines.isBlank(line);
        if (begin)
            ++depth;
        m_lines.push_back(l);
    }
}

IcsComponentLines::Line IcsComponentLines::lineOf(const QByteArray &raw) const
{
    Line line;
    line.raw = raw;
    const Lines lines(raw.constData(), raw.size());
    const QByteArray content = lines.unfolded(lines.contentLineAt(0));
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
