/*
 * Holds the service's answers as typed records. A record is created empty, Decode fills it from
 * the JSON object, the accessors then hand out its values, and Encode turns it back into JSON.
 * Records made of plain texts share one base, which finds each text by its key; an invoice adds
 * nested records and lists to such texts. The same records also answer lookups by key path, so a
 * receipt layout can name a field as text instead of calling an accessor.
 */
#pragma once
#include "brunnelhaven/Export.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QJsonObject;
// Declared only, because a shared_ptr member takes its deleter when the object is created and
// needs no complete type here.
class CancellationDetails;

// An answer of the service, read from its JSON and written back with the same
// keys. A value of the wrong JSON type fails the whole answer, also in an
// optional field; unknown keys are ignored.
class BRUNNELHAVEN_EXPORT ResponseRecord
{
public:
    virtual ~ResponseRecord();
    // Fills a record that already exists. SendRequestAsync creates it with
    // make_shared<Response>(), so every answer type used there needs a public default constructor.
    virtual bool Decode(const QJsonObject &json, QString *error) = 0;
    virtual QJsonObject Encode() const = 0;
};

// Lookup of fields by name for the receipt layouts; names chain with "." into
// nested records ("company.city"). Names a record does not offer give nothing.
class BRUNNELHAVEN_EXPORT NamedAccess
{
public:
    virtual ~NamedAccess();
    // The public lookups take whole paths and are not virtual; a subclass answers only for a
    // single key through the protected functions below. For "company.city" the invoice supplies
    // the record "company", and that record supplies the text "city".
    std::optional<QString> ValueForKeyPath(const QString &keyPath) const;
    // The returned pointer carries no ownership, so the record that was asked must stay alive
    // while it is used.
    const NamedAccess *RecordForKeyPath(const QString &keyPath) const;

protected:
    virtual std::optional<QString> TextForKey(const QString &key) const = 0;
    // Not pure, unlike TextForKey: a record without nested records, such as Signature, need not
    // override it.
    virtual const NamedAccess *RecordForKey(const QString &key) const;
};

// A record whose fields are all optional texts.
class BRUNNELHAVEN_EXPORT TextRecord : public ResponseRecord, public NamedAccess
{
public:
    bool Decode(const QJsonObject &json, QString *error) override;
    QJsonObject Encode() const override;

protected:
    explicit TextRecord(const QStringList &keys);
    // Returns a copy, so the result stays valid when the record changes or goes away.
    std::optional<QString> text(const QString &key) const;
    std::optional<QString> TextForKey(const QString &key) const override;

private:
    // A pointer, not a list of its own: the key list must outlive the record, and a copied record
    // points to the same list.
    const QStringList *m_keys;
    QHash<QString, QString> m_texts;
};

class BRUNNELHAVEN_EXPORT Company : public TextRecord
{
public:
    Company();
    // Here and in the records below, the accessor's name equals its key. Changing the string
    // changes which JSON field is read, not just a label.
    std::optional<QString> name() const { return text(QStringLiteral("name")); }
    std::optional<QString> street() const { return text(QStringLiteral("street")); }
    std::optional<QString> houseNumber() const { return text(QStringLiteral("houseNumber")); }
    std::optional<QString> postalCode() const { return text(QStringLiteral("postalCode")); }
    std::optional<QString> city() const { return text(QStringLiteral("city")); }
    std::optional<QString> email() const { return text(QStringLiteral("email")); }
    std::optional<QString> website() const { return text(QStringLiteral("website")); }
    std::optional<QString> phoneNumber() const { return text(QStringLiteral("phoneNumber")); }
    std::optional<QString> companyRegister() const { return text(QStringLiteral("companyRegister")); }
    std::optional<QString> iban() const { return text(QStringLiteral("iban")); }
    std::optional<QString> bic() const { return text(QStringLiteral("bic")); }
};

class BRUNNELHAVEN_EXPORT ReceiptElement : public TextRecord
{
public:
    ReceiptElement();
    std::optional<QString> item_id() const { return text(QStringLiteral("item_id")); }
    std::optional<QString> item_quantity() const { return text(QStringLiteral("item_quantity")); }
    std::optional<QString> item_name() const { return text(QStringLiteral("item_name")); }
    // Prices, quantities and totals are handed out as texts. Code that calculates with them must
    // convert them itself and deal with an absent value.
    std::optional<QString> item_price() const { return text(QStringLiteral("item_price")); }
    std::optional<QString> item_total() const { return text(QStringLiteral("item_total")); }
    std::optional<QString> item_taxRate() const { return text(QStringLiteral("item_taxRate")); }
    std::optional<QString> item_discount() const { return text(QStringLiteral("item_discount")); }
    std::optional<QString> item_service_id() const { return text(QStringLiteral("item_service_id")); }
    std::optional<QString> item_article_id() const { return text(QStringLiteral("item_article_id")); }
};

class BRUNNELHAVEN_EXPORT Signature : public TextRecord
{
public:
    Signature();
    std::optional<QString> signature_code() const { return text(QStringLiteral("signature_code")); }
    std::optional<QString> signature_text() const { return text(QStringLiteral("signature_text")); }
    std::optional<QString> signature_cancellation_code() const
    {
        return text(QStringLiteral("signature_cancellation_code"));
    }
    std::optional<QString> signature_cancellation_text() const
    {
        return text(QStringLiteral("signature_cancellation_text"));
    }
};

