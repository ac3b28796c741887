#pragma once
// Turns the sessions chosen on the create-bill page into bills: one session
// transaction per 10 sessions, each with its own reference number, the
// sessions marked billed; then every bill passes the receipt stage (a cash
// receipt when paid in cash at a register) and is completed (invoice
// workbooks written and opened, the transaction booked) or undone. The panel
// owns one and sets its fields from its controls; it runs headless in tests.
//
// Every step after the receipt stage is queued on the main event loop, so
// FinishBill never runs inside CreateBill.

#include "accounting/AccountingEnums.h"
#include "accounting/InvoiceData.h"
#include "model/StoreFailureTexts.h"

#include <brunnelhaven/ResponseType.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AccElement;
class Client;
class ExcelExporter;
class Session;

// Tells whenever a bill starts or ends being made (BillCreation::InProgress),
// so that commands offered for it follow.
class BillProgress : public QObject
{
    Q_OBJECT
public:
    static BillProgress &instance();

Q_SIGNALS:
    void changed();
};

enum class TransactionCreationMode { LeaveBillOpen = 0, CloseBill = 1, TransactionOnly = 2 };
enum class ReceiverMode { Client = 0, FinanceDep = 1, Both = 2, None = 3 };

class BillCreation : public QObject
{
    Q_OBJECT
public:
    explicit BillCreation(QObject *parent = nullptr);
    ~BillCreation() override;

    static constexpr int maxSessionsPerBill = 10;

    Client *activeClient = nullptr;
    QList<Session *> selectedSessions;
    TransactionCreationMode transactionCreationMode = TransactionCreationMode::LeaveBillOpen;
    ReceiverMode receiverMode = ReceiverMode::Client;
    bool applyVat = false;
    // Percent: 19 in Germany, else 20.
    double currentTaxValue = 20.0;
    bool setCashPaid = false;
    // Told after each bill (the tutorial).
    std::function<void()> tut_createBill;
    std::unique_ptr<ExcelExporter> exporter;
    std::optional<QString> exportPath;
    bool userControlLoading = false;

    bool billLoading() const { return m_billLoading; }
    void setBillLoading(bool loading);
    bool undoAvailable() const { return m_undoAvailable; }
    void setUndoAvailable(bool available);

    // The create button.
    void CreateBill();

    // Called by the receipt stage once per bill.
    void FinishBillOnMainQueue(const InvoiceData &bill, bool success, bool createDocument);
    void FinishBill(InvoiceData bill, bool success, bool createDocument);
    bool CreateInvoiceDocuments(InvoiceData &bill);
    static void OpenInvoiceFiles(ReceiverMode receiverMode, const QList<InvoiceData> &bills);

    // The receipt stage.
    void CreateReceipts(const QList<InvoiceData> &bills, bool createDocument);
    void HandleBillReceiptResult(ResponseType response, const QString &invoiceId, const InvoiceData &bill,
                                 bool createDocument);
    void BillReceiptIssued(AccElement *accElement, const QString &invoiceId, const InvoiceData &bill,
                           bool createDocument);
    static void MarkBillPaid(AccElement *accElement, const QDateTime &date, PaymentMethod paymentMethod,
                             const QString &invoiceId);
    static void SendBillMail(AccElement *accElement);
    // Runs `action` once a bill still being made is completed, telling
    // whether it has an invoice to mail; at once for any other transaction.
    // An undone bill drops it.
    static void WhenInvoiceDone(AccElement *accElement, std::function<void(bool invoiceThere)> action);
    // The notice of a register's receipt, posted as WhenInvoiceDone runs its
    // action; a bill left without its invoice files tells the receipt in its
    // own notice instead.
    static void TellReceipt(AccElement *accElement, std::function<void(bool invoiceThere)> notice);
    // Whether a run is still making this bill (its receipt or its invoice
    // files to come): commands that change the bill wait until it is done.
    static bool InProgress(const AccElement *accElement);
    // The bills runs are still making.
    static QList<const AccElement *> BillsInProgress();
    // At a start: tells once of the bills a run killed half way left without
    // their invoice files or without the register's receipt of their cash
    // payment; such a payment is booked as open until its receipt is made.
    static void TellUnfinishedBills();
    // The current therapist's transactions marked with any of `steps`
    // (AccElement::PendingBillStep), the earliest made first. Found through
    // the marks' index: a start reads no other transaction.
    static QList<AccElement *> MarkedTransactions(qint32 steps);
    // Takes back exactly this bill: its invoice files, its sessions' billing,
    // its number, the transaction itself (booked or not). Saves nothing.
    static void UndoBill(AccElement *accElement);

    // "Sessiontransaktion" with VAT: the gross of sessions costing `costs`,
    // each an invoice line with its own VAT.
    static double GrossAmount(const QList<double> &costs, double taxPercent);

Q_SIGNALS:
    void stateChanged();

private:
    // A cash receipt is due for the run's bills.
    bool registerInUse() const;
    std::optional<QString> NextBillCode(bool *giveUp);
    AccElement *CreateTransaction(const QList<Session *> &group, const QString &billCode, InvoiceData &bill);
    // Writes and attaches the bill's invoices; why not, when they are not
    // both there.
    std::optional<QString> WriteInvoiceDocuments(InvoiceData &bill);
    // Saves what the run changed; remembers why it could not.
    void commit();
    // Takes back the run's bills the store has not taken, before a register
    // is asked for their receipts, and tells why; the bills left.
    QList<InvoiceData> UndoUnstoredBills(const QList<InvoiceData> &bills);
    // Once the last bill in progress is done: what became of the run's
    // bills, each told once ("Beleg erstellt" only once a bill is saved).
    void TellFinishedBills();
    static void TellUnsavedBills(const StoreFailureTexts::SaveCause &cause, const QStringList &unsaved,
                                 const QStringList &withoutInvoice, const QStringList &held,
                                 const QStringList &receipts, const QStringList &why);
    // A bill completed before the store took it: its commands stay held,
    // and its invoice waits until a save stores it.
    void holdUntilStored(AccElement *accElement);
    // After a save: the held bills it stored are told, to have their invoice
    // made with "Rechnung öffnen".
    void HeldBillsStored();
    void forgetHeldBills();

    bool m_billLoading = false;
    bool m_undoAvailable = false;
    // Why CreateInvoiceDocuments added nothing.
    QString m_documentsFailure;
    // The run's completed bills, not yet told.
    struct Finished
    {
        AccElement *e = nullptr;
        QString code;
        bool invoiceMissing = false;
        // Its "Beleg erstellt" is due.
        bool announce = false;
        // Its receipt is told with it.
        bool receiptTold = false;
        bool saved = false;
        // Its invoice waits until the store has taken it.
        bool invoiceHeld = false;
    };
    QList<Finished> m_finished;
    // Why invoice files of the run were not written, each cause once.
    QStringList m_whyWithoutInvoice;
    // Why the run's last commit failed.
    std::optional<StoreFailureTexts::SaveCause> m_saveCause;
    // Bills without a register receipt, announced when they are completed.
    QSet<AccElement *> m_announceWhenFinished;
    // Bills the register issued no receipt for, with its answer: their undo
    // is told with that answer.
    QHash<AccElement *, ResponseType> m_receiptRefused;
    // This run's bills not yet completed or undone.
    QSet<AccElement *> m_inProgress;
    // Completed bills the store has not taken yet.
    QSet<AccElement *> m_held;
};
