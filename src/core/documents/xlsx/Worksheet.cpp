/*
 * Reads a worksheet's XML into a row and column index over the live pugixml nodes, answers queries
 * from it and writes edits into the same tree. load() has to succeed first: it settles missing
 * positions, sorts rows and cells and fills the maps that the other methods rely on. A setter goes
 * through clearForWrite(), which finds or creates the cell, frees it from a shared formula and
 * empties it, and then adds the new content. Tree and index must therefore change together.
 * prepareForSave() belongs after the last edit, because it grows rows for the written texts and
 * then updates the sheet's dimension.
 */
#include "documents/xlsx/Worksheet.h"

#include "documents/xlsx/CellText.h"
#include "documents/xlsx/FormulaShift.h"
#include "documents/xlsx/PackageParts.h"
#include "documents/xlsx/RowHeights.h"
#include "documents/xlsx/SharedString.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace xlsx {

namespace {

// One indexed cell. The node is a handle into the document, not a copy, so a change through it
// changes the sheet's XML.
struct CellEntry
{
    pugi::xml_node node;
    // Decoded text of a string cell. It stays empty for numbers, booleans, errors and formulas, so
    // an empty text does not mean a blank cell.
    QString text;
    bool formula = false;
};

// One <row> with its cells keyed by 1-based column. The ordered map also yields the neighbour
// before which a new cell has to be inserted.
struct RowEntry
{
    pugi::xml_node node;
    std::map<int, CellEntry> cells;
};

// Formula group that cells share through one si number. The text is stored once, and the other
// cells derive theirs from their distance to the master.
struct SharedFormula
{
    // The cell whose <f> holds the text or the ref; row and column offsets are measured from here.
    CellRef master;
    QString formula;
    // Includes the master itself, which is then shifted by zero rows and columns.
    std::vector<CellRef> members;
};

// Elements of a worksheet that the schema puts after <drawing>.
const char *const afterDrawing[] = {"legacyDrawing", "legacyDrawingHF", "drawingHF", "picture", "oleObjects",
                                    "controls", "webPublishItems", "tableParts", "extLst"};

// Joins a direct <t> and the <t> of the <r> runs in document order. Other children, such as
// phonetic <rPh> runs, add nothing. A null item has no children and gives an empty string.
QString textOfStringItem(const pugi::xml_node &item)
{
    QString out;
    for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
        if (hasLocalName(child, "t"))
            out += decodeCellText(fromUtf8(child.text().get()));
        else if (hasLocalName(child, "r"))
            out += decodeCellText(fromUtf8(childByLocalName(child, "t").text().get()));
    }
    return out;
}

// Serializes a node so that it can outlive its document; setRichText() parses these bytes again.
// The raw format adds no indentation or line breaks.
QByteArray nodeXml(const pugi::xml_node &node)
{
    std::ostringstream stream;
    node.print(stream, "", pugi::format_raw);
    return QByteArray::fromStdString(stream.str());
}

// Walks the item as textOfStringItem() does but keeps the run boundaries, so joining the runs
// gives the same text. A run without <rPr> gets empty properties.
QList<RichRun> runsOfStringItem(const pugi::xml_node &item)
{
    QList<RichRun> runs;
    for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
        if (hasLocalName(child, "t")) {
            runs.append(RichRun{decodeCellText(fromUtf8(child.text().get())), {}});
        } else if (hasLocalName(child, "r")) {
            const pugi::xml_node properties = childByLocalName(child, "rPr");
            runs.append(RichRun{decodeCellText(fromUtf8(childByLocalName(child, "t").text().get())),
                                properties ? nodeXml(properties) : QByteArray()});
        }
    }
    return runs;
}

// Several runs without properties still count as plain, which lets setRichText() store them as a
// single text.
bool isRich(const QList<RichRun> &runs)
{
    for (const RichRun &r : runs)
        if (!r.properties.isEmpty())
            return true;
    return false;
}

QString joined(const QList<RichRun> &runs)
{
    QString out;
    for (const RichRun &r : runs)
        out += r.text;
    return out;
}

// std::to_chars gives the shortest digits that read back as the same double, with a dot in any
// locale: 0.1 becomes "0.1". That form fits well within 64 characters, so the error code needs no
// check.
std::string numberText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Expects a new <t>, since the attribute is appended without looking for an older one. Without
// xml:space="preserve", programs may drop leading and trailing spaces.
void setTextElement(pugi::xml_node t, const QString &text)
{
    t.append_attribute("xml:space") = "preserve";
    t.text().set(toUtf8(encodeCellText(text)).c_str());
}

}

