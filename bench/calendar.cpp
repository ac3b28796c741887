// The calendar page's reads and writes on a large calendar folder: 5
// calendars with 10,000 events (500 of them weekly series) around the
// month shown, and the large practice's clients for the titles. The folder
// is made once beside the practice.
//  - the page's first display in a fresh process (FirstDisplay.h)
//  - first month: a fresh store, 42 day queries, every file parsed once
//  - month switch: 42 day queries of the next month after a refresh, one
//    changed file read again
//  - add: one appointment written into the calendar
//  - far-future times: a fresh store's month of day queries over files whose
//    end, UNTIL, RDATE or EXDATE lies in 4052 or 9999 (a typo, or "no end")
//  - counted series: the same over long series with COUNT begun in 1990,
//    each counted once up to the month shown
//  - series every second: month views, that month and the next in turn,
//    of a store that already showed one month beside a series repeating
//    every second since 2020 (the first month's steps, spent once, and the
//    steps of all later views as counters)
//  - an export of another program, 1,000 and 10,000 appointments of several
//    years in one file: the first month view of a fresh store (the file read
//    in slices, the longest as a counter), and one appointment renamed (the
//    file written and read again)
//  - the largest files the bounds pass, one of each shape, dropped into the
//    calendar folder of the page: as many small appointments on one day as
//    a file may hold, an export of a practice's decade (30,000
//    appointments with a place, a two-line note, a reminder and the usual
//    stamps, 16.4 MiB), and appointments with notes long enough to fill the
//    largest file. The page opened on the month, one appointment changed in
//    its popover and the next month shown, each step of the interface
//    thread timed: the longest (longest_ms, of all three; longest_cpu_ms)
//    and the change's (change_ms). The same files shown first in a fresh
//    process with the large practice logged in (FirstDisplay.h): the
//    process's peak memory (peak_mb)
//  - the change right after a sync wrote the decade's export or the largest
//    export (long notes) anew, every appointment's stamp new: the page on
//    the month, one appointment's end moved in its popover, the sync's
//    write, the popover closed; each step of the interface thread until the
//    change is on the disk (longest_ms, longest_cpu_ms) and the time until
//    then (change_wall_ms). The same in a fresh process with the large
//    practice logged in: its peak memory (peak_mb) and its longest step

#include "LargePractice.h"
#include "PracticeExport.h"
#include "common/BenchSteps.h"
#include "common/FirstDisplay.h"

#include "calendar/CalendarViewController.h"
#include "calendar/DayView.h"
#include "calendar/EventElement.h"
#include "calendar/MonthView.h"
#include "calendar/ViewAppointmentPopover.h"
#include "calendar/Day.h"
#include "calendar/EventsCalendarManager.h"
#include "calendar/IcsCalendarStore.h"
#include "shell/LogManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeEdit>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int calendarCount = 5;
constexpr int eventCount = 10000;
constexpr int recurringCount = 500;
// The month of the day the folder was made: the page shows today's.
QDate shownMonth;

QByteArray eventFile(int i, const QStringList &codeNames)
{
    const QDateTime start = QDateTime(shownMonth.addDays((i * 37) % 400 - 200), QTime(8 + i % 10, (i % 4) * 15)).toUTC();
    const QString stamp = QStringLiteral("yyyyMMdd'T'HHmmss'Z'");
    QString title = QStringLiteral("Sitzung");
    if (i % 3 == 0 && !codeNames.isEmpty())
        title += QStringLiteral(" mit ") + codeNames.at(i % codeNames.size());
    QString text = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\n"
                                  "UID:event-%1\r\nDTSTAMP:20261101T080000Z\r\n")
                       .arg(i);
    if (i < recurringCount) {
        const QDateTime local(shownMonth.addDays(-300 + i % 100), QTime(8 + i % 10, 0));
        text += QStringLiteral("DTSTART;TZID=Europe/Vienna:%1\r\nDTEND;TZID=Europe/Vienna:%2\r\n"
                               "RRULE:FREQ=WEEKLY\r\n")
                    .arg(local.toString(QStringLiteral("yyyyMMdd'T'HHmmss")),
                         local.addSecs(3000).toString(QStringLiteral("yyyyMMdd'T'HHmmss")));
    } else {
        text += QStringLiteral("DTSTART:%1\r\nDTEND:%2\r\n").arg(start.toString(stamp), start.addSecs(3000).toString(stamp));
    }
    text += QStringLiteral("SUMMARY:%1\r\nDESCRIPTION:Notiz %2\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n").arg(title).arg(i);
    return text.toUtf8();
}

