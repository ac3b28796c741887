#pragma once
// Copies an invoice file attached to a transaction into an export, in place
// of a newly generated workbook.

#include "exports/GeneralExportBaseObject.h"

class ExternalInvoice;
class InvoiceData;

class ExternalInvoiceExportObject : public GeneralExportBaseObject
{
public:
    // Into the client's code-name folder below `directory`, or into
    // `directory` itself when `noClientFolder` is set.
    ExternalInvoiceExportObject(const InvoiceData &bill, const QUrl &directory, bool noClientFolder);

    // The file to copy; set by whoever builds the object.
    ExternalInvoice *externalInvoice = nullptr;

    // The copy; none when the folder cannot be made, there is no file or the
    // copy failed (that failure is reported by the copy itself).
    std::optional<QUrl> Export() override;
};
