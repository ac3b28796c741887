#pragma once
// One numbered, dated PID entry of a client with its four values.

#include "store/ManagedObject.h"

#include <QDateTime>

#include <optional>

namespace store { class EntityDescription; }
class Client;
class PIDChanges;
class PIDProtocol;

class PIDEntry : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("PIDEntry"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> id{u"id", store::Indexed};
        static constexpr store::Attr<qint32> nr{u"nr"};
        static constexpr store::Attr<QDateTime> dateTime{u"dateTime"};
        static constexpr store::ToMany<PIDProtocol> protocols{u"protocols", store::DeleteRule::Cascade};
        static constexpr store::ToMany<PIDChanges> changes{u"changes", store::DeleteRule::Cascade};
        static constexpr store::ToOne<Client> pidClient{u"pidClient", u"pidEntries", store::DeleteRule::Nullify};
        // The four protocol values, one key each.
        static constexpr store::Key protocol1{u"protocol1"};
        static constexpr store::Key protocol2{u"protocol2"};
        static constexpr store::Key protocol3{u"protocol3"};
        static constexpr store::Key protocol4{u"protocol4"};
    };

    QString id() const { return value(Keys::id); }
    void setId(const QString &v) { set(Keys::id, v); }
    qint32 nr() const { return value(Keys::nr); }
    void setNr(qint32 v) { set(Keys::nr, v); }
    QDateTime dateTime() const { return value(Keys::dateTime); }
    void setDateTime(const QDateTime &v) { set(Keys::dateTime, v); }

    QList<PIDProtocol *> protocols() const;
    void setProtocols(const QList<PIDProtocol *> &v);
    QList<PIDChanges *> changes() const;
    void setChanges(const QList<PIDChanges *> &v);
    Client *pidClient() const;
    void setPidClient(Client *v);

    // Insert into the user data; nothing is saved.
    static PIDEntry *create(); // with its four value records, dated now
    // The one editing-buffer placeholder "DummypidEntry", found (and dated
    // now) or made.
    static PIDEntry *createDummy();

    // The values of the value records in the relation's fixed order.
    QList<std::optional<QString>> protocolValues() const;
    // A value the entry has no record for reads as none; writing it adds
    // the missing records first.
    std::optional<QString> protocol1() const { return protocolAt(0); }
    void setProtocol1(const std::optional<QString> &v) { setProtocolAt(0, v); }
    std::optional<QString> protocol2() const { return protocolAt(1); }
    void setProtocol2(const std::optional<QString> &v) { setProtocolAt(1, v); }
    std::optional<QString> protocol3() const { return protocolAt(2); }
    void setProtocol3(const std::optional<QString> &v) { setProtocolAt(2, v); }
    std::optional<QString> protocol4() const { return protocolAt(3); }
    void setProtocol4(const std::optional<QString> &v) { setProtocolAt(3, v); }
    QString nr_cell() const;

private:
    std::optional<QString> protocolAt(int index) const;
    void setProtocolAt(int index, const std::optional<QString> &v);
};
