/*
 * Decodes the service's JSON answers into records, encodes them again and gives access to their
 * texts by key. Flat records share TextRecord, which is driven by a key list; invoice answers
 * extend it with nested records and arrays, and the cancellation answer extends the invoice
 * answer. Decoding stops at the first field that does not fit and passes its message upwards, with
 * the enclosing key put in front at each nested level. A record may be partly filled after a
 * failed Decode, so it should be used only after success.
 */
#include "brunnelhaven/ResponseRecords.h"

#include "CancellationDetails.h"
#include "HelloCashGetInvoicesResponseData.h"
#include "JsonFields.h"

#include <QJsonArray>

using namespace JsonFields;

namespace {

const QStringList &companyKeys()
{
    // TextRecord keeps a pointer to its list, so the list has to live as long as the records do.
    // Being local to a function, it is also ready for a record created during static
    // initialisation.
    static const QStringList keys{"name",  "street",  "houseNumber", "postalCode",      "city", "email",
                                  "website", "phoneNumber", "companyRegister", "iban", "bic"};
    return keys;
}

const QStringList &receiptElementKeys()
{
    static const QStringList keys{"item_id",    "item_quantity", "item_name",       "item_price",     "item_total",
                                  "item_taxRate", "item_discount", "item_service_id", "item_article_id"};
    return keys;
}

const QStringList &signatureKeys()
{
    static const QStringList keys{"signature_code", "signature_text", "signature_cancellation_code",
                                  "signature_cancellation_text"};
    return keys;
}

const QStringList &invoiceKeys()
{
    // The nested keys company, items, taxes and signature must stay out of this list: optionalText
    // would refuse their objects and arrays and fail the answer.
    static const QStringList keys{"invoice_id",      "invoice_timestamp", "invoice_number", "invoice_cashier",
                                  "invoice_cashier_id", "invoice_mode",   "invoice_payment", "invoice_total",
                                  "invoice_totalNet", "invoice_totalTax", "invoice_text",   "invoice_currency",
                                  "invoice_cancellation"};
    return keys;
}

const QStringList &cancellationKeys()
{
    static const QStringList keys{"cancellation_number", "cancellation_cashier", "cancellation_cashier_id",
                                  "cancellation_timestamp", "cancellation_text"};
    return keys;
}

// A nested record: absent when missing or null, otherwise it must be an object.
template<class Record>
bool optionalRecord(const QJsonObject &json, const QString &key, std::shared_ptr<Record> &out, QString *error)
{
    const QJsonValue value = json.value(key);
    out.reset();
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isObject()) {
        *error = mismatch(key, "an object", value);
        return false;
    }
    auto record = std::make_shared<Record>();
    // The nested message is collected separately to put the key in front, as in: company:
    // typeMismatch: "iban" should be text but is a number.
    QString inner;
    if (!record->Decode(value.toObject(), &inner)) {
        *error = key + QStringLiteral(": ") + inner;
        return false;
    }
    // Stored only after a complete decode, so out stays null when the nested record fails.
    out = std::move(record);
    return true;
}

// A missing or null array gives nullopt, an empty one an empty list, and Encode keeps that
// difference. One unreadable element fails the whole array. Element must be default-constructible,
// and read fills it from one JSON object.
template<class Element, class Read>
bool optionalArray(const QJsonObject &json, const QString &key, std::optional<QList<Element>> &out, QString *error,
                   Read read)
{
    const QJsonValue value = json.value(key);
    out.reset();
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray()) {
        *error = mismatch(key, "an array", value);
        return false;
    }
    QList<Element> elements;
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // The index goes into the message, so an error in the third entry of items starts with
        // "items[2]".
        const QString where = QStringLiteral("%1[%2]").arg(key).arg(i);
        if (!array.at(i).isObject()) {
            *error = mismatch(where, "an object", array.at(i));
            return false;
        }
        Element element;
        QString inner;
        if (!read(array.at(i).toObject(), element, &inner)) {
            *error = where + QStringLiteral(": ") + inner;
            return false;
        }
        elements.append(std::move(element));
    }
    out = std::move(elements);
    return true;
}

bool readReceiptElement(const QJsonObject &json, std::shared_ptr<ReceiptElement> &out, QString *error)
{
    // The list holds pointers, so each element needs a newly allocated record before it can
    // decode.
    out = std::make_shared<ReceiptElement>();
    return out->Decode(json, error);
}

bool readTax(const QJsonObject &json, Tax &out, QString *error)
{
    return optionalText(json, QStringLiteral("tax_taxRate"), out.tax_taxRate, error)
        && optionalText(json, QStringLiteral("tax_gross"), out.tax_gross, error)
        && optionalText(json, QStringLiteral("tax_net"), out.tax_net, error)
        && optionalText(json, QStringLiteral("tax_tax"), out.tax_tax, error);
}

bool readInvoice(const QJsonObject &json, Invoice &out, QString *error)
{
    return out.Decode(json, error);
}

// The JsonFields readers write through their error pointer unchecked. When the caller passed null,
// the message goes to local, which must be a variable of the calling method so that the reference
// stays valid.
QString &errorSink(QString *error, QString &local)
{
    return error ? *error : local;
}

} // namespace

