#pragma once
// An open copy of an .xlsx workbook. The template file is only read; edits
// stay in memory until save() writes a new file.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace xlsx {

class PackageParts;
class Worksheet;
struct SharedString;

class Workbook
{
public:
    ~Workbook();
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    // A workbook file or resource path (":/…"); null with the reason when it
    // cannot be read as a workbook.
    static std::unique_ptr<Workbook> open(const QString &path, QString *error = nullptr);

    // Worksheets and chart sheets, in the workbook's order.
    int sheetCount() const { return int(m_sheets.size()); }
    // The first sheet when it is a worksheet, else null.
    Worksheet *firstWorksheet();

    // Programs recompute every formula when they open the saved file.
    void setFullCalcOnLoad();

    // Writes a new archive at `path`, which must not exist yet.
    // `systemError`, when given, receives the errno of a refused write.
    bool save(const QString &path, QString *error, int *systemError = nullptr);

    QStringList partNames() const;

private:
    Workbook();
    bool load(QString *error);
    void removeCalcChain();

    struct SheetEntry
    {
        QString name;
        QString part;
        bool isWorksheet = false;
    };
    std::unique_ptr<PackageParts> m_parts;
    QString m_workbookPart;
    QString m_stylesPart;
    std::vector<SheetEntry> m_sheets;
    std::unique_ptr<std::vector<SharedString>> m_sharedStrings;
    std::unique_ptr<Worksheet> m_first;
    bool m_firstLoaded = false;
};

}
