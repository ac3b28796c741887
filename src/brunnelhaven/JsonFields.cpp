/*
 * Reads single fields out of a JSON object and checks their type strictly, without converting
 * between text and numbers. The readers return false on failure and write a message that names the
 * key; they write through error unchecked, so it must not be null.
 */
#include "JsonFields.h"

#include <cmath>

namespace JsonFields {

QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a Boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("text");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

QString mismatch(const QString &key, const char *expected, const QJsonValue &found)
{
    // With key "count" and a JSON number this gives: typeMismatch: "count" should be text but is a
    // number. Passing the three texts in one arg call keeps a "%2" inside a key from being
    // replaced.
    return QStringLiteral("typeMismatch: \"%1\" should be %2 but is %3")
        .arg(key, QLatin1String(expected), typeName(found));
}

bool optionalText(const QJsonObject &json, const QString &key, std::optional<QString> &out, QString *error)
{
    const QJsonValue value = json.value(key);
    // Cleared first, so a value from an earlier read does not survive an absent or mistyped field.
    out.reset();
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString()) {
        *error = mismatch(key, "text", value);
        return false;
    }
    out = value.toString();
    return true;
}

bool requiredText(const QJsonObject &json, const QString &key, QString &out, QString *error)
{
    const QJsonValue value = json.value(key);
    // A missing key and a null both fail, but with different messages: keyNotFound and
    // typeMismatch.
    if (!value.isString()) {
        *error = value.isUndefined() ? QStringLiteral("keyNotFound: \"%1\"").arg(key)
                                     : mismatch(key, "text", value);
        return false;
    }
    out = value.toString();
    return true;
}

bool requiredInt64(const QJsonObject &json, const QString &key, std::int64_t &out, QString *error)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined()) {
        *error = QStringLiteral("keyNotFound: \"%1\"").arg(key);
        return false;
    }
    // 2^63 is exact as a double; values from there on do not fit.
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number || number < -9223372036854775808.0
        || number >= 9223372036854775808.0) {
        *error = mismatch(key, "a whole number", value);
        return false;
    }
    // The integer is read from the JSON value itself, because the double is inexact above 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    out = value.toInteger(static_cast<qint64>(number));
    return true;
}

} // namespace JsonFields