struct Worksheet::Data
{
    // Borrowed, like doc and sharedStrings below: nothing here deletes them, so they have to
    // outlive the worksheet.
    PackageParts *parts = nullptr;
    QString partName;
    pugi::xml_document *doc = nullptr;
    // May be null; a cell that points into the table then reads as empty.
    const std::vector<SharedString> *sharedStrings = nullptr;
    // Namespace prefix of the root element including its colon, or empty. New elements get it
    // through name(), so a sheet that writes <x:row> also gets <x:c>.
    std::string prefix;
    pugi::xml_node root;
    pugi::xml_node sheetData;
    std::map<int, RowEntry> rows;
    // Keyed by the si attribute. A group disappears once expandSharedFormula() has given its
    // members their own text.
    std::map<int, SharedFormula> sharedFormulas;
    // The parsed range beside the reference as the file spells it, which is what mergedRange()
    // returns.
    std::vector<std::pair<CellRange, QString>> merged;
    CellFormats formats;
    // Rows given a text, which may have to grow for it.
    std::set<int> writtenRows;
    // Counts indexed <c> elements, blank ones included; clearing a cell does not lower it.
    int cellCount = 0;
    // Set by edits and by load() when it had to reorder the sheet. While it is false,
    // prepareForSave() leaves the dimension as it is.
    bool changed = false;

    std::string name(const char *local) const { return prefix + local; }

    // Looks up without creating anything; null means the sheet has no <c> there. The pointer
    // survives later insertions, because std::map does not move its elements.
    const CellEntry *find(CellRef cell) const
    {
        const auto row = rows.find(cell.row);
        if (row == rows.end())
            return nullptr;
        const auto c = row->second.cells.find(cell.column);
        return c == row->second.cells.end() ? nullptr : &c->second;
    }
    CellEntry *find(CellRef cell) { return const_cast<CellEntry *>(std::as_const(*this).find(cell)); }

    // Resolves the text by the t attribute: "s" is an index into the shared strings, "inlineStr"
    // holds the text in <is>, and "str" holds it in <v>. Any other type gives an empty string.
    QString textOf(const pugi::xml_node &c) const
    {
        const char *type = c.attribute("t").value();
        if (std::strcmp(type, "s") == 0) {
            const pugi::xml_node v = childByLocalName(c, "v");
            bool ok = false;
            const int index = fromUtf8(v.text().get()).trimmed().toInt(&ok);
            // An unreadable or out-of-range index gives an empty text: with 5 shared strings, 0 to
            // 4 are valid and 5 is not.
            if (!ok || !sharedStrings || index < 0 || size_t(index) >= sharedStrings->size())
                return QString();
            return (*sharedStrings)[size_t(index)].text;
        }
        if (std::strcmp(type, "inlineStr") == 0)
            return textOfStringItem(childByLocalName(c, "is"));
        if (std::strcmp(type, "str") == 0)
            return decodeCellText(fromUtf8(childByLocalName(c, "v").text().get()));
        return QString();
    }

    // A formula cell is indexed without text even when a string result is stored, so cellText()
    // and forEachCell() do not show results; value() does.
    void index(CellEntry &entry)
    {
        entry.formula = bool(childByLocalName(entry.node, "f"));
        entry.text = entry.formula ? QString() : textOf(entry.node);
    }

    // Returns the row, creating its <row> at the right place if needed. With rows 2 and 9 present,
    // row 5 goes before 9 and row 12 goes to the end. This depends on the tree being in the order
    // of the map, which load() establishes.
    RowEntry &rowFor(int row)
    {
        auto found = rows.find(row);
        if (found != rows.end())
            return found->second;
        const auto next = rows.upper_bound(row);
        const std::string rowName = name("row");
        pugi::xml_node node = next == rows.end() ? sheetData.append_child(rowName.c_str())
                                                 : sheetData.insert_child_before(rowName.c_str(), next->second.node);
        node.append_attribute("r") = row;
        RowEntry &entry = rows[row];
        entry.node = node;
        return entry;
    }

    // Does for cells what rowFor() does for rows. The style of styleOf is copied just to a newly
    // created cell; an existing cell keeps its own.
    CellEntry &cellFor(CellRef cell, std::optional<CellRef> styleOf)
    {
        RowEntry &row = rowFor(cell.row);
        auto found = row.cells.find(cell.column);
        if (found != row.cells.end())
            return found->second;
        const auto next = row.cells.upper_bound(cell.column);
        const std::string cellName = name("c");
        pugi::xml_node node = next == row.cells.end()
            ? row.node.append_child(cellName.c_str())
            : row.node.insert_child_before(cellName.c_str(), next->second.node);
        node.append_attribute("r") = toUtf8(cellReference(cell)).c_str();
        if (styleOf) {
            // If the style source has no element or no s attribute, the new cell gets none either
            // and falls back to style 0.
            if (const CellEntry *source = find(*styleOf)) {
                const pugi::xml_attribute s = source->node.attribute("s");
                if (s)
                    node.append_attribute("s") = s.value();
            }
        }
        // The span hint no longer covers the row's cells.
        row.node.remove_attribute("spans");
        CellEntry &entry = row.cells[cell.column];
        entry.node = node;
        ++cellCount;
        return entry;
    }

