#pragma once
// The HTML layouts of the program's resources. Only the cash-register
// receipts ("Receipt", "ReceiptCancel") are shipped; the paths of layouts
// that are not shipped stay empty.

#include <QString>

#include <optional>

class HtmlTemplateImporter
{
public:
    HtmlTemplateImporter();

    std::optional<QString> invoicePath;
    std::optional<QString> invoiceItemPath;
    std::optional<QString> invoiceItemLastPath;
    std::optional<QString> shortProtocolPath;
    std::optional<QString> shortProtocolSessionPath;
    std::optional<QString> longProtocolPath;
    std::optional<QString> longProtocolEntryPath;
    std::optional<QString> proofPath;
    std::optional<QString> proofICD10ItemPath;
    std::optional<QString> proofICD10ContainerPath;
    std::optional<QString> financePath;
    std::optional<QString> financeItemPath;

    // ":/templates/html/<name>.html" when the program ships it.
    static std::optional<QString> ResourcePath(const QString &name);
    // The layout's text; empty when it is not shipped.
    static QString Read(const QString &name);
};

// HTML snippets of composed documents and their running totals.
struct PdfObjectInserter
{
    QString InvoiceSingleItem;
    QString InvoiceSingleLastItem;
    QString ShortProtocolSessionItem;
    QString LongProtocolEntryItem;
    QString ICD10Item;
    QString ICD10Container;
    QString AccElementItem;
    double sumCost = 0;
    double totalDur = 0;
};
