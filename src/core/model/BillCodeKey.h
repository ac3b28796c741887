#pragma once

#include "accounting/AccountingEnums.h"
#include "store/ManagedObject.h"

#include <optional>

namespace store { class EntityDescription; }
class BillCodeFormat;
class BillCodeStored;

// One numbering circle of a format: a calendar year and a direction.
class BillCodeKey : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("BillCodeKey"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<qint32> year{u"year", 0};
        static constexpr store::Attr<std::optional<qint64>> direction{u"direction"};
        static constexpr store::ToMany<BillCodeStored> billCodeStored{u"billCodeStored", u"bcsBillCodeKey", store::DeleteRule::Cascade, store::LongList{}};
        static constexpr store::ToOne<BillCodeFormat> bckBillCodeFormat{u"bckBillCodeFormat", u"billCodeKeys"};
    };

    static BillCodeKey *Create(qint32 year, AccElementDirection direction);
    static BillCodeKey *Create(store::Context *context, qint32 year, AccElementDirection direction);

    qint32 year() const { return value(Keys::year); }
    void setYear(qint32 v) { set(Keys::year, v); }
    // The raw value of the direction as stored; none when unset.
    std::optional<qint64> direction() const;
    void setDirection(std::optional<qint64> raw);

    QList<BillCodeStored *> storedCodes() const;
    void setStoredCodes(const QList<BillCodeStored *> &codes);

    BillCodeFormat *bckBillCodeFormat() const;
};
