/*
 * Issues, records and removes reference numbers across all formats of one manager. A request goes
 * to the active format, from there to the circle for the year and direction, and the next number
 * follows from how many numbers that circle has counted plus the format's offset. Numbers picked
 * by hand are stored in the same circles but flagged, so they block duplicates without advancing
 * the count. Switching formats changes only which one is active; the others keep their circles and
 * still take part in duplicate checks.
 */
#include "model/BillCodeManager.h"

#include "accounting/BillCodeDuplicateException.h"
#include "model/BillCodeFormat.h"
#include "accounting/BillCodeGenerator.h"
#include "model/BillCodeKey.h"
#include "model/BillCodeOffset.h"
#include "accounting/BillCodeOffsetProcessingError.h"
#include "model/BillCodeStored.h"
#include "model/CoreDataManager.h"
#include "shell/LogManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

#include <algorithm>

namespace {

// A failed deletion is logged and the caller carries on, so one bad record does not stop a bulk
// removal.
void deleteRecord(store::ManagedObject *object)
{
    if (auto error = object->context()->deleteObject(object))
        LOG_ERROR_E(error->description);
}
}

std::unique_ptr<store::EntityDescription> BillCodeManager::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::formats)
        .record<BillCodeManager>()
        .build();
}

BillCodeManager *BillCodeManager::CreateBillCodeManager()
{
    return CreateBillCodeManager(CoreDataManager::shared().contextUserData());
}

BillCodeManager *BillCodeManager::CreateBillCodeManager(store::Context *context)
{
    return context->insert<BillCodeManager>();
}

QList<BillCodeFormat *> BillCodeManager::formatList() const
{
    return toMany(Keys::formats);
}

void BillCodeManager::setFormatList(const QList<BillCodeFormat *> &formats)
{
    setToMany(Keys::formats, QList<store::ManagedObject *>(formats.cbegin(), formats.cend()));
}

// Does not return null: with no active format it creates one from the default text, activates it
// and attaches it. Even a call that only asks can therefore write. Should several be active, the
// first in the list wins.
BillCodeFormat *BillCodeManager::ActiveFormat()
{
    for (BillCodeFormat *format : formatList())
        if (format->active())
            return format;
    BillCodeFormat *format = BillCodeFormat::Create(context());
    format->SetFormatText(defaultFormat);
    format->setActive(true);
    addToMany(Keys::formats, format);
    return format;
}

std::optional<QString> BillCodeManager::GetNextBillCode(const QDateTime &date, AccElementDirection direction,
                                                        const InUse &isInUse)
{
    // The year is that of the local date: 23:30 UTC on 31 December falls into the next year's
    // circle where local time is an hour ahead.
    const qint32 year = date.toLocalTime().date().year();
    BillCodeFormat *active = ActiveFormat();
    BillCodeKey *key = active->GetKey(year, direction);
    // Taken once before the loop, so that between passes only the consecutive number changes.
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 offset = active->offset() ? active->offset()->GetOffset(key->year()) : 0;

    BillCodeGenerationData data;
    data.dateOfCreation = now;
    data.dateOfAccElement = date;
    data.direction = direction;
    if (active->format().isEmpty())
        return std::nullopt;
    // Every pass over a number given otherwise adds it to the circle's
    // count, so the loop ends: at the latest the same number comes again and
    // is then a counted one.
    for (;;) {
        // With 4 counted numbers and an offset of 100 this tries 105. The count is read again on
        // each pass because the branches below add to it.
        data.consecutiveNumber = CountedIn(key) + 1 + offset;
        const QString code = BillCodeGenerator().Generate(active->format(), data);
        if (BillCodeStored *holder = FindStored(code)) {
            if (!holder->pickedByHand())
                ThrowDuplicate(active, holder);
            // Clearing the flag turns the picked number into a counted one. With 5 stored in this
            // circle, 1 of them picked, and no offset, the count is 4 and 5 is tried; if 5 is the
            // picked one, the count becomes 5 and the next pass tries 6.
            holder->setPickedByHand(false);
            key->add(BillCodeKey::Keys::billCodeStored, holder); // leaves the circle it was picked in
            continue;
        }
        // The callback may be empty. A number it reports as used is stored like an issued one,
        // since otherwise the count would stand still and the same number would come up again.
        if (isInUse && isInUse(code)) {
            active->StoreBillCode(key, data);
            continue;
        }
        return active->StoreBillCode(key, data);
    }
}

