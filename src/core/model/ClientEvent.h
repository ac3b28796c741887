/*
 * Declares a stored event that belongs to one client and can be listed as a chronicle entry.
 * Dates, log text and client are kept by the store under the constants in Keys, and the typed
 * accessors go through these. The action texts are plain members outside the store, so they last
 * only as long as the object.
 */
#pragma once
// One dated event of a client's history.

#include "store/ManagedObject.h"

#include <QDateTime>

#include <QStringList>

#include <optional>

namespace store { class EntityDescription; }
class Client;

class ClientEvent : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("ClientEvent"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QDateTime> dateTime{u"dateTime"};
        // The only value here stored encrypted; the accessors below still handle it as an ordinary
        // string.
        static constexpr store::Attr<QString> log{u"log", store::Encrypted::String};
        static constexpr store::Attr<QDateTime> dateTimeCreated{u"dateTimeCreated"};
        // The inverse of the client's eventLogs. With Nullify, deleting an event cuts the link and
        // leaves the client in place.
        static constexpr store::ToOne<Client> clientEventClient{u"clientEventClient", u"eventLogs", store::DeleteRule::Nullify};
    };

    QDateTime dateTime() const { return value(Keys::dateTime); }
    void setDateTime(const QDateTime &v) { set(Keys::dateTime, v); }
    QString log() const { return value(Keys::log); }
    void setLog(const QString &v) { set(Keys::log, v); }
    QDateTime dateTimeCreated() const { return value(Keys::dateTimeCreated); }
    void setDateTimeCreated(const QDateTime &v) { set(Keys::dateTimeCreated, v); }

    // Both are defined in the source file, because Client is only forward declared here.
    Client *clientEventClient() const;
    void setClientEventClient(Client *v);

    // Insert into the user data, dated now; nothing is saved.
    static ClientEvent *create();

    // Chronicle entry; the two action texts are in memory only.
    int chronProfileEventType = 2;
    std::optional<QString> informationPrim() const;
    QString informationSec() const;
    // The actions do nothing, whatever action texts have been set.
    void action1() const {}
    void action2() const {}
    std::optional<QString> actionText1() const { return m_actionText1; }
    void setActionText1(const std::optional<QString> &v) { m_actionText1 = v; }
    std::optional<QString> actionText2() const { return m_actionText2; }
    void setActionText2(const std::optional<QString> &v) { m_actionText2 = v; }
    QDateTime dateCreation() const { return dateTimeCreated(); }
    QStringList search() const;

private:
    std::optional<QString> m_actionText1;
    std::optional<QString> m_actionText2;
};