ResponseRecord::~ResponseRecord() = default;
NamedAccess::~NamedAccess() = default;
ReceiptGeneratable::~ReceiptGeneratable() = default;

// By default a record has no nested records, so a key path ends here. Records that do have some
// override this.
const NamedAccess *NamedAccess::RecordForKey(const QString &) const
{
    return nullptr;
}

// Descends one nested record per key and stops with null at the first that is unknown or absent.
// An empty path is split into one empty key and also finds nothing. The pointer still belongs to
// this record, so it must not outlive it or a new Decode.
const NamedAccess *NamedAccess::RecordForKeyPath(const QString &keyPath) const
{
    const NamedAccess *record = this;
    for (const QString &key : keyPath.split(QLatin1Char('.'))) {
        record = record->RecordForKey(key);
        if (!record)
            return nullptr;
    }
    return record;
}

std::optional<QString> NamedAccess::ValueForKeyPath(const QString &keyPath) const
{
    const qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
    const NamedAccess *record = dot < 0 ? this : RecordForKeyPath(keyPath.left(dot));
    if (!record)
        return std::nullopt;
    // For "company.name" the dot is at 7: "company" selects the record and mid(8) gives "name".
    // Without a dot the index is -1, so mid(0) is the whole key, looked up in this record.
    return record->TextForKey(keyPath.mid(dot + 1));
}

// Only the address is kept, so a temporary list must not be passed. The constructors below pass
// the static lists above.
TextRecord::TextRecord(const QStringList &keys)
    : m_keys(&keys)
{
}

bool TextRecord::Decode(const QJsonObject &json, QString *error)
{
    QString local;
    // Texts from an earlier answer must go first, since a key absent from the new one would
    // otherwise keep its old value.
    m_texts.clear();
    for (const QString &key : *m_keys) {
        std::optional<QString> value;
        if (!optionalText(json, key, value, &errorSink(error, local)))
            return false;
        // Absent and null fields are not stored, so text() gives nullopt for them, while an empty
        // string is kept as a value. Keys outside the list are ignored.
        if (value)
            m_texts.insert(key, *value);
    }
    return true;
}

