#pragma once

#include "store/ManagedObject.h"

#include <optional>

namespace store { class EntityDescription; }

// What an online login leaves for later offline logins: the whole login
// answer and a bcrypt hash of the password, never the password or the data
// key. One record at most, in the general-data store.
class HashDeposit : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("HashDeposit"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> userName{u"userName"};
        static constexpr store::Attr<QString> passwordHash{u"passwordHash"};
        static constexpr store::Attr<QString> loginReqAnswer{u"loginReqAnswer"};
        static constexpr store::Attr<QString> passwordSalt{u"passwordSalt"};
        static constexpr store::Attr<QString> lockSalt{u"lockSalt"};
        static constexpr store::Attr<QVariant> surrogateKey{u"surrogateKey"};
    };

    std::optional<QString> userName() const { return optionalString(QStringLiteral("userName")); }
    void setUserName(const std::optional<QString> &v) { setOptionalString(QStringLiteral("userName"), v); }
    std::optional<QString> passwordHash() const { return optionalString(QStringLiteral("passwordHash")); }
    void setPasswordHash(const std::optional<QString> &v) { setOptionalString(QStringLiteral("passwordHash"), v); }
    std::optional<QString> loginReqAnswer() const { return optionalString(QStringLiteral("loginReqAnswer")); }
    void setLoginReqAnswer(const std::optional<QString> &v) { setOptionalString(QStringLiteral("loginReqAnswer"), v); }

    // The first record, or a new empty one; does not save.
    static HashDeposit *getOrCreate();

private:
    std::optional<QString> optionalString(const QString &key) const;
    void setOptionalString(const QString &key, const std::optional<QString> &v);
};
