/*
 * Turns a URL into a path Qt can open and loads the workbook found there, returning null on
 * failure.
 */
#include "documents/ExcelImporter.h"

#include "documents/xlsx/Workbook.h"
#include "shell/LogManager.h"

#include <QFileInfo>

QString ExcelImporter::pathOf(const QUrl &url)
{
    // "qrc:/a/b.xlsx" becomes ":/a/b.xlsx"; toLocalFile would give an empty string for this
    // scheme.
    if (url.scheme() == QStringLiteral("qrc"))
        return QLatin1Char(':') + url.path();
    return url.toLocalFile();
}

std::unique_ptr<xlsx::Workbook> ExcelImporter::Open(const QUrl &url)
{
    const QString path = pathOf(url);
    // A missing file returns null without a log entry.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return nullptr;
    QString error;
    std::unique_ptr<xlsx::Workbook> book = xlsx::Workbook::open(path, &error);
    if (!book)
        LOG_ERROR_IN("Open(url:)", QStringLiteral("The workbook cannot be read: ") + error);
    return book;
}