    // Gives the members their own formula text and dissolves the group, so that one of them can be
    // overwritten without taking the text from the rest. With the master at B2, a member at C4
    // gets the formula shifted by 2 rows and 1 column.
    void expandSharedFormula(int si)
    {
        const auto group = sharedFormulas.find(si);
        if (group == sharedFormulas.end())
            return;
        for (const CellRef member : group->second.members) {
            CellEntry *entry = find(member);
            if (!entry)
                continue;
            pugi::xml_node f = childByLocalName(entry->node, "f");
            if (!f)
                continue;
            const QString own = shiftFormula(group->second.formula, member.row - group->second.master.row,
                                             member.column - group->second.master.column);
            // Without t, si and ref the element is an ordinary formula. The stored result in <v>
            // is left alone.
            f.remove_attribute("t");
            f.remove_attribute("si");
            f.remove_attribute("ref");
            f.text().set(toUtf8(own).c_str());
        }
        // Erased after the loop, which still reads the master and its text from the group.
        sharedFormulas.erase(group);
    }

    // Empties a cell for a new value, keeping its style.
    CellEntry &clearForWrite(CellRef cell, std::optional<CellRef> styleOf)
    {
        CellEntry &entry = cellFor(cell, styleOf);
        // This has to happen before <f> is removed below: the cell may be the master, and the
        // group's text would be lost with it.
        if (pugi::xml_node f = childByLocalName(entry.node, "f")) {
            if (std::strcmp(f.attribute("t").value(), "shared") == 0)
                expandSharedFormula(f.attribute("si").as_int(-1));
        }
        // Loops until none is left, so repeated elements go too; a leftover <v> or <is> would sit
        // beside the new value.
        for (const char *local : {"f", "v", "is"}) {
            while (pugi::xml_node child = childByLocalName(entry.node, local))
                entry.node.remove_child(child);
        }
        // The type described the old value, and a setter adds t again if its value needs one. cm
        // and vm refer to metadata of the old content.
        for (const char *attribute : {"t", "cm", "vm"})
            entry.node.remove_attribute(attribute);
        entry.formula = false;
        entry.text.clear();
        changed = true;
        return entry;
    }
};

Worksheet::Worksheet() : d(std::make_unique<Data>()) {}
Worksheet::~Worksheet() = default;

QString Worksheet::partName() const
{
    return d->partName;
}

// Expects a newly constructed worksheet, since the maps are not emptied first. parts must not be
// null, and both parts and sharedStrings are kept for later calls. After a false return the index
// is not filled.
bool Worksheet::load(PackageParts *parts, const QString &partName, const std::vector<SharedString> *sharedStrings,
                     const QString &stylesPart, QString *error)
{
    d->formats = readCellFormats(*parts, stylesPart);
    d->parts = parts;
    d->partName = partName;
    d->sharedStrings = sharedStrings;
    d->doc = parts->xml(partName, error);
    if (!d->doc)
        return false;
    d->root = d->doc->document_element();
    // A chart sheet is turned away here, as its root element is <chartsheet>.
    if (!hasLocalName(d->root, "worksheet")) {
        if (error)
            *error = partName + QStringLiteral(" is no worksheet");
        return false;
    }
    d->prefix = prefixOf(d->root);
    d->sheetData = childByLocalName(d->root, "sheetData");
    // A sheet without <sheetData> gets an empty one, so that rowFor() has a parent for new rows.
    if (!d->sheetData) {
        // <sheetData> follows <cols>, <sheetFormatPr>, <sheetViews>, <dimension> and <sheetPr>.
        pugi::xml_node after;
        // Tried from the nearest predecessor backwards. With <dimension> and <sheetViews> present,
        // the loop stops at <sheetViews> and the new element follows it.
        for (const char *local : {"cols", "sheetFormatPr", "sheetViews", "dimension", "sheetPr"}) {
            after = childByLocalName(d->root, local);
            if (after)
                break;
        }
        d->sheetData = after ? d->root.insert_child_after(d->name("sheetData").c_str(), after)
                             : d->root.prepend_child(d->name("sheetData").c_str());
    }

    // Rows and cells may leave out their positions; they then follow the one
    // before. Positions are written in, so inserted cells cannot shift them.
    bool ordered = true;
    // Starting from 0 makes a first row without a number row 1.
    int previousRow = 0;
    std::vector<pugi::xml_node> duplicateRows;
    for (pugi::xml_node row = d->sheetData.first_child(); row; row = row.next_sibling()) {
        if (!hasLocalName(row, "row"))
            continue;
        int number = row.attribute("r").as_int(0);
        // A missing number reads as 0 and ends up here as well: after row 7 such a row becomes 8.
        if (number < 1 || number > maxRow) {
            number = previousRow + 1;
            if (row.attribute("r"))
                row.attribute("r") = number;
            else
                row.append_attribute("r") = number;
        }
        if (number <= previousRow)
            ordered = false;
        previousRow = number;
        // Has to be asked before the next line, where operator[] creates the entry. Cells of a
        // repeated row are merged into the first <row> of that number.
        const bool duplicate = d->rows.count(number) > 0;
        RowEntry &entry = d->rows[number];
        if (!duplicate)
            entry.node = row;
        else
            duplicateRows.push_back(row);
        int previousColumn = 0;
        // Collected beforehand because the loop below removes and moves cells, which would upset a
        // walk along the siblings.
        std::vector<pugi::xml_node> cells;
        for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling())
            if (hasLocalName(c, "c"))
                cells.push_back(c);
        for (pugi::xml_node c : cells) {
            // Just the column is taken from the reference; the row comes from the enclosing <row>.
            // A cell marked B7 inside row 5 is rewritten as B5.
            const auto parsed = parseCellReference(fromUtf8(c.attribute("r").value()));
            int column = parsed ? parsed->column : previousColumn + 1;
            // A cell without a position after the last column would fall outside the sheet. It is
            // held at the last column, where it counts as a duplicate and is dropped.
            if (column > maxColumn)
                column = maxColumn;
            const std::string reference = toUtf8(cellReference(CellRef{column, number}));
            if (c.attribute("r"))
                c.attribute("r") = reference.c_str();
            else
                c.append_attribute("r") = reference.c_str();
            if (column <= previousColumn)
                ordered = false;
            previousColumn = column;
            if (entry.cells.count(column)) {
                // A second cell at one position: the first one counts.
                row.remove_child(c);
                continue;
            }
            // Moves the cell to the end of the first <row> with this number. The handle stays
            // valid, and the sorting below puts the cell in its place.
            if (duplicate)
                entry.node.append_move(c);
            CellEntry &cell = entry.cells[column];
            cell.node = c;
            d->index(cell);
            ++d->cellCount;
            if (cell.formula) {
                const pugi::xml_node f = childByLocalName(c, "f");
                if (std::strcmp(f.attribute("t").value(), "shared") == 0) {
                    SharedFormula &group = d->sharedFormulas[f.attribute("si").as_int(-1)];
                    group.members.push_back(CellRef{column, number});
                    // The master is recognized by its ref or its text; other members usually have
                    // an empty <f>. Members read before the master are fine, since offsets are
                    // computed when a formula is needed.
                    if (f.attribute("ref") || *f.text().get()) {
                        group.master = CellRef{column, number};
                        group.formula = fromUtf8(f.text().get());
                    }
                }
            }
        }
    }
    // Done after the scan, which was still stepping through these siblings. Their indexed cells
    // have been moved out by now, and the attributes of the first <row> are the ones that remain.
    for (pugi::xml_node row : duplicateRows)
        d->sheetData.remove_child(row);
    if (!ordered || !duplicateRows.empty()) {
        // Moving nodes to the end in map order sorts them: rows 3, 1, 2 are appended as 1, 2, 3
        // and end up in that order. Insertion in rowFor() and cellFor() depends on it.
        for (auto &[number, row] : d->rows) {
            d->sheetData.append_move(row.node);
            for (auto &[column, cell] : row.cells)
                row.node.append_move(cell.node);
        }
        d->changed = true;
    }

    if (pugi::xml_node mergeCells = childByLocalName(d->root, "mergeCells")) {
        for (pugi::xml_node m = mergeCells.first_child(); m; m = m.next_sibling()) {
            if (!hasLocalName(m, "mergeCell"))
                continue;
            const QString reference = fromUtf8(m.attribute("ref").value());
            if (const auto range = parseRange(reference))
                d->merged.emplace_back(*range, reference);
        }
    }
    return true;
}