// One tax rate's sums.
struct BRUNNELHAVEN_EXPORT Tax
{
    // A plain struct and no NamedAccess, so a key path cannot lead into a tax entry; readers go
    // through taxes() instead.
    std::optional<QString> tax_taxRate;
    std::optional<QString> tax_gross;
    std::optional<QString> tax_net;
    std::optional<QString> tax_tax;
};

using ReceiptElements = QList<std::shared_ptr<ReceiptElement>>;

// The lines of an invoice answer, for the receipt layouts.
class BRUNNELHAVEN_EXPORT ReceiptGeneratable
{
public:
    virtual ~ReceiptGeneratable();
    // No list and an empty list are different results, so test the optional before reading the
    // lines.
    virtual const std::optional<ReceiptElements> &items() const = 0;
    virtual void setItems(const std::optional<ReceiptElements> &items) = 0;
};

// What the create and cancel answers share: thirteen texts, company, lines,
// taxes and signature.
class BRUNNELHAVEN_EXPORT InvoiceResponseRecord : public TextRecord, public ReceiptGeneratable
{
public:
    std::optional<QString> invoice_id() const { return text(QStringLiteral("invoice_id")); }
    std::optional<QString> invoice_timestamp() const { return text(QStringLiteral("invoice_timestamp")); }
    std::optional<QString> invoice_number() const { return text(QStringLiteral("invoice_number")); }
    std::optional<QString> invoice_cashier() const { return text(QStringLiteral("invoice_cashier")); }
    std::optional<QString> invoice_cashier_id() const { return text(QStringLiteral("invoice_cashier_id")); }
    std::optional<QString> invoice_mode() const { return text(QStringLiteral("invoice_mode")); }
    std::optional<QString> invoice_payment() const { return text(QStringLiteral("invoice_payment")); }
    std::optional<QString> invoice_total() const { return text(QStringLiteral("invoice_total")); }
    std::optional<QString> invoice_totalNet() const { return text(QStringLiteral("invoice_totalNet")); }
    std::optional<QString> invoice_totalTax() const { return text(QStringLiteral("invoice_totalTax")); }
    std::optional<QString> invoice_text() const { return text(QStringLiteral("invoice_text")); }
    std::optional<QString> invoice_currency() const { return text(QStringLiteral("invoice_currency")); }
    std::optional<QString> invoice_cancellation() const
    {
        return text(QStringLiteral("invoice_cancellation"));
    }
    // The pointer can be empty, so test it before following it. Copies of the invoice share the
    // same Company object.
    const std::shared_ptr<Company> &company() const { return m_company; }
    const std::optional<QList<Tax>> &taxes() const { return m_taxes; }
    const std::shared_ptr<Signature> &signature() const { return m_signature; }

    const std::optional<ReceiptElements> &items() const override { return m_items; }
    // Copies the list but not its elements: a ReceiptElement changed through the caller's list
    // changes here too. Passing nullopt removes the list.
    void setItems(const std::optional<ReceiptElements> &items) override { m_items = items; }

    // Company, taxes and signature are private and have no setter, so Decode is the one public
    // function that can fill them.
    bool Decode(const QJsonObject &json, QString *error) override;
    QJsonObject Encode() const override;

protected:
    // Protected, so that only the concrete answer types below can be created; their implicit
    // constructors are public.
    InvoiceResponseRecord();
    const NamedAccess *RecordForKey(const QString &key) const override;

private:
    std::shared_ptr<Company> m_company;
    std::optional<ReceiptElements> m_items;
    std::optional<QList<Tax>> m_taxes;
    std::shared_ptr<Signature> m_signature;
};

// The invoice as answered when it is created or fetched.
class BRUNNELHAVEN_EXPORT HelloCashCreateInvoiceResponseData : public InvoiceResponseRecord
{
};

// The invoice as answered after its cancellation.
class BRUNNELHAVEN_EXPORT HelloCashCancelInvoiceResponseData : public InvoiceResponseRecord
{
public:
    // Replaces the inherited version, so the shared invoice fields are read only if this one calls
    // InvoiceResponseRecord::Decode itself. The same goes for Encode.
    bool Decode(const QJsonObject &json, QString *error) override;
    QJsonObject Encode() const override;

protected:
    // Keys not handled here must be passed on to InvoiceResponseRecord::RecordForKey; otherwise
    // paths such as "company.city" would stop working for cancelled invoices.
    const NamedAccess *RecordForKey(const QString &key) const override;

private:
    std::shared_ptr<CancellationDetails> m_cancellation_details;
};

// Derives from ResponseRecord directly, so it offers no lookup by key path.
class BRUNNELHAVEN_EXPORT HelloCashGetPdfInvoicesResponseData : public ResponseRecord
{
public:
    // The invoice's PDF in standard Base64.
    const QString &pdf_base64_encoded() const { return m_pdf_base64_encoded; }

    bool Decode(const QJsonObject &json, QString *error) override;
    QJsonObject Encode() const override;

private:
    // Not optional, so before a successful Decode the accessor gives an empty text, not an absent
    // one.
    QString m_pdf_base64_encoded;
};
