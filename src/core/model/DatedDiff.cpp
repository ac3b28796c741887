/*
 * Lists the keys of a recorded text change for the store, resolves its link to the protocol box
 * and creates new changes.
 */
#include "model/DatedDiff.h"

#include "model/CoreDataManager.h"
#include "model/ProtocolItem.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> DatedDiff::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::crushedDiffv2)
        .add(Keys::diffDatev2)
        // Where older versions kept the same two values; the data conversion
        // moves them over and clears these.
        .add(Keys::crushedDiff)
        .add(Keys::diffDate)
        .add(Keys::diffProtocolItem)
        .record<DatedDiff>()
        .build();
}

ProtocolItem *DatedDiff::diffProtocolItem() const
{
    return toOne(Keys::diffProtocolItem);
}

void DatedDiff::setDiffProtocolItem(ProtocolItem *v)
{
    set(Keys::diffProtocolItem, v);
}

DatedDiff *DatedDiff::create(const QString &crushedDiff, const QDateTime &date)
{
    // Only the v2 keys are filled; the older pair is left to the conversion. The change belongs to
    // no box until the caller sets diffProtocolItem.
    auto *d = CoreDataManager::shared().contextUserData()->insert<DatedDiff>();
    d->setCrushedDiffv2(crushedDiff);
    d->setDiffDatev2(date);
    return d;
}
