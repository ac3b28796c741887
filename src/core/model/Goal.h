#pragma once
// One therapy goal of a client.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>

#include <optional>

namespace store { class EntityDescription; }
class Client;

class Goal : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Goal"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString expression() const { return stringValue(QStringLiteral("expression")); }
    void setExpression(const QString &v) { setValue(QStringLiteral("expression"), RecordValues::nullable(v)); }
    bool reached() const { return boolValue(QStringLiteral("reached")); }
    void setReached(bool v) { setValue(QStringLiteral("reached"), v); }
    QDateTime addedDate() const { return dateValue(QStringLiteral("addedDate")); }
    void setAddedDate(const QDateTime &v) { setValue(QStringLiteral("addedDate"), RecordValues::nullable(v)); }
    QDateTime dateTimeCreated() const { return dateValue(QStringLiteral("dateTimeCreated")); }
    void setDateTimeCreated(const QDateTime &v) { setValue(QStringLiteral("dateTimeCreated"), RecordValues::nullable(v)); }

    Client *goalClient() const;
    void setGoalClient(Client *v);
};
