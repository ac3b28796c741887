#pragma once

#include "store/ManagedObject.h"

#include <QMap>

namespace store { class EntityDescription; }
class BillCodeFormat;

// The start numbers ("Startzahl") of one format: per calendar year, or under
// the year -1 for all years. An offset is the count of numbers treated as
// already used in a circle.
class BillCodeOffset : public store::ManagedObject
{
public:
    static constexpr qint64 allYears = -1;

    static QString entityName() { return QStringLiteral("BillCodeOffset"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QVariant> values{u"values"};
        static constexpr store::ToOne<BillCodeFormat> offsetFormat{u"offsetFormat", u"offset"};
    };

    static BillCodeOffset *Create();
    static BillCodeOffset *Create(store::Context *context);

    // Anything stored that is not a map of whole numbers reads as empty.
    QMap<qint64, qint64> offsetsByYear() const;
    void setOffsetsByYear(const QMap<qint64, qint64> &offsets);

    // A year's own entry wins over the all-years entry; 0 when neither exists.
    qint64 GetOffset(qint64 year) const;
    bool IsForAllYears() const;

    BillCodeFormat *offsetFormat() const;
};
