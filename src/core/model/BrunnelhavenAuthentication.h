/*
 * Maps one stored record to typed accessors: each getter and setter goes through a constant in
 * Keys, which also carries the attribute's storage options.
 */
#pragma once
// The cash-register credentials of a therapist; at most one per therapist.

#include "store/ManagedObject.h"

#include <optional>

namespace store { class EntityDescription; }
class Therapist;

class BrunnelhavenAuthentication : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("BrunnelhavenAuthentication"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<qint32> activeBrunnelhavenType{u"activeBrunnelhavenType"};
        // The one attribute here declared as encrypted; the type number beside it is stored
        // without that option.
        static constexpr store::Attr<QString> helloCashAuthenticationString{u"helloCashAuthenticationString", store::Encrypted::String};
        // The second name is the inverse relation on the therapist. Nullify means that deleting
        // this record clears the link and leaves the therapist in place.
        static constexpr store::ToOne<Therapist> craTherapist{u"craTherapist", u"brunnelhavenAuthentication", store::DeleteRule::Nullify};
    };

    qint32 activeBrunnelhavenType() const { return value(Keys::activeBrunnelhavenType); }
    void setActiveBrunnelhavenType(qint32 v) { set(Keys::activeBrunnelhavenType, v); }
    QString helloCashAuthenticationString() const { return value(Keys::helloCashAuthenticationString); }
    void setHelloCashAuthenticationString(const QString &v) { set(Keys::helloCashAuthenticationString, v); }

    Therapist *craTherapist() const;
    void setCraTherapist(Therapist *v);
};
