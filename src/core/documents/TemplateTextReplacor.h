#pragma once
// Fills an HTML layout (a cash-register receipt) from records: the item
// block "{BelegElemente{ … }BelegElemente}" is repeated once per receipt
// line, placeholders "{key.path rest}" take the value read at the key path,
// the leftover placeholders are removed, and the result is printed to PDF.
// A "{" directly followed by a letter, digit, "_" or "." starts a
// placeholder, so style sheets in the layouts write "p { … }".

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

class InvoiceResponseRecord;
class NamedAccess;
class Therapist;

// Something a layout can read values from by key path; none when it does
// not answer the path.
class KeyValueSource
{
public:
    virtual ~KeyValueSource();
    virtual std::optional<QVariant> ValueForKeyPath(const QString &keyPath) const = 0;
};

// A record of the cash-register service (a receipt, one of its lines), read
// by its own field names; a receipt's signature also answers
// "base64EncodedQRCode" and "base64EncodedQRCode2", the signature codes as
// image addresses.
class NamedAccessValues : public KeyValueSource
{
public:
    explicit NamedAccessValues(const NamedAccess &record) : m_record(&record) {}
    std::optional<QVariant> ValueForKeyPath(const QString &keyPath) const override;

private:
    const NamedAccess *m_record;
};

// The practitioner's practice fields for layouts: name, adressStreetHouse,
// adressVillage, profession, psychotherapyType, bankData and
// numberOfDaysForPayment. Nothing else of the record is offered.
class TherapistValues : public KeyValueSource
{
public:
    explicit TherapistValues(const Therapist *therapist) : m_therapist(therapist) {}
    std::optional<QVariant> ValueForKeyPath(const QString &keyPath) const override;

private:
    const Therapist *m_therapist;
};

class TemplateTextReplacor
{
public:
    explicit TemplateTextReplacor(QString text) : text(std::move(text)) {}

    QString text;

    // Repeats the item blocks for the receipt's lines and fills the lines'
    // and the receipt's own fields; other placeholders stay.
    void ReplaceReceipt(const InvoiceResponseRecord &receipt);
    // The whole fill in one pass over the layout: item blocks repeated per
    // line, each placeholder taken from the first that answers it (inside a
    // block the line, then the receipt, then `others` in order), and removed
    // when none does. A value goes in as escaped text and is never read
    // again, so a line named "Gutschein {invoice_number}" prints as it is.
    void FillReceipt(const InvoiceResponseRecord &receipt, const QList<const KeyValueSource *> &others);
    static QString ReplaceItemBlocks(const QString &text, const QList<const KeyValueSource *> &items);
    // The placeholders the object answers, replaced by their values (HTML
    // escaped) followed by the rest inside the braces.
    static QString ReplaceKeywords(const QString &text, const KeyValueSource &object);
    // Numbers with at most two decimals in the user's locale; a date and time
    // "yyyy-MM-dd HH:mm:ss" as "dd.MM.yyyy HH:mm:ss"; a decimal text as a
    // number unless it is digits only (receipt numbers, ids keep their
    // zeros and every digit); any other text as it is.
    static QString FormatValue(const QVariant &value);
    void RemoveUnusedKeywords();

    // Prints `text` to the file on the next turn of the main event loop (any
    // thread may call), then calls `finished` there, after success or after
    // the failure was reported.
    void CreatePdf(const QUrl &url, std::function<void()> finished = {}) const;
};
