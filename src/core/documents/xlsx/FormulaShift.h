#pragma once
// Moves the relative references of a formula, as a spreadsheet program does
// when it copies the formula to another cell; the cells of a shared formula
// get their own formulas this way before one of them is overwritten.

#include <QString>

namespace xlsx {

// References that leave the sheet become "#REF!".
QString shiftFormula(const QString &formula, int rowOffset, int columnOffset);

}