qint64 BillCodeManager::CountedIn(BillCodeKey *key) const
{
    // A circle holds every number of its year, a few of them picked by hand:
    // the size of the list (counted without reading it), less those few,
    // found through their index, so issuing costs the same in a circle of
    // any length.
    qint64 picked = 0;
    // The lookup covers picked numbers of all circles, so they are filtered by key: 12 stored with
    // 2 picked here gives 10. If it fails, nothing is subtracted and the picked ones count as
    // well.
    if (auto byHand = context()->fetchEqual<BillCodeStored>(BillCodeStored::Keys::pickedByHand, true))
        picked = std::count_if(byHand->cbegin(), byHand->cend(),
                               [key](const BillCodeStored *s) { return s->bcsBillCodeKey() == key; });
    else
        LOG_ERROR(byHand.error().description);
    return key->count(BillCodeKey::Keys::billCodeStored) - picked;
}

void BillCodeManager::StorePickedBillCode(const QString &code, const QDateTime &date, AccElementDirection direction)
{
    BillCodeFormat *active = ActiveFormat();
    // Checked before GetKey, so a refused number leaves no new circle behind.
    if (const BillCodeStored *holder = FindStored(code))
        ThrowDuplicate(active, holder);
    BillCodeKey *key = active->GetKey(date.toLocalTime().date().year(), direction);
    BillCodeStored *stored = BillCodeStored::Create(context(), code, QDateTime::currentDateTime());
    // Without the flag the number would raise CountedIn, and the next issued number would skip
    // one.
    stored->setPickedByHand(true);
    key->add(BillCodeKey::Keys::billCodeStored, stored);
}

// A failed lookup also answers false, since FindStored logs the error and returns nullptr.
bool BillCodeManager::HoldsBillCode(const QString &code) const
{
    return FindStored(code);
}

BillCodeStored *BillCodeManager::FindStored(const QString &billCode) const
{
    // By the index: every number ever issued stays stored.
    auto stored = context()->fetchFolded<BillCodeStored>(BillCodeStored::Keys::format, billCode);
    if (!stored) {
        LOG_ERROR(stored.error().description);
        return nullptr;
    }
    if (stored->isEmpty())
        return nullptr;
    // The lookup runs over the whole context, so a hit counts only if its circle belongs to one of
    // this manager's formats. Records without a circle are passed over.
    QSet<const BillCodeKey *> ours;
    for (BillCodeFormat *format : formatList())
        for (BillCodeKey *key : format->keyList())
            ours.insert(key);
    for (BillCodeStored *s : std::as_const(*stored))
        if (ours.contains(s->bcsBillCodeKey()))
            return s;
    return nullptr;
}

// Does not return. The exception carries the text of the active format and of the format holding
// the number; if both are the same, the map has a single entry. A holder without a circle or
// format adds nothing.
void BillCodeManager::ThrowDuplicate(BillCodeFormat *active, const BillCodeStored *holder)
{
    QHash<BillCodeFormat *, QString> userInfo;
    userInfo.insert(active, active->format());
    const BillCodeKey *key = holder->bcsBillCodeKey();
    if (BillCodeFormat *format = key ? key->bckBillCodeFormat() : nullptr)
        userInfo.insert(format, format->format());
    throw BillCodeDuplicateException(std::move(userInfo));
}

// Returns the circle, not the format, which is reached through bckBillCodeFormat(). With several
// holders the first format in the list wins.
BillCodeKey *BillCodeManager::FindFormat(const QString &billCode) const
{
    for (BillCodeFormat *format : formatList())
        if (BillCodeKey *key = format->FindKey(billCode))
            return key;
    return nullptr;
}

// Without a key, one record goes from each format that holds the number; with a key, only that
// circle is touched. Taking out a counted number lowers CountedIn: with 1 to 5 issued and no
// offset, removing 5 makes 5 the next number again.
bool BillCodeManager::RemoveBillCode(const QString &code, BillCodeKey *key)
{
    bool found = false;
    for (BillCodeFormat *format : formatList()) {
        BillCodeKey *holder = format->FindKey(code);
        if (!holder)
            continue;
        BillCodeKey *chosen = holder;
        if (key) {
            if (!format->keyList().contains(key))
                continue;
            // The given circle need not be the one FindKey found, as the number may sit in several
            // circles of a format. If it is not in this one, FirstStoredIn returns nullptr and
            // nothing is removed.
            chosen = key;
        }
        BillCodeStored *stored = FirstStoredIn(chosen, code);
        if (!stored)
            continue;
        chosen->remove(BillCodeKey::Keys::billCodeStored, stored);
        deleteRecord(stored);
        found = true;
    }
    return found;
}

