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
