#pragma once
// Cell texts as the file keeps them: characters XML 1.0 cannot carry are
// written as "_xHHHH_" (so "_x" itself must be escaped as "_x005F_x"), and a
// cell holds at most 32,767 characters.

#include <QString>

namespace xlsx {

inline constexpr qsizetype maxCellTextLength = 32767;

// The text for a <t> element.
QString encodeCellText(const QString &text);
// What a <t> element stands for.
QString decodeCellText(const QString &stored);
// Cut to the cell limit without splitting a surrogate pair.
QString truncateCellText(const QString &text);

}