// Visits row by row, and by ascending column within a row, until the visitor returns false. Cells
// without text are visited too, with an empty string.
void Worksheet::forEachCell(const std::function<bool(CellRef, const QString &)> &visit) const
{
    for (const auto &[row, entry] : d->rows)
        for (const auto &[column, cell] : entry.cells)
            if (!visit(CellRef{column, row}, cell.text))
                return;
}

int Worksheet::cellCount() const
{
    return d->cellCount;
}

// Also true for a blank cell that has just a style.
bool Worksheet::hasCell(CellRef cell) const
{
    return d->find(cell) != nullptr;
}

// Empty for a missing cell as well as for a number or a formula; value() and hasFormula() tell
// them apart.
QString Worksheet::cellText(CellRef cell) const
{
    const CellEntry *entry = d->find(cell);
    return entry ? entry->text : QString();
}

bool Worksheet::hasFormula(CellRef cell) const
{
    const CellEntry *entry = d->find(cell);
    return entry && entry->formula;
}

// Reads the node rather than the indexed text, so it also covers numbers, booleans, errors and
// stored formula results. A missing cell gives a default CellValue.
CellValue Worksheet::value(CellRef cell) const
{
    CellValue out;
    const CellEntry *entry = d->find(cell);
    if (!entry)
        return out;
    const pugi::xml_node c = entry->node;
    out.style = c.attribute("s").as_int(0);
    if (const pugi::xml_node f = childByLocalName(c, "f")) {
        QString formula = fromUtf8(f.text().get());
        // A member's own <f> may be empty, so its formula is derived from the master's text by the
        // distance between them. If the group is unknown, the cell's own text stands.
        if (std::strcmp(f.attribute("t").value(), "shared") == 0) {
            const auto group = d->sharedFormulas.find(f.attribute("si").as_int(-1));
            if (group != d->sharedFormulas.end())
                formula = shiftFormula(group->second.formula, cell.row - group->second.master.row,
                                       cell.column - group->second.master.column);
        }
        out.formula = formula;
    }
    const pugi::xml_node v = childByLocalName(c, "v");
    // Tells a formula with a saved result from one that has none, for example after
    // clearFormulaResults().
    out.hasStoredResult = out.formula && bool(v);
    const char *type = c.attribute("t").value();
    // A formula with a text result has type "str" and lands here, so its result is returned
    // together with the formula.
    if (std::strcmp(type, "s") == 0 || std::strcmp(type, "inlineStr") == 0 || std::strcmp(type, "str") == 0) {
        out.type = CellValue::Type::Text;
        out.text = d->textOf(c);
        const QList<RichRun> r = runs(cell);
        if (isRich(r))
            out.runs = r;
    } else if (std::strcmp(type, "b") == 0) {
        // Without <v> the type keeps its default, as for a blank cell.
        if (v) {
            out.type = CellValue::Type::Boolean;
            out.boolean = fromUtf8(v.text().get()).trimmed() == QStringLiteral("1");
        }
    } else if (std::strcmp(type, "e") == 0) {
        out.type = CellValue::Type::Error;
        out.text = fromUtf8(v.text().get());
    } else if (v) {
        out.type = CellValue::Type::Number;
        out.number = fromUtf8(v.text().get()).trimmed().toDouble();
    }
    return out;
}

