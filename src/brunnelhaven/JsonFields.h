#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

// Strict reading of answer fields: a missing or null optional field is
// absent, any other JSON type than the field's fails the answer.
namespace JsonFields {

QString typeName(const QJsonValue &value);
QString mismatch(const QString &key, const char *expected, const QJsonValue &found);

bool optionalText(const QJsonObject &json, const QString &key, std::optional<QString> &out, QString *error);
bool requiredText(const QJsonObject &json, const QString &key, QString &out, QString *error);
bool requiredInt64(const QJsonObject &json, const QString &key, std::int64_t &out, QString *error);

inline void putText(QJsonObject &json, const QString &key, const std::optional<QString> &value)
{
    if (value)
        json.insert(key, *value);
}

} // namespace JsonFields
