#pragma once
// Collects filled workbooks and attached invoice files of one run, then saves
// them all at once: unique names, invoices attached to their transactions,
// failures listed in one message, results optionally opened.

#include "accounting/AccountingEnums.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class AccElement;
class ExcelExportBaseObj;
class GeneralExportBaseObject;
class InvoiceData;

class ExcelExporter
{
public:
    ExcelExporter();
    ~ExcelExporter();
    ExcelExporter(const ExcelExporter &) = delete;
    ExcelExporter &operator=(const ExcelExporter &) = delete;

    // Filled workbooks waiting to be saved, in order; callers append
    // constructed exporters directly.
    std::vector<std::unique_ptr<ExcelExportBaseObj>> exporterList;
    // Attached invoice files waiting to be copied.
    std::vector<std::unique_ptr<GeneralExportBaseObject>> externalInvoiceObjects;

    // The invoice of a stored transaction for one anonymity. false when
    // nothing was added: no invoice may be made, the file for both kinds
    // goes with the other request, or the workbook could not be filled.
    bool AddInvoice(AccElement *accElement, const QUrl &directory, AccElementAnonymity mode, bool noClientFolder);
    // The attached file for the bill's target when there is one, else a new
    // invoice workbook; false when the template could not be opened (logged).
    bool AddInvoice(const InvoiceData &bill, const QUrl &directory, bool noClientFolder);

    // Saves the batch and empties both lists; the written documents (or the
    // paths they were meant for) and the copied invoice files.
    QList<QUrl> CreateAll(bool openAll, bool isTest);
    // The paths of what the last CreateAll could not write: workbooks and
    // the files of the other export objects.
    QStringList failedDocuments;
    // The reference numbers of the bookings the last CreateAll's booking
    // files hold without a document (no invoice file made), each once.
    QStringList bookingsWithoutInvoice;
    // The reference numbers of the bills left out because they are still
    // being made (BillCreation::InProgress), each once: invoices AddInvoice
    // refused, and bills the documents and booking files of CreateAll left
    // out. No file may carry a number the store may not hold yet.
    QStringList billsInProgress;
    // The reference numbers of the bills whose invoice the last CreateAll
    // wrote from the booking alone, without session rows, because their
    // sessions no longer add up to the amount booked
    // (InvoiceData::AgreesWithBooking), each once. An invoice not written is
    // none of them: its failure is told instead.
    QStringList billsChangedSinceBooking;
    // What those invoices show and why, in the user's words.
    static QString changedSinceBookingText(const QStringList &codes);
    // Invoices the last CreateAll wrote but could not attach to their
    // transactions (file names).
    QStringList unattachedInvoices;
    // Why the last CreateAll could not write or attach a workbook, in the
    // user's words, each cause once.
    QStringList failureReasons;
    // The errnos of what refused the last CreateAll's files (no right, a
    // read-only disk, locked, full), each once: refusalOf words them.
    QList<int> refusedErrors;
    // Set by a caller that reports failedDocuments and unattachedInvoices
    // itself: CreateAll then shows no message of its own.
    bool callerReportsFailures = false;
    // Set by a caller that saves the attached invoices with records of its
    // own in one commit (a bill): CreateAll then saves nothing.
    bool callerSaves = false;

    // Deletes the placeholder clients of invoices without a client.
    static void removeDummyClients();

private:
    std::optional<QUrl> SaveExporter(ExcelExportBaseObj &exporter, bool isTest);
    void noteChangedSinceBooking(const ExcelExportBaseObj &written);
    void noteBillsInProgress(const QStringList &codes);
};
