/*
 * Walks a formula once from left to right and rewrites only the references in it. At each token
 * start it tries column ranges, row ranges and single cells; quoted parts, names and operators are
 * copied. With a row offset of 2, "SUM(A1:$B$2)" becomes "SUM(A3:$B$2)": the name is copied, and
 * the two corners are handled as separate cells with the colon between them.
 */
#include "documents/xlsx/FormulaShift.h"

#include "documents/xlsx/CellReference.h"

#include <QRegularExpression>

namespace xlsx {

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'\\';
}

QString shiftColumn(const QString &dollar, const QString &letters, int offset, bool *broken)
{
    // A "$" pins the column, and an offset of 0 keeps the letters as they were written, lower case
    // included.
    if (!dollar.isEmpty() || offset == 0)
        return dollar + letters;
    const int column = columnNumber(letters).value_or(0) + offset;
    // The flag is only ever set here, never cleared, so a caller can share one flag between both
    // halves of a reference and test it once.
    if (column < 1 || column > maxColumn) {
        *broken = true;
        return QString();
    }
    return columnName(column);
}

QString shiftRow(const QString &dollar, const QString &digits, int offset, bool *broken)
{
    if (!dollar.isEmpty() || offset == 0)
        return dollar + digits;
    const int row = digits.toInt() + offset;
    // Row 5 moved by -7 would be -2, which is off the sheet; the caller then writes the error text
    // for the whole reference.
    if (row < 1 || row > maxRow) {
        *broken = true;
        return QString();
    }
    return QString::number(row);
}

}

QString shiftFormula(const QString &formula, int rowOffset, int columnOffset)
{
    static const QRegularExpression cell(QStringLiteral("(\\$?)([A-Za-z]{1,3})(\\$?)([0-9]{1,7})"));
    static const QRegularExpression columns(QStringLiteral("(\\$?)([A-Za-z]{1,3}):(\\$?)([A-Za-z]{1,3})"));
    static const QRegularExpression rows(QStringLiteral("(\\$?)([0-9]{1,7}):(\\$?)([0-9]{1,7})"));
    const auto anchored = QRegularExpression::NormalMatch;
    // A match has to begin exactly at `i`; otherwise the search would run ahead and skip the text
    // before a later reference.
    const auto atOffset = QRegularExpression::AnchorAtOffsetMatchOption;

    QString out;
    qsizetype i = 0;
    const qsizetype n = formula.size();
    // What follows decides whether a match is a reference: "LOG10" before "(" is a function and
    // "A1" before "!" is a sheet name, so neither may be moved.
    auto endsToken = [&](qsizetype end) {
        if (end >= n)
            return true;
        const QChar c = formula.at(end);
        return !isNameChar(c) && c != u'(' && c != u'!';
    };
    while (i < n) {
        const QChar c = formula.at(i);
        // Texts and quoted sheet names are copied as they stand.
        if (c == u'"' || c == u'\'') {
            qsizetype j = i + 1;
            while (j < n) {
                if (formula.at(j) == c) {
                    // A doubled quote stands for one quote inside the text and does not end it.
                    if (j + 1 < n && formula.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // For a text that is never closed `j` reaches `n`; the minimum keeps the copy inside
            // the formula, and the loop then ends.
            out += formula.mid(i, qMin(n, j + 1) - i);
            i = j + 1;
            continue;
        }
        // Looking back one character keeps the tail of a longer name from being taken for a
        // reference.
        const bool startsToken = i == 0 || !isNameChar(formula.at(i - 1));
        if (startsToken && (c == u'$' || c.isLetterOrNumber())) {
            // Whole columns such as "A:C" move by the column offset alone and whole rows such as
            // "2:5" by the row offset alone. Both must be tried before the name branch, which
            // would copy their ends unmoved.
            QRegularExpressionMatch m = columns.match(formula, i, anchored, atOffset);
            if (m.hasMatch() && endsToken(m.capturedEnd())) {
                bool broken = false;
                const QString a = shiftColumn(m.captured(1), m.captured(2), columnOffset, &broken);
                const QString b = shiftColumn(m.captured(3), m.captured(4), columnOffset, &broken);
                // One end off the sheet is enough to replace the whole range, as half a range
                // would be no valid reference.
                out += broken ? QStringLiteral("#REF!") : a + u':' + b;
                i = m.capturedEnd();
                continue;
            }
            m = rows.match(formula, i, anchored, atOffset);
            if (m.hasMatch() && endsToken(m.capturedEnd())) {
                bool broken = false;
                const QString a = shiftRow(m.captured(1), m.captured(2), rowOffset, &broken);
                const QString b = shiftRow(m.captured(3), m.captured(4), rowOffset, &broken);
                out += broken ? QStringLiteral("#REF!") : a + u':' + b;
                i = m.capturedEnd();
                continue;
            }
            m = cell.match(formula, i, anchored, atOffset);
            if (m.hasMatch() && endsToken(m.capturedEnd())) {
                bool broken = false;
                const QString col = shiftColumn(m.captured(1), m.captured(2), columnOffset, &broken);
                const QString row = shiftRow(m.captured(3), m.captured(4), rowOffset, &broken);
                out += broken ? QStringLiteral("#REF!") : col + row;
                i = m.capturedEnd();
                continue;
            }
            // Some other name (a function, TRUE, a sheet): copied whole.
            qsizetype j = i;
            // The character at `i` itself passes this test, so the scan moves on by at least one
            // and the outer loop cannot stall.
            while (j < n && (isNameChar(formula.at(j)) || formula.at(j) == u'$'))
                ++j;
            out += formula.mid(i, j - i);
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}
