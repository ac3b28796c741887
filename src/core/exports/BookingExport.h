#pragma once
// The steps the DATEV and the BMD booking files share: which transactions
// become booking lines, the invoice copies beside the file, the report of a
// line that cannot be built and the writing of the file itself.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class AccElement;
class GeneralExportDatedConfig;

namespace BookingExport {

// Paid transactions with a payment date inside the configuration's period
// (both ends included), in the order given: first those of 0 or more, then
// the negative ones. Each row gets its position in its own list as index.
struct Selected
{
    AccElement *element;
    QString index;
};
QList<Selected> select(const QList<AccElement *> &elements, const GeneralExportDatedConfig &config);

// Made when a booking export is built: its folder and the selection,
// without the bills still being made, whose numbers go to `inProgress`.
QList<Selected> prepare(const QList<AccElement *> &elements, const GeneralExportDatedConfig &config,
                        QStringList *inProgress);

// Whether a booking stands for an invoice: one is attached to it or, for a
// Storno, to the transaction it cancels. A Storno's own invoice is made only
// on demand, yet it mirrors its bill as its VAT does.
bool hasInvoice(const AccElement &element);

// Copies the transaction's invoice file (the anonymised one where there is
// one, never one with the client's name) into "Rechnungen" beside the
// booking file in `folder`; its path relative to that folder. None for a
// booking without an invoice, and when the anonymised copy cannot be given.
// A booking that goes without its document because there is no anonymised
// file yet (a Storno's or a bill's invoice not made, or only the client's
// copy made) adds its reference number to `withoutInvoice`; a copy that
// failed adds its path to `notWritten`.
std::optional<QString> GetBillPath(AccElement *element, const QUrl &folder, QStringList *notWritten = nullptr,
                                   QStringList *withoutInvoice = nullptr);

// The account number of the logged-in therapist's first custom transaction
// type of that name, as a decimal text; empty when there is none.
QString customTypeCode(const QString &type);

// A booking line that cannot be built: notification and log line.
void reportRowFailure(const AccElement *element);

// Each selected booking's invoice copy beside the file in `folder`, then its
// row. Done when the file is written, not when the export is built: the
// invoices the same run makes (a Storno's, say) are attached only then.
// `addRow` builds one row and answers false when it cannot; that row is
// then reported and left out. Invoice copies that fail are added to
// `notWritten`, bookings without an invoice file to `withoutInvoice` (see
// GetBillPath).
void buildRows(const QList<Selected> &bookings, const QUrl &folder,
               const std::function<bool(const AccElement &, const QString &index, const QString &billPath)> &addRow,
               QStringList *notWritten, QStringList *withoutInvoice);

// A note as one line: CR LF, LF and CR each become "|", ";" becomes ",".
QString oneLineNote(const QString &note);
// The booking text both formats write: type, " - " and note, and
// "|(Storniert)" for a cancelled transaction whose note does not say so.
QString bookingText(const AccElement &element);
// A value of a booking line: without ";" and without line breaks.
QString fieldValue(const QString &value);

// Latin-1 plus the 27 characters DATEV and BMD read at 0x80–0x9F; any other
// character becomes "?".
QByteArray toWindows1252(const QString &text);

// Writes the lines joined by CR LF (none after the last) as Windows-1252 to
// `file`, replacing what is there. No lines give an empty file. false (logged)
// when it cannot be written whole, with the errno of a refused write in
// `writeError` when known; an older file stays and nothing half-written is
// left.
bool writeLines(const QUrl &file, const QStringList &lines, int *writeError = nullptr);

}
