/*
 * Gathers invoice workbooks and copies of attached invoice files in two lists, then writes both in
 * one run. AddInvoice decides per bill whether to refuse it, queue a copy of the file already
 * attached, or fill a new workbook. CreateAll then handles the workbooks first, through
 * SaveExporter, which also attaches a written invoice to its transaction, and the copies second.
 * It ends by emptying both lists and deleting the placeholder clients. The public result lists
 * describe the last run, except billsInProgress, which AddInvoice fills before the run and
 * CreateAll therefore does not clear.
 */
#include "documents/ExcelExporter.h"

#include "model/AccElement.h"
#include "model/ExternalInvoice.h"
#include "accounting/InvoiceData.h"
#include "documents/ExcelError.h"
#include "documents/ExcelInvoiceExporter.h"
#include "exports/ExternalInvoiceExportObject.h"
#include "finances/BillCreation.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "shell/DesktopOpener.h"
#include "shell/Extensions.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"
#include "shell/WriteRefusal.h"
#include "store/Context.h"

#include <QFileInfo>

// Defined here because the header only forward-declares the element types of both lists, and
// unique_ptr needs the complete types to destroy them.
ExcelExporter::ExcelExporter() = default;
ExcelExporter::~ExcelExporter() = default;

void ExcelExporter::noteBillsInProgress(const QStringList &codes)
{
    for (const QString &code : codes)
        if (!billsInProgress.contains(code))
            billsInProgress.append(code);
}

bool ExcelExporter::AddInvoice(AccElement *accElement, const QUrl &directory, AccElementAnonymity mode,
                               bool noClientFolder)
{
    const InvoiceData bill(accElement, mode);
    // A transaction barred from getting an invoice still passes when one was already created
    // externally, since the overload below can then queue a copy. accElement is dereferenced here
    // and must not be null.
    if (accElement->GenerateInvoiceIsForbidden() && !accElement->ExternalInvoiceCreated())
        return false;
    // The file valid for both kinds goes with the non-anonymous request.
    if (mode == AccElementAnonymity::anonym && accElement->GetExternalInvoice(AccElementAnonymity::any))
        return false;
    return AddInvoice(bill, directory, noClientFolder);
}

bool ExcelExporter::AddInvoice(const InvoiceData &bill, const QUrl &directory, bool noClientFolder)
{
    // Checked before the attachment lookup, so a bill in progress yields neither a copy nor a
    // workbook. The caller can tell this false from the others by the number in billsInProgress.
    if (bill.accElement && BillCreation::InProgress(bill.accElement)) {
        noteBillsInProgress({bill.accElement->billCode()});
        return false;
    }
    // An attached file takes precedence over a new workbook. A bill without a target or without a
    // transaction has nothing to look up and goes straight to the workbook.
    if (bill.target && bill.accElement) {
        if (ExternalInvoice *attached = bill.accElement->GetExternalInvoice(*bill.target)) {
            auto copy = std::make_unique<ExternalInvoiceExportObject>(bill, directory, noClientFolder);
            copy->externalInvoice = attached;
            externalInvoiceObjects.push_back(std::move(copy));
            return true;
        }
    }
    // A file attached when the bill was made holds what was booked; a new
    // one is made from the sessions as they are now, and where those no
    // longer add up to the booking, from the booking alone.
    InvoiceData printed = bill;
    // Asked of the bill as passed in, before PrintBookingOnly alters the copy. The answer travels
    // with the exporter, because CreateAll reports it only once the file is written.
    const bool changed = !bill.AgreesWithBooking();
    if (changed)
        printed.PrintBookingOnly();
    // The constructor already fills the workbook and may throw, so the exporter joins the list
    // afterwards and a failed one leaves the list as it was.
    try {
        auto invoice = std::make_unique<ExcelInvoiceExporter>(printed, directory, noClientFolder);
        invoice->changedSinceBooking = changed;
        exporterList.push_back(std::move(invoice));
    } catch (const ExcelError &error) {
        LOG_ERROR_IN("AddInvoice(bill:directory:_:)", error.text());
        return false;
    }
    return true;
}