void makeCalendarFolder(const QString &folder)
{
    QStringList codeNames;
    if (Therapist *t = TherapistManager::currentTherapist) {
        for (Client *c : t->prop_clients())
            codeNames.append(c->person()->codeName());
    }
    for (int c = 0; c < calendarCount; ++c) {
        const QString calendar = folder + QStringLiteral("/kalender-%1").arg(c);
        QDir().mkpath(calendar);
        QFile name(calendar + QStringLiteral("/displayname"));
        name.open(QIODevice::WriteOnly);
        name.write(QStringLiteral("Kalender %1\n").arg(c).toUtf8());
    }
    for (int i = 0; i < eventCount; ++i) {
        QFile f(folder + QStringLiteral("/kalender-%1/event-%2.ics").arg(i % calendarCount).arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(eventFile(i, codeNames));
    }
}

// The folder of the practice's calendars, made on first use.
const QString &root()
{
    static const QString path = [] {
        const QString folder = LargePractice::shared().home() + QStringLiteral("/Kalender");
        const QString made = folder + QStringLiteral("/complete");
        QFile month(folder + QStringLiteral("/month"));
        if (!QFile::exists(made)) {
            QDir(folder).removeRecursively();
            shownMonth = QDate::currentDate().addDays(1 - QDate::currentDate().day());
            LargePractice::reopen();
            makeCalendarFolder(folder);
            TherapistManager::currentTherapist = nullptr;
            CoreDataManager::resetForTests();
            if (month.open(QIODevice::WriteOnly))
                month.write(shownMonth.toString(Qt::ISODate).toUtf8());
            QFile(made).open(QIODevice::WriteOnly);
        } else if (month.open(QIODevice::ReadOnly)) {
            shownMonth = QDate::fromString(QString::fromUtf8(month.readAll()), Qt::ISODate);
        }
        return folder;
    }();
    return path;
}

// The practice logged in, as the page finds it.
void start()
{
    root();
    LargePractice::reopen();
}

const bool firstDisplay = registerFirstDisplay(
    "BM_CalendarFirstDisplay",
    {[] { root(); },
     [](Therapist *) {
         static IcsCalendarStore store(root());
         CalendarStore::setCurrent(&store);
         EventsCalendarManager::resetShared();
     },
     [](Therapist *) -> QWidget * { return new CalendarViewController; },
     [](QWidget *page) { return !static_cast<CalendarViewController *>(page)->monthView()->isReading(); }});

void BM_FirstMonth(benchmark::State &state)
{
    start();
    for (auto _ : state) {
        IcsCalendarStore store(root());
        CalendarStore::setCurrent(&store);
        EventsCalendarManager::resetShared();
        const auto days = DayManager::getDays(QDateTime(shownMonth, QTime(12, 0)));
        benchmark::DoNotOptimize(days.size());
        state.counters["files"] = store.filesParsed();
        CalendarStore::setCurrent(nullptr);
        EventsCalendarManager::resetShared();
    }
}
BENCHMARK(BM_FirstMonth)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MonthSwitch(benchmark::State &state)
{
    start();
    IcsCalendarStore store(root());
    CalendarStore::setCurrent(&store);
    EventsCalendarManager::resetShared();
    QDateTime shown(shownMonth, QTime(12, 0));
    DayManager::getDays(shown);
    int events = 0;
    int i = 0;
    for (auto _ : state) {
        // Another program changed one file meanwhile.
        state.PauseTiming();
        QFile f(root() + QStringLiteral("/kalender-1/event-%1.ics").arg(recurringCount + 1 + 5 * (i++ % 100)));
        f.open(QIODevice::WriteOnly);
        f.write(eventFile(recurringCount + 1 + i, {}));
        f.close();
        state.ResumeTiming();
        const auto days = DayManager::getNextMonth(shown);
        shown = days.at(15)->date;
        events = 0;
        for (const DayPtr &d : days)
            events += d->events.size();
    }
    state.counters["events"] = events;
    state.counters["files"] = store.filesParsed();
    CalendarStore::setCurrent(nullptr);
    EventsCalendarManager::resetShared();
}
BENCHMARK(BM_MonthSwitch)->Unit(benchmark::kMillisecond)->Iterations(12);

QSet<QString> eventFiles()
{
    QSet<QString> files;
    QDirIterator it(root(), {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next());
    return files;
}

// The appointments it writes go again afterwards: the folder is kept.
void BM_AddAppointment(benchmark::State &state)
{
    start();
    const QSet<QString> before = eventFiles();
    IcsCalendarStore store(root());
    CalendarStore::setCurrent(&store);
    EventsCalendarManager::resetShared();
    DayManager::getDays(QDateTime(shownMonth, QTime(12, 0)));
    int i = 0;
    for (auto _ : state) {
        const QDateTime start(shownMonth.addDays(i % 28), QTime(7, i % 60));
        ++i;
        CalendarEvent event(QStringLiteral("Erstgespräch"), QString(), start, start.addSecs(3600), false, nullptr);
        const bool written = EventsCalendarManager::shared().addEventToCalendar(event, {});
        benchmark::DoNotOptimize(written);
    }
    CalendarStore::setCurrent(nullptr);
    EventsCalendarManager::resetShared();
    for (const QString &added : eventFiles() - before)
        QFile::remove(added);
}
BENCHMARK(BM_AddAppointment)->Unit(benchmark::kMillisecond)->Iterations(50);

QByteArray vienna(const QByteArray &lines)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\nDTSTAMP:20261101T080000Z\r\n"
        + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

void writeCalendar(const QTemporaryDir &folder, const QList<QByteArray> &files)
{
    QDir().mkpath(folder.filePath(QStringLiteral("privat")));
    for (int i = 0; i < files.size(); ++i) {
        QFile f(folder.filePath(QStringLiteral("privat/%1.ics").arg(i)));
        f.open(QIODevice::WriteOnly);
        f.write(files.at(i));
    }
}

// The events of the 42 days from `first`, asked for as the month view asks.
qsizetype monthView(IcsCalendarStore &store, QDate first)
{
    qsizetype events = 0;
    for (int day = 0; day < 42; ++day) {
        const QDateTime from(first.addDays(day), QTime(0, 0));
        events += store.events(from, from.addDays(1)).size();
    }
    return events;
}

// A fresh store on a folder of the given files, asked for the 42 days of
// December 2026.
void monthOfFreshStore(benchmark::State &state, const QList<QByteArray> &files)
{
    QTemporaryDir folder;
    writeCalendar(folder, files);
    qsizetype events = 0;
    for (auto _ : state) {
        IcsCalendarStore store(folder.path());
        events = monthView(store, QDate(2026, 11, 30));
    }
    state.counters["events"] = double(events);
}

void BM_FarFutureTimes(benchmark::State &state)
{
    monthOfFreshStore(
        state,
        {vienna("UID:a\r\nDTSTART;TZID=Europe/Vienna:20250110T180000\r\nDTEND;TZID=Europe/Vienna:40520110T190000\r\n"
                "SUMMARY:Tippfehler\r\n"),
         vienna("UID:b\r\nDTSTART;TZID=Europe/Vienna:20261201T080000\r\nDTEND;TZID=Europe/Vienna:99991231T235959\r\n"
                "SUMMARY:Ohne Ende\r\n"),
         vienna("UID:c\r\nDTSTART;TZID=Europe/Vienna:20261207T090000\r\nDTEND;TZID=Europe/Vienna:20261207T100000\r\n"
                "RRULE:FREQ=WEEKLY;UNTIL=99991231T235959\r\nRDATE;TZID=Europe/Vienna:99990101T090000\r\n"
                "EXDATE;TZID=Europe/Vienna:99990105T090000\r\nSUMMARY:Serie ohne Ende\r\n"),
         vienna("UID:d\r\nDTSTART;TZID=Europe/Vienna:20261202T090000\r\nDTEND;TZID=Europe/Vienna:99991202T100000\r\n"
                "RRULE:FREQ=WEEKLY\r\nSUMMARY:Lange Serie\r\n")});
}
BENCHMARK(BM_FarFutureTimes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CountedSeries(benchmark::State &state)
{
    QList<QByteArray> files;
    for (const QByteArray rule : {"FREQ=DAILY;COUNT=20000", "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=20000",
                                  "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=6000", "FREQ=DAILY;BYHOUR=8,12,16,20;COUNT=80000"})
        files.append(vienna("UID:" + rule + "\r\nDTSTART;TZID=Europe/Vienna:19900101T080000\r\n"
                                             "DTEND;TZID=Europe/Vienna:19900101T090000\r\nRRULE:"
                            + rule + "\r\nSUMMARY:Serie\r\n"));
    monthOfFreshStore(state, files);
}
BENCHMARK(BM_CountedSeries)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SecondlySeries(benchmark::State &state)
{
    QTemporaryDir folder;
    writeCalendar(folder, {vienna("UID:s\r\nDTSTART:20200101T000000Z\r\nDTEND:20200101T000001Z\r\n"
                                  "RRULE:FREQ=SECONDLY\r\nSUMMARY:Sekunden\r\n"),
                           vienna("UID:a\r\nDTSTART;TZID=Europe/Vienna:20270105T100000\r\n"
                                  "DTEND;TZID=Europe/Vienna:20270105T110000\r\nSUMMARY:Supervision\r\n")});
    IcsCalendarStore store(folder.path());
    const QDate first(2026, 11, 30);
    monthView(store, first);
    state.counters["firstSteps"] = double(store.recurrenceSteps());
    qsizetype events = 0;
    int month = 0;
    for (auto _ : state)
        events = monthView(store, first.addDays(35 * (++month % 2)));
    state.counters["events"] = double(events);
    state.counters["laterSteps"] = double(store.recurrenceSteps()) - state.counters["firstSteps"];
}
BENCHMARK(BM_SecondlySeries)->Unit(benchmark::kMillisecond)->Iterations(10);

// The month view of May 2022, which both exports fill.
const QDate exportMonth(2022, 4, 25);

// Read in slices of 8 ms first, as the month view reads; the longest slice
// is how long the window waited at once.
void BM_ExportFirstMonth(benchmark::State &state)
{
    QTemporaryDir folder;
    writeCalendar(folder, {practiceExport(int(state.range(0)))});
    qsizetype events = 0;
    qint64 longestSlice = 0;
    for (auto _ : state) {
        IcsCalendarStore store(folder.path());
        for (bool read = false; !read;) {
            QElapsedTimer slice;
            slice.start();
            read = store.readSome(8);
            longestSlice = std::max(longestSlice, slice.nsecsElapsed());
        }
        events = monthView(store, exportMonth);
    }
    state.counters["events"] = double(events);
    state.counters["longestSliceMs"] = double(longestSlice) / 1e6;
}
BENCHMARK(BM_ExportFirstMonth)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ExportChange(benchmark::State &state)
{
    QTemporaryDir folder;
    writeCalendar(folder, {practiceExport(int(state.range(0)))});
    IcsCalendarStore store(folder.path());
    const QDateTime from(exportMonth.addDays(8), QTime(0, 0));
    CalendarStoreEvent event = store.events(from, from.addDays(1)).value(2);
    const QString title = event.title;
    int i = 0;
    for (auto _ : state) {
        event.title = title + (++i % 2 ? QStringLiteral(" (verlegt)") : QString());
        QString error;
        if (store.update(event, error) != CalendarStore::WriteResult::done)
            state.SkipWithError(error.toUtf8().constData());
    }
    state.counters["fileKiB"] = double(QFileInfo(folder.filePath(QStringLiteral("privat/0.ics"))).size()) / 1024;
}
BENCHMARK(BM_ExportChange)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(20);


// The change of an appointment is on its calendar's disk.
bool saved()
{
    return !EventsCalendarManager::shared().isSaving();
}

// The shapes of the largest files the bounds pass.
enum LargestShape { manyOnOneDay, decadeExport, longNotes };

// As many appointments on `day` as one file may hold, with as many lines
// and bytes as the file may hold: each bound reached at once.
QByteArray manyAppointmentsOn(const QDate &day)
{
    const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n";
    const QByteArray tail = "END:VCALENDAR\r\n";
    const QByteArray date = day.toString(QStringLiteral("yyyyMMdd")).toUtf8();
    const qsizetype count = IcsCalendarStore::kMaxComponents;
    const qsizetype lines = (IcsCalendarStore::kMaxContentLines - 4) / count;
    const qsizetype bytes = (IcsCalendarStore::kMaxFileSize - head.size() - tail.size()) / count;
    QByteArray out = head;
    out.reserve(IcsCalendarStore::kMaxFileSize);
    for (qsizetype i = 0; i < count; ++i) {
        QByteArray one = "BEGIN:VEVENT\r\nUID:" + QByteArray::number(i) + "\r\nDTSTART:" + date + "T0"
            + QByteArray::number(8 + i % 2) + "0000Z\r\nSUMMARY:Termin\r\n";
        const QByteArray end = "END:VEVENT\r\n";
        // The lines left, each as long as the bytes left allow.
        const qsizetype padLines = lines - 5;
        const qsizetype room = bytes - one.size() - end.size();
        for (qsizetype l = 0; l < padLines; ++l) {
            const qsizetype length = room / padLines + (l < room % padLines ? 1 : 0);
            one += "X-P:" + QByteArray(std::max<qsizetype>(0, length - 6), 'x') + "\r\n";
        }
        out += one + end;
    }
    return out + tail;
}

// The practice's export with a note of a few hundred bytes to each
// appointment, folded as programs write them, as many as the largest file holds.
QByteArray exportWithLongNotes()
{
    const QByteArray note = "DESCRIPTION:" + QByteArray("Verlauf besprochen; naechste Schritte vereinbart. ").repeated(10);
    QByteArray folded;
    for (qsizetype at = 0; at < note.size(); at += 74)
        folded += (at ? " " : "") + note.mid(at, 74) + "\r\n";
    const QByteArray categories = "CATEGORIES:Praxis,Einzel\r\n";
    const qsizetype head = practiceExport(0).size();
    // Each appointment's size and lines, the largest number of them held.
    const qsizetype each = (practiceExport(1000).size() - head) / 1000 + 1 + folded.size();
    const qsizetype lines = 8 + folded.count('\n');
    int count = int(std::min({qsizetype(IcsCalendarStore::kMaxComponents), (IcsCalendarStore::kMaxFileSize - head) / each,
                              (IcsCalendarStore::kMaxContentLines - 30) / lines}));
    // Later appointments have longer UIDs.
    for (;; count -= count / 200 + 1) {
        QByteArray file = practiceExport(count).replace(categories, categories + folded);
        if (file.size() <= IcsCalendarStore::kMaxFileSize)
            return file;
    }
}

// The month a shape fills.
QDate monthOf(LargestShape shape)
{
    const QDate today = QDate::currentDate();
    return shape == manyOnOneDay ? QDate(today.year(), today.month(), 1) : QDate(2022, 5, 1);
}

// The month a shape fills, and its file.
std::pair<QDate, QByteArray> largest(LargestShape shape)
{
    const QDate month = monthOf(shape);
    switch (shape) {
    case manyOnOneDay:
        return {month, manyAppointmentsOn(month.addDays(9))};
    case decadeExport:
        return {month, practiceExport(30000, true)};
    case longNotes:
        return {month, exportWithLongNotes()};
    }
    return {};
}

// The page shown on the month (from the next one, as a click goes back);
// the steps until it is read.
StepFigures showMonthOf(CalendarViewController &page, const QDate &month)
{
    page.resize(1100, 760);
    MonthView *view = page.monthView();
    view->setDays(DayManager::daysOf(QDateTime(month.addMonths(1), QTime(12, 0)), false));
    page.show();
    return stepsOf([view] { view->showPreviousMonth(); }, [view] { return !view->isReading(); });
}

void BM_LargestFile(benchmark::State &state)
{
    QTemporaryDir folder;
    auto [month, file] = largest(LargestShape(state.range(0)));
    writeCalendar(folder, {file});
    file = QByteArray();
    StepFigures all;
    StepFigures change;
    int shown = 0;
    for (auto _ : state) {
        IcsCalendarStore store(folder.path());
        CalendarStore::setCurrent(&store);
        EventsCalendarManager::resetShared();
        {
            CalendarViewController page;
            MonthView *view = page.monthView();
            const auto filled = [view] { return !view->isReading(); };
            all = showMonthOf(page, month);
            EventElement *line = nullptr;
            shown = 0;
            for (int i = 0; i < 42; ++i) {
                const QList<EventElement *> lines = view->dayView(i)->eventElements();
                shown += lines.size();
                if (!line && !lines.isEmpty() && view->dayView(i)->isInTargetMonth())
                    line = lines.first();
            }
            if (!line) {
                qWarning("%s", qPrintable(LogManager::errorLog()));
                state.SkipWithError("no appointment shown");
                break;
            }
            line->openPopover();
            ViewAppointmentPopover *popover = line->popover();
            popover->stopEdit()->setTime(popover->stopEdit()->time().addSecs(600));
            change = stepsOf([popover] { popover->close(); }, saved);
            all.add(change);
            all.add(stepsOf([view] { view->showNextMonth(); }, filled));
        }
        CalendarStore::setCurrent(nullptr);
        EventsCalendarManager::resetShared();
    }
    state.counters["fileMiB"] = double(QFileInfo(folder.filePath(QStringLiteral("privat/0.ics"))).size()) / (1 << 20);
    state.counters["shown"] = shown;
    state.counters["longest_ms"] = all.longestWallMs;
    state.counters["longest_cpu_ms"] = all.longestCpuMs;
    state.counters["change_ms"] = change.longestWallMs;
}
BENCHMARK(BM_LargestFile)
    ->Arg(manyOnOneDay)
    ->Arg(decadeExport)
    ->Arg(longNotes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The file as a sync writes it anew: every appointment's stamp new, the
// rest as it was.
QByteArray restamped(QByteArray file)
{
    return file.replace("DTSTAMP:20240101T120000Z", "DTSTAMP:20260301T080000Z");
}

// As a sync tool writes a file: a new one renamed over it.
void syncOver(const QString &path, const QString &from)
{
    QFile::remove(path + QStringLiteral(".sync"));
    QFile::copy(from, path + QStringLiteral(".sync"));
    ::rename(QFile::encodeName(path + QStringLiteral(".sync")).constData(), QFile::encodeName(path).constData());
}

// The first appointment of the month shown; none when it shows none.
EventElement *firstLine(MonthView *view)
{
    for (int i = 0; i < 42; ++i) {
        if (view->dayView(i)->isInTargetMonth() && !view->dayView(i)->eventElements().isEmpty())
            return view->dayView(i)->eventElements().first();
    }
    return nullptr;
}

// The appointment's end moved by ten minutes in its popover, which is left
// open; the end it will have.
QDateTime moveEnd(EventElement *line)
{
    line->openPopover();
    const QDateTime end = line->event()->eventDateTimeEnd.addSecs(600);
    line->popover()->stopEdit()->setTime(end.time());
    return end;
}

// The shape's file as it is and as the sync writes it, beside the calendar
// folder `root`, whose file is "privat/0.ics".
void writeSyncFiles(LargestShape shape, const QString &root)
{
    QDir().mkpath(root + QStringLiteral("/privat"));
    const QByteArray file = largest(shape).second;
    for (const auto &[name, data] : {std::pair(QStringLiteral("/../original.ics"), file),
                                     std::pair(QStringLiteral("/../synced.ics"), restamped(file))}) {
        QFile out(root + name);
        if (out.open(QIODevice::WriteOnly))
            out.write(data);
    }
}

// The change right after a sync wrote the file anew: the page shown on the
// month, one appointment's end moved in its popover, the file written anew
// by the sync, the popover closed; each step of the interface thread from
// there until the change is on the disk (longest_ms, longest_cpu_ms, how
// many steps), and the time until then (change_wall_ms).
void BM_ChangeAfterRewrite(benchmark::State &state)
{
    const auto shape = LargestShape(state.range(0));
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("Kalender"));
    const QString path = root + QStringLiteral("/privat/0.ics");
    writeSyncFiles(shape, root);
    const QDate month = monthOf(shape);
    StepFigures change;
    double changeWallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        syncOver(path, folder.filePath(QStringLiteral("original.ics")));
        IcsCalendarStore store(root);
        CalendarStore::setCurrent(&store);
        EventsCalendarManager::resetShared();
        {
            CalendarViewController page;
            showMonthOf(page, month);
            EventElement *line = firstLine(page.monthView());
            if (!line) {
                state.SkipWithError("no appointment shown");
                break;
            }
            const QString identifier = line->event()->eventIdentifier.value_or(QString());
            const QDateTime end = moveEnd(line);
            syncOver(path, folder.filePath(QStringLiteral("synced.ics")));
            state.ResumeTiming();
            QElapsedTimer wall;
            wall.start();
            change = stepsOf([popover = line->popover()] { popover->close(); }, saved);
            changeWallMs = double(wall.nsecsElapsed()) / 1e6;
            state.PauseTiming();
            // On the file as the sync wrote it.
            const auto written = IcsCalendarStore(root).event(identifier);
            QFile now(path);
            now.open(QIODevice::ReadOnly);
            if (!written || written->end != end || !now.readAll().contains("DTSTAMP:20260301T080000Z"))
                state.SkipWithError("the change did not land on the file as the sync wrote it");
            state.ResumeTiming();
        }
        CalendarStore::setCurrent(nullptr);
        EventsCalendarManager::resetShared();
    }
    state.counters["fileMiB"] = double(QFileInfo(path).size()) / (1 << 20);
    state.counters["longest_ms"] = change.longestWallMs;
    state.counters["longest_cpu_ms"] = change.longestCpuMs;
    state.counters["steps"] = change.count;
    state.counters["change_wall_ms"] = changeWallMs;
}
BENCHMARK(BM_ChangeAfterRewrite)->Arg(decadeExport)->Arg(longNotes)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same files shown first in a fresh process, the large practice logged
// in: the process's peak memory (peak_mb) with the file read.
const bool largestFirstDisplays = [] {
    for (const auto &[shape, name] : {std::pair(manyOnOneDay, "BM_LargestFileFirstDisplay/manyOnOneDay"),
                                      std::pair(decadeExport, "BM_LargestFileFirstDisplay/decadeExport"),
                                      std::pair(longNotes, "BM_LargestFileFirstDisplay/longNotes")}) {
        const auto folder = [shape] {
            return LargePractice::shared().home() + QStringLiteral("/KalenderGross%1").arg(int(shape));
        };
        registerFirstDisplay(
            name, {[shape, folder] {
                       QDir(folder()).removeRecursively();
                       const auto [month, file] = largest(shape);
                       QDir().mkpath(folder() + QStringLiteral("/privat"));
                       QFile out(folder() + QStringLiteral("/privat/0.ics"));
                       if (out.open(QIODevice::WriteOnly))
                           out.write(file);
                       QFile shown(folder() + QStringLiteral("/month"));
                       if (shown.open(QIODevice::WriteOnly))
                           shown.write(month.toString(Qt::ISODate).toUtf8());
                   },
                   [folder](Therapist *) {
                       static IcsCalendarStore store(folder());
                       CalendarStore::setCurrent(&store);
                       EventsCalendarManager::resetShared();
                   },
                   [folder](Therapist *) -> QWidget * {
                       QFile shown(folder() + QStringLiteral("/month"));
                       shown.open(QIODevice::ReadOnly);
                       const QDate month = QDate::fromString(QString::fromUtf8(shown.readAll()), Qt::ISODate);
                       auto *page = new CalendarViewController;
                       MonthView *view = page->monthView();
                       view->setDays(DayManager::daysOf(QDateTime(month.addMonths(1), QTime(12, 0)), false));
                       view->showPreviousMonth();
                       return page;
                   },
                   [](QWidget *page) {
                       return !static_cast<CalendarViewController *>(page)->monthView()->isReading();
                   }});
    }
    return true;
}();

// The change right after a sync in a fresh process, the large practice
// logged in: the page shown on the month, then as in BM_ChangeAfterRewrite;
// the process's peak memory (peak_mb) and the longest step of all
// (longest_ms), the change's among them.
const bool changeAfterRewriteFirstDisplays = [] {
    for (const auto &[shape, name] : {std::pair(decadeExport, "BM_ChangeAfterRewriteFirstDisplay/decadeExport"),
                                      std::pair(longNotes, "BM_ChangeAfterRewriteFirstDisplay/longNotes")}) {
        const auto folder = [shape] {
            return LargePractice::shared().home() + QStringLiteral("/KalenderSync%1").arg(int(shape));
        };
        const auto root = [folder] { return folder() + QStringLiteral("/Kalender"); };
        registerFirstDisplay(
            name, {[shape, folder, root] {
                       QDir(folder()).removeRecursively();
                       writeSyncFiles(shape, root());
                   },
                   [folder, root](Therapist *) {
                       syncOver(root() + QStringLiteral("/privat/0.ics"), folder() + QStringLiteral("/original.ics"));
                       static IcsCalendarStore store(root());
                       CalendarStore::setCurrent(&store);
                       EventsCalendarManager::resetShared();
                   },
                   [shape](Therapist *) -> QWidget * {
                       auto *page = new CalendarViewController;
                       MonthView *view = page->monthView();
                       const QDateTime next(monthOf(shape).addMonths(1), QTime(12, 0));
                       view->setDays(DayManager::daysOf(next, false));
                       view->showPreviousMonth();
                       return page;
                   },
                   [folder, root](QWidget *page) {
                       static bool changed = false;
                       MonthView *view = static_cast<CalendarViewController *>(page)->monthView();
                       if (view->isReading())
                           return false;
                       if (changed)
                           return saved();
                       changed = true;
                       if (EventElement *line = firstLine(view)) {
                           moveEnd(line);
                           syncOver(root() + QStringLiteral("/privat/0.ics"), folder() + QStringLiteral("/synced.ics"));
                           line->popover()->close();
                       }
                       return false;
                   }});
    }
    return true;
}();

}
