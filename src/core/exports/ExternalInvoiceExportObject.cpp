/*
 * Prepares the target folder and hands the copying to the attached invoice. Which folder that is
 * gets settled at construction; Export() then gives nothing at the first step that fails.
 */
#include "exports/ExternalInvoiceExportObject.h"

#include "model/ExternalInvoice.h"
#include "accounting/InvoiceData.h"
#include "diskimage/DmgStorageManager.h"
#include "diskimage/StorageImage.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/Paths.h"

namespace {

QUrl folderFor(const InvoiceData &bill, const QUrl &directory, bool noClientFolder)
{
    if (noClientFolder)
        return directory;
    return QUrl::fromLocalFile(directory.toLocalFile() + QLatin1Char('/')
                               + GeneralExportBaseObject::ClientFolderName(bill.client));
}

}

ExternalInvoiceExportObject::ExternalInvoiceExportObject(const InvoiceData &bill, const QUrl &directory_,
                                                         bool noClientFolder)
    : GeneralExportBaseObject(folderFor(bill, directory_, noClientFolder), std::nullopt)
{
}

std::optional<QUrl> ExternalInvoiceExportObject::Export()
{
    // Set before the checks, so that an export refused below still carries the name of its file.
    if (externalInvoice)
        fileName = externalInvoice->exportFileName();
    Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist)
        return std::nullopt;
    // The invoice file may lie in the therapist's image, which has to be attached before the copy
    // reads it.
    DmgStorageManager::attach(therapist->storageImage());
    if (!Paths::CreateFoler(directory.toLocalFile(), true))
        return std::nullopt;
    if (!externalInvoice)
        return std::nullopt;
    return externalInvoice->ExportInvoice(directory);
}