// Shared and inline strings keep their formatting runs, and other text comes back as one run
// without properties. Numbers, booleans, errors and missing cells give an empty list.
QList<RichRun> Worksheet::runs(CellRef cell) const
{
    const CellEntry *entry = d->find(cell);
    if (!entry)
        return {};
    const pugi::xml_node c = entry->node;
    const char *type = c.attribute("t").value();
    if (std::strcmp(type, "s") == 0) {
        bool ok = false;
        const int index = fromUtf8(childByLocalName(c, "v").text().get()).trimmed().toInt(&ok);
        if (ok && d->sharedStrings && index >= 0 && size_t(index) < d->sharedStrings->size()) {
            const SharedString &s = (*d->sharedStrings)[size_t(index)];
            if (!s.runs.isEmpty())
                return s.runs;
            return {RichRun{s.text, {}}};
        }
        return {};
    }
    if (std::strcmp(type, "inlineStr") == 0)
        return runsOfStringItem(childByLocalName(c, "is"));
    const QString text = d->textOf(c);
    return text.isEmpty() ? QList<RichRun>{} : QList<RichRun>{RichRun{text, {}}};
}

// Stores the text inline, so the shared string table stays untouched. An empty text leaves a blank
// cell with its style and does not mark the row for fitting.
void Worksheet::setText(CellRef cell, const QString &text, std::optional<CellRef> styleOf)
{
    CellEntry &entry = d->clearForWrite(cell, styleOf);
    // Cut before it is stored, so that the indexed text and the XML hold the same string.
    const QString cut = truncateCellText(text);
    if (cut.isEmpty())
        return;
    entry.node.append_attribute("t") = "inlineStr";
    pugi::xml_node is = entry.node.prepend_child(d->name("is").c_str());
    setTextElement(is.append_child(d->name("t").c_str()), cut);
    entry.text = cut;
    d->writtenRows.insert(cell.row);
}

// Writes one <r> per run, with maxCellTextLength as a budget for the runs together; once it is
// used up, the remaining runs are dropped. Runs without any properties go through setText()
// instead.
void Worksheet::setRichText(CellRef cell, const QList<RichRun> &runs, std::optional<CellRef> styleOf)
{
    if (!isRich(runs)) {
        setText(cell, joined(runs), styleOf);
        return;
    }
    CellEntry &entry = d->clearForWrite(cell, styleOf);
    entry.node.append_attribute("t") = "inlineStr";
    pugi::xml_node is = entry.node.prepend_child(d->name("is").c_str());
    qsizetype left = maxCellTextLength;
    QString written;
    for (const RichRun &run : runs) {
        if (left <= 0)
            break;
        QString text = run.text.left(left);
        // The cut may fall between the two halves of a surrogate pair. The lone first half is then
        // dropped, as it is no valid character by itself.
        if (!text.isEmpty() && text.size() < run.text.size() && QChar::isHighSurrogate(text.back().unicode()))
            text.chop(1);
        left -= text.size();
        pugi::xml_node r = is.append_child(d->name("r").c_str());
        if (!run.properties.isEmpty()) {
            // The properties are XML bytes, perhaps from a part with another prefix, so they are
            // parsed and the outer element is renamed to the sheet's <rPr>. If they cannot be
            // parsed, the run is written without formatting. They go in before <t>, as the schema
            // orders it.
            pugi::xml_document fragment;
            if (fragment.load_buffer(run.properties.constData(), size_t(run.properties.size()))) {
                pugi::xml_node properties = r.append_copy(fragment.document_element());
                properties.set_name(d->name("rPr").c_str());
            }
        }
        setTextElement(r.append_child(d->name("t").c_str()), text);
        written += text;
    }
    entry.text = written;
    d->writtenRows.insert(cell.row);
}

// NaN and infinity have no number form in a cell, so they leave it blank with its style. A finite
// value needs no t attribute, since a cell without one is a number.
void Worksheet::setNumber(CellRef cell, double number, std::optional<CellRef> styleOf)
{
    CellEntry &entry = d->clearForWrite(cell, styleOf);
    if (!std::isfinite(number))
        return;
    entry.node.prepend_child(d->name("v").c_str()).text().set(numberText(number).c_str());
}

