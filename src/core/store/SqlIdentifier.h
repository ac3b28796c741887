#pragma once
// A table, column or index name as SQL text: in double quotes, a quote in
// the name doubled, so no name can end the identifier.

#include <QString>

namespace store {

inline QString quotedIdentifier(const QString &identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

}
