/*
 * Supplies the shared parts of the calendar store interface: which store the program uses, the
 * three-way merge behind a change, and stepped writes for stores without their own. A change made
 * in steps runs the four-argument update, which looks the event up, merges the caller's fields
 * into it and hands the result to the store's own two-argument update. The chosen store is
 * process-wide state and is kept as a plain pointer, while the file store made on demand is owned
 * here.
 */
#include "calendar/CalendarStore.h"

#include "calendar/IcsCalendarStore.h"

#include <memory>

namespace {

// Returns a reference to the pointer, so setCurrent can assign through the same function current
// reads.
CalendarStore *&chosenStore()
{
    static CalendarStore *store = nullptr;
    return store;
}

// A write made whole in its first step.
class WholeWrite : public CalendarStore::SteppedWrite
{
public:
    using Write = std::function<CalendarStore::WriteResult(CalendarStore::EventFields &kept, QString &error)>;
    explicit WholeWrite(Write write) : m_write(std::move(write)) {}
    bool step(int) override
    {
        // The budget is ignored: the whole write runs here, and its outcome is in the members
        // before true is returned.
        result = m_write(kept, error);
        return true;
    }

private:
    Write m_write;
};

}

CalendarStore::~CalendarStore() = default;

QString CalendarStore::defaultCalendarTitle()
{
    return QStringLiteral("Sorvalin");
}

CalendarStore::SteppedWrite::~SteppedWrite() = default;

std::unique_ptr<CalendarStore::SteppedWrite> CalendarStore::updateInSteps(const CalendarStoreEvent &changed,
                                                                          const CalendarStoreEvent &read)
{
    // Both events are captured by value because the write runs only at the first step. The store
    // is captured as a bare pointer and must outlive the returned object.
    return std::make_unique<WholeWrite>(
        [this, changed, read](EventFields &kept, QString &error) { return update(changed, read, kept, error); });
}

std::unique_ptr<CalendarStore::SteppedWrite> CalendarStore::removeInSteps(const QString &identifier)
{
    return std::make_unique<WholeWrite>([this, identifier](EventFields &kept, QString &error) {
        kept = 0;
        return remove(identifier, error);
    });
}

CalendarStore::WriteResult CalendarStore::update(const CalendarStoreEvent &changed, const CalendarStoreEvent &read,
                                                 EventFields &kept, QString &error)
{
    kept = 0;
    const auto current = event(changed.identifier);
    if (!current)
        return WriteResult::notFound;
    return update(merged(changed, read, *current, kept), error);
}

CalendarStoreEvent CalendarStore::merged(const CalendarStoreEvent &changed, const CalendarStoreEvent &read,
                                         const CalendarStoreEvent &current, EventFields &kept)
{
    kept = 0;
    CalendarStoreEvent out = current;
    // Copies a field only if the caller changed it and the calendar still holds the value read. If
    // all three differ, the calendar's value stays and the field is flagged; if the calendar
    // already holds the new value, nothing is flagged.
    const auto take = [&](auto field, EventField name) {
        if (changed.*field == read.*field || current.*field == changed.*field)
            return;
        if (current.*field == read.*field)
            out.*field = changed.*field;
        else
            kept |= name;
    };
    take(&CalendarStoreEvent::title, titleField);
    take(&CalendarStoreEvent::notes, notesField);
    take(&CalendarStoreEvent::start, startField);
    take(&CalendarStoreEvent::end, endField);
    // Read 10:00 to 11:00, start changed here to 10:50, end changed elsewhere to 10:30: each
    // passes alone, together they give 10:50 to 10:30. Both times go back to the calendar's 10:00
    // to 10:30 and the start is flagged.
    if (out.start > out.end) {
        // Neither change of the times alone ends the event before it starts.
        if (changed.start != read.start)
            kept |= startField;
        if (changed.end != read.end)
            kept |= endField;
        out.start = current.start;
        out.end = current.end;
    }
    return out;
}

CalendarStore *CalendarStore::current()
{
    if (chosenStore())
        return chosenStore();
    static std::unique_ptr<IcsCalendarStore> files;
    if (!files)
        files = std::make_unique<IcsCalendarStore>(IcsCalendarStore::configuredRoot());
    return files.get();
}

void CalendarStore::setCurrent(CalendarStore *store)
{
    chosenStore() = store;
}
