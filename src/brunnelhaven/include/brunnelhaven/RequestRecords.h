#pragma once
#include "brunnelhaven/Export.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QJsonObject;

// A payload that a RequestData can carry.
class BRUNNELHAVEN_EXPORT RequestRecord
{
public:
    virtual ~RequestRecord();
    // The payload as a JSON object; nullopt with a description in *error when
    // a value cannot be written (a price that is not a finite number).
    virtual std::optional<QJsonObject> Encode(QString *error) const;
};

class BRUNNELHAVEN_EXPORT InvoiceRequestItem
{
public:
    InvoiceRequestItem(const QString &item_name, std::int64_t item_quantity, double item_price,
                       std::int64_t item_taxRate, const std::optional<QString> &item_discount_unit,
                       double item_discount_value);

    const QString &item_name() const { return m_item_name; }
    std::int64_t item_quantity() const { return m_item_quantity; }
    double item_price() const { return m_item_price; }
    std::int64_t item_taxRate() const { return m_item_taxRate; }
    const std::optional<QString> &item_discount_unit() const { return m_item_discount_unit; }
    double item_discount_value() const { return m_item_discount_value; }

private:
    QString m_item_name;
    std::int64_t m_item_quantity;
    double m_item_price;
    std::int64_t m_item_taxRate;
    std::optional<QString> m_item_discount_unit;
    double m_item_discount_value;
};

class BRUNNELHAVEN_EXPORT HelloCashCreateInvoiceRequestData : public RequestRecord
{
public:
    // The test-mode flag is taken from Config::TestMode at this moment.
    HelloCashCreateInvoiceRequestData(std::int64_t cashier_id, const QString &invoice_text,
                                      const QString &invoice_reference,
                                      const QString &invoice_paymentMethod,
                                      std::int64_t invoice_discount_percent,
                                      const QList<std::shared_ptr<InvoiceRequestItem>> &items);

    std::int64_t cashier_id() const { return m_cashier_id; }
    bool invoice_testMode() const { return m_invoice_testMode; }
    const QString &invoice_text() const { return m_invoice_text; }
    const QString &invoice_reference() const { return m_invoice_reference; }
    const QString &invoice_paymentMethod() const { return m_invoice_paymentMethod; }
    std::int64_t invoice_discount_percent() const { return m_invoice_discount_percent; }
    const QList<std::shared_ptr<InvoiceRequestItem>> &items() const { return m_items; }

    std::optional<QJsonObject> Encode(QString *error) const override;

private:
    std::int64_t m_cashier_id;
    bool m_invoice_testMode;
    QString m_invoice_text;
    QString m_invoice_reference;
    QString m_invoice_paymentMethod;
    std::int64_t m_invoice_discount_percent;
    QList<std::shared_ptr<InvoiceRequestItem>> m_items;
};

// Payloads that only name the kind of request; the invoice id travels in the
// RequestData.
class BRUNNELHAVEN_EXPORT HelloCashCancelInvoicesRequestData : public RequestRecord
{
};

class BRUNNELHAVEN_EXPORT HelloCashGetInvoiceRequestData : public RequestRecord
{
};

class BRUNNELHAVEN_EXPORT HelloCashGetPdfInvoiceRequestData : public RequestRecord
{
};