// Returns the result without writing it. Formatting is kept if no match crosses a run boundary:
// runs "{na" and "me}" with keyword "{name}" give 1 match in the joined text but 0 within runs, so
// the result is one unformatted run.
QList<RichRun> Worksheet::replacedRuns(CellRef cell, const QString &keyword, const QString &value) const
{
    QList<RichRun> original = runs(cell);
    // An empty keyword would match between the characters.
    if (keyword.isEmpty())
        return original;
    const qsizetype total = joined(original).count(keyword);
    qsizetype inRuns = 0;
    for (const RichRun &run : original)
        inRuns += run.text.count(keyword);
    if (isRich(original) && inRuns == total) {
        for (RichRun &run : original)
            run.text.replace(keyword, value);
        return original;
    }
    return {RichRun{joined(original).replace(keyword, value), {}}};
}

std::optional<QString> Worksheet::mergedRange(CellRef cell) const
{
    for (const auto &[range, reference] : d->merged)
        if (range.contains(cell))
            return reference;
    return std::nullopt;
}

// Drops the saved results and keeps the formulas. The t attribute described the type of the
// result, so it goes with it.
void Worksheet::clearFormulaResults()
{
    for (auto &[number, row] : d->rows) {
        for (auto &[column, cell] : row.cells) {
            if (!cell.formula)
                continue;
            while (pugi::xml_node v = childByLocalName(cell.node, "v"))
                cell.node.remove_child(v);
            cell.node.remove_attribute("t");
            d->changed = true;
        }
    }
}

