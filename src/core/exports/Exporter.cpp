/*
 * Describes an export job built from one of three sources: flags with a period and clients, a
 * session, or a transaction. Fields the chosen constructor does not set keep their defaults, and
 * only a flags job gets a copier.
 */
#include "exports/Exporter.h"

#include "exports/ExportDokumentFiles.h"

Exporter::Exporter(const QList<bool> &flags, const QDateTime &dateFrom_, const QDateTime &dateTo_,
                   const QList<Client *> &clients_)
    : dateFrom(dateFrom_), dateTo(dateTo_), clients(clients_)
{
    // Position decides which flag fills which field; a position missing from `flags` becomes
    // false, not empty.
    std::optional<bool> *const fields[] = {&exportSessionRecordings, &exportSessionDocuments, &exportShortProtocol,
                                           &exportProf,              &exportLongProtocol,     &exportFinanceExport,
                                           &exportBillsClient,       &exportBillsFinance};
    for (qsizetype i = 0; i < qsizetype(std::size(fields)); ++i)
        *fields[i] = flags.value(i, false);
    audioFileExporter = std::make_unique<ExportDokumentFiles>(clients_, flags.value(0, false), flags.value(1, false),
                                                              std::nullopt, dateFrom_, dateTo_);
}

Exporter::Exporter(Session *session_) : session(session_) {}

Exporter::Exporter(AccElement *accElement_, bool createForClient_, bool createForFinanceDep_)
    : accElement(accElement_), createForClient(createForClient_), createForFinanceDep(createForFinanceDep_)
{
}

// Defined here because deleting the copier needs its complete type.
Exporter::~Exporter() = default;
