#pragma once
// A calendar file's text as it was written, cut into its components without
// reading their values. A change of one event replaces that event's lines
// and copies every other byte as it stands: the other events, changed
// occurrences, time zones, to-dos, the calendar's own properties, their
// folding and their line ends. Other programs share these files, and
// libical writes back what it read in its own way (CATEGORIES split in two,
// a value it cannot read replaced by another or by an error line).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class IcsFileText
{
public:
    // One component of the calendar (an event, a changed occurrence, a time
    // zone, a to-do ...) with the ones nested in it: the bytes [begin, end),
    // its last line end included.
    struct Component
    {
        qsizetype begin = 0;
        qsizetype end = 0;
        QByteArray kind; // upper case: "VEVENT", "VTIMEZONE", ...
        QString uid;     // its own UID, unescaped; empty without one
        int lines = 0;   // content lines, those of nested components included
        bool occurrence = false; // it has a RECURRENCE-ID of its own
        bool recurring = false;  // it has an RRULE or RDATE of its own
    };

    explicit IcsFileText(const QByteArray &data);
    // The same bytes cut before: only the components given are known, in
    // the order of the file; the rest is not cut again.
    IcsFileText(const QByteArray &data, std::vector<Component> known);

    const QByteArray &data() const { return m_data; }
    const std::vector<Component> &components() const { return m_components; }
    QByteArray text(const Component &component) const;
    QByteArray text(size_t index) const { return text(m_components.at(index)); }
    // The component's text to hand libical alone, its lines cut as here:
    // each CR that ends a line without an LF made an LF.
    QByteArray parseText(size_t index) const;
    // Every BEGIN has its END: a file cut short (another program still
    // writing it) is not written back.
    bool isWhole() const { return m_whole; }
    // The text begins a calendar (BEGIN:VCALENDAR): else it is no calendar
    // file at all.
    bool isCalendar() const { return m_calendar; }

    // The file with the components at the given indexes written as given
    // (an empty text removes one), everything else as it stands.
    QByteArray with(const std::map<size_t, QByteArray> &texts) const;
    // The same in pieces, in order, without a copy of the file's bytes:
    // they point into this text and into `texts`.
    std::vector<QByteArrayView> pieces(const std::map<size_t, QByteArray> &texts) const;

    // Each physical line of `data` from the one at `from` (ended by CRLF,
    // LF or CR, see IcsFileText.cpp), its first byte and length without its
    // line end, until `take` returns false; where it stopped: the first byte
    // of the line `take` refused, or the end.
    static qsizetype forEachLine(const QByteArray &data,
                                 const std::function<bool(qsizetype begin, qsizetype length)> &take, qsizetype from = 0);

    // What the components in `text` hold, however they are written: their
    // content lines unfolded, without line ends, the names in upper case;
    // the lines of each component and the components nested in it in one
    // order, and the components themselves too. The top components' own
    // properties named in `leftOut` are left out. Two texts that hold the
    // same give the same bytes.
    static QByteArray held(const QByteArray &text, const std::vector<QByteArray> &leftOut);

private:
    QByteArray m_data;
    std::vector<Component> m_components;
    bool m_whole = true;
    bool m_calendar = false;
};

// The content lines of one component: its own properties are set or
// removed, every other line stays as written.
class IcsComponentLines
{
public:
    explicit IcsComponentLines(const QByteArray &text);

    QByteArray text() const;
    // The line end the component is written with; new lines take it.
    QByteArray lineEnd() const { return m_lineEnd; }

    // `line` is a whole content line, folded, ending in CRLF, as libical
    // writes one; it takes the component's line end.
    // The first own line of the property becomes `line` and the others of
    // it go; without one, `line` is added after the last own property.
    void set(const QByteArray &name, const QByteArray &line);
    void add(const QByteArray &line);
    void remove(const QByteArray &name);
    // Own properties without a value, which libical reads as errors, and
    // the error lines libical writes for what it could not read.
    void removeEmptyAndErrorLines();

private:
    struct Line
    {
        QByteArray raw; // as written, folds and line end included
        QByteArray name; // upper case
        bool empty = false; // no value
        bool own = false; // a property of the component itself
    };
    std::vector<Line> m_lines;
    QByteArray m_lineEnd;

    Line lineOf(const QByteArray &line) const;
    size_t insertionPoint() const;
};
