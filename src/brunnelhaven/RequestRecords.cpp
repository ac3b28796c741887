/*
 * Builds the payloads of outgoing requests and writes them as JSON. A payload without fields of
 * its own inherits an empty object from RequestRecord, while the create-invoice payload writes its
 * header fields and one object per item. Encoding is all or nothing: one unusable item makes the
 * whole result nullopt, and EncodeRequestBody reports that as failed.
 */
#include "brunnelhaven/RequestRecords.h"
#include "brunnelhaven/Config.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

RequestRecord::~RequestRecord() = default;

std::optional<QJsonObject> RequestRecord::Encode(QString *) const
{
    return QJsonObject();
}

InvoiceRequestItem::InvoiceRequestItem(const QString &item_name, std::int64_t item_quantity, double item_price,
                                       std::int64_t item_taxRate, const std::optional<QString> &item_discount_unit,
                                       double item_discount_value)
    : m_item_name(item_name)
    , m_item_quantity(item_quantity)
    , m_item_price(item_price)
    , m_item_taxRate(item_taxRate)
    , m_item_discount_unit(item_discount_unit)
    , m_item_discount_value(item_discount_value)
{
}

// The test mode is copied from Config here, not when the payload is encoded. Changing
// Config::TestMode later does not affect a payload that already exists.
HelloCashCreateInvoiceRequestData::HelloCashCreateInvoiceRequestData(
    std::int64_t cashier_id, const QString &invoice_text, const QString &invoice_reference,
    const QString &invoice_paymentMethod, std::int64_t invoice_discount_percent,
    const QList<std::shared_ptr<InvoiceRequestItem>> &items)
    : m_cashier_id(cashier_id)
    , m_invoice_testMode(Config::TestMode)
    , m_invoice_text(invoice_text)
    , m_invoice_reference(invoice_reference)
    , m_invoice_paymentMethod(invoice_paymentMethod)
    , m_invoice_discount_percent(invoice_discount_percent)
    , m_items(items)
{
}

std::optional<QJsonObject> HelloCashCreateInvoiceRequestData::Encode(QString *error) const
{
    QJsonArray lines;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const InvoiceRequestItem *item = m_items.at(i).get();
        // A null item fails the invoice instead of being left out, since the receipt would
        // otherwise lack a line unnoticed.
        if (!item) {
            if (error)
                *error = QStringLiteral("invalidValue: items[%1] is missing").arg(i);
            return std::nullopt;
        }
        for (const auto &[key, value] : {std::pair{"item_price", item->item_price()},
                                         std::pair{"item_discount_value", item->item_discount_value()}}) {
            // JSON has no form for NaN or infinity, and Qt would write null instead. An infinite
            // price in the first item gives "items[0].item_price is not a finite number".
            if (!std::isfinite(value)) {
                if (error)
                    *error = QStringLiteral("invalidValue: items[%1].%2 is not a finite number")
                                 .arg(i)
                                 .arg(QLatin1String(key));
                return std::nullopt;
            }
        }
        // The qint64 casts select the integer constructor of QJsonValue; where std::int64_t is
        // long, the call would be ambiguous without them.
        QJsonObject line{
            {QStringLiteral("item_name"), item->item_name()},
            {QStringLiteral("item_quantity"), qint64(item->item_quantity())},
            {QStringLiteral("item_price"), item->item_price()},
            {QStringLiteral("item_taxRate"), qint64(item->item_taxRate())},
            {QStringLiteral("item_discount_value"), item->item_discount_value()},
        };
        // Without a unit the key is left out, not sent as null, while item_discount_value is still
        // written.
        if (item->item_discount_unit())
            line.insert(QStringLiteral("item_discount_unit"), *item->item_discount_unit());
        lines.append(line);
    }
    return QJsonObject{
        {QStringLiteral("cashier_id"), qint64(m_cashier_id)},
        {QStringLiteral("invoice_testMode"), m_invoice_testMode},
        {QStringLiteral("invoice_text"), m_invoice_text},
        {QStringLiteral("invoice_reference"), m_invoice_reference},
        {QStringLiteral("invoice_paymentMethod"), m_invoice_paymentMethod},
        {QStringLiteral("invoice_discount_percent"), qint64(m_invoice_discount_percent)},
        {QStringLiteral("items"), lines},
    };
}
