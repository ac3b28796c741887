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
        static constexpr store::Attr<std::optional<QString>> userName{u"userName"};
        static constexpr store::Attr<std::optional<QString>> passwordHash{u"passwordHash"};
        static constexpr store::Attr<std::optional<QString>> loginReqAnswer{u"loginReqAnswer"};
        static constexpr store::Attr<QString> passwordSalt{u"passwordSalt"};
        static constexpr store::Attr<QString> lockSalt{u"lockSalt"};
        static constexpr store::Attr<QVariant> surrogateKey{u"surrogateKey"};
    };

    std::optional<QString> userName() const { return value(Keys::userName); }
    void setUserName(const std::optional<QString> &v) { set(Keys::userName, v); }
    std::optional<QString> passwordHash() const { return value(Keys::passwordHash); }
    void setPasswordHash(const std::optional<QString> &v) { set(Keys::passwordHash, v); }
    std::optional<QString> loginReqAnswer() const { return value(Keys::loginReqAnswer); }
    void setLoginReqAnswer(const std::optional<QString> &v) { set(Keys::loginReqAnswer, v); }

    // The first record, or a new empty one; does not save.
    static HashDeposit *getOrCreate();
};
