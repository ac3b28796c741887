#pragma once
// Cell positions of a worksheet: 1-based column and row numbers and their
// "B12" form.

#include <QString>
#include <QStringView>

#include <optional>

namespace xlsx {

struct CellRef
{
    int column = 0;
    int row = 0;
    bool operator==(const CellRef &o) const = default;
};

// Columns run to "XFD" and rows to 1,048,576 in every spreadsheet program.
inline constexpr int maxColumn = 16384;
inline constexpr int maxRow = 1048576;

// 1 -> "A", 27 -> "AA"; empty outside 1..maxColumn.
QString columnName(int column);
// "AA" -> 27; none for anything but 1-3 letters within the limit.
std::optional<int> columnNumber(QStringView letters);
// "B12" for column 2, row 12.
QString cellReference(CellRef cell);
inline QString cellReference(int column, int row) { return cellReference(CellRef{column, row}); }
// "B12" or "$B$12"; none when it is not one cell within the limits.
std::optional<CellRef> parseCellReference(QStringView text);

struct CellRange
{
    CellRef first;
    CellRef last;
    bool contains(CellRef cell) const
    {
        return cell.column >= first.column && cell.column <= last.column && cell.row >= first.row
            && cell.row <= last.row;
    }
};
// "F40:H47" or a single "F40".
std::optional<CellRange> parseRange(QStringView text);

}
