#pragma once
// A named session quota of a client.

#include "store/ManagedObject.h"

#include <optional>

namespace store { class EntityDescription; }
class Client;

class ContingentElement : public store::ManagedObject
{
public:
    using store::ManagedObject::setValue;
    using store::ManagedObject::value;

    static QString entityName() { return QStringLiteral("ContingentElement"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> key{u"key"};
        static constexpr store::Attr<qint32> totalValue{u"totalValue"};
        static constexpr store::ToOne<Client> contClient{u"contClient", u"contingents", store::DeleteRule::Nullify};
        static constexpr store::Key prop_totalValue{u"prop_totalValue"};
        static constexpr store::Key value{u"value"};
    };

    QString key() const { return value(Keys::key); }
    void setKey(const QString &v) { set(Keys::key, v); }
    qint32 totalValue() const { return value(Keys::totalValue); }
    void setTotalValue(qint32 v) { set(Keys::totalValue, v); }

    Client *contClient() const;
    void setContClient(Client *v);

    // A new contingent "Neues Kontingent" of 0 units without a client.
    static ContingentElement *create();

    QString prop_name() const { return key().isNull() ? QStringLiteral("") : key(); }
    // The one form in which names are compared and stored: composed (NFC),
    // without invisible format characters (zero-width space, byte-order
    // mark, soft hyphen, …), every kind of space one blank and no blank at
    // either end, so that names that read the same are the same name.
    static QString normalizedName(const QString &name);
    // A new contingent may take the name that sessions of a removed one
    // still carry (it brings that one back); a rename may not, or a rename
    // there and back would move those sessions.
    enum class Naming { Adding, Renaming };
    // Why a contingent of the client cannot be named so: blank, "Kein" in
    // any case, a name one of its contingents has, or, for a rename, one its
    // sessions still carry from a removed contingent. Nothing when the name
    // is free.
    static std::optional<QString> nameRefusal(const Client &client, const QString &name, Naming naming);
    // Stores the name in its normal form. For a contingent of a client a
    // refused name leaves it as it was, with a message saying why, and the
    // unchanged name changes nothing; a rename takes the client's sessions
    // booked on the old name along.
    void setProp_name(const QString &name);
    // The client's sessions that carry this contingent's name, in whatever
    // form, are booked on it in its stored form; how many they are.
    qint64 adoptBookedSessions();
    qint32 prop_totalValue() const { return totalValue(); }
    void setProp_totalValue(qint32 v) { setTotalValue(v); }
    // Units left: granted minus the client's sessions booked on this name.
    qint64 value() const;
};
