#pragma once
// One therapy goal of a client.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>

#include <QStringList>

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

    // Insert into the user data, set now; nothing is saved.
    static Goal *create();

    // Chronicle entry.
    int chronProfileEventType = 3;
    std::optional<QString> informationPrim() const;
    QString informationSec() const;
    void action1() const {}
    void action2() const {}
    std::optional<QString> actionText1() const { return std::nullopt; }
    std::optional<QString> actionText2() const { return std::nullopt; }
    QDateTime dateCreation() const { return dateTimeCreated(); }
    QStringList search() const;
};
