/*
 * Converts request methods and response types to and from their raw values, giving nullopt for an
 * unknown one.
 */
#include "brunnelhaven/RequestType.h"
#include "brunnelhaven/ResponseType.h"

QString RequestMethodRawValue(RequestMethod method)
{
    return method == RequestMethod::POST ? QStringLiteral("POST") : QStringLiteral("GET");
}

std::optional<RequestMethod> RequestMethodFromRawValue(const QString &rawValue)
{
    // The comparison is case-sensitive: "post" gives nullopt.
    if (rawValue == QLatin1String("POST"))
        return RequestMethod::POST;
    if (rawValue == QLatin1String("GET"))
        return RequestMethod::GET;
    return std::nullopt;
}

std::optional<ResponseType> ResponseTypeFromRawValue(std::int32_t rawValue)
{
    // The cast itself checks nothing, so the range is tested first.
    if (rawValue < 0 || rawValue > 7)
        return std::nullopt;
    return static_cast<ResponseType>(rawValue);
}