BillCodeStored *BillCodeManager::FirstStoredIn(BillCodeKey *key, const QString &code) const
{
    auto stored = context()->fetchEqual<BillCodeStored>(BillCodeStored::Keys::format, code);
    if (!stored) {
        LOG_ERROR(stored.error().description);
        return nullptr;
    }
    QList<BillCodeStored *> inKey;
    for (BillCodeStored *s : std::as_const(*stored))
        if (s->bcsBillCodeKey() == key)
            inKey.append(s);
    // value(0) yields nullptr for an empty list. The circle's full list is read below only when
    // there are duplicates to put in order.
    if (inKey.size() < 2)
        return inKey.value(0);
    // The same number twice in one circle: the first in the list goes.
    const QList<store::ManagedObject *> codes = key->toMany(BillCodeKey::Keys::billCodeStored.name());
    return *std::min_element(inKey.cbegin(), inKey.cend(), [&](BillCodeStored *a, BillCodeStored *b) {
        return codes.indexOf(a) < codes.indexOf(b);
    });
}

// Works from the inside out: numbers, then circles, then formats, and at last the manager's own
// list is emptied. The next call to ActiveFormat then starts over with the default format.
void BillCodeManager::DeleteAllBillCodes()
{
    for (BillCodeFormat *format : formatList()) {
        for (BillCodeKey *key : format->keyList()) {
            for (BillCodeStored *stored : key->storedCodes())
                deleteRecord(stored);
            deleteRecord(key);
        }
        deleteRecord(format);
    }
    setFormatList({});
}

// An empty result means that everything was accepted. onlyCurrentYear is not a flag but the year
// handed to SetOffset, where BillCodeOffset::allYears stands for every year.
std::vector<std::shared_ptr<const BillCodeProcessingResult>>
BillCodeManager::SetFormat(const QString &format, qint64 startNumber, qint64 onlyCurrentYear)
{
    std::vector<std::shared_ptr<const BillCodeProcessingResult>> results;
    const auto formats = formatList();
    const auto existing = std::find_if(formats.cbegin(), formats.cend(), [&](const BillCodeFormat *f) {
        // Qt treats null and empty strings as equal, so without the null check an empty format
        // would match a record that has no text.
        return !f->format().isNull() && f->format() == format;
    });
    if (existing != formats.cend()) {
        (*existing)->setDataTimeAdded(QDateTime::currentDateTime());
        // Switching off comes first. If the chosen format is already active, the reverse order
        // would leave it inactive.
        ActiveFormat()->setActive(false);
        (*existing)->setActive(true);
    } else {
        BillCodeFormat *created = BillCodeFormat::Create(context());
        const auto taken = created->SetFormatText(format);
        if (!taken.taken) {
            // A refused text leaves no record behind.
            deleteRecord(created);
            for (const auto &r : taken.results)
                results.push_back(std::make_shared<BillCodeGenerationValidationResult>(r));
            return results;
        }
        // The new format is not in the list yet, so ActivateFormat meets only the earlier ones
        // when it looks for the format to switch off.
        ActivateFormat(created);
        addToMany(Keys::formats, created);
    }
    // A start number of 0 leaves the offset as it is. If the number is refused, the error is
    // reported but the format switch above stays in force.
    if (startNumber != 0 && !ActiveFormat()->SetOffset(startNumber, onlyCurrentYear))
        results.push_back(std::make_shared<BillCodeOffsetProcessingError>(true, startNumberRefused));
    return results;
}

void BillCodeManager::ActivateFormat(BillCodeFormat *format)
{
    // Stops at the first active format and so relies on there being no more than one. Attaching
    // the given format to the manager is left to the caller.
    for (BillCodeFormat *f : formatList()) {
        if (f->active()) {
            f->setActive(false);
            break;
        }
    }
    format->setActive(true);
}