void ExcelExporter::noteChangedSinceBooking(const ExcelExportBaseObj &written)
{
    // exporterList holds the base type, so documents other than invoices arrive here too and are
    // passed over.
    const auto *invoice = dynamic_cast<const ExcelInvoiceExporter *>(&written);
    if (!invoice || !invoice->changedSinceBooking || !invoice->bill.accElement)
        return;
    const QString code = invoice->bill.accElement->billCode();
    // One bill can be written in two anonymity variants; its number is listed and logged a single
    // time.
    if (billsChangedSinceBooking.contains(code))
        return;
    billsChangedSinceBooking.append(code);
    LOG_ERROR_IN("CreateAll(openAll:isTest:)",
                 QStringLiteral("The sessions of a bill no longer add up to its booked amount; its invoice shows the "
                                "booking"));
}

QString ExcelExporter::changedSinceBookingText(const QStringList &codes)
{
    // Exactly one code selects the singular wording; every other count, zero included, gets the
    // plural.
    return (codes.size() == 1
                ? QStringLiteral("Die Rechnung %1 weist nur den gebuchten Betrag aus, ohne die einzelnen Sessions: Ihre "
                                 "Sessions wurden geändert, seit sie gebucht wurde, und ergeben nicht mehr den gebuchten "
                                 "Betrag. Eine Rechnung weist nur aus, was gebucht ist.")
                : QStringLiteral("Die Rechnungen %1 weisen nur die gebuchten Beträge aus, ohne die einzelnen Sessions: "
                                 "Ihre Sessions wurden geändert, seit sie gebucht wurden, und ergeben nicht mehr die "
                                 "gebuchten Beträge. Eine Rechnung weist nur aus, was gebucht ist."))
        .arg(germanEnumeration(codes));
}

std::optional<QUrl> ExcelExporter::SaveExporter(ExcelExportBaseObj &exporter, bool isTest)
{
    QString why;
    const std::optional<QUrl> written = exporter.Save(&why);
    // Collects causes across the batch: ten files refused for the same reason add one entry, and
    // an empty reason adds none.
    const auto note = [this](const QString &reason) {
        if (!reason.isEmpty() && !failureReasons.contains(reason))
            failureReasons.append(reason);
    };
    note(why);
    auto *invoice = dynamic_cast<ExcelInvoiceExporter *>(&exporter);
    if (!invoice)
        return written;
    AccElement *accElement = invoice->bill.accElement;
    const std::optional<AccElementAnonymity> target = invoice->bill.target;
    // An existing attachment is left alone, so a second workbook for the same bill and target in
    // one batch is written but does not replace the first one's file.
    if (written && accElement && target && !accElement->GetExternalInvoice(*target)) {
        ExternalInvoice *attachment = accElement->GetOrCreateExternalInvoice(*target);
        if (!attachment->AddFile(*written, &why)) {
            // An empty attachment would stand in for this invoice from now on.
            attachment->remove();
            // The file itself is on disk, so it still counts as written and is listed apart from
            // the failed documents.
            unattachedInvoices.append(written->fileName());
            note(why);
        }
    }
    // Other kinds of document have returned above and cause no save. With isTest or callerSaves
    // the new attachment stays unsaved here.
    if (!isTest && !callerSaves)
        CoreDataManager::shared().SaveData();
    return written;
}