// Puts the picture into the sheet's drawing, creating one if needed. With `to` it stretches
// between two cells; without it, it is a square of sizeEmu at `from`. Returns false when the
// drawing part cannot be read.
bool Worksheet::addPicture(const QByteArray &png, CellRef from, std::optional<CellRef> to, qint64 sizeEmu,
                           QString *error)
{
    PackageParts &parts = *d->parts;

    // The sheet's own drawing when it has one (a logo stays where it is).
    QString drawingPart;
    if (pugi::xml_node drawing = childByLocalName(d->root, "drawing")) {
        QString rid;
        // Compared by local name, since the prefix of the relationships namespace varies between
        // files.
        for (pugi::xml_attribute a = drawing.first_attribute(); a; a = a.next_attribute())
            if (std::strcmp(localName(a.name()), "id") == 0)
                rid = fromUtf8(a.value());
        // The drawing is reused if its relationship is internal and its target can be read.
        // Otherwise the element is removed, because a worksheet may have just one <drawing> and a
        // new one follows.
        for (const Relationship &rel : parts.relationships(d->partName))
            if (rel.id == rid && !rel.external && parts.xml(rel.target))
                drawingPart = rel.target;
        if (drawingPart.isEmpty())
            d->root.remove_child(drawing);
    }
    if (drawingPart.isEmpty()) {
        drawingPart = parts.freePartName(QStringLiteral("xl/drawings"), QStringLiteral("drawing"), QStringLiteral("xml"));
        pugi::xml_document *doc = parts.createXml(drawingPart);
        pugi::xml_node wsDr = doc->append_child("xdr:wsDr");
        wsDr.append_attribute("xmlns:xdr") = ns::spreadsheetDrawing;
        wsDr.append_attribute("xmlns:a") = ns::drawingMain;
        wsDr.append_attribute("xmlns:r") = ns::relationships;
        // A new drawing needs its content type, a relationship from the sheet and a <drawing>
        // element with that relationship's id; without any of these, programs would not find or
        // accept it.
        parts.setOverrideContentType(drawingPart,
                                     QStringLiteral("application/vnd.openxmlformats-officedocument.drawing+xml"));
        const QString rid = parts.addRelationship(d->partName, reltype::drawing, drawingPart);
        const std::string r = namespacePrefix(d->root, ns::relationships, "r");
        pugi::xml_node before;
        // The names stand in schema order, so the first one found is the earliest element that has
        // to follow <drawing>. If there is none, it goes to the end.
        for (const char *local : afterDrawing) {
            before = childByLocalName(d->root, local);
            if (before)
                break;
        }
        const std::string name = d->name("drawing");
        pugi::xml_node drawing = before ? d->root.insert_child_before(name.c_str(), before)
                                        : d->root.append_child(name.c_str());
        drawing.append_attribute((r + "id").c_str()) = toUtf8(rid).c_str();
    }
    pugi::xml_document *drawingDoc = parts.xml(drawingPart, error);
    if (!drawingDoc)
        return false;

    const QString mediaPart = parts.freePartName(QStringLiteral("xl/media"), QStringLiteral("image"), QStringLiteral("png"));
    parts.package().setPart(mediaPart, png);
    parts.ensureDefaultContentType(QStringLiteral("png"), QStringLiteral("image/png"));
    // The relationship belongs to the drawing part, not to the sheet, because the r:embed id below
    // is looked up among the drawing's relationships.
    const QString imageRid = parts.addRelationship(drawingPart, reltype::image, mediaPart);

    pugi::xml_node wsDr = drawingDoc->document_element();
    // An existing drawing may bind these namespaces to other prefixes, so the names are built from
    // what its root uses.
    const std::string xdr = namespacePrefix(wsDr, ns::spreadsheetDrawing, "xdr");
    const std::string a = namespacePrefix(wsDr, ns::drawingMain, "a");
    const std::string r = namespacePrefix(wsDr, ns::relationships, "r");
    // Picture ids are unique within a drawing.
    unsigned maxId = 0;
    // Searches the whole tree with a stack, as pictures can be nested in groups. Ids 2 and 7 make
    // the new one 8; an empty drawing starts at 1.
    std::vector<pugi::xml_node> pending{wsDr};
    while (!pending.empty()) {
        const pugi::xml_node node = pending.back();
        pending.pop_back();
        if (hasLocalName(node, "cNvPr"))
            maxId = std::max(maxId, node.attribute("id").as_uint());
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element)
                pending.push_back(child);
    }

    // Drawing markers count from 0 and CellRef from 1: C5 becomes col 2, row 4. With offsets of 0
    // the marker is the top left corner of the cell.
    auto marker = [&](pugi::xml_node parent, const char *local, CellRef cell) {
        pugi::xml_node m = parent.append_child((xdr + local).c_str());
        m.append_child((xdr + "col").c_str()).text().set(cell.column - 1);
        m.append_child((xdr + "colOff").c_str()).text().set(0);
        m.append_child((xdr + "row").c_str()).text().set(cell.row - 1);
        m.append_child((xdr + "rowOff").c_str()).text().set(0);
    };
    pugi::xml_node anchor;
    const std::string size = std::to_string(sizeEmu);
    // The picture ends at the top left corner of `to`, so covering B2:C4 takes `to` = D5. With
    // "oneCell" it moves with its cells but is not resized with them.
    if (to) {
        anchor = wsDr.append_child((xdr + "twoCellAnchor").c_str());
        anchor.append_attribute("editAs") = "oneCell";
        marker(anchor, "from", from);
        marker(anchor, "to", *to);
    } else {
        // Here the extent sets the size, in EMU, of which 914400 make an inch.
        anchor = wsDr.append_child((xdr + "oneCellAnchor").c_str());
        marker(anchor, "from", from);
        pugi::xml_node ext = anchor.append_child((xdr + "ext").c_str());
        ext.append_attribute("cx") = size.c_str();
        ext.append_attribute("cy") = size.c_str();
    }
    pugi::xml_node pic = anchor.append_child((xdr + "pic").c_str());
    pugi::xml_node nvPicPr = pic.append_child((xdr + "nvPicPr").c_str());
    pugi::xml_node cNvPr = nvPicPr.append_child((xdr + "cNvPr").c_str());
    cNvPr.append_attribute("id") = maxId + 1;
    cNvPr.append_attribute("name") = ("Picture " + std::to_string(maxId + 1)).c_str();
    nvPicPr.append_child((xdr + "cNvPicPr").c_str())
        .append_child((a + "picLocks").c_str())
        .append_attribute("noChangeAspect") = "1";
    pugi::xml_node blipFill = pic.append_child((xdr + "blipFill").c_str());
    blipFill.append_child((a + "blip").c_str()).append_attribute((r + "embed").c_str()) = toUtf8(imageRid).c_str();
    blipFill.append_child((a + "stretch").c_str()).append_child((a + "fillRect").c_str());
    pugi::xml_node spPr = pic.append_child((xdr + "spPr").c_str());
    pugi::xml_node xfrm = spPr.append_child((a + "xfrm").c_str());
    pugi::xml_node off = xfrm.append_child((a + "off").c_str());
    off.append_attribute("x") = "0";
    off.append_attribute("y") = "0";
    pugi::xml_node ext = xfrm.append_child((a + "ext").c_str());
    ext.append_attribute("cx") = size.c_str();
    ext.append_attribute("cy") = size.c_str();
    pugi::xml_node geometry = spPr.append_child((a + "prstGeom").c_str());
    geometry.append_attribute("prst") = "rect";
    geometry.append_child((a + "avLst").c_str());
    // The schema requires this element at the end of an anchor, even when it is empty.
    anchor.append_child((xdr + "clientData").c_str());
    d->changed = true;
    return true;
}

// Sums the columns of the merged range around the cell, or takes the cell's own column.
// Dereferencing parseRange() is fine here, since load() kept just the references that it could
// parse.
double Worksheet::textWidth(CellRef cell, const ColumnWidths &widths) const
{
    CellRange range{cell, cell};
    if (const std::optional<QString> merged = mergedRange(cell))
        range = *parseRange(*merged);
    double width = 0;
    for (int c = range.first.column; c <= range.last.column; ++c)
        width += widths.width(c);
    return width;
}

