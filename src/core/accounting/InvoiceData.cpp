#include "accounting/InvoiceData.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "accounting/AccountingClock.h"
#include "accounting/InvoiceDataDummy.h"
#include "accounting/Money.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Session.h"

namespace {

std::shared_ptr<InvoiceDataDummy> dummyLine(const AccElement *e, std::optional<QString> typeOfService)
{
    auto d = std::make_shared<InvoiceDataDummy>();
    d->TotalCost = e->cbt();
    d->DateTime = e->prop_dateTime().isValid() ? e->prop_dateTime() : AccountingClock::now();
    d->TypeOfService = std::move(typeOfService);
    d->drivenKmCost = e->driveCost();
    d->drivenKm = e->driveDist();
    return d;
}

// The one line of a session bill printed from its booking alone: its
// amounts, date and type, with VAT as booked.
std::shared_ptr<InvoiceDataDummy> bookingLine(const AccElement *e)
{
    auto line = dummyLine(e, e->type().isNull() ? QStringLiteral("") : e->type());
    if (const InvoiceVat vat = InvoiceVat::of(e); vat.enabled) {
        // Before taxes is the net, after taxes the gross amount; the line's
        // total stays the gross, as on every session row.
        line->TotalCostBeforeTaxes = vat.net;
        line->TotalCostAfterTaxes = e->cbt();
        line->TaxPercent = vat.taxPercent;
    }
    return line;
}

QList<double> costsOf(const QList<Session *> &sessions)
{
    QList<double> costs;
    for (const Session *s : sessions)
        costs.append(s->cost());
    return costs;
}

// The net amount a session bill booked, as its rows count it: a Storno's
// rows are the cancelled bill's sessions, whose costs it booked negated.
double bookedNetOfRows(const AccElement *e)
{
    const InvoiceVat vat = InvoiceVat::of(e);
    const double sign = e->accountingType() == AccountingType::Storno ? -1.0 : 1.0;
    return sign * (vat.enabled ? vat.net : e->cbt());
}

void fillPayer(Client *client, const QString &codeName, const QString &name, const QString &adress1,
               const QString &adress2, double costPerHour)
{
    if (Person *p = client->person()) {
        p->setCodeName(codeName);
        p->setFirstName(name);
        p->setAddress1(adress1);
        p->setAddress2(adress2);
    }
    client->setCostPerHour(costPerHour);
}

}

InvoiceVat InvoiceVat::of(const AccElement *e)
{
    if (!e)
        return {};
    const InvoiceVat own{e->vatEnabledTransaction(), e->taxPercent(), e->net(), e->taxAmount()};
    if (own.enabled || e->accountingType() != AccountingType::Storno)
        return own;
    const AccElement *cancelled = Accounting::CancelledTransaction(e);
    if (!cancelled || !cancelled->vatEnabledTransaction() || !Money::equal(e->cbt(), -cancelled->cbt()))
        return own;
    return {true, cancelled->taxPercent(), -cancelled->net(), -cancelled->taxAmount()};
}

QList<double> InvoiceVat::ofRows(const AccElement *e, const QList<Session *> &sessions)
{
    const InvoiceVat vat = of(e);
    if (!vat.enabled)
        return QList<double>(sessions.size(), 0.0);
    // Each row's VAT is that of its own net as the row prints it.
    const QList<double> nets = InvoiceData::CostsOfRows(e, sessions);
    const QList<double> costs = costsOf(sessions);
    QList<double> exact;
    QList<double> rows;
    QList<double> vatToSessionsGross;
    for (qsizetype i = 0; i < nets.size(); ++i) {
        exact.append(nets[i] * vat.taxPercent / 100.0);
        rows.append(Money::lineVat(nets[i], vat.taxPercent));
        // What keeps the row's gross at its session's own.
        vatToSessionsGross.append(costs[i] * (100.0 + vat.taxPercent) / 100.0 - nets[i]);
    }
    // Only while the rows' net is the booked one: a difference then is the
    // rounding alone.
    if (rows.isEmpty() || !InvoiceData::CostsAddUpTo(costs, bookedNetOfRows(e)))
        return rows;
    const double sign = e->accountingType() == AccountingType::Storno ? -1.0 : 1.0;
    return Money::apportion(exact, sign * Money::add(vat.taxAmount, -vat.net), vatToSessionsGross);
}

InvoiceData::InvoiceData(AccElement *e, std::optional<AccElementAnonymity> target_,
                         const std::function<void(const QString &)> &onError)
{
    accElement = e;
    target = target_;
    billCode = e->billCode();
    if (!e->note().isNull())
        note = e->note();

    const auto type = e->accountingType();
    const bool sessionBill = type == AccountingType::SessionBill
        || (type == AccountingType::Storno
            && AccountingTypes::fromRawValue(e->oldType()) == AccountingType::SessionBill);

    if (sessionBill) {
        client = e->billedClient();
        if (!client) {
            client = Client::createBillDummy();
            if (Money::isPositive(e->cbt()))
                fillPayer(client, e->sourceCodeName(), e->sourceName(), e->sourceAdress1(), e->sourceAdress2(),
                          e->sourceCostsPerHour());
        }
        sessions = Accounting::SessionsOfTransaction(client->prop_sessions(), e);
        const auto codes = e->sessionCodes();
        if (!codes || codes->size() != sessions.size()) {
            if (onError)
                onError(QStringLiteral("Es konnten nicht alle Sessions zu dieser Transaktion gefunden werden. Ref. "
                                       "Nr: ")
                        + e->billCode());
            dummyBill = bookingLine(e);
        }
        drivenKm = e->driveDist();
        drivenKmCost = e->driveCost();
        return;
    }

    dummyBill = dummyLine(e, e->type().isNull() ? std::nullopt : std::optional<QString>(e->type()));
    client = Client::createBillDummy();
    if (type == AccountingType::Storno)
        fillPayer(client, e->receiverCodeName(), e->receiverName(), e->receiverAdress1(), e->receiverAdress2(), 0);
    else
        fillPayer(client, e->sourceCodeName(), e->sourceName(), e->sourceAdress1(), e->sourceAdress2(),
                  e->sourceCostsPerHour());
}

double InvoiceData::TotalDuration() const
{
    double total = 0;
    for (const Session *s : sessions)
        total += double(s->duration());
    return total;
}

bool InvoiceData::CostsAddUpTo(const QList<double> &costs, double booked)
{
    return Money::equal(Money::sum(costs), booked) || Money::equal(Money::decimalSum(costs), booked);
}

QList<double> InvoiceData::CostsOfRows(const AccElement *accElement, const QList<Session *> &sessions)
{
    const QList<double> costs = costsOf(sessions);
    // Only while the costs add up to the booking: a difference then is the
    // rounding of costs finer than a cent alone.
    if (accElement && !costs.isEmpty()) {
        const double booked = bookedNetOfRows(accElement);
        if (CostsAddUpTo(costs, booked))
            return Money::apportion(costs, booked);
    }
    QList<double> rows;
    for (const double cost : costs)
        rows.append(Money::round(cost));
    return rows;
}

bool InvoiceData::AgreesWithBooking() const
{
    if (!accElement || dummyBill)
        return true;
    return CostsAddUpTo(costsOf(sessions), bookedNetOfRows(accElement));
}

void InvoiceData::PrintBookingOnly()
{
    if (!accElement || dummyBill)
        return;
    sessions.clear();
    dummyBill = bookingLine(accElement);
}
