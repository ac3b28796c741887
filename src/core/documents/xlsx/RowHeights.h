#pragma once
// Heights for rows that received wrapped text. Spreadsheet programs take a
// row's stored height (or the sheet's default) when they open a file and do
// not measure its texts again, so a long protocol text written into a
// one-line row would be cut off on screen and run over the next row in
// print. The estimate counts characters against the column width, rounding
// up, so a row rather gets a line too many than one too few.

#include <QString>

#include <pugixml.hpp>

#include <vector>

namespace xlsx {

class PackageParts;

struct CellFormat
{
    bool wrap = false;
    double fontSize = 0;
};

struct CellFormats
{
    std::vector<CellFormat> formats;
    // The size of the workbook's normal font, which column widths count in.
    double normalFontSize = 11;

    const CellFormat *at(int styleIndex) const
    {
        return styleIndex >= 0 && size_t(styleIndex) < formats.size() ? &formats[size_t(styleIndex)] : nullptr;
    }
};

// The cell formats of the styles part; none for a workbook without one.
CellFormats readCellFormats(PackageParts &parts, const QString &stylesPart);

// The lines a text takes in a wrapping cell `widthInCharacters` wide.
int estimatedLines(const QString &text, double widthInCharacters);

// The height in points of `lines` lines of a font of `fontSize` points.
double heightOfLines(int lines, double fontSize);

// Rows cannot be higher than this in any spreadsheet program.
inline constexpr double maxRowHeight = 409;

// The widths of the worksheet's columns from <cols> and <sheetFormatPr>.
class ColumnWidths
{
public:
    explicit ColumnWidths(const pugi::xml_node &worksheet);
    double width(int column) const;
    double defaultRowHeight() const { return m_defaultRowHeight; }

private:
    struct Span
    {
        int min;
        int max;
        double width;
    };
    std::vector<Span> m_spans;
    double m_defaultWidth = 8.43;
    double m_defaultRowHeight = 15;
};

}
