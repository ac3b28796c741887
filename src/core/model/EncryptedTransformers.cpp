/*
 * Turns attribute values into their encrypted stored form and back, in layers. Dates, numbers and
 * integers become text, text becomes UTF-8 bytes, rich text is serialized to bytes, and the bytes
 * are encrypted under AppState::dataKey. Each layer reaches the next through the transformer
 * registry, so the names in EncryptedTransformerNames must be registered before a value is
 * converted. An empty optional means that no value could be produced, and it travels up through
 * the layers. The data password and the two Encryption switches are shared state read anew at each
 * conversion.
 */
#include "model/EncryptedTransformers.h"

#include "crypto/AttributeCipher.h"
#include "model/RichText.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

using store::ValueTransformerRegistry::valueTransformer;

namespace {

// What a failed value looks like in the log: its kind and size, never its content.
QString describeForLog(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("nil");
    const QString kind = QString::fromLatin1(value.metaType().name());
    // Size only: an array of 32 bytes is logged as "QByteArray, 32 bytes".
    if (value.typeId() == QMetaType::QByteArray)
        return kind + QStringLiteral(", ") + QString::number(value.toByteArray().size()) + QStringLiteral(" bytes");
    if (value.typeId() == QMetaType::QString)
        return kind + QStringLiteral(", ") + QString::number(value.toString().size()) + QStringLiteral(" characters");
    return kind;
}

void logConversion(const char *function, const QVariant &value)
{
    LOG_ERROR_IN(function, QStringLiteral("error converting ") + describeForLog(value));
}

// An unregistered name gives the same empty result as a failed conversion, so callers cannot tell
// the two apart.
std::optional<QVariant> forward(const QString &name, const QVariant &value)
{
    auto t = valueTransformer(name);
    if (!t)
        return std::nullopt;
    return t->transformedValue(value);
}

std::optional<QVariant> backward(const QString &name, const QVariant &value)
{
    auto t = valueTransformer(name);
    if (!t)
        return std::nullopt;
    return t->reverseTransformedValue(value);
}

// The type is checked before toString(), which would also turn a number or a byte array into text
// and hide a wrong result from the layer below.
std::optional<QString> backwardText(const QVariant &stored)
{
    auto text = backward(EncryptedTransformerNames::string, stored);
    if (!text || text->typeId() != QMetaType::QString)
        return std::nullopt;
    return text->toString();
}

}

// Compares whole registered names, case included. A further encrypting transformer has to be added
// to this list as well.
bool EncryptedTransformerNames::isEncrypted(const QString &name)
{
    return name == data || name == string || name == attributedString || name == date || name == number
        || name == integer;
}

// A nil value counts as an error here and is logged. An empty byte array is not nil and goes on to
// encode().
std::optional<QVariant> EncryptedDataTransformer::transformedValue(const QVariant &value) const
{
    if (!value.isValid() || value.isNull()) {
        logConversion("transformedValue(_:)", value);
        return std::nullopt;
    }
    auto stored = encode(value.toByteArray());
    if (!stored)
        return std::nullopt;
    return QVariant(*stored);
}

std::optional<QByteArray> EncryptedDataTransformer::encode(const QByteArray &plain)
{
    // Comes before the password check, so with this switch on bytes are stored as given even when
    // no password is set.
    if (Encryption::storeUnencrypted)
        return plain;
    // Without a data password nothing is encrypted, and nothing is stored in clear either.
    if (!AppState::dataKey || AppState::dataKey->isEmpty()) {
        LOG_ERROR_IN("transformedValue(_:)", QStringLiteral("no data password set"));
        return std::nullopt;
    }
    auto stored = crypto::AttributeCipher::encrypt(plain, *AppState::dataKey);
    if (!stored) {
        LOG_ERROR_E_IN("transformedValue(_:)", crypto::cipherErrorText(stored.error()));
        logConversion("transformedValue(_:)", QVariant(plain));
        return std::nullopt;
    }
    return std::move(stored.value());
}