QList<QUrl> ExcelExporter::CreateAll(bool openAll, bool isTest)
{
    QList<QUrl> results;
    QStringList failedPaths;
    QStringList failedNames;
    unattachedInvoices.clear();
    failureReasons.clear();
    refusedErrors.clear();
    billsChangedSinceBooking.clear();
    // Keeps each error once; a zero from refusalError means there is nothing to report.
    const auto refused = [this](const QString &folder, int error) {
        const int why = refusalError(folder, error);
        if (why && !refusedErrors.contains(why))
            refusedErrors.append(why);
    };
    for (const std::unique_ptr<ExcelExportBaseObj> &exporter : exporterList) {
        // Comes before the worksheet check, so bills left out are reported even when the document
        // itself is skipped.
        noteBillsInProgress(exporter->billsInProgress);
        // A refused file name leaves the exporter without a worksheet; it
        // writes nothing, and that is not a failure.
        if (!exporter->workSheet)
            continue;
        std::optional<QUrl> written;
        QString error;
        // An exception leaves `written` empty, so this document counts as failed and the loop goes
        // on with the next.
        if (!ExceptionCatcher::catchException([&] { written = SaveExporter(*exporter, isTest); }, &error))
            LOG_ERROR_IN("CreateAll(openAll:isTest:)", QStringLiteral("An error ocurred: ") + error);
        if (written) {
            results.append(*written);
            noteChangedSinceBooking(*exporter);
            continue;
        }
        // The intended path goes into the failures and into the results alike, so an entry in the
        // returned list does not prove that a file exists.
        const QString path = exporter->directory.toLocalFile() + QLatin1Char('/') + exporter->fileName.value_or(QString());
        refused(exporter->directory.toLocalFile(), exporter->writeError);
        failedPaths.append(path);
        failedNames.append(logName(exporter->fileName.value_or(QString())));
        results.append(QUrl::fromLocalFile(path));
    }
    // Replaces the previous run's list and is extended by the copies below. failedPaths stays
    // limited to workbooks, and the log entry and message at the end are built from it.
    failedDocuments = failedPaths;
    bookingsWithoutInvoice.clear();
    for (const std::unique_ptr<GeneralExportBaseObject> &object : externalInvoiceObjects) {
        const std::optional<QUrl> copied = object->Export();
        const QString name = object->fileName.value_or(QString());
        // Marks where this object's failures begin: with 2 entries before and 2 added, the loop
        // below visits indexes 2 and 3.
        const qsizetype before = failedDocuments.size();
        if (copied)
            results.append(*copied);
        // A kind that writes a folder of files names those it could not write.
        else if (!name.isEmpty())
            failedDocuments.append(object->directory.toLocalFile() + QLatin1Char('/') + name);
        else if (object->notWritten.isEmpty())
            failedDocuments.append(object->directory.toLocalFile());
        // Appended even after a successful export, so a partly written folder can give both a
        // result and failures.
        failedDocuments.append(object->notWritten);
        // The folder is taken from each failed path, as the files of one object may lie in
        // different folders, while the object supplies a single error code.
        for (qsizetype i = before; i < failedDocuments.size(); ++i)
            refused(QFileInfo(failedDocuments.at(i)).path(), object->writeError);
        for (const QString &code : std::as_const(object->withoutInvoice))
            if (!bookingsWithoutInvoice.contains(code))
                bookingsWithoutInvoice.append(code);
        noteBillsInProgress(object->billsInProgress);
    }

    // The results include intended paths of failed workbooks, hence the existence check before
    // opening.
    if (openAll)
        for (const QUrl &url : results)
            if (QFileInfo::exists(url.toLocalFile()))
                DesktopOpener::openUrl(url);

    if (!failedPaths.isEmpty()) {
        // The log names the files only: their folders carry clients' code names.
        LOG_ERROR_IN("CreateAll(openAll:isTest:)",
                     QStringLiteral("Saving of excel exports failed ") + QStringLiteral("\n")
                         + failedNames.join(QLatin1Char('\n')));
    }
    // The log entry above is written in either case; callerReportsFailures silences just the
    // messages to the user.
    if (!failedPaths.isEmpty() && !callerReportsFailures) {
        QString text;
        for (const QString &path : failedPaths)
            text += QLatin1Char('\n') + path;
        MessageBox::Show(QStringLiteral("Manche Excel file konnten nicht gespeichert werden. Eventuel enthält die "
                                        "Excel-Vorlage ungültige Elemente! Versuchen Sie es bitte nochmal mit der "
                                        "Standardvorlage.\n\nNicht gespeicherte Elemente:\n")
                         + text);
    }
    if (!unattachedInvoices.isEmpty() && !callerReportsFailures) {
        QStringList lines;
        for (const QString &name : std::as_const(unattachedInvoices))
            lines << QStringLiteral("Fehler beim Speichern der Rechnung ") + name;
        UserNotification::NewNotify(QStringLiteral("Fehler"),
                                    lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n")
                                        + failureReasons.join(QLatin1Char('\n')),
                                    UserNotification::categories::warn);
    }
    // Emptied so the next batch starts fresh. The placeholder clients go last, when the workbooks
    // filled from them are done with.
    exporterList.clear();
    externalInvoiceObjects.clear();
    removeDummyClients();
    return results;
}

void ExcelExporter::removeDummyClients()
{
    store::Context *context = CoreDataManager::shared().contextUserData();
    auto found = context->fetchEqual(Client::entityName(), Client::Keys::id, QStringLiteral("BillDummyClient"));
    if (!found) {
        LOG_ERROR_E_IN("removeDummyClients()", found.error().description);
        return;
    }
    // Every client with the placeholder id is deleted; a failed deletion is logged and does not
    // stop the rest.
    for (store::ManagedObject *c : *found)
        if (auto error = context->deleteObject(c))
            LOG_ERROR_E_IN("removeDummyClients()", error->description);
}
