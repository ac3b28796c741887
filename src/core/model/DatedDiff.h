/*
 * Holds one text delta with its date and a link to the protocol box it belongs to. New code reads
 * and writes the v2 pair through the accessors, while the older pair exists as keys only.
 */
#pragma once
// One recorded change of a protocol box: the delta from its previous text.

#include "store/ManagedObject.h"

#include <QDateTime>

#include <optional>

namespace store { class EntityDescription; }
class ProtocolItem;

class DatedDiff : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("DatedDiff"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        // The delta contains pieces of the protocol text and is therefore stored encrypted; the
        // date beside it is not.
        static constexpr store::Attr<QString> crushedDiffv2{u"crushedDiffv2", store::Encrypted::String};
        static constexpr store::Attr<QDateTime> diffDatev2{u"diffDatev2"};
        // These two have no accessors, but must stay declared as long as stores may still hold
        // values under them.
        static constexpr store::Attr<QString> crushedDiff{u"crushedDiff", store::Encrypted::String};
        static constexpr store::Attr<QDateTime> diffDate{u"diffDate"};
        static constexpr store::ToOne<ProtocolItem> diffProtocolItem{u"diffProtocolItem", u"changes", store::DeleteRule::Nullify};
    };

    QString crushedDiffv2() const { return value(Keys::crushedDiffv2); }
    void setCrushedDiffv2(const QString &v) { set(Keys::crushedDiffv2, v); }
    QDateTime diffDatev2() const { return value(Keys::diffDatev2); }
    void setDiffDatev2(const QDateTime &v) { set(Keys::diffDatev2, v); }

    static DatedDiff *create(const QString &crushedDiff, const QDateTime &date);

    ProtocolItem *diffProtocolItem() const;
    void setDiffProtocolItem(ProtocolItem *v);
};
