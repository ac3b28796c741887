#pragma once
// The value transformers that keep sensitive attributes encrypted under the
// data password. "EncryptedDataTransformer" encrypts bytes; the others turn
// their values into bytes or text and hand them on by registered name.

#include "store/ValueTransformer.h"

namespace Encryption {
// Process-wide switches of the developer console; both off at start.
inline bool storeUnencrypted = false;
inline bool acceptUnencryptedValues = false;
}

class EncryptedDataTransformer : public store::ValueTransformer
{
public:
    std::optional<QVariant> transformedValue(const QVariant &value) const override;
    std::optional<QVariant> reverseTransformedValue(const QVariant &value) const override;
    // The two directions on the bytes themselves, under the current data
    // password and switches, with the same failures and log lines.
    static std::optional<QByteArray> encode(const QByteArray &plain);
    static std::optional<QByteArray> decode(const QByteArray &stored);
};

class EncryptedStringTransformer : public store::ValueTransformer
{
public:
    std::optional<QVariant> transformedValue(const QVariant &value) const override;
    std::optional<QVariant> reverseTransformedValue(const QVariant &value) const override;
    // Whether decoded bytes read back as a text, i.e. reverseTransformedValue
    // gives one for them: valid UTF-8, without a byte-order mark that the
    // decoding would drop.
    static bool isText(const QByteArray &bytes);
};

class EncryptedAttributedStringTransformer : public store::ValueTransformer
{
public:
    std::optional<QVariant> transformedValue(const QVariant &value) const override;
    std::optional<QVariant> reverseTransformedValue(const QVariant &value) const override;
};

class EncryptedDateTransformer : public store::ValueTransformer
{
public:
    std::optional<QVariant> transformedValue(const QVariant &value) const override;
    std::optional<QVariant> reverseTransformedValue(const QVariant &value) const override;
    static QString format(const QDateTime &date);
    static std::optional<QDateTime> parse(const QString &text);
};

class EncryptedNSNumberTransformer : public store::ValueTransformer
{
public:
    std::optional<QVariant> transformedValue(const QVariant &value) const override;
    std::optional<QVariant> reverseTransformedValue(const QVariant &value) const override;
};

class EncryptedIntTransformer : public store::ValueTransformer
{
public:
    std::optional<QVariant> transformedValue(const QVariant &value) const override;
    std::optional<QVariant> reverseTransformedValue(const QVariant &value) const override;
};

namespace EncryptedTransformerNames {
inline const QString data = QStringLiteral("EncryptedDataTransformer");
inline const QString string = QStringLiteral("EncryptedStringTransformer");
inline const QString attributedString = QStringLiteral("EncryptedAttributedStringTransformer");
inline const QString date = QStringLiteral("EncryptedDateTransformer");
inline const QString number = QStringLiteral("EncryptedNSNumberTransformer");
inline const QString integer = QStringLiteral("EncryptedIntTransformer");
bool isEncrypted(const QString &transformerName);
}
