#pragma once
// One entry of the ICD-10 catalogue, as the catalogue file describes it.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QJsonValue;

class ICD10Entry
{
public:
    std::optional<QString> id;
    std::optional<QString> code;
    std::optional<QString> definition;
    std::optional<QString> label;
    QStringList excl;
    QStringList incl;

    // One element of the catalogue array; none when a known key has the
    // wrong JSON type or "excl"/"incl" is missing.
    static std::optional<ICD10Entry> decode(const QJsonValue &element, QString *error);
    // The whole catalogue document; none when any element fails.
    static std::optional<QList<ICD10Entry>> decodeCatalogue(const QByteArray &utf8, QString *error);
};
