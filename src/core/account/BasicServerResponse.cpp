/*
 * Takes the text under "result" out of a JSON answer. An array, broken JSON or a number there
 * gives none; an empty text is accepted.
 */
#include "account/BasicServerResponse.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<BasicServerResponse> BasicServerResponse::decode(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue result = document.object().value(QStringLiteral("result"));
    if (!result.isString())
        return std::nullopt;
    return BasicServerResponse{result.toString()};
}
