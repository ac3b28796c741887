// Workbooks, as the user's Excel templates arrive: opened, read cell by cell,
// filled and saved as the document exporters do.
#include "FuzzMain.h"

#include "documents/xlsx/Workbook.h"
#include "documents/xlsx/Worksheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

// Takes one input through a workbook's whole round: the bytes become a file, and a workbook that
// opens has its first sheet read, changed and saved under a second name in the same folder. Input
// that gives no file or no workbook ends the run early with 0, as a full round does. What the
// reads and the save return is dropped, so a wrong value goes unnoticed here and only a crash or a
// sanitizer's stop counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzFile(QStringLiteral("Vorlage.xlsx"), data, size);
    if (path.isEmpty())
        return 0;
    QString error;
    const std::unique_ptr<xlsx::Workbook> book = xlsx::Workbook::open(path, &error);
    if (!book)
        return 0;
    if (xlsx::Worksheet *sheet = book->firstWorksheet()) {
        std::optional<xlsx::CellRef> first;
        sheet->forEachCell([&](xlsx::CellRef cell, const QString &) {
            if (!first)
                first = cell;
            sheet->value(cell);
            sheet->hasFormula(cell);
            sheet->mergedRange(cell);
            sheet->replacedRuns(cell, QStringLiteral("{Name}"), QStringLiteral("Wert"));
            return true;
        });
        // A sheet without cells is filled from column 1, row 1; the number below then lands in
        // column 2, row 1.
        const xlsx::CellRef cell = first.value_or(xlsx::CellRef{1, 1});
        sheet->splitForRows(cell, QStringLiteral("eine Zeile\nzweite Zeile"));
        sheet->setText(cell, QStringLiteral("Text"));
        sheet->setNumber(xlsx::CellRef{cell.column + 1, cell.row}, 12.5, cell);
        sheet->clearFormulaResults();
    }
    book->setFullCalcOnLoad();
    const QString saved = QFileInfo(path).dir().filePath(QStringLiteral("Rechnung.xlsx"));
    QFile::remove(saved);
    book->save(saved, &error);
    return 0;
}