// Splits a text at its line breaks into pieces whose estimated height stays below maxRowHeight,
// filling a piece before starting the next. If two paragraphs fit together but not with a third,
// the result is the first two and then the third. A single paragraph that is too high stays whole.
// Missing or unwrapped cells get the text back undivided.
QStringList Worksheet::splitForRows(CellRef cell, const QString &text) const
{
    const CellEntry *entry = d->find(cell);
    const CellFormat *format = entry ? d->formats.at(entry->node.attribute("s").as_int(0)) : nullptr;
    if (!format || !format->wrap)
        return {text};
    // Column widths count characters of the workbook's normal font, so a larger font fits fewer:
    // width 20 with normal size 11 and cell size 22 leaves 10.
    const double width = textWidth(cell, ColumnWidths(d->root)) * d->formats.normalFontSize / format->fontSize;
    const auto fits = [&](const QString &part) {
        return heightOfLines(estimatedLines(part, width), format->fontSize) < maxRowHeight;
    };
    if (fits(text))
        return {text};
    QStringList parts;
    for (const QString &paragraph : text.split(u'\n')) {
        if (!parts.isEmpty() && fits(parts.last() + u'\n' + paragraph))
            parts.last() += u'\n' + paragraph;
        else
            parts.append(paragraph);
    }
    return parts;
}

// Makes rows higher where wrapped text needs it and does not lower any. The texts are gathered
// first; their entry pointers stay valid when rowFor() adds a row, as the maps do not move
// elements.
void Worksheet::fitRowHeights()
{
    const ColumnWidths widths(d->root);
    // Reads the height from the node on each call, so a row already grown for one cell counts with
    // its new height for the next.
    const auto heightOf = [&](int row) {
        const auto found = d->rows.find(row);
        if (found == d->rows.end())
            return widths.defaultRowHeight();
        return found->second.node.attribute("ht").as_double(widths.defaultRowHeight());
    };
    // Every wrapped text of such a row counts, the template's own as well.
    std::vector<std::pair<CellRef, const CellEntry *>> texts;
    for (const int row : d->writtenRows) {
        const auto found = d->rows.find(row);
        if (found != d->rows.end())
            for (const auto &[column, entry] : found->second.cells)
                if (!entry.text.isEmpty())
                    texts.emplace_back(CellRef{column, row}, &entry);
    }
    for (const auto &[cell, entry] : texts) {
        const CellFormat *format = d->formats.at(entry->node.attribute("s").as_int(0));
        if (!format || !format->wrap)
            continue;
        CellRange range{cell, cell};
        if (const std::optional<QString> merged = mergedRange(cell)) {
            range = *parseRange(*merged);
            // Only the first cell of a merged range is shown.
            if (!(range.first == cell))
                continue;
        }
        const double width = textWidth(cell, widths) * d->formats.normalFontSize / format->fontSize;
        const double needed = heightOfLines(estimatedLines(entry->text, width), format->fontSize);
        double available = 0;
        for (int r = range.first.row; r <= range.last.row; ++r)
            available += heightOf(r);
        // The small margin keeps rounding differences from changing a row that already fits.
        if (needed <= available + 0.05)
            continue;
        // The last row of the range grows, unless the template fixed its height.
        pugi::xml_node last = d->rowFor(range.last.row).node;
        if (last.attribute("customHeight").as_bool(false))
            continue;
        // The last row takes the whole shortfall: two rows of 15 with 45 needed have 30 available,
        // so the last becomes 15 + 45 - 30 = 30. maxRowHeight caps it.
        const double grown = std::min(maxRowHeight, heightOf(range.last.row) + needed - available);
        if (!last.attribute("ht"))
            last.append_attribute("ht");
        last.attribute("ht") = QByteArray::number(grown, 'g', 6).constData();
        d->changed = true;
    }
}

// Heights come first, because fitting may add rows and set the changed flag that is tested next. A
// sheet without a <dimension> does not get one.
void Worksheet::prepareForSave()
{
    fitRowHeights();
    if (!d->changed || d->rows.empty())
        return;
    pugi::xml_node dimension = childByLocalName(d->root, "dimension");
    if (!dimension)
        return;
    int minRow = d->rows.begin()->first;
    int maxRowSeen = d->rows.rbegin()->first;
    // Starts at the opposite ends, so the first row with cells sets both bounds.
    int minColumn = maxColumn;
    int maxColumnSeen = 1;
    for (const auto &[number, row] : d->rows) {
        if (row.cells.empty())
            continue;
        minColumn = std::min(minColumn, row.cells.begin()->first);
        maxColumnSeen = std::max(maxColumnSeen, row.cells.rbegin()->first);
    }
    // Holds when no row has a cell; the range then starts at column 1.
    if (minColumn > maxColumnSeen)
        minColumn = 1;
    // Combined with the old range, so the dimension can grow but not shrink: old A1:D10 and cells
    // in B2:F8 give A1:F10.
    if (const auto old = parseRange(fromUtf8(dimension.attribute("ref").value()))) {
        minRow = std::min(minRow, old->first.row);
        maxRowSeen = std::max(maxRowSeen, old->last.row);
        minColumn = std::min(minColumn, old->first.column);
        maxColumnSeen = std::max(maxColumnSeen, old->last.column);
    }
    const QString reference = cellReference(minColumn, minRow) + QLatin1Char(':') + cellReference(maxColumnSeen, maxRowSeen);
    if (dimension.attribute("ref"))
        dimension.attribute("ref") = toUtf8(reference).c_str();
    else
        dimension.append_attribute("ref") = toUtf8(reference).c_str();
}

}
