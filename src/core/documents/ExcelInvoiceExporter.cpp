/*
 * Builds the workbook of one bill: the constructor picks template, client folder and file name for
 * the base class, then fills the opened sheet. The template depends on the client and on whether
 * VAT is enabled for the transaction.
 */
#include "documents/ExcelInvoiceExporter.h"

#include "model/AccElement.h"
#include "documents/TemplateManager.h"
#include "model/Client.h"
#include "shell/Extensions.h"

#include <QFileInfo>

namespace {

bool vatOf(const InvoiceData &bill)
{
    return InvoiceVat::of(bill.accElement).enabled;
}

}

QString ExcelInvoiceExporter::FileName(const InvoiceData &bill)
{
    // A bill numbered 17 gives "Rechnung_17.xlsx", or "Rechnung_17_Anonym.xlsx" for the anonymous
    // variant; a missing number leaves that part empty.
    QString name = QStringLiteral("Rechnung_") + bill.billCode.value_or(QString());
    if (bill.target == AccElementAnonymity::anonym)
        name += QStringLiteral("_Anonym");
    // Reference numbers may carry "/" ("2024/017").
    return safePathComponent(name + QStringLiteral(".xlsx"));
}

QUrl ExcelInvoiceExporter::TemplateFor(const InvoiceData &bill)
{
    TemplateManager::install();
    const bool vat = vatOf(bill);
    if (bill.client) {
        // The client's own template counts only while its file exists; otherwise the active one is
        // used.
        if (const std::optional<QUrl> own = bill.client->invoiceTemplateURL(vat)) {
            const QString path = own->scheme() == QStringLiteral("qrc") ? QLatin1Char(':') + own->path() : own->toLocalFile();
            if (QFileInfo::exists(path))
                return *own;
        }
    }
    return TemplateManager::GetActiveTemplate(ExcelExportType::Invoice, false, vat);
}

// The base class is built before the member `bill`, so its arguments must come from the parameter
// `bill_`.
ExcelInvoiceExporter::ExcelInvoiceExporter(const InvoiceData &bill_, const QUrl &directory, bool noClientFolder)
    : ExcelExportBaseObj(TemplateFor(bill_), directory,
                         noClientFolder ? QString() : GeneralExportBaseObject::ClientFolderName(bill_.client),
                         FileName(bill_)),
      bill(bill_)
{
    if (!workSheet)
        return;
    ReplaceDateKeywords();
    ReplaceTherapistKeywords();
    // The placeholder stands in for a missing client until ExcelExporter::removeDummyClients
    // deletes it.
    Client *client = bill.client ? bill.client : Client::createBillDummy();
    // A bill without a target is treated as anonymous.
    const bool anonymous = !bill.target || bill.target == AccElementAnonymity::anonym;
    ReplaceClientKeywords(client, anonymous);
    ReplaceInvoiceKeywords(bill);
    // Runs last, after all replacements have put their values in.
    RefreshFormulas();
}
