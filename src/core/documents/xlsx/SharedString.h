#pragma once
// One entry of a workbook's shared string table.

#include "documents/xlsx/CellValue.h"

namespace xlsx {

struct SharedString
{
    QString text;
    // Empty for a plain entry.
    QList<RichRun> runs;
};

}
