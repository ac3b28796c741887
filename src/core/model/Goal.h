/*
 * Holds a goal's text, its reached flag and two dates as keyed values of a managed object, and
 * links it to one client. Getters and setters go through value() and set() with the same key. The
 * same object also answers as a chronicle entry, whose texts are computed from those values on
 * each call.
 */
#pragma once
// One therapy goal of a client.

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

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        // Declared with the encrypted string form, unlike the flag and the dates below.
        static constexpr store::Attr<QString> expression{u"expression", store::Encrypted::String};
        static constexpr store::Attr<bool> reached{u"reached"};
        static constexpr store::Attr<QDateTime> addedDate{u"addedDate"};
        static constexpr store::Attr<QDateTime> dateTimeCreated{u"dateTimeCreated"};
        // The second name is the relation on the client's side that mirrors this one.
        static constexpr store::ToOne<Client> goalClient{u"goalClient", u"goals", store::DeleteRule::Nullify};
    };

    QString expression() const { return value(Keys::expression); }
    void setExpression(const QString &v) { set(Keys::expression, v); }
    bool reached() const { return value(Keys::reached); }
    void setReached(bool v) { set(Keys::reached, v); }
    QDateTime addedDate() const { return value(Keys::addedDate); }
    void setAddedDate(const QDateTime &v) { set(Keys::addedDate, v); }
    QDateTime dateTimeCreated() const { return value(Keys::dateTimeCreated); }
    void setDateTimeCreated(const QDateTime &v) { set(Keys::dateTimeCreated, v); }

    // Client is only forward-declared here, so both accessors are defined in the source file that
    // includes it.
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
    // The entry's date is dateTimeCreated, not the addedDate that create() sets.
    QDateTime dateCreation() const { return dateTimeCreated(); }
    QStringList search() const;
};
