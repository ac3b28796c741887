#pragma once
// The template workbooks of each document kind: one folder per kind below
// Documents/Sorvalin/ExportVorlagen, one active template per kind recorded
// with the practitioner, and the program's own default templates as the
// fallback.

#include "documents/ExcelExportType.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class TemplateItem;

class TemplateManager
{
public:
    static inline const QString defaultInvoiceTemplateName = QStringLiteral("TemplateInvoice");
    static inline const QString defaultInvoiceVatTemplateName = QStringLiteral("TemplateInvoiceVat");

    // The kind's folder, made when missing. Both VAT variants share it.
    static QUrl GetTemplatePath(ExcelExportType exportType, bool vat);
    // The kind's workbooks (subfolders included), sorted by name.
    static QList<std::shared_ptr<TemplateItem>> GetTemplates(ExcelExportType type);
    // The template to fill: the active one, or the default of the asked VAT
    // variant. A recorded file that has gone is announced once and
    // forgotten, and the default of the same variant is used.
    static QUrl GetActiveTemplate(ExcelExportType exportType, bool useDefault, bool vat);
    static bool IsActiveTemplate(const QUrl &url, ExcelExportType type);
    static void SetActiveTemplate(const TemplateItem &item);
    static void ResetActiveTemplate(ExcelExportType type);
    // A copy of the user's workbook in the kind's folder, never over another.
    static std::optional<QUrl> AddNewTemplate(ExcelExportType type, const QUrl &pathToSourceFile);
    // A copy of the default template in the kind's folder, which the user may edit.
    static std::optional<QUrl> CopyDefaultTemplate(ExcelExportType type, bool vat);
    static void DeleteTemplate(const TemplateItem &item);

    // "qrc:/templates/xlsx/<name>.xlsx" of the kind's default.
    static QUrl DefaultTemplateUrl(ExcelExportType type, bool vat);
    static QString FolderName(ExcelExportType type);

    // Lets client records find their invoice templates; harmless to repeat.
    static void install();
};