// Writes just the texts that were present, so a null in the answer does not reappear.
QJsonObject TextRecord::Encode() const
{
    QJsonObject json;
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

std::optional<QString> TextRecord::text(const QString &key) const
{
    const auto found = m_texts.constFind(key);
    if (found == m_texts.cend())
        return std::nullopt;
    return *found;
}

std::optional<QString> TextRecord::TextForKey(const QString &key) const
{
    return text(key);
}

Company::Company()
    : TextRecord(companyKeys())
{
}

ReceiptElement::ReceiptElement()
    : TextRecord(receiptElementKeys())
{
}

Signature::Signature()
    : TextRecord(signatureKeys())
{
}

CancellationDetails::CancellationDetails()
    : TextRecord(cancellationKeys())
{
}

InvoiceResponseRecord::InvoiceResponseRecord()
    : TextRecord(invoiceKeys())
{
}

bool InvoiceResponseRecord::Decode(const QJsonObject &json, QString *error)
{
    QString local;
    QString &sink = errorSink(error, local);
    // The && chain stops at the first failure, which keeps its message from being overwritten by a
    // later one.
    return TextRecord::Decode(json, &sink) && optionalRecord(json, QStringLiteral("company"), m_company, &sink)
        && optionalArray(json, QStringLiteral("items"), m_items, &sink, readReceiptElement)
        && optionalArray(json, QStringLiteral("taxes"), m_taxes, &sink, readTax)
        && optionalRecord(json, QStringLiteral("signature"), m_signature, &sink);
}

QJsonObject InvoiceResponseRecord::Encode() const
{
    QJsonObject json = TextRecord::Encode();
    if (m_company)
        json.insert(QStringLiteral("company"), m_company->Encode());
    // An empty list is written as [], an absent one is left out.
    if (m_items) {
        QJsonArray items;
        for (const auto &item : *m_items)
            items.append(item ? item->Encode() : QJsonObject());
        json.insert(QStringLiteral("items"), items);
    }
    if (m_taxes) {
        QJsonArray taxes;
        for (const Tax &tax : *m_taxes) {
            QJsonObject entry;
            putText(entry, QStringLiteral("tax_taxRate"), tax.tax_taxRate);
            putText(entry, QStringLiteral("tax_gross"), tax.tax_gross);
            putText(entry, QStringLiteral("tax_net"), tax.tax_net);
            putText(entry, QStringLiteral("tax_tax"), tax.tax_tax);
            taxes.append(entry);
        }
        json.insert(QStringLiteral("taxes"), taxes);
    }
    if (m_signature)
        json.insert(QStringLiteral("signature"), m_signature->Encode());
    return json;
}

// Only the two single records can be reached by path; items and taxes cannot. The result is also
// null when the answer did not contain the record.
const NamedAccess *InvoiceResponseRecord::RecordForKey(const QString &key) const
{
    if (key == QLatin1String("company"))
        return m_company.get();
    if (key == QLatin1String("signature"))
        return m_signature.get();
    return nullptr;
}

bool HelloCashCancelInvoiceResponseData::Decode(const QJsonObject &json, QString *error)
{
    QString local;
    QString &sink = errorSink(error, local);
    // The invoice part is decoded first, and its failure leaves the cancellation details
    // untouched.
    return InvoiceResponseRecord::Decode(json, &sink)
        && optionalRecord(json, QStringLiteral("cancellation_details"), m_cancellation_details, &sink);
}

QJsonObject HelloCashCancelInvoiceResponseData::Encode() const
{
    QJsonObject json = InvoiceResponseRecord::Encode();
    if (m_cancellation_details)
        json.insert(QStringLiteral("cancellation_details"), m_cancellation_details->Encode());
    return json;
}

const NamedAccess *HelloCashCancelInvoiceResponseData::RecordForKey(const QString &key) const
{
    if (key == QLatin1String("cancellation_details"))
        return m_cancellation_details.get();
    // Passing other keys on keeps paths such as "company.name" working for a cancellation answer.
    return InvoiceResponseRecord::RecordForKey(key);
}

// The PDF is the one required field. Its text is stored as received; neither its Base64 form nor
// its content is checked here.
bool HelloCashGetPdfInvoicesResponseData::Decode(const QJsonObject &json, QString *error)
{
    QString local;
    return requiredText(json, QStringLiteral("pdf_base64_encoded"), m_pdf_base64_encoded, &errorSink(error, local));
}

QJsonObject HelloCashGetPdfInvoicesResponseData::Encode() const
{
    return QJsonObject{{QStringLiteral("pdf_base64_encoded"), m_pdf_base64_encoded}};
}

// Each field must be present and be text, so an invoice_total sent as a number fails the entry.
// error must not be null here, because it goes straight to requiredText; readInvoice passes on the
// pointer it gets from optionalArray.
bool Invoice::Decode(const QJsonObject &json, QString *error)
{
    return requiredText(json, QStringLiteral("invoice_id"), invoice_id, error)
        && requiredText(json, QStringLiteral("invoice_timestamp"), invoice_timestamp, error)
        && requiredText(json, QStringLiteral("invoice_number"), invoice_number, error)
        && requiredText(json, QStringLiteral("invoice_cashier"), invoice_cashier, error)
        && requiredText(json, QStringLiteral("invoice_mode"), invoice_mode, error)
        && requiredText(json, QStringLiteral("invoice_payment"), invoice_payment, error)
        && requiredText(json, QStringLiteral("invoice_total"), invoice_total, error)
        && requiredText(json, QStringLiteral("invoice_cancellation"), invoice_cancellation, error);
}

QJsonObject Invoice::Encode() const
{
    return QJsonObject{
        {QStringLiteral("invoice_id"), invoice_id},
        {QStringLiteral("invoice_timestamp"), invoice_timestamp},
        {QStringLiteral("invoice_number"), invoice_number},
        {QStringLiteral("invoice_cashier"), invoice_cashier},
        {QStringLiteral("invoice_mode"), invoice_mode},
        {QStringLiteral("invoice_payment"), invoice_payment},
        {QStringLiteral("invoice_total"), invoice_total},
        {QStringLiteral("invoice_cancellation"), invoice_cancellation},
    };
}

bool HelloCashGetInvoicesResponseData::Decode(const QJsonObject &json, QString *error)
{
    QString local;
    QString &sink = errorSink(error, local);
    const QJsonValue list = json.value(QStringLiteral("invoices"));
    // optionalArray accepts a missing or null list, but this answer requires one, so both cases
    // are refused beforehand.
    if (list.isUndefined()) {
        sink = QStringLiteral("keyNotFound: \"invoices\"");
        return false;
    }
    std::optional<QList<Invoice>> entries;
    if (list.isNull()) {
        sink = mismatch(QStringLiteral("invoices"), "an array", list);
        return false;
    }
    if (!optionalArray(json, QStringLiteral("invoices"), entries, &sink, readInvoice))
        return false;
    // entries is set here: with missing and null ruled out, optionalArray returns true only after
    // storing a list, though it may be empty.
    invoices = *entries;
    // count has to be text while limit and offset have to be whole numbers: "12" is accepted for
    // count, but 12 is not.
    return requiredText(json, QStringLiteral("count"), count, &sink)
        && requiredInt64(json, QStringLiteral("limit"), limit, &sink)
        && requiredInt64(json, QStringLiteral("offset"), offset, &sink);
}

// limit and offset are written as integers and count as text, so that Decode accepts the result
// again.
QJsonObject HelloCashGetInvoicesResponseData::Encode() const
{
    QJsonArray list;
    for (const Invoice &invoice : invoices)
        list.append(invoice.Encode());
    return QJsonObject{
        {QStringLiteral("invoices"), list},
        {QStringLiteral("count"), count},
        {QStringLiteral("limit"), qint64(limit)},
        {QStringLiteral("offset"), qint64(offset)},
    };
}
