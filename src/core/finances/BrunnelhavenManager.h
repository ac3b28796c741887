#pragma once
// The cash-register driver: set up after login, issues receipts for cash
// payments (HelloCash through its provider, cbird as a receipt file), makes
// the receipt PDFs, cancels receipts before a Storno and tells the user
// what each outcome of the service means. Main thread only; the service's
// answers arrive on the main thread's event loop.

#include <brunnelhaven/ResponseType.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AccElement;
class BrunnelhavenObject;
class ResponseRecord;
class Therapist;

class BrunnelhavenManager
{
public:
    using Answer = std::shared_ptr<ResponseRecord>;
    using CreateFinished = std::function<void(ResponseType, const QString &invoiceId)>;

    // The provider of a HelloCash register with stored credentials.
    static std::shared_ptr<BrunnelhavenObject> activeBrunnelhavenObject;

    // Per login: the provider and token of this therapist only.
    static void Setup(const Therapist *therapist);
    // Hands the driver's operations to the accounting rules.
    static void InstallBridge();

    // true when a request went to the service. Without an answer to come
    // (no lines to receipt, or no register to ask) the user has been told
    // and `finished` is not called.
    static bool CreateReceipt(AccElement *accElement, CreateFinished finished);
    static void HandleCreateResponse(const Answer &answer, ResponseType response, const QString &invoiceId,
                                     AccElement *accElement, CreateFinished finished);
    static std::optional<QString> MakeReceiptPdf(const Answer &answer, AccElement *accElement, bool isCancel,
                                                 std::function<void(const QString &)> finish = {});
    static void HandleReceiptResponse(const Answer &answer, ResponseType response, AccElement *accElement,
                                      std::function<void(ResponseType)> finished, bool isCancel = false);
    // `stornoAfterCancel` books (Worked) or reports the outcome. A refusal of
    // the service is told here, once; a receipt the service does not know is
    // cancelled in the books only when the user agrees.
    static void CancelReceipt(AccElement *accElement, std::function<void(ResponseType)> stornoAfterCancel);
    // At a start: a cancellation sent to the register by a run that ended
    // before its answer was handled. Where the register holds the receipt
    // cancelled, the Storno is booked now; otherwise the user is told once,
    // naming the transaction, how to cancel it.
    static void SettleUnansweredCancellations();
    // `send` gets the receipt file to mail with the invoice, or none.
    static void SendInvoiceWithReceipt(AccElement *accElement,
                                       std::function<void(const std::optional<QString> &)> send);
    static void ShowResponseError(ResponseType response);
    // One warning notice under `header`: the register's answer as
    // ShowResponseError words it, then `consequence`.
    static void ShowRefusal(ResponseType response, const QString &header, const QString &consequence);

    // The register that serves the current therapist's cash payments.
    static bool isCbird();
    static bool hasRegisterRecord();

    // The "Beleg erstellt" notice for a receipt file.
    static void NotifyReceiptCreated(AccElement *accElement, const QString &file);
    static QString ReceiptLayoutPath(bool isCancel);
};
