/*
 * Decodes a JSON array into catalogue entries, all or nothing. decodeCatalogue parses the bytes
 * and hands each element to decode, which checks the fields one by one and stops at the first that
 * does not fit. Failures come back as an empty optional plus a text in `*error`, which must point
 * to a string.
 */
#include "clients/ICD10Entry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace {

bool readOptionalText(const QJsonObject &object, const QString &key, std::optional<QString> &field, QString *error)
{
    const QJsonValue v = object.value(key);
    // A missing key and an explicit null both count as success and leave the field without a
    // value.
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString()) {
        *error = QStringLiteral("\"%1\" is not a text").arg(key);
        return false;
    }
    field = v.toString();
    return true;
}

bool readTexts(const QJsonObject &object, const QString &key, QStringList &field, QString *error)
{
    const QJsonValue v = object.value(key);
    // Unlike the optional texts, the list must be there; an empty array is accepted.
    if (!v.isArray()) {
        *error = QStringLiteral("\"%1\" is missing or not an array").arg(key);
        return false;
    }
    for (const QJsonValue item : v.toArray()) {
        if (!item.isString()) {
            *error = QStringLiteral("\"%1\" holds something other than a text").arg(key);
            return false;
        }
        field.append(item.toString());
    }
    return true;
}

}

std::optional<ICD10Entry> ICD10Entry::decode(const QJsonValue &element, QString *error)
{
    if (!element.isObject()) {
        *error = QStringLiteral("element is not an object");
        return std::nullopt;
    }
    const QJsonObject o = element.toObject();
    ICD10Entry e;
    // The chain stops at the first failure, so `error` describes that one, and the half-filled
    // entry is discarded.
    if (!readOptionalText(o, QStringLiteral("id"), e.id, error)
        || !readOptionalText(o, QStringLiteral("code"), e.code, error)
        || !readOptionalText(o, QStringLiteral("definition"), e.definition, error)
        || !readOptionalText(o, QStringLiteral("label"), e.label, error)
        || !readTexts(o, QStringLiteral("excl"), e.excl, error) || !readTexts(o, QStringLiteral("incl"), e.incl, error))
        return std::nullopt;
    return e;
}

std::optional<QList<ICD10Entry>> ICD10Entry::decodeCatalogue(const QByteArray &utf8, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return std::nullopt;
    }
    if (!document.isArray()) {
        *error = QStringLiteral("the catalogue is not an array");
        return std::nullopt;
    }
    QList<ICD10Entry> entries;
    const QJsonArray array = document.array();
    entries.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString elementError;
        auto entry = decode(array.at(i), &elementError);
        // One bad element rejects the whole catalogue. The position counts from 0: a number as the
        // third element's code reports `element 2: "code" is not a text`.
        if (!entry) {
            *error = QStringLiteral("element %1: %2").arg(i).arg(elementError);
            return std::nullopt;
        }
        entries.append(std::move(*entry));
    }
    return entries;
}
