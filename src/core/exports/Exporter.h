#pragma once
// An export job as the export sheet receives it: built from export flags, a
// period and clients, for a single session, or for a single transaction.

#include <QDateTime>
#include <QList>

#include <memory>
#include <optional>

class AccElement;
class Client;
class ExportDokumentFiles;
class PdfGeneratorBase;
class Session;

class Exporter
{
public:
    // `flags`: at least eight, in the order of the eight flag fields below.
    Exporter(const QList<bool> &flags, const QDateTime &dateFrom, const QDateTime &dateTo, const QList<Client *> &clients);
    explicit Exporter(Session *session);
    Exporter(AccElement *accElement, bool createForClient, bool createForFinanceDep);
    ~Exporter();
    Exporter(const Exporter &) = delete;
    Exporter &operator=(const Exporter &) = delete;

    std::optional<bool> exportSessionRecordings;
    std::optional<bool> exportSessionDocuments;
    std::optional<bool> exportShortProtocol;
    std::optional<bool> exportProf;
    std::optional<bool> exportLongProtocol;
    std::optional<bool> exportFinanceExport;
    std::optional<bool> exportBillsClient;
    std::optional<bool> exportBillsFinance;
    std::optional<QDateTime> dateFrom;
    std::optional<QDateTime> dateTo;
    std::optional<QList<Client *>> clients;
    Session *session = nullptr;
    AccElement *accElement = nullptr;
    bool createForClient = false;
    bool createForFinanceDep = false;
    // The copier of recordings and documents of a flags job.
    std::unique_ptr<ExportDokumentFiles> audioFileExporter;

    // The job's PDF documents; none are made for any kind of job.
    QList<std::shared_ptr<PdfGeneratorBase>> PdfGenerators() const { return {}; }
};

// Job records of the same family; declared with their fields, not yet used.
struct ExportShortProtocol
{
    ExportShortProtocol(const QList<Client *> &clients_, const QDateTime &from, const QDateTime &to)
        : clients(clients_), dateFrom(from), dateTo(to)
    {
    }
    QList<Client *> clients;
    QDateTime dateFrom;
    QDateTime dateTo;
};

struct ExportFinance
{
    ExportFinance(const QDateTime &from, const QDateTime &to) : dateFrom(from), dateTo(to) {}
    QDateTime dateFrom;
    QDateTime dateTo;
};

struct ExportBill
{
    explicit ExportBill(bool blackify_) : blackify(blackify_) {}
    bool blackify;
};

struct ExportProof
{
    explicit ExportProof(const QList<Client *> &clients_) : clients(clients_) {}
    QList<Client *> clients;
};

struct ExportLongProtocol
{
    ExportLongProtocol(const QList<Client *> &clients_, Session *session) : clients(clients_), singleSession(session) {}
    QList<Client *> clients;
    Session *singleSession;
};
