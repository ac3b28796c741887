#pragma once
// Session bills as an earlier edition booked them: the plain sum of session
// costs held finer than a cent, VAT on that sum, nothing rounded. Their rows
// in whole cents miss the booking by a few cents, which the invoice and the
// register receipt spread over the rows. Beside them one bill as this edition
// books it (the rows' cents, VAT row by row), whose rows stay as they are.

#include "accounting/Money.h"
#include "model/AccElement.h"

#include <QList>

struct EarlierEditionBill
{
    const char *name;
    QList<double> costs;
    int rate; // 0: without VAT
    bool thisEdition;
    // What every document of it asks for, in cents.
    qint64 bookedNet;
    qint64 bookedGross;

    // Books `bill` as its edition did.
    void book(AccElement *bill) const
    {
        double net = 0;
        double vat = 0;
        for (const double cost : costs) {
            net += thisEdition ? Money::round(cost) : cost;
            vat += Money::lineVat(cost, rate);
        }
        if (!thisEdition)
            vat = net * rate / 100.0;
        bill->setCbt(net + vat);
        if (rate) {
            bill->setVatEnabledTransaction(true);
            bill->setTaxPercent(rate);
            bill->setNet(net);
            bill->setTaxAmount(net + vat);
        }
    }
};

// A session of 50 minutes at 100,00 € an hour costs 83,3333 €.
inline const QList<EarlierEditionBill> earlierEditionBills = {
    {"ten sessions of 83,3333 at 20 % VAT", QList<double>(10, 100.0 * 50 / 60), 20, false, 83333, 100000},
    {"ten sessions of 33,335", QList<double>(10, 33.335), 0, false, 33335, 33335},
    {"two sessions of 33,3367 and a free one", {33.3367, 33.3367, 0}, 0, false, 6667, 6667},
    {"two sessions of 33,3367 and a free one at 19 % VAT", {33.3367, 33.3367, 0}, 19, false, 6667, 7934},
    {"this edition's three sessions of 33,335 at 20 % VAT", QList<double>(3, 33.335), 20, true, 10002, 12003},
};
