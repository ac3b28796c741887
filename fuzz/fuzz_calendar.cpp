// Calendar files of other programs: read into the calendar's index, their
// series expanded for a month and for years, the first occurrences looked up
// by their identifiers, and the first one changed and written back.
#include "FuzzMain.h"

#include "calendar/IcsCalendarStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Kalender"));
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/privat"));
    {
        QFile file(root + QStringLiteral("/privat/termin.ics"));
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(fuzzBytes(data, size));
    }
    IcsCalendarStore store(root);
    const QDateTime from(QDate(2026, 12, 1), QTime(0, 0));
    const QList<CalendarStoreEvent> month = store.events(from, from.addMonths(1));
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
