/*
 * Keeps one format text together with the circles that hold its numbers and the offset record for
 * their start numbers. Circles are made on demand, and each number generated is stored under its
 * circle, which later lookups and counts rely on. The text has to pass BillCodeGenerator's
 * validation and is not replaced through SetFormatText once set. New circles, numbers and offsets
 * go into the format's own context.
 */
#include "model/BillCodeFormat.h"

#include "accounting/BillCodeGenerator.h"
#include "model/BillCodeKey.h"
#include "model/BillCodeManager.h"
#include "model/BillCodeOffset.h"
#include "model/BillCodeStored.h"
#include "model/CoreDataManager.h"
#include "shell/LogManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

#include <QSet>

std::unique_ptr<store::EntityDescription> BillCodeFormat::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::format)
        .add(Keys::active)
        .add(Keys::dataTimeAdded)
        .add(Keys::billCodeKeys)
        .add(Keys::offset)
        .add(Keys::formatBillCodeManager)
        .record<BillCodeFormat>()
        .build();
}

BillCodeFormat *BillCodeFormat::Create()
{
    return Create(CoreDataManager::shared().contextUserData());
}

BillCodeFormat *BillCodeFormat::Create(store::Context *context)
{
    return context->insert<BillCodeFormat>();
}

BillCodeOffset *BillCodeFormat::offset() const
{
    return toOne(Keys::offset);
}

void BillCodeFormat::setOffset(BillCodeOffset *offset)
{
    set(Keys::offset, offset);
}

BillCodeManager *BillCodeFormat::formatBillCodeManager() const
{
    return toOne(Keys::formatBillCodeManager);
}

QList<BillCodeKey *> BillCodeFormat::keyList() const
{
    return toMany(Keys::billCodeKeys);
}

void BillCodeFormat::setKeyList(const QList<BillCodeKey *> &keys)
{
    setToMany(Keys::billCodeKeys, QList<store::ManagedObject *>(keys.cbegin(), keys.cend()));
}

QHash<BillCodeKey *, QList<BillCodeStored *>> BillCodeFormat::storedCodesByKey() const
{
    QHash<BillCodeKey *, QList<BillCodeStored *>> out;
    // Reads the full list of numbers of each circle, so the cost grows with everything issued so
    // far.
    for (BillCodeKey *key : keyList())
        out.insert(key, key->storedCodes());
    return out;
}

// A circle with an unset direction never matches. A miss writes: the new circle is attached at
// once, so the next call for the same pair finds it instead of adding a second.
BillCodeKey *BillCodeFormat::GetKey(qint32 year, AccElementDirection direction)
{
    for (BillCodeKey *key : keyList()) {
        const auto raw = key->direction();
        if (key->year() == year && raw && *raw == rawValue(direction))
            return key;
    }
    BillCodeKey *key = BillCodeKey::Create(context(), year, direction);
    addToMany(Keys::billCodeKeys, key);
    return key;
}

BillCodeKey *BillCodeFormat::FindKey(const QString &billCode) const
{
    // The number is looked up by itself: a practice holds every number it
    // ever issued, and reading them all for one check grows with it.
    auto stored = context()->fetchEqual<BillCodeStored>(Keys::format, billCode);
    if (!stored) {
        LOG_ERROR(stored.error().description);
        return nullptr;
    }
    // The number may also be stored under circles of other formats, so its holders are collected
    // first and then matched against this format's own. With several matches the first in
    // keyList() wins.
    QSet<const BillCodeKey *> holders;
    for (const BillCodeStored *s : std::as_const(*stored))
        if (const BillCodeKey *key = s->bcsBillCodeKey())
            holders.insert(key);
    if (holders.isEmpty())
        return nullptr;
    for (BillCodeKey *key : keyList())
        if (holders.contains(key))
            return key;
    return nullptr;
}

BillCodeFormat::SetFormatTextResult BillCodeFormat::SetFormatText(const QString &text)
{
    SetFormatTextResult r;
    r.results = BillCodeGenerator().Validate(text);
    if (format().isEmpty() && r.results.isEmpty()) {
        set(Keys::format, text);
        setDataTimeAdded(QDateTime::currentDateTime());
    }
    // Compared after the attempt, so it is also true when the record already had this text: with
    // "A" stored, "A" reports taken and "B" does not. The null check is needed because Qt treats a
    // null and an empty string as equal.
    r.taken = !value(Keys::format).isNull() && format() == text;
    return r;
}

QString BillCodeFormat::StoreBillCode(BillCodeKey *key, const BillCodeGenerationData &data)
{
    const QString code = BillCodeGenerator().Generate(format(), data);
    // Whether the number is already stored is not checked here; GetNextBillCode looks it up before
    // calling.
    if (!keyList().contains(key))
        addToMany(Keys::billCodeKeys, key);
    key->add(BillCodeKey::Keys::billCodeStored, BillCodeStored::Create(context(), code, QDateTime::currentDateTime()));
    return code;
}

bool BillCodeFormat::SetOffset(qint64 startNumber, qint64 year)
{
    BillCodeOffset *record = offset();
    if (!record) {
        record = BillCodeOffset::Create(context());
        setOffset(record);
    }
    // An equal number passes: with 10 in force, 8 is refused and 10 is accepted.
    if (record->GetOffset(year) > startNumber)
        return false;
    // A start for all years begins with an empty map and so drops the entries of single years,
    // while a start for one year keeps the others: {2023: 5, 2024: 10} with 2024 set to 20 becomes
    // {2023: 5, 2024: 20}.
    QMap<qint64, qint64> offsets;
    if (year != BillCodeOffset::allYears)
        offsets = record->offsetsByYear();
    offsets.insert(year, startNumber);
    record->setOffsetsByYear(offsets);
    return true;
}
