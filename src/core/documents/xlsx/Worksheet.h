#pragma once
// One worksheet of an open workbook: its cells by position, in row-major
// order, and the edits the document templates need. Rows are never inserted
// or moved, so merged ranges, formulas and validations keep their places.
// Every text written is an inline string; cells that are not written keep
// their shared strings.

#include "documents/xlsx/CellReference.h"
#include "documents/xlsx/CellValue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace xlsx {

class ColumnWidths;
class PackageParts;
struct SharedString;

class Worksheet
{
public:
    ~Worksheet();
    Worksheet(const Worksheet &) = delete;
    Worksheet &operator=(const Worksheet &) = delete;

    QString partName() const;

    // Visits the cells in row-major order with their text (empty for
    // formulas, numbers and booleans) until `visit` returns false.
    void forEachCell(const std::function<bool(CellRef cell, const QString &text)> &visit) const;
    int cellCount() const;
    bool hasCell(CellRef cell) const;
    // The text of a text cell; empty for every other cell, formulas included.
    QString cellText(CellRef cell) const;
    bool hasFormula(CellRef cell) const;
    CellValue value(CellRef cell) const;
    // The runs of a text cell (one run without formatting for plain text).
    QList<RichRun> runs(CellRef cell) const;

    // Writing creates a missing cell (and row) in order, with the style of
    // `styleOf` when given; an existing cell keeps its own style. A cell of
    // a shared formula first gives every cell of that formula its own.
    // Empty text leaves a blank cell.
    void setText(CellRef cell, const QString &text, std::optional<CellRef> styleOf = std::nullopt);
    void setRichText(CellRef cell, const QList<RichRun> &runs, std::optional<CellRef> styleOf = std::nullopt);
    // A number that is not finite leaves a blank cell.
    void setNumber(CellRef cell, double number, std::optional<CellRef> styleOf = std::nullopt);

    // The runs of the cell with every `keyword` replaced; runs that hold a
    // keyword whole keep their formatting, otherwise the text becomes plain.
    QList<RichRun> replacedRuns(CellRef cell, const QString &keyword, const QString &value) const;

    // The reference ("F40:H47") of the merged range holding the cell.
    std::optional<QString> mergedRange(CellRef cell) const;

    // The text in parts at its line breaks, each short enough for one row of
    // the cell's column (a row is at most 409 points high); the whole text
    // when it fits or the cell does not wrap.
    QStringList splitForRows(CellRef cell, const QString &text) const;

    // Drops the stored results of formulas, so programs compute them anew.
    void clearFormulaResults();

    // Places a PNG picture from the top-left corner of `from` to the
    // top-left corner of `to`, or `sizeEmu` square at `from` without `to`.
    // Another picture of the sheet (a logo) stays.
    bool addPicture(const QByteArray &png, CellRef from, std::optional<CellRef> to, qint64 sizeEmu, QString *error);

    // Brings <dimension> up to date; the workbook calls it before saving.
    void prepareForSave();

private:
    friend class Workbook;
    Worksheet();
    // false with the reason when the part is no readable worksheet.
    bool load(PackageParts *parts, const QString &partName, const std::vector<SharedString> *sharedStrings,
              const QString &stylesPart, QString *error);
    // Gives rows that received wrapped text the height the text needs.
    void fitRowHeights();
    // The width in characters of the cell, or of the merged range it starts.
    double textWidth(CellRef cell, const ColumnWidths &widths) const;

    struct Data;
    std::unique_ptr<Data> d;
};

}
