/*
 * Opens a workbook package, finds its parts by following relationships, and saves it after edits.
 * open() reads the archive, and load() goes from the package's relationships to the workbook part
 * and from that part's relationships to styles, shared strings and sheets. The first worksheet is
 * loaded only when asked for and is given the same PackageParts as the workbook. Edits stay in the
 * parsed trees until save() brings them into the package and writes the archive.
 */
#include "documents/xlsx/Workbook.h"

#include "documents/xlsx/CellText.h"
#include "documents/xlsx/PackageParts.h"
#include "documents/xlsx/SharedString.h"
#include "documents/xlsx/Worksheet.h"

#include <cstring>

namespace xlsx {

namespace {

// Only the last segment of the type is compared, since the transitional and strict forms of the
// format use different addresses before it. The slash keeps a longer name with the same ending
// from matching.
bool typeIs(const QString &relationshipType, const char *suffix)
{
    return relationshipType.endsWith(QLatin1Char('/') + QLatin1String(suffix));
}

// Elements of a workbook that the schema puts after <calcPr>.
const char *const afterCalcPr[] = {"oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes",
                                   "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"};

}

Workbook::Workbook() = default;
Workbook::~Workbook() = default;

std::unique_ptr<Workbook> Workbook::open(const QString &path, QString *error)
{
    std::optional<Package> package = Package::fromFile(path, error);
    if (!package)
        return nullptr;
    std::unique_ptr<Workbook> book(new Workbook);
    book->m_parts = std::make_unique<PackageParts>(std::move(*package));
    if (!book->load(error))
        return nullptr;
    return book;
}

bool Workbook::load(QString *error)
{
    PackageParts &parts = *m_parts;
    if (!parts.xml(QStringLiteral("[Content_Types].xml"), error))
        return false;
    // The empty source name selects the relationships of the package itself, in "_rels/.rels".
    for (const Relationship &rel : parts.relationships(QString()))
        if (!rel.external && typeIs(rel.type, "officeDocument"))
            m_workbookPart = rel.target;
    if (m_workbookPart.isEmpty()) {
        if (error)
            *error = QStringLiteral("no workbook part");
        return false;
    }
    pugi::xml_document *workbook = parts.xml(m_workbookPart, error);
    if (!workbook)
        return false;
    const std::vector<Relationship> relationships = parts.relationships(m_workbookPart);
    for (const Relationship &rel : relationships)
        if (!rel.external && typeIs(rel.type, "styles"))
            m_stylesPart = rel.target;
    for (const Relationship &rel : relationships) {
        if (rel.external || !typeIs(rel.type, "sharedStrings"))
            continue;
        // A declared string table that cannot be read fails the whole load, as cells refer to its
        // entries by index. Without one, m_sharedStrings stays null.
        pugi::xml_document *sst = parts.xml(rel.target, error);
        if (!sst)
            return false;
        m_sharedStrings = std::make_unique<std::vector<SharedString>>();
        for (pugi::xml_node si = sst->document_element().first_child(); si; si = si.next_sibling()) {
            if (!hasLocalName(si, "si"))
                continue;
            // Each si element adds one entry, even when empty, so that positions in the vector
            // stay equal to the indexes cells use.
            SharedString entry;
            bool rich = false;
            for (pugi::xml_node child = si.first_child(); child; child = child.next_sibling()) {
                if (hasLocalName(child, "t")) {
                    const QString text = fromUtf8(child.text().get());
                    entry.text += text;
                    // A plain text is held as a run for now, so that the decoding below treats
                    // both kinds alike; the runs are dropped again unless the entry is rich.
                    entry.runs.append(RichRun{text, {}});
                } else if (hasLocalName(child, "r")) {
                    rich = true;
                    const pugi::xml_node properties = childByLocalName(child, "rPr");
                    QByteArray xml;
                    if (properties) {
                        struct Writer : pugi::xml_writer
                        {
                            QByteArray out;
                            void write(const void *data, size_t size) override
                            {
                                out.append(static_cast<const char *>(data), qsizetype(size));
                            }
                        } writer;
                        // The formatting is kept as raw XML text, so properties this code does not
                        // know are carried along too.
                        properties.print(writer, "", pugi::format_raw);
                        xml = writer.out;
                    }
                    const QString text = fromUtf8(childByLocalName(child, "t").text().get());
                    entry.text += text;
                    entry.runs.append(RichRun{text, xml});
                }
            }
            // Escapes are undone per run, so a run boundary cannot split one.
            entry.text.clear();
            for (RichRun &run : entry.runs) {
                run.text = decodeCellText(run.text);
                entry.text += run.text;
            }
            if (!rich)
                entry.runs.clear();
            m_sharedStrings->push_back(std::move(entry));
        }
    }
    if (pugi::xml_node sheets = childByLocalName(workbook->document_element(), "sheets")) {
        for (pugi::xml_node sheet = sheets.first_child(); sheet; sheet = sheet.next_sibling()) {
            if (!hasLocalName(sheet, "sheet"))
                continue;
            QString rid;
            // The relationship id is recognised by having a prefix, whatever that prefix is:
            // "r:id" matches, "sheetId" does not.
            for (pugi::xml_attribute a = sheet.first_attribute(); a; a = a.next_attribute())
                if (std::strcmp(localName(a.name()), "id") == 0 && std::strchr(a.name(), ':'))
                    rid = fromUtf8(a.value());
            SheetEntry entry;
            entry.name = fromUtf8(sheet.attribute("name").value());
            for (const Relationship &rel : relationships) {
                if (rel.id != rid || rel.external)
                    continue;
                entry.part = rel.target;
                // Other kinds of sheet, such as chart sheets, are listed too, with isWorksheet
                // false, so m_sheets keeps the workbook's order.
                entry.isWorksheet = typeIs(rel.type, "worksheet") && parts.contains(rel.target);
            }
            m_sheets.push_back(entry);
        }
    }
    return true;
}

Worksheet *Workbook::firstWorksheet()
{
    if (m_firstLoaded)
        return m_first.get();
    // Set before the attempt, so a sheet that failed to load is not tried again and later calls
    // return null at once.
    m_firstLoaded = true;
    if (m_sheets.empty() || !m_sheets.front().isWorksheet)
        return nullptr;
    std::unique_ptr<Worksheet> sheet(new Worksheet);
    if (sheet->load(m_parts.get(), m_sheets.front().part, m_sharedStrings.get(), m_stylesPart, nullptr))
        m_first = std::move(sheet);
    return m_first.get();
}

void Workbook::setFullCalcOnLoad()
{
    pugi::xml_document *workbook = m_parts->xml(m_workbookPart);
    if (!workbook)
        return;
    pugi::xml_node root = workbook->document_element();
    pugi::xml_node calcPr = childByLocalName(root, "calcPr");
    if (!calcPr) {
        pugi::xml_node before;
        // The list is in schema order, so the first name found is the earliest element that has to
        // follow calcPr, and inserting before it keeps the sequence valid. With pivotCaches and
        // extLst present, calcPr goes before pivotCaches.
        for (const char *local : afterCalcPr) {
            before = childByLocalName(root, local);
            if (before)
                break;
        }
        const std::string name = prefixOf(root) + "calcPr";
        calcPr = before ? root.insert_child_before(name.c_str(), before) : root.append_child(name.c_str());
    }
    if (calcPr.attribute("fullCalcOnLoad"))
        calcPr.attribute("fullCalcOnLoad") = "1";
    else
        calcPr.append_attribute("fullCalcOnLoad") = "1";
}

void Workbook::removeCalcChain()
{
    // A calculation chain that names cells which no longer hold formulas
    // makes Excel "repair" the file; programs rebuild it on their own.
    for (const Relationship &rel : m_parts->relationships(m_workbookPart)) {
        if (rel.external || !typeIs(rel.type, "calcChain"))
            continue;
        // The relationship, the content type override and the part itself go together, or the
        // package would name a part it no longer has. relationships() returned a copy, so removing
        // entries here does not disturb the loop.
        m_parts->removeRelationshipsTo(m_workbookPart, rel.target);
        m_parts->removeOverrideContentType(rel.target);
        m_parts->removePart(rel.target);
    }
}

bool Workbook::save(const QString &path, QString *error, int *systemError)
{
    if (m_first)
        m_first->prepareForSave();
    // Has to precede serialize(), as it edits the relationship and content type trees, which reach
    // the archive only through that call.
    removeCalcChain();
    m_parts->serialize();
    return m_parts->package().writeTo(path, error, systemError);
}

QStringList Workbook::partNames() const
{
    return m_parts->package().partNames();
}

}
