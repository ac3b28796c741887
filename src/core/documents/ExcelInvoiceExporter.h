#pragma once
// The invoice workbook of a bill: the client's own invoice template or the
// active one, filled with dates, practitioner, client, rows, totals and the
// payment code.

#include "accounting/InvoiceData.h"
#include "documents/ExcelExportBaseObj.h"

class ExcelInvoiceExporter : public ExcelExportBaseObj
{
public:
    // Into the client's code-name folder below `directory`, or into
    // `directory` itself with `noClientFolder`. Throws ExcelError.
    ExcelInvoiceExporter(const InvoiceData &bill, const QUrl &directory, bool noClientFolder);

    // The input, kept for attaching the written file to the transaction.
    InvoiceData bill;
    // Made from the booking alone: the bill's sessions no longer add up to it.
    bool changedSinceBooking = false;

    // "Rechnung_<number>[_Anonym].xlsx" as one path component.
    static QString FileName(const InvoiceData &bill);
    static QUrl TemplateFor(const InvoiceData &bill);
};