// Unlike the forward direction, nil is no error here: it gives no value and no log line.
std::optional<QVariant> EncryptedDataTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    auto plain = decode(value.toByteArray());
    if (!plain)
        return std::nullopt;
    return QVariant(*plain);
}

std::optional<QByteArray> EncryptedDataTransformer::decode(const QByteArray &stored)
{
    if (Encryption::storeUnencrypted)
        return stored;
    // A missing password becomes a cipher error instead of an early return, so it takes the same
    // way as a failed decryption: first the switch below, then the log.
    crypto::CipherResult plain = (AppState::dataKey && !AppState::dataKey->isEmpty())
        ? crypto::AttributeCipher::decrypt(stored, *AppState::dataKey)
        : crypto::CipherResult(crypto::CipherError::NoPassword);
    if (plain)
        return std::move(plain.value());
    // Applies to whatever error came up, a missing or wrong password included: the stored bytes
    // come back unchanged and nothing is logged.
    if (Encryption::acceptUnencryptedValues)
        return stored;
    LOG_ERROR_E_IN("reverseTransformedValue(_:)", crypto::cipherErrorText(plain.error()));
    logConversion("reverseTransformedValue(_:)", QVariant(stored));
    return std::nullopt;
}

// There is no nil check: toString() makes an empty text of an absent value, and that is encrypted
// like any other text.
std::optional<QVariant> EncryptedStringTransformer::transformedValue(const QVariant &value) const
{
    return forward(EncryptedTransformerNames::data, QVariant(value.toString().toUtf8()));
}

std::optional<QVariant> EncryptedStringTransformer::reverseTransformedValue(const QVariant &value) const
{
    auto bytes = backward(EncryptedTransformerNames::data, value);
    if (!bytes)
        return std::nullopt;
    const QByteArray b = bytes->toByteArray();
    // fromUtf8() would put replacement characters in place of invalid bytes, and saving that text
    // again would change the stored value.
    if (!isText(b))
        return std::nullopt;
    return QVariant(QString::fromUtf8(b));
}

bool EncryptedStringTransformer::isText(const QByteArray &bytes)
{
    // The bytes EF BB BF 41 would read as "A" and be written back as the single byte 41, so they
    // do not count as text.
    return QByteArrayView(bytes).isValidUtf8() && !bytes.startsWith("\xEF\xBB\xBF");
}

std::optional<QVariant> EncryptedAttributedStringTransformer::transformedValue(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    // canConvert() alone would also let through types that merely convert to RichText; the second
    // test demands the type itself.
    if (!value.canConvert<RichText>() || value.metaType() != QMetaType::fromType<RichText>()) {
        logConversion("transformedValue(_:)", value);
        return std::nullopt;
    }
    return forward(EncryptedTransformerNames::data, QVariant(value.value<RichText>().serialize()));
}

std::optional<QVariant> EncryptedAttributedStringTransformer::reverseTransformedValue(const QVariant &value) const
{
    auto bytes = backward(EncryptedTransformerNames::data, value);
    std::optional<RichText> text;
    if (bytes)
        text = RichText::deserialize(bytes->toByteArray());
    if (!text) {
        // Reached for nil input, failed decryption and bytes that do not deserialize. After a
        // failed decryption this line follows the one decode() has already logged.
        logConversion("reverseTransformedValue(_:)", value);
        return std::nullopt;
    }
    return QVariant::fromValue(*text);
}

// Writes local time with its UTC offset, 29 characters for a four-digit year: 09:30 UTC on 15
// January 2024, at one hour ahead, gives "2024-01-15 10:30:00.000 +0100".
QString EncryptedDateTransformer::format(const QDateTime &date)
{
    const QDateTime local = date.toLocalTime();
    const int offset = local.offsetFromUtc();
    // The sign is written separately, so the divisions work on a positive number: -12600 seconds
    // give 3 hours and 30 minutes, written "-0330".
    const int absolute = std::abs(offset);
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1%2").arg(absolute / 3600, 2, 10, QLatin1Char('0')).arg((absolute % 3600) / 60, 2, 10, QLatin1Char('0'));
}

