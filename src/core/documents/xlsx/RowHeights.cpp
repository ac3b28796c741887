/*
 * Works out how wide a sheet's columns are, how many lines a text takes in such a width and how
 * high a row must be for them. readCellFormats() supplies the wrap flag and font size per style
 * index and ColumnWidths the width per column; estimatedLines() turns a width into a line count,
 * which heightOfLines() combines with the font size. Absent or malformed styles lead to an empty
 * format list rather than an error.
 */
#include "documents/xlsx/RowHeights.h"

#include "documents/xlsx/PackageParts.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace xlsx {

namespace {

bool isTrue(const pugi::xml_attribute &attribute)
{
    return std::strcmp(attribute.value(), "1") == 0 || std::strcmp(attribute.value(), "true") == 0;
}

}

CellFormats readCellFormats(PackageParts &parts, const QString &stylesPart)
{
    CellFormats out;
    if (stylesPart.isEmpty())
        return out;
    // Read from its bytes: the styles part is saved as it came.
    const QByteArray bytes = parts.package().part(stylesPart);
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
        return out;
    const pugi::xml_node root = doc.document_element();
    std::vector<double> fontSizes;
    // A font without a size still adds a 0, because fontId counts positions in this list; the
    // formats below use the normal size in its place.
    for (pugi::xml_node font = childByLocalName(root, "fonts").first_child(); font; font = font.next_sibling())
        if (hasLocalName(font, "font"))
            fontSizes.push_back(childByLocalName(font, "sz").attribute("val").as_double(0));
    if (!fontSizes.empty() && fontSizes.front() > 0)
        out.normalFontSize = fontSizes.front();
    for (pugi::xml_node xf = childByLocalName(root, "cellXfs").first_child(); xf; xf = xf.next_sibling()) {
        if (!hasLocalName(xf, "xf"))
            continue;
        CellFormat format;
        format.wrap = isTrue(childByLocalName(xf, "alignment").attribute("wrapText"));
        const int font = xf.attribute("fontId").as_int(0);
        format.fontSize = font >= 0 && size_t(font) < fontSizes.size() && fontSizes[size_t(font)] > 0
            ? fontSizes[size_t(font)]
            : out.normalFontSize;
        out.formats.push_back(format);
    }
    return out;
}

int estimatedLines(const QString &text, double widthInCharacters)
{
    // A column width counts digits of the normal font; an average letter of
    // running text is a little narrower, and a cell keeps a small margin.
    const double capacity = std::max(1.0, widthInCharacters * 1.15 - 0.5);
    int lines = 0;
    for (const QString &paragraph : text.split(u'\n')) {
        // An empty paragraph still takes a line, so "a", a blank line and "b" make three.
        int inParagraph = 1;
        double used = 0;
        for (const QString &word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            const double length = word.size();
            const double needed = used > 0 ? used + 1 + length : length;
            if (needed <= capacity) {
                used = needed;
                continue;
            }
            if (used > 0)
                ++inParagraph;
            // A word longer than a line is broken where the line ends.
            const int extra = int(std::ceil(length / capacity)) - 1;
            // At a width of 10 the capacity is 11, so a word of 25 letters needs ceil(25 / 11) - 1
            // = 2 extra lines and leaves 3 characters used on the last one.
            inParagraph += extra;
            used = length - extra * capacity;
        }
        lines += inParagraph;
    }
    return std::max(1, lines);
}

double heightOfLines(int lines, double fontSize)
{
    // One line fits a row of the font's default height; more need a little room.
    const double points = lines * fontSize * 1.3 + (lines > 1 ? 1.5 : 0);
    // Two lines at 10 points give 26 + 1.5 = 27.5. The result is rounded up to a tenth, and 40
    // such lines, 521.5, are cut to maxRowHeight.
    return std::min(maxRowHeight, std::ceil(points * 10) / 10);
}

ColumnWidths::ColumnWidths(const pugi::xml_node &worksheet)
{
    const pugi::xml_node format = childByLocalName(worksheet, "sheetFormatPr");
    // A stated default width wins over one built from baseColWidth, where 10 gives 10.71; with
    // neither, the member's initial value stays.
    if (const pugi::xml_attribute width = format.attribute("defaultColWidth"))
        m_defaultWidth = width.as_double(m_defaultWidth);
    else if (const pugi::xml_attribute base = format.attribute("baseColWidth"))
        m_defaultWidth = base.as_double(8) + 0.71;
    m_defaultRowHeight = format.attribute("defaultRowHeight").as_double(m_defaultRowHeight);
    for (pugi::xml_node col = childByLocalName(worksheet, "cols").first_child(); col; col = col.next_sibling())
        if (hasLocalName(col, "col") && col.attribute("width"))
            m_spans.push_back(Span{col.attribute("min").as_int(0), col.attribute("max").as_int(0),
                                   col.attribute("width").as_double(m_defaultWidth)});
}

double ColumnWidths::width(int column) const
{
    // Both ends of a span are inclusive, and column has to be counted as min and max are. The
    // first matching span wins; columns that are not listed, or are listed without a width, get
    // the default.
    for (const Span &span : m_spans)
        if (column >= span.min && column <= span.max)
            return span.width;
    return m_defaultWidth;
}

}
