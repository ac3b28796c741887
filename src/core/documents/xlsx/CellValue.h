#pragma once
// What a cell holds, as read back from a worksheet, and the runs of a rich
// text.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace xlsx {

// One run of a rich text; `properties` is its <rPr> element as XML, empty
// for a run without formatting.
struct RichRun
{
    QString text;
    QByteArray properties;
    bool operator==(const RichRun &o) const = default;
};

struct CellValue
{
    enum class Type { Empty, Number, Text, Boolean, Error };
    Type type = Type::Empty;
    double number = 0;
    bool boolean = false;
    // Text cells; the error code of error cells.
    QString text;
    // Runs of a rich text cell; empty for plain text.
    QList<RichRun> runs;
    // The formula without "=", for formula cells.
    std::optional<QString> formula;
    // A formula cell that still carries a stored result.
    bool hasStoredResult = false;
    // The cell's style index; 0 when it has none.
    int style = 0;
};

}