std::optional<QDateTime> EncryptedDateTransformer::parse(const QString &text)
{
    // "yyyy-MM-dd HH:mm:ss.SSS Z", then the same with "+" and a zone name.
    // Day and time are joined in the stamp's own zone: written elsewhere,
    // the time may be one this machine's clock skips when summer time begins.
    const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11, 12), QStringLiteral("HH:mm:ss.zzz"));
    const QString zone = text.mid(24);
    // Day takes positions 0 to 9, time 11 to 22, and the zone starts at 24. The length is tested
    // before at() reads the two separators, since at() must not go past the end.
    if (!day.isValid() || !time.isValid() || text.size() < 25 || text.at(10) != QLatin1Char(' ')
        || text.at(23) != QLatin1Char(' '))
        return std::nullopt;
    static const QRegularExpression offsetForm(QStringLiteral("^([+-])(\\d{2}):?(\\d{2})$"));
    if (const auto m = offsetForm.match(zone); m.hasMatch()) {
        // "+0130" gives 3600 + 1800 = 5400 seconds, "-0330" gives -12600; the colon in "+01:30" is
        // optional.
        const int seconds = (m.captured(2).toInt() * 3600 + m.captured(3).toInt() * 60) * (m.captured(1) == QLatin1String("-") ? -1 : 1);
        return QDateTime(day, time, QTimeZone(seconds));
    }
    // Takes forms such as "+Europe/Berlin": the plus is dropped and the rest looked up as a zone
    // id. An unknown id ends in no value.
    if (zone.startsWith(QLatin1Char('+'))) {
        const QTimeZone tz(zone.mid(1).toUtf8());
        if (const QDateTime at(day, time, tz); tz.isValid() && at.isValid())
            return at;
    }
    return std::nullopt;
}

std::optional<QVariant> EncryptedDateTransformer::transformedValue(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    auto stored = forward(EncryptedTransformerNames::string, QVariant(format(value.toDateTime())));
    if (!stored) {
        logConversion("transformedValue(_:)", value);
        return std::nullopt;
    }
    return stored;
}

std::optional<QVariant> EncryptedDateTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    auto text = backwardText(value);
    if (!text)
        return std::nullopt;
    // Text that decrypts but does not parse gives no value, without a log line from here.
    auto date = parse(*text);
    if (!date)
        return std::nullopt;
    return QVariant(*date);
}

std::optional<QVariant> EncryptedNSNumberTransformer::transformedValue(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    QString text;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest text that reads back as the same double, so 0.1 is stored as "0.1". A float
        // is widened first: 0.1f becomes "0.10000000149011612".
        text = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        break;
    case QMetaType::Bool:
        text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        break;
    default:
        text = QString::number(value.toLongLong());
        break;
    }
    return forward(EncryptedTransformerNames::string, QVariant(text));
}

// Nil reads as 0, where the date and integer transformers give no value. Stored numbers come back
// as doubles whatever type went in: true is stored as "1" and returns as 1.0.
std::optional<QVariant> EncryptedNSNumberTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return QVariant(0);
    // A value that cannot be decrypted stays as stored (and reads as 0 through
    // the records), so it can never be overwritten by a 0.
    auto text = backwardText(value);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double d = QLocale::c().toDouble(*text, &ok);
    // Text that was decrypted but is no number reads as 0.0; only a failed decryption gives no
    // value.
    return QVariant(ok ? d : 0.0);
}

std::optional<QVariant> EncryptedIntTransformer::transformedValue(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return forward(EncryptedTransformerNames::string, QVariant(QString::number(value.toLongLong())));
}

std::optional<QVariant> EncryptedIntTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    auto text = backwardText(value);
    if (!text) {
        logConversion("reverseTransformedValue(_:)", value);
        return std::nullopt;
    }
    bool ok = false;
    const qint64 n = text->toLongLong(&ok, 10);
    // Stricter than the number transformer: text that is not a whole decimal number within 64
    // bits, such as "12.5", gives no value instead of 0.
    if (text->isEmpty() || !ok)
        return std::nullopt;
    return QVariant(n);
}
