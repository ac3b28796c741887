#pragma once
// The application's side of the HelloCash service: the provider the cash
// register driver talks through, and the builder that turns a transaction
// into a create-invoice request (also used for cbird's receipt files).

#include <brunnelhaven/ResponseType.h>

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AccElement;
class InvoiceRequestItem;
class RequestData;
class ResponseRecord;
class Session;

// A cash-register service the driver can talk to.
class BrunnelhavenObject
{
public:
    using Answer = std::shared_ptr<ResponseRecord>;
    // Answer, outcome, the created invoice's id ("" when none).
    using CreateFinished = std::function<void(Answer, ResponseType, const QString &invoiceId)>;
    using Finished = std::function<void(Answer, ResponseType)>;

    virtual ~BrunnelhavenObject();
    virtual void Verify(std::function<void(ResponseType)> callback) = 0;
    // false when nothing was sent; `finished` is then never called.
    virtual bool CreateInvoice(AccElement *accElement, CreateFinished finished) = 0;
    virtual void CancelInvoice(const QString &invoiceId, Finished finished) = 0;
    virtual void GetReceipt(const QString &invoiceId, Finished finished) = 0;
    // The invoice as the service holds it now (JSON), whatever the layouts.
    virtual void GetInvoice(const QString &invoiceId, Finished finished) = 0;
    // Writes "Zahlungsbeleg.pdf" into a new temporary folder; `finish` runs
    // with its path once the file exists. None when no file will come.
    virtual std::optional<QString> SavePdfInvoice(const Answer &object, AccElement *optionalReplaceObject,
                                                  const QString &templatePath,
                                                  std::function<void(const QString &)> finish) = 0;
};

class HelloCash : public BrunnelhavenObject
{
public:
    void Verify(std::function<void(ResponseType)> callback) override;
    bool CreateInvoice(AccElement *accElement, CreateFinished finished) override;
    void CancelInvoice(const QString &invoiceId, Finished finished) override;
    void GetReceipt(const QString &invoiceId, Finished finished) override;
    void GetInvoice(const QString &invoiceId, Finished finished) override;
    std::optional<QString> SavePdfInvoice(const Answer &object, AccElement *optionalReplaceObject,
                                          const QString &templatePath,
                                          std::function<void(const QString &)> finish) override;

    // The id a create answer carries; "" for no answer or no id.
    static QString InvoiceIdOf(const Answer &answer);
    // Sends a built create request; `finished` gets the id as above.
    static void SendCreateRequest(const RequestData &request, CreateFinished finished);
};

class HelloCashRequestDataCreator
{
public:
    using Items = QList<std::shared_ptr<InvoiceRequestItem>>;

    // Cashier 1, "Bar Bezahlung", the reference number, "Bar", no discount.
    // None for a receipt that would have no lines (the sessions' service name
    // not given, say); the user is told that no receipt was made.
    std::optional<RequestData> CreateRequestData(AccElement *accElement, const QList<Session *> &sessions);
    // Lines in whole cents that add up to what was booked, each at the
    // transaction's booked rate when it carries VAT (the driving costs, booked
    // without VAT, at 0).
    // One line per session, and a "Fahrtkosten" line when there was driving.
    Items GetRequestItemsFromSessions(const QList<Session *> &sessions, const AccElement *accElement = nullptr);
    // A bill whose sessions are gone: its units named by the user, the gross
    // shared among them (a second line when it does not divide evenly), and
    // the driving costs as on the path above.
    Items GetRequestItemsFromAccElementClientDeleted(AccElement *el);
    Items GetRequestItemFromAccElement(const AccElement *el);

    // The lines of a request built above (empty for any other payload).
    static Items ItemsOf(const RequestData &request);
};
