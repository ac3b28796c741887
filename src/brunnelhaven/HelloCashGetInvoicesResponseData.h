#pragma once
#include "brunnelhaven/ResponseRecords.h"

#include <cstdint>

// One entry of the invoice list; every field is required.
class Invoice
{
public:
    bool Decode(const QJsonObject &json, QString *error);
    QJsonObject Encode() const;

    QString invoice_id, invoice_timestamp, invoice_number, invoice_cashier, invoice_mode, invoice_payment,
        invoice_total, invoice_cancellation;
};

// One page of the invoice list: the answer of the credential check.
class HelloCashGetInvoicesResponseData : public ResponseRecord
{
public:
    bool Decode(const QJsonObject &json, QString *error) override;
    QJsonObject Encode() const override;

    QList<Invoice> invoices;
    QString count;
    std::int64_t limit = 0;
    std::int64_t offset = 0;
};
