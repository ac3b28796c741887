#pragma once
// A QR code of a text: the payment code of invoices and the signature code of
// receipts. Byte mode (the text's UTF-8, case kept), error correction M as
// the EPC guideline asks, with the four-module quiet zone scanners need.

#include <QImage>
#include <QString>

#include <optional>

class QRCode
{
public:
    explicit QRCode(QString string) : string(std::move(string)) {}

    QString string;

    // scaleX × scaleY pixels per module, quiet zone included; black on
    // white without transparency. None when the text does not fit a code.
    std::optional<QImage> GetImage(int scaleX, int scaleY) const;
    // "data:image/jpeg;base64," and the JPEG (4 pixels per module, high
    // quality, so a scaled-up receipt stays readable), in lines of 64.
    std::optional<QString> GetDataUrl() const;
    // The PNG of GetImage().
    std::optional<QByteArray> GetPng(int scale) const;
};

// The first IBAN in a text (2 letters, 2 digits, 11 to 30 letters or digits,
// blanks between groups allowed) whose check digits hold, without blanks and
// in capitals; none when there is none.
std::optional<QString> FirstValidIban(const QString &text);

// An ISO 11649 creditor reference ("RF18 5390 0754 7034") whose check
// digits hold, without blanks and in capitals; none for any other text.
std::optional<QString> ValidCreditorReference(const QString &text);

// The text of an EPC credit-transfer code ("BCD", version 002, UTF-8, SCT),
// ending with the last element that holds something. The reference goes
// into the remittance text (line 11, at most 140 characters), or into the
// structured reference (line 10) when it is a valid creditor reference.
// None when no code should be printed: an amount of 0 or less or above
// 999,999,999.99, or no valid IBAN in `account`.
std::optional<QString> EpcPaymentPayload(const QString &name, const QString &account, double amount,
                                         const QString &reference);
