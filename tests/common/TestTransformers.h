/*
 * Turns a value into bytes according to its kind, reverses their order for storing, and undoes
 * both steps on reading. install() puts one Reversing object per kind into the registry under its
 * transformer name. No key is involved.
 */
#pragma once
// Stand-ins for the encrypted value transformers: each stores its kind of
// value as reversed bytes, so stored values differ from the plain ones and
// come back as the type the records expect.

#include "model/RichText.h"
#include "store/ValueTransformer.h"

#include <QDateTime>

#include <algorithm>

namespace TestTransformers {

enum class Kind { String, Rich, Date, Data, Number, Int };

class Reversing : public store::ValueTransformer
{
public:
    explicit Reversing(Kind kind) : m_kind(kind) {}
    std::optional<QVariant> transformedValue(const QVariant &v) const override
    {
        QByteArray b;
        switch (m_kind) {
        case Kind::String:
            b = v.toString().toUtf8();
            break;
        case Kind::Rich:
            // A variant of another type is refused here, while the other kinds rely on QVariant's
            // conversions, which give an empty or zero value for what they cannot convert.
            if (v.metaType() != QMetaType::fromType<RichText>())
                return std::nullopt;
            b = v.value<RichText>().serialize();
            break;
        case Kind::Date:
            b = v.toDateTime().toString(Qt::ISODateWithMs).toUtf8();
            break;
        case Kind::Data:
            b = v.toByteArray();
            break;
        case Kind::Number:
            // Seventeen significant digits bring a finite double back exactly; fewer could change
            // its last bits.
            b = QByteArray::number(v.toDouble(), 'g', 17);
            break;
        case Kind::Int:
            b = QByteArray::number(v.toLongLong());
            break;
        }
        // The number 12.5 is "12.5" at this point and is stored as "5.21".
        std::reverse(b.begin(), b.end());
        return QVariant(b);
    }
    std::optional<QVariant> reverseTransformedValue(const QVariant &v) const override
    {
        QByteArray b = v.toByteArray();
        // The order must be put right before decoding, since a reversed multi-byte UTF-8 character
        // is not valid text.
        std::reverse(b.begin(), b.end());
        switch (m_kind) {
        case Kind::String:
            return QVariant(QString::fromUtf8(b));
        case Kind::Rich: {
            const auto rich = RichText::deserialize(b);
            // Bytes that are no rich text give nullopt, not an empty text.
            return rich ? std::optional<QVariant>(QVariant::fromValue(*rich)) : std::nullopt;
        }
        case Kind::Date:
            return QVariant(QDateTime::fromString(QString::fromUtf8(b), Qt::ISODateWithMs));
        case Kind::Data:
            return QVariant(b);
        case Kind::Number:
            return QVariant(b.toDouble());
        case Kind::Int:
            return QVariant(b.toLongLong());
        }
        // Reached only if m_kind holds a value outside the enum, as each case above returns.
        return std::nullopt;
    }

private:
    Kind m_kind;
};

inline void install()
{
    using store::ValueTransformerRegistry::setValueTransformer;
    setValueTransformer(QStringLiteral("EncryptedStringTransformer"), std::make_shared<Reversing>(Kind::String));
    setValueTransformer(QStringLiteral("EncryptedAttributedStringTransformer"), std::make_shared<Reversing>(Kind::Rich));
    setValueTransformer(QStringLiteral("EncryptedDateTransformer"), std::make_shared<Reversing>(Kind::Date));
    setValueTransformer(QStringLiteral("EncryptedDataTransformer"), std::make_shared<Reversing>(Kind::Data));
    setValueTransformer(QStringLiteral("EncryptedNSNumberTransformer"), std::make_shared<Reversing>(Kind::Number));
    setValueTransformer(QStringLiteral("EncryptedIntTransformer"), std::make_shared<Reversing>(Kind::Int));
}

}
