/*
 * Keeps a format's start numbers in one attribute, as a map from the year's text to a whole
 * number. Lookups go through offsetsByYear(), which decodes the whole map anew and gives an empty
 * one when the stored data does not have the expected shape. The setter replaces the whole map, so
 * a caller who changes one year has to read, alter and write back all of them.
 */
#include "model/BillCodeOffset.h"

#include "model/BillCodeFormat.h"
#include "model/CoreDataManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

#include <QVariantMap>

namespace {

// A double or a text is refused even where QVariant could convert it, so a stored 5.0 does not
// pass as 5.
bool isWholeNumber(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return true;
    default:
        return false;
    }
}
}

std::unique_ptr<store::EntityDescription> BillCodeOffset::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::values)
        .add(Keys::offsetFormat)
        .record<BillCodeOffset>()
        .build();
}

BillCodeOffset *BillCodeOffset::Create()
{
    return Create(CoreDataManager::shared().contextUserData());
}

BillCodeOffset *BillCodeOffset::Create(store::Context *context)
{
    return context->insert<BillCodeOffset>();
}

// Kept as a map from the year's decimal text to the offset.
QMap<qint64, qint64> BillCodeOffset::offsetsByYear() const
{
    const QVariant stored = value(Keys::values);
    if (stored.metaType().id() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = stored.toMap();
    QMap<qint64, qint64> out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        bool ok = false;
        const qint64 year = it.key().toLongLong(&ok);
        // One bad entry discards the years already read too: {"2023": 5, "x": 1} gives an empty
        // map.
        if (!ok || !isWholeNumber(it.value()))
            return {};
        out.insert(year, it.value().toLongLong());
    }
    return out;
}

void BillCodeOffset::setOffsetsByYear(const QMap<qint64, qint64> &offsets)
{
    QVariantMap map;
    for (auto it = offsets.cbegin(); it != offsets.cend(); ++it)
        map.insert(QString::number(it.key()), QVariant::fromValue<qint64>(it.value()));
    set(Keys::values, map);
}

qint64 BillCodeOffset::GetOffset(qint64 year) const
{
    const auto offsets = offsetsByYear();
    if (auto it = offsets.constFind(year); it != offsets.cend())
        return it.value();
    // With {-1: 100, 2024: 7} the year 2024 gets 7 above, and 2025 gets 100 here.
    return offsets.value(allYears, 0);
}

bool BillCodeOffset::IsForAllYears() const
{
    const auto offsets = offsetsByYear();
    // The size is tested first because firstKey() must not be called on an empty map.
    return offsets.size() == 1 && offsets.firstKey() == allYears;
}

BillCodeFormat *BillCodeOffset::offsetFormat() const
{
    return toOne(Keys::offsetFormat);
}
