#pragma once
// What every bill document is made from: the sessions billed, the client (or
// a placeholder carrying the payer), the reference number and, when there are
// no session rows, one invoice line.

#include "accounting/AccountingEnums.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AccElement;
class Client;
class InvoiceDataDummy;
class Session;

// The VAT an invoice of a transaction shows: the transaction's own. A
// counter-entry booked before counter-entries took over the VAT of what they
// cancel holds none, yet booked the gross: it shows the cancelled
// transaction's VAT negated, so its invoice still asks for what it booked.
struct InvoiceVat
{
    bool enabled = false;
    double taxPercent = 0;
    double net = 0;
    // The amount including VAT.
    double taxAmount = 0;

    static InvoiceVat of(const AccElement *accElement);

    // The VAT of each session row of a stored transaction, in the order of
    // the sessions given and without a cancellation's sign, as its invoice and
    // its register receipt print them: the VAT of each row's net
    // (InvoiceData::CostsOfRows), except that a bill booked before VAT was
    // counted row by row holds the VAT of its sum, which can be a cent or a
    // few apart from its rows'. The booking stands, and the difference is
    // spread a cent a row (Money::apportion), so every document asks for what
    // was booked, each row's VAT stays within a cent of its rate and, as far
    // as that allows, each row's gross is its session's. 0 for every row of a
    // transaction without VAT.
    static QList<double> ofRows(const AccElement *accElement, const QList<Session *> &sessions);
};

class InvoiceData
{
public:
    InvoiceData() = default;
    // The record of a stored transaction; `onError` hears of sessions that
    // no longer exist.
    InvoiceData(AccElement *accElement, std::optional<AccElementAnonymity> target,
                const std::function<void(const QString &)> &onError = {});

    // Seconds, summed over the sessions.
    double TotalDuration() const;

    // Whether the session rows add up to the net amount the transaction
    // booked. A session changed since it was billed (by an older version,
    // or after the Storno set it free) would print other figures than the
    // books, the booking files and the register hold. True without a
    // transaction and for a single line, which prints the booking itself.
    bool AgreesWithBooking() const;
    // Whether costs add up to an amount as a bill books them: their sum in
    // cents, or, as earlier editions booked costs held finer than a cent
    // (3 x 33,333 as 99,999), their plain sum rounded to the cent.
    static bool CostsAddUpTo(const QList<double> &costs, double booked);
    // The net cost of each session row of a stored transaction, rounded to
    // the cent, in the order of the sessions given and without a
    // cancellation's sign, as its invoice and its register receipt print
    // them: each session's own, except that a bill booked as the plain sum
    // of costs finer than a cent holds what their cents miss (3 x 33,333
    // booked 100,00, the rows 99,99). The booking stands, and the difference
    // is spread a cent a row (Money::apportion), so each row stays within a
    // cent of its session's cost.
    static QList<double> CostsOfRows(const AccElement *accElement, const QList<Session *> &sessions);
    // Makes the record print the transaction's booking as its one line (its
    // amounts, date, number, payer and type) in place of session rows that
    // no longer add up to it.
    void PrintBookingOnly();

    QList<Session *> sessions;
    Client *client = nullptr;
    std::optional<AccElementAnonymity> target;
    std::optional<bool> leaveOpen;
    std::optional<QString> billCode;
    // Shared like the other object references.
    std::shared_ptr<InvoiceDataDummy> dummyBill;
    std::optional<double> drivenKm;
    std::optional<double> drivenKmCost;
    AccElement *accElement = nullptr;
    std::optional<QString> note;
};
