// Calendar files of other programs: read into the calendar's index, their
// series expanded for a month, the month before it (counted on from what
// the first left) and for years, the first occurrences looked up by their
// identifiers, and the first one changed and written back.
#include "FuzzMain.h"

#include "calendar/IcsCalendarStore.h"

#include <QDir>
#include <QFileInfo>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString file = fuzzFile(QStringLiteral("Kalender/privat/termin.ics"), data, size);
    if (file.isEmpty())
        return 0;
    IcsCalendarStore store(QFileInfo(file).dir().absoluteFilePath(QStringLiteral("..")));
    // Read in slices first, as the month view does; each slice reads one event.
    while (!store.readSome(0)) {
    }
    const QDateTime from(QDate(2026, 12, 1), QTime(0, 0));
    const QList<CalendarStoreEvent> month = store.events(from, from.addMonths(1));
    store.events(from.addMonths(-1), from);
    store.takeIncompleteSeries();
    // The program looks up one appointment at a time, as the user opens it.
    for (const CalendarStoreEvent &e : month.mid(0, 10))
        store.event(e.identifier);
    store.events(from.addYears(-5), from.addYears(5));
    if (!month.isEmpty()) {
        CalendarStoreEvent changed = month.first();
        changed.title += QStringLiteral(" mit AB1");
        changed.end = changed.end.addSecs(600);
        QString error;
        store.update(changed, error);
    }
    return 0;
}
