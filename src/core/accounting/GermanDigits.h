#pragma once
// How German texts write the digits of a whole number: plain ("1500"), or
// in threes after one to three leading digits, parted by points ("1.500")
// or by blanks ("1 500"; a plain, no-break or narrow no-break space, as a
// document or a German number format writes them), never by both. Counts
// and amounts typed by the user are read by this one rule, so "1 500" is
// 1500 and "4 5" is no number.

#include <QString>
#include <QStringView>

#include <optional>

namespace GermanDigits {

// A blank that may part groups of thousands.
bool isGroupBlank(QChar c);

// The digits of `text` when it is a whole number written so, without their
// grouping; none for anything else ("4 5", "1.50", "1.500 000", "0.500",
// "").
std::optional<QString> ungrouped(QStringView text);

}
