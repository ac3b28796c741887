/*
 * Converts between column numbers and letters and reads cell and range texts. Parsing builds up
 * from columnNumber over parseCellReference to parseRange, and each step returns nothing as soon
 * as its part is malformed or outside the sheet, so a returned position is within the limits.
 */
#include "documents/xlsx/CellReference.h"

namespace xlsx {

QString columnName(int column)
{
    if (column < 1 || column > maxColumn)
        return QString();
    QString out;
    while (column > 0) {
        // Letters have no zero, so 1 is taken off before each division: 28 gives 27 % 26 = 1, "B",
        // then 27 / 26 = 1, "A", together "AB".
        const int digit = (column - 1) % 26;
        out.prepend(QChar(u'A' + digit));
        column = (column - 1) / 26;
    }
    return out;
}

std::optional<int> columnNumber(QStringView letters)
{
    // Three letters reach at most 18278 ("ZZZ"), so the sum cannot overflow before the limit
    // check.
    if (letters.isEmpty() || letters.size() > 3)
        return std::nullopt;
    int value = 0;
    for (const QChar c : letters) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            return std::nullopt;
        value = value * 26 + int(u - u'A' + 1);
    }
    if (value > maxColumn)
        return std::nullopt;
    return value;
}

QString cellReference(CellRef cell)
{
    return columnName(cell.column) + QString::number(cell.row);
}

std::optional<CellRef> parseCellReference(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && text.at(i) == u'$')
        ++i;
    const qsizetype lettersStart = i;
    while (i < text.size() && text.at(i).isLetter() && text.at(i).unicode() < 128)
        ++i;
    const auto column = columnNumber(text.mid(lettersStart, i - lettersStart));
    if (!column)
        return std::nullopt;
    if (i < text.size() && text.at(i) == u'$')
        ++i;
    const qsizetype digitsStart = i;
    while (i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128)
        ++i;
    // Trailing characters are refused, as in "B12x", and seven digits always fit an int.
    if (i != text.size() || i == digitsStart || i - digitsStart > 7)
        return std::nullopt;
    const int row = text.mid(digitsStart).toInt();
    if (row < 1 || row > maxRow)
        return std::nullopt;
    return CellRef{*column, row};
}

std::optional<CellRange> parseRange(QStringView text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0) {
        const auto cell = parseCellReference(text);
        if (!cell)
            return std::nullopt;
        return CellRange{*cell, *cell};
    }
    const auto a = parseCellReference(text.left(colon));
    const auto b = parseCellReference(text.mid(colon + 1));
    if (!a || !b)
        return std::nullopt;
    // Sorts columns and rows separately, so "H40:F47" becomes F40 to H47 and `contains` can rely
    // on first being the upper left corner.
    return CellRange{CellRef{qMin(a->column, b->column), qMin(a->row, b->row)},
                     CellRef{qMax(a->column, b->column), qMax(a->row, b->row)}};
}

}
