#include "CalendarFixture.h"
#include "KillPoints.h"
#include "PracticeExport.h"
#include "TestOutput.h"
#include "WaitUntil.h"
#include "WithoutPermissionOverride.h"

#include "backup/FileOperations.h"
#include "calendar/IcsCalendarStore.h"
#include "shell/LogManager.h"
#include "shell/SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <libical/ical.h>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

namespace {

using Status = CalendarStore::AuthorizationStatus;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Parses the file with libical alone and hands out its (first) VEVENT.
struct Parsed
{
    explicit Parsed(const QByteArray &data) : root(icalparser_parse_string(data.constData())) {}
    ~Parsed() { icalcomponent_free(root); }
    icalcomponent *event() const { return icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); }
    QString property(icalproperty_kind kind) const
    {
        icalproperty *p = icalcomponent_get_first_property(event(), kind);
        return p ? QString::fromUtf8(icalproperty_as_ical_string(p)).trimmed() : QString();
    }
    int count(icalproperty_kind kind) const { return icalcomponent_count_properties(event(), kind); }
    icalcomponent *root;
};

// Files as another calendar program leaves them: a zone without VTIMEZONE,
// a private property, an all-day event, a weekly series with one week left
// out, and a hidden half-written file.
void writeForeignCalendar(const QString &root)
{
    writeFile(root + QStringLiteral("/privat/displayname"), "Privat\n");
    writeFile(root + QStringLiteral("/privat/vienna.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Program//EN\r\n"
              "BEGIN:VEVENT\r\nUID:vienna-1\r\nDTSTAMP:20261101T080000Z\r\n"
              "DTSTART;TZID=Europe/Vienna:20261214T100000\r\nDTEND;TZID=Europe/Vienna:20261214T110000\r\n"
              "SUMMARY:Supervision\r\nX-OTHER-PROGRAM-TAG:behalten\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    writeFile(root + QStringLiteral("/privat/allday.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Program//EN\r\n"
              "BEGIN:VEVENT\r\nUID:allday-1\r\nDTSTAMP:20261101T080000Z\r\n"
              "DTSTART;VALUE=DATE:20261216\r\nDTEND;VALUE=DATE:20261217\r\nSUMMARY:Fortbildung\r\n"
              "END:VEVENT\r\nEND:VCALENDAR\r\n");
    writeFile(root + QStringLiteral("/privat/weekly.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Program//EN\r\n"
              "BEGIN:VEVENT\r\nUID:weekly-1\r\nDTSTAMP:20261101T080000Z\r\n"
              "DTSTART;TZID=Europe/Vienna:20261005T180000\r\nDTEND;TZID=Europe/Vienna:20261005T190000\r\n"
              "RRULE:FREQ=WEEKLY;BYDAY=MO\r\nEXDATE;TZID=Europe/Vienna:20261207T180000\r\n"
              "SUMMARY:Gruppe mit GR01\r\nDESCRIPTION:Raum 2\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    writeFile(root + QStringLiteral("/privat/.half-written.ics"), "BEGIN:VCALENDAR\r\n");
}

// Whether the store knows the calendar `title`, but only out of reach.
bool outOfReach(CalendarStore &store, const QString &title)
{
    bool known = false;
    for (const CalendarInfo &c : store.calendars()) {
        if (c.title != title)
            continue;
        if (!c.outOfReach)
            return false;
        known = true;
    }
    return known;
}

class IcsCalendarStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        root = temp.path() + QStringLiteral("/Kalender");
    }
    // Identifier and start ("dd.MM. HH:mm") of the events of December 2026.
    QStringList december(IcsCalendarStore &store)
    {
        QStringList out;
        for (const CalendarStoreEvent &e : store.events(QDateTime(QDate(2026, 12, 1), QTime(0, 0)),
                                                        QDateTime(QDate(2027, 1, 1), QTime(0, 0))))
            out.append(e.title + QLatin1Char(' ') + e.start.toString(QStringLiteral("dd.MM. HH:mm"))
                       + (e.isAllDay ? QStringLiteral(" ganztägig") : QString()));
        return out;
    }

    // The calendar folder's settings record stays in the test's own HOME.
    TempHome home;
    QTemporaryDir temp;
    QString root;
};

}

TEST_F(IcsCalendarStoreTest, ANewAppointmentIsOneFileThatLibicalReadsBack)
{
    IcsCalendarStore store(root);
    bool granted = false;
    store.requestAccess([&](bool g, const QString &) { granted = g; });
    ASSERT_TRUE(granted);
    EXPECT_EQ(QFileInfo(root).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    CalendarStoreEvent e;
    e.title = QStringLiteral("Erstgespräch mit KL01");
    e.notes = QStringLiteral("Überweisung mitbringen; bitte, danke");
    e.start = QDateTime(QDate(2026, 12, 14), QTime(15, 0));
    e.end = QDateTime(QDate(2026, 12, 14), QTime(16, 0));
    e.alarmOffsets = {-15 * 60};
    QString error;
    const auto id = store.add(e, QStringLiteral("Sorvalin"), error);
    ASSERT_TRUE(id) << error.toStdString();

    const QString path = store.filePath(*id);
    keepTestOutput(path);
    EXPECT_EQ(readAll(root + QStringLiteral("/Sorvalin/displayname")), QByteArray("Sorvalin\n"));
    const QByteArray data = readAll(path);
    EXPECT_TRUE(data.contains("\r\n"));
    const Parsed ics(data);
    ASSERT_TRUE(ics.root);
    EXPECT_EQ(QString::fromUtf8(icalproperty_get_version(icalcomponent_get_first_property(ics.root, ICAL_VERSION_PROPERTY))),
              QStringLiteral("2.0"));
    EXPECT_TRUE(icalcomponent_get_first_property(ics.root, ICAL_PRODID_PROPERTY));
    EXPECT_EQ(QString::fromUtf8(icalcomponent_get_uid(ics.event())) + QStringLiteral(".ics"), QFileInfo(path).fileName());
    EXPECT_EQ(ics.count(ICAL_DTSTAMP_PROPERTY), 1);
    EXPECT_EQ(ics.property(ICAL_DTSTART_PROPERTY), QStringLiteral("DTSTART:20261214T140000Z"));
    EXPECT_EQ(ics.property(ICAL_DTEND_PROPERTY), QStringLiteral("DTEND:20261214T150000Z"));
    EXPECT_EQ(QString::fromUtf8(icalcomponent_get_summary(ics.event())), e.title);
    EXPECT_EQ(QString::fromUtf8(icalcomponent_get_description(ics.event())), e.notes);
    icalcomponent *alarm = icalcomponent_get_first_component(ics.event(), ICAL_VALARM_COMPONENT);
    ASSERT_TRUE(alarm);
    EXPECT_EQ(icalproperty_get_action(icalcomponent_get_first_property(alarm, ICAL_ACTION_PROPERTY)), ICAL_ACTION_DISPLAY);
    EXPECT_EQ(QString::fromUtf8(icalproperty_as_ical_string(icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY)))
                  .trimmed(),
              QStringLiteral("TRIGGER:-PT15M"));
    EXPECT_TRUE(icalcomponent_get_first_property(alarm, ICAL_DESCRIPTION_PROPERTY));
    // Nothing else is left in the folder.
    EXPECT_EQ(QDir(root + QStringLiteral("/Sorvalin")).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // Read back through the store, and by a second store as a new start would.
    IcsCalendarStore again(root);
    const auto back = again.event(*id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, e.title);
    EXPECT_EQ(back->start, e.start);
    EXPECT_EQ(back->end, e.end);
    EXPECT_EQ(again.calendars().size(), 1);
    EXPECT_EQ(again.calendars().at(0).title, QStringLiteral("Sorvalin"));
}

TEST_F(IcsCalendarStoreTest, AnotherProgramsFilesReadAsTheirEvents)
{
    writeForeignCalendar(root);
    IcsCalendarStore store(root);
    EXPECT_EQ(store.calendars().at(0).title, QStringLiteral("Privat"));
    const QStringList all = december(store);
    EXPECT_EQ(all, (QStringList{QStringLiteral("Supervision 14.12. 10:00"), QStringLiteral("Gruppe mit GR01 14.12. 18:00"),
                                QStringLiteral("Fortbildung 16.12. 00:00 ganztägig"),
                                QStringLiteral("Gruppe mit GR01 21.12. 18:00"), QStringLiteral("Gruppe mit GR01 28.12. 18:00")}));

    // The weekly series keeps its local time across the end of summer time.
    const auto october = store.events(QDateTime(QDate(2026, 10, 19), QTime(0, 0)), QDateTime(QDate(2026, 11, 3), QTime(0, 0)));
    ASSERT_EQ(october.size(), 3);
    for (const CalendarStoreEvent &e : october) {
        EXPECT_EQ(e.start.time(), QTime(18, 0));
        EXPECT_EQ(e.notes, QStringLiteral("Raum 2"));
        EXPECT_TRUE(e.identifier.startsWith(QStringLiteral("privat/weekly.ics/weekly-1#")));
    }
    EXPECT_EQ(october.at(0).start.toUTC().time(), QTime(16, 0));
    EXPECT_EQ(october.at(2).start.toUTC().time(), QTime(17, 0));

    const auto allDay = store.events(QDateTime(QDate(2026, 12, 16), QTime(0, 0)), QDateTime(QDate(2026, 12, 17), QTime(0, 0)));
    ASSERT_EQ(allDay.size(), 1);
    EXPECT_TRUE(allDay.at(0).isAllDay);
    EXPECT_EQ(allDay.at(0).end, QDateTime(QDate(2026, 12, 17), QTime(0, 0)));
}

TEST_F(IcsCalendarStoreTest, AnUpdateKeepsWhatAnotherProgramWrote)
{
    writeForeignCalendar(root);
    IcsCalendarStore store(root);
    auto e = store.event(QStringLiteral("privat/vienna.ics"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->start, QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    e->title = QStringLiteral("Supervision mit KL01");
    e->start = QDateTime(QDate(2026, 12, 14), QTime(9, 30));
    e->notes = QStringLiteral("verlegt");
    QString error;
    ASSERT_EQ(store.update(*e, error), CalendarStore::WriteResult::done) << error.toStdString();

    const QString path = root + QStringLiteral("/privat/vienna.ics");
    keepTestOutput(path);
    const Parsed ics(readAll(path));
    EXPECT_EQ(ics.property(ICAL_X_PROPERTY), QStringLiteral("X-OTHER-PROGRAM-TAG:behalten"));
    EXPECT_EQ(ics.property(ICAL_DTSTART_PROPERTY), QStringLiteral("DTSTART;TZID=Europe/Vienna:20261214T093000"));
    EXPECT_EQ(ics.property(ICAL_SEQUENCE_PROPERTY), QStringLiteral("SEQUENCE:1"));
    EXPECT_EQ(ics.count(ICAL_LASTMODIFIED_PROPERTY), 1);
    EXPECT_EQ(ics.count(ICAL_DTSTAMP_PROPERTY), 1);
    EXPECT_EQ(QString::fromUtf8(icalcomponent_get_uid(ics.event())), QStringLiteral("vienna-1"));
    EXPECT_EQ(QString::fromUtf8(icalcomponent_get_summary(ics.event())), e->title);

    store.refresh();
    EXPECT_TRUE(december(store).contains(QStringLiteral("Supervision mit KL01 14.12. 09:30")));
}

TEST_F(IcsCalendarStoreTest, OneOccurrenceIsChangedOrRemovedInItsSeriesFile)
{
    writeForeignCalendar(root);
    IcsCalendarStore store(root);
    const auto day = [&](int d) {
        return store.events(QDateTime(QDate(2026, 12, d), QTime(0, 0)), QDateTime(QDate(2026, 12, d + 1), QTime(0, 0)));
    };
    auto moved = day(14);
    ASSERT_EQ(moved.size(), 2);
    CalendarStoreEvent occurrence = moved.at(1);
    EXPECT_EQ(occurrence.identifier, QStringLiteral("privat/weekly.ics/weekly-1#20261214T170000Z"));
    occurrence.start = occurrence.start.addSecs(3600);
    occurrence.end = occurrence.end.addSecs(3600);
    QString error;
    ASSERT_EQ(store.update(occurrence, error), CalendarStore::WriteResult::done) << error.toStdString();
    ASSERT_EQ(store.remove(day(21).at(0).identifier, error), CalendarStore::WriteResult::done) << error.toStdString();

    const QString path = root + QStringLiteral("/privat/weekly.ics");
    keepTestOutput(path);
    const QByteArray data = readAll(path);
    EXPECT_TRUE(data.contains("EXDATE;TZID=Europe/Vienna:20261221T180000")) << data.toStdString();
    EXPECT_TRUE(data.contains("RECURRENCE-ID;TZID=Europe/Vienna:20261214T180000")) << data.toStdString();

    IcsCalendarStore again(root);
    EXPECT_EQ(december(again), (QStringList{QStringLiteral("Supervision 14.12. 10:00"),
                                            QStringLiteral("Gruppe mit GR01 14.12. 19:00"),
                                            QStringLiteral("Fortbildung 16.12. 00:00 ganztägig"),
                                            QStringLiteral("Gruppe mit GR01 28.12. 18:00")}));
    // The changed occurrence keeps its identifier and can be removed as well.
    const auto changed = again.event(occurrence.identifier);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->start.time(), QTime(19, 0));
    ASSERT_EQ(again.remove(occurrence.identifier, error), CalendarStore::WriteResult::done);
    EXPECT_FALSE(again.event(occurrence.identifier));
    EXPECT_EQ(again.remove(QStringLiteral("privat/weekly.ics#20261215T170000Z"), error), CalendarStore::WriteResult::notFound);
}

// A calendar exported from another program is one file of many events: a
// weekly series (one occurrence moved, its change written after another
// event), a single appointment and a third. Each is read with its own
// changes; changing or removing one leaves the others as they were.
TEST_F(IcsCalendarStoreTest, EveryEventOfAFileIsReadAndKeptWhenAnotherChanges)
{
    const QString path = root + QStringLiteral("/Extern/export.ics");
    writeFile(path,
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Program//EN\r\n"
              "BEGIN:VEVENT\r\nUID:series-1\r\nDTSTAMP:20261101T080000Z\r\n"
              "DTSTART;TZID=Europe/Vienna:20261201T170000\r\nDTEND;TZID=Europe/Vienna:20261201T180000\r\n"
              "RRULE:FREQ=WEEKLY;COUNT=4\r\nSUMMARY:Gruppe\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:single-1\r\nDTSTAMP:20261101T080000Z\r\n"
              "DTSTART;TZID=Europe/Vienna:20261218T093000\r\nDTEND;TZID=Europe/Vienna:20261218T103000\r\n"
              "SUMMARY:Erstgespräch mit KL01\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:series-1\r\nDTSTAMP:20261101T080000Z\r\n"
              "RECURRENCE-ID;TZID=Europe/Vienna:20261208T170000\r\n"
              "DTSTART;TZID=Europe/Vienna:20261209T170000\r\nDTEND;TZID=Europe/Vienna:20261209T180000\r\n"
              "SUMMARY:Gruppe verlegt\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:other/2#x\r\nDTSTAMP:20261101T080000Z\r\n"
              "DTSTART;VALUE=DATE:20261224\r\nSUMMARY:Feiertag\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    IcsCalendarStore store(root);
    const QStringList all{QStringLiteral("Gruppe 01.12. 17:00"),         QStringLiteral("Gruppe verlegt 09.12. 17:00"),
                          QStringLiteral("Gruppe 15.12. 17:00"),         QStringLiteral("Erstgespräch mit KL01 18.12. 09:30"),
                          QStringLiteral("Gruppe 22.12. 17:00"),         QStringLiteral("Feiertag 24.12. 00:00 ganztägig")};
    EXPECT_EQ(december(store), all);

    const auto onDay = [&](IcsCalendarStore &s, int d) {
        return s.events(QDateTime(QDate(2026, 12, d), QTime(0, 0)), QDateTime(QDate(2026, 12, d + 1), QTime(0, 0)));
    };
    const auto single = onDay(store, 18);
    ASSERT_EQ(single.size(), 1);
    const auto found = store.event(single.at(0).identifier);
    ASSERT_TRUE(found) << single.at(0).identifier.toStdString();
    EXPECT_EQ(found->title, QStringLiteral("Erstgespräch mit KL01"));
    const QString holiday = onDay(store, 24).value(0).identifier;
    ASSERT_TRUE(store.event(holiday)) << holiday.toStdString();

    CalendarStoreEvent moved = *found;
    moved.start = moved.start.addSecs(3600);
    moved.end = moved.end.addSecs(3600);
    QString error;
    ASSERT_EQ(store.update(moved, error), CalendarStore::WriteResult::done) << error.toStdString();
    ASSERT_EQ(store.remove(onDay(store, 15).value(0).identifier, error), CalendarStore::WriteResult::done)
        << error.toStdString();
    ASSERT_EQ(store.remove(holiday, error), CalendarStore::WriteResult::done) << error.toStdString();
    EXPECT_EQ(store.remove(QStringLiteral("Extern/export.ics/unbekannt"), error), CalendarStore::WriteResult::notFound);
    keepTestOutput(path);

    IcsCalendarStore again(root);
    EXPECT_EQ(december(again), (QStringList{QStringLiteral("Gruppe 01.12. 17:00"), QStringLiteral("Gruppe verlegt 09.12. 17:00"),
                                            QStringLiteral("Erstgespräch mit KL01 18.12. 10:30"),
                                            QStringLiteral("Gruppe 22.12. 17:00")}));
    const QByteArray data = readAll(path);
    EXPECT_EQ(data.count("BEGIN:VEVENT"), 3) << data.toStdString();
    EXPECT_EQ(data.count("EXDATE"), 1) << "only the series is changed: " << data.toStdString();
}

// Ten thousand appointments of several years in one file, more than 50,000
// lines: every one is shown on its day. Read in slices, as the month view
// reads, each slice reads one appointment past its time; a change of one
// reads that one again, not the file's others.
TEST_F(IcsCalendarStoreTest, AnExportOfYearsShowsEveryAppointment)
{
    LogManager::clearForTests();
    const QByteArray file = practiceExport(10000);
    ASSERT_GT(file.count('\n'), 50000);
    writeFile(root + QStringLiteral("/Extern/export.ics"), file);

    IcsCalendarStore store(root);
    int slices = 1;
    while (!store.readSome(0))
        ++slices;
    EXPECT_GT(slices, 10000);
    const auto between = [&](QDate first, QDate end) {
        return store.events(QDateTime(first, QTime(0, 0)), QDateTime(end, QTime(0, 0)));
    };
    EXPECT_EQ(between(QDate(2022, 1, 1), QDate(2029, 1, 1)).size(), 10000);
    EXPECT_EQ(store.eventsParsed(), 10000);
    // The last day of the export: appointments 9996 to 9999, from 8:00.
    const auto last = between(QDate(2028, 5, 23), QDate(2028, 5, 24));
    ASSERT_EQ(last.size(), 4);
    EXPECT_EQ(last.at(0).title, QStringLiteral("Sitzung mit KL36"));
    EXPECT_EQ(last.at(0).start, QDateTime(QDate(2028, 5, 23), QTime(8, 0)));
    EXPECT_EQ(last.at(3).end, QDateTime(QDate(2028, 5, 23), QTime(11, 50)));
    EXPECT_FALSE(LogManager::errorLog().contains(QStringLiteral("skipped"))) << LogManager::errorLog().toStdString();

    CalendarStoreEvent changed = last.at(1);
    changed.title = QStringLiteral("Sitzung mit KL02");
    QString error;
    ASSERT_EQ(store.update(changed, error), CalendarStore::WriteResult::done) << error.toStdString();
    EXPECT_EQ(store.eventsParsed(), 10001);
    EXPECT_EQ(between(QDate(2028, 5, 23), QDate(2028, 5, 24)).at(1).title, changed.title);
}

namespace {

// A calendar as another program exports it, piece by piece: its own
// properties, a time zone, three appointments (one that an earlier program
// left with an empty LOCATION and an error line of libical's), a weekly
// series with an alarm and one occurrence moved (written after another
// appointment), and a to-do. Long lines are folded, categories are listed
// with commas, the priority is a word libical cannot read.
struct ForeignExport
{
    explicit ForeignExport(const QByteArray &lineEnd)
    {
        for (QByteArray *piece : {&head, &renamed, &removed, &kept, &series, &between, &moved, &tail})
            piece->replace("\r\n", lineEnd);
    }
    QByteArray whole() const { return head + renamed + removed + kept + series + between + moved + tail; }

    QByteArray head = "BEGIN:VCALENDAR\r\nPRODID:-//Andere Firma//Terminplaner 7.2//DE\r\nVERSION:2.0\r\n"
                      "CALSCALE:GREGORIAN\r\nX-WR-CALNAME:Praxis\r\n"
                      "BEGIN:VTIMEZONE\r\nTZID:Europe/Vienna\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\n"
                      "TZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
                      "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n"
                      "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
                      "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    QByteArray renamed = "BEGIN:VEVENT\r\nUID:4e1f-erstgespraech@andere-firma.example\r\nDTSTAMP:20261101T080000Z\r\n"
                         "DTSTART;TZID=Europe/Vienna:20261214T090000\r\nDTEND;TZID=Europe/Vienna:20261214T095000\r\n"
                         "SUMMARY:Erstgespräch\r\nCATEGORIES:Praxis,Erstkontakt\r\nPRIORITY:hoch\r\n"
                         "X-ANDERE-FARBE:#3366cc\r\nLOCATION:\r\n"
                         "X-LIC-ERROR;X-LIC-ERRORTYPE=VALUE-PARSE-ERROR:No value for DESCRIPTION property\r\n"
                         "END:VEVENT\r\n";
    QByteArray removed = "BEGIN:VEVENT\r\nUID:4e20-abgesagt@andere-firma.example\r\nDTSTAMP:20261101T080000Z\r\n"
                         "DTSTART;TZID=Europe/Vienna:20261216T110000\r\nDTEND;TZID=Europe/Vienna:20261216T115000\r\n"
                         "SUMMARY:Sitzung\r\nCATEGORIES:Praxis,Gruppe\r\nEND:VEVENT\r\n";
    QByteArray kept = "BEGIN:VEVENT\r\nUID:4e21-supervision@andere-firma.example\r\nDTSTAMP:20261101T080000Z\r\n"
                      "DTSTART;TZID=Europe/Vienna:20261217T140000\r\nDTEND;TZID=Europe/Vienna:20261217T153000\r\n"
                      "SUMMARY:Supervision\r\nCATEGORIES:Praxis,Gruppe\r\nPRIORITY:hoch\r\n"
                      "DESCRIPTION:Fallbesprechung mit der Intervisionsgruppe\\, bitte die Unterlagen der letzten\r\n"
                      "  drei Sitzungen mitbringen\r\nX-ANDERE-FARBE:#cc6633\r\nEND:VEVENT\r\n";
    QByteArray series = "BEGIN:VEVENT\r\nUID:4e22-gruppe@andere-firma.example\r\nDTSTAMP:20261101T080000Z\r\n"
                        "DTSTART;TZID=Europe/Vienna:20261201T170000\r\nDTEND;TZID=Europe/Vienna:20261201T183000\r\n"
                        "RRULE:FREQ=WEEKLY;BYDAY=TU;UNTIL=20270131T230000Z\r\n"
                        "EXDATE;TZID=Europe/Vienna:20261222T170000\r\nSUMMARY:Gruppe\r\nCATEGORIES:Gruppe,Praxis\r\n"
                        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Gruppe\r\nTRIGGER:-PT30M\r\nEND:VALARM\r\n"
                        "END:VEVENT\r\n";
    QByteArray between = "BEGIN:VEVENT\r\nUID:4e23-intervision@andere-firma.example\r\nDTSTAMP:20261101T080000Z\r\n"
                         "DTSTART;TZID=Europe/Vienna:20261218T080000\r\nDTEND;TZID=Europe/Vienna:20261218T090000\r\n"
                         "SUMMARY:Intervision\r\nEND:VEVENT\r\n";
    QByteArray moved = "BEGIN:VEVENT\r\nUID:4e22-gruppe@andere-firma.example\r\nDTSTAMP:20261101T080000Z\r\n"
                       "RECURRENCE-ID;TZID=Europe/Vienna:20261208T170000\r\n"
                       "DTSTART;TZID=Europe/Vienna:20261209T170000\r\nDTEND;TZID=Europe/Vienna:20261209T183000\r\n"
                       "SUMMARY:Gruppe verlegt\r\nCATEGORIES:Gruppe,Praxis\r\nEND:VEVENT\r\n";
    QByteArray tail = "BEGIN:VTODO\r\nUID:4e24-abrechnung@andere-firma.example\r\nDTSTAMP:20261101T080000Z\r\n"
                      "SUMMARY:Abrechnung Dezember\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
};

// The content lines of a component, unfolded, without their line ends.
QByteArrayList unfoldedLines(QByteArray text, const QByteArray &lineEnd)
{
    text.replace(lineEnd + ' ', "");
    QByteArrayList lines = text.split('\n');
    for (QByteArray &line : lines)
        line = line.trimmed();
    lines.removeAll(QByteArray());
    return lines;
}

}

// One appointment renamed, one removed and one occurrence of a series moved
// in a file of another program: every other line stays byte for byte as it
// was written. The renamed appointment keeps its own lines as well, loses
// the empty one and libical's error line, and gains no empty note; the moved
// occurrence follows the series' last one. A second change adds nothing
// libical could not read. For files with CRLF and with LF line ends.
TEST_F(IcsCalendarStoreTest, AChangeKeepsEveryOtherLineAsTheOtherProgramWroteIt)
{
    for (const QByteArray &lineEnd : {QByteArray("\r\n"), QByteArray("\n")}) {
        SCOPED_TRACE(lineEnd.size());
        const ForeignExport file(lineEnd);
        const QString path = root + QStringLiteral("/Extern/praxis.ics");
        writeFile(path, file.whole());
        const QFile::Permissions shared = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        ASSERT_TRUE(QFile::setPermissions(path, shared));
        IcsCalendarStore store(root);
        const auto onDay = [&](int day) {
            return store.events(QDateTime(QDate(2026, 12, day), QTime(0, 0)),
                                QDateTime(QDate(2026, 12, day + 1), QTime(0, 0)));
        };
        const auto first = onDay(14);
        ASSERT_EQ(first.size(), 1);
        CalendarStoreEvent renamed = first.at(0);
        EXPECT_TRUE(renamed.notes.isEmpty());
        renamed.title = QStringLiteral("Erstgespräch mit KL01");
        QString error;
        ASSERT_EQ(store.update(renamed, error), CalendarStore::WriteResult::done) << error.toStdString();
        ASSERT_EQ(onDay(16).size(), 1);
        ASSERT_EQ(store.remove(onDay(16).at(0).identifier, error), CalendarStore::WriteResult::done);
        CalendarStoreEvent occurrence = onDay(15).value(0);
        ASSERT_EQ(occurrence.title, QStringLiteral("Gruppe"));
        occurrence.start = occurrence.start.addSecs(3600);
        ASSERT_EQ(store.update(occurrence, error), CalendarStore::WriteResult::done) << error.toStdString();
        keepTestOutput(path, QStringLiteral("praxis-%1.ics").arg(lineEnd.size()));

        // What the file is: the other program's bytes, the renamed
        // appointment in its place and the moved occurrence after the series.
        const QByteArray data = readAll(path);
        const QByteArray untouched = file.kept + file.series + file.between + file.moved;
        const qsizetype at = data.indexOf(untouched);
        ASSERT_GT(at, 0) << data.toStdString();
        ASSERT_TRUE(data.startsWith(file.head)) << data.toStdString();
        ASSERT_TRUE(data.endsWith(file.tail)) << data.toStdString();
        const QByteArray renamedNow = data.mid(file.head.size(), at - file.head.size());
        const qsizetype added = at + untouched.size();
        const QByteArray movedNow = data.mid(added, data.size() - file.tail.size() - added);

        // Every line of both written with the file's line end.
        for (const QByteArray &written : {renamedNow, movedNow})
            EXPECT_EQ(written.count('\n'), written.count(lineEnd)) << written.toStdString();
        const QByteArrayList lines = unfoldedLines(renamedNow, lineEnd);
        for (const QByteArray &line : unfoldedLines(file.renamed, lineEnd)) {
            const bool changes = line.startsWith("SUMMARY") || line.startsWith("DTSTAMP")
                || line.startsWith("LOCATION") || line.startsWith("X-LIC-ERROR");
            EXPECT_EQ(lines.contains(line), !changes) << line.toStdString();
        }
        EXPECT_TRUE(lines.contains("SUMMARY:Erstgespräch mit KL01")) << renamedNow.toStdString();
        EXPECT_TRUE(lines.contains("SEQUENCE:1"));
        for (const QByteArray &line : lines)
            EXPECT_FALSE(line.endsWith(':') || line.startsWith("DESCRIPTION")) << line.toStdString();

        const QByteArrayList movedLines = unfoldedLines(movedNow, lineEnd);
        EXPECT_TRUE(movedLines.contains("RECURRENCE-ID;TZID=Europe/Vienna:20261215T170000")) << movedNow.toStdString();
        EXPECT_TRUE(movedLines.contains("DTSTART;TZID=Europe/Vienna:20261215T180000"));
        EXPECT_TRUE(movedLines.contains("CATEGORIES:Gruppe,Praxis"));
        for (const char *rule : {"RRULE", "EXDATE"})
            EXPECT_FALSE(movedNow.contains(rule)) << rule;

        // A second change of the renamed appointment adds no error line.
        renamed.start = renamed.start.addSecs(1800);
        ASSERT_EQ(store.update(renamed, error), CalendarStore::WriteResult::done) << error.toStdString();
        const QByteArray again = readAll(path);
        EXPECT_FALSE(again.contains("X-LIC-ERROR")) << again.toStdString();
        EXPECT_TRUE(again.contains(untouched));
        // The other program may still read its file.
        EXPECT_EQ(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser), shared);

        IcsCalendarStore fresh(root);
        EXPECT_EQ(december(fresh),
                  (QStringList{QStringLiteral("Gruppe 01.12. 17:00"), QStringLiteral("Gruppe verlegt 09.12. 17:00"),
                               QStringLiteral("Erstgespräch mit KL01 14.12. 09:30"), QStringLiteral("Gruppe 15.12. 18:00"),
                               QStringLiteral("Supervision 17.12. 14:00"), QStringLiteral("Intervision 18.12. 08:00"),
                               QStringLiteral("Gruppe 29.12. 17:00")}));
    }
}

// The only appointment of a file that also holds a to-do: removing it
// leaves the to-do and the calendar's own lines; the file goes only with
// its last component.
TEST_F(IcsCalendarStoreTest, RemovingTheOnlyAppointmentKeepsTheFilesOtherComponents)
{
    const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Andere Firma//Terminplaner 7.2//DE\r\n";
    const QByteArray todo = "BEGIN:VTODO\r\nUID:t1\r\nDTSTAMP:20261101T080000Z\r\nSUMMARY:Abrechnung\r\nEND:VTODO\r\n"
                            "END:VCALENDAR\r\n";
    const QString path = root + QStringLiteral("/privat/termin.ics");
    writeFile(path, head
                  + "BEGIN:VEVENT\r\nUID:e1\r\nDTSTAMP:20261101T080000Z\r\nDTSTART:20261214T090000Z\r\n"
                    "DTEND:20261214T100000Z\r\nSUMMARY:Sitzung\r\nEND:VEVENT\r\n"
                  + todo);
    IcsCalendarStore store(root);
    const QStringList shown = december(store);
    ASSERT_EQ(shown.size(), 1);
    QString error;
    ASSERT_EQ(store.remove(QStringLiteral("privat/termin.ics"), error), CalendarStore::WriteResult::done);
    EXPECT_EQ(readAll(path), head + todo);
    EXPECT_TRUE(december(store).isEmpty());
}

// A calendar file the user may not read: told once in the log with its
// reason and without its name, however often the calendar is read, and
// shown once it may be read again.
TEST_F(IcsCalendarStoreTest, AnUnreadableFileIsToldOnceAndShownOnceItMayBeRead)
{
    LogManager::clearForTests();
    writeForeignCalendar(root);
    const QString path = root + QStringLiteral("/privat/vienna.ics");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::WriteOwner));
    WithoutPermissionOverride asTheUser;

    IcsCalendarStore store(root);
    for (int read = 0; read < 3; ++read) {
        store.refresh();
        EXPECT_FALSE(december(store).join(u',').contains(QStringLiteral("Supervision")));
    }
    const QString log = LogManager::errorLog();
    EXPECT_EQ(log.count(QStringLiteral("A calendar file is skipped (Die Kalenderdatei kann nicht gelesen werden: ")), 1)
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("): …/….ics\n"))) << log.toStdString();
    for (const char *name : {"privat", "vienna"})
        EXPECT_FALSE(log.contains(QLatin1String(name))) << name;

    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    store.refresh();
    EXPECT_TRUE(december(store).contains(QStringLiteral("Supervision 14.12. 10:00")));
}

// Calendar folders out of reach: one the user may not read, and a link to
// a sync folder that is not there. Each is named among what is not shown,
// and told once in the log without its name, however often the calendar is
// read; a link to a file beside the calendars is no calendar and not named.
// The folder that may be read again is shown again.
TEST_F(IcsCalendarStoreTest, CalendarFoldersOutOfReachAreNamedAndToldOnce)
{
    LogManager::clearForTests();
    writeForeignCalendar(root);
    const QString missing = temp.path() + QStringLiteral("/Nextcloud/Kalender");
    ASSERT_TRUE(QFile::link(missing, root + QStringLiteral("/Sync")));
    writeFile(temp.path() + QStringLiteral("/notiz.txt"), "Milch\n");
    ASSERT_TRUE(QFile::link(temp.path() + QStringLiteral("/notiz.txt"), root + QStringLiteral("/notiz.txt")));
    const QString privat = root + QStringLiteral("/privat");
    ASSERT_TRUE(QFile::setPermissions(privat, {}));
    const auto readable = [&] { return QFile::setPermissions(privat, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); };
    const auto restore = qScopeGuard(readable);
    const auto named = [](IcsCalendarStore &store) {
        QStringList out;
        for (const SkippedCalendarFile &s : store.skippedFiles())
            out << s.path + QStringLiteral(": ") + LogManager::shown(s.why);
        return out;
    };
    const QString nowhere =
        QStringLiteral("%1/Sync: Der Kalenderordner ist eine Verknüpfung auf „%2“, die ins Leere führt (vielleicht ist "
                       "der Ordner dort nicht eingebunden, wurde umbenannt oder entfernt)")
            .arg(root, missing);

    IcsCalendarStore store(root);
    {
        WithoutPermissionOverride asTheUser;
        for (int read = 0; read < 3; ++read) {
            store.refresh();
            EXPECT_EQ(december(store), QStringList());
        }
        EXPECT_EQ(named(store),
                  (QStringList{nowhere,
                               privat + QStringLiteral(": Sorvalin darf den Kalenderordner nicht lesen und nicht öffnen "
                                                       "(%1). Bitte geben Sie Ihrem Benutzerkonto im Dateimanager (unter "
                                                       "„Eigenschaften“ › „Berechtigungen“) die Rechte, diesen Ordner zu "
                                                       "lesen und zu öffnen")
                                            .arg(systemErrorText(EACCES))}));
    }
    const QString log = LogManager::errorLog();
    EXPECT_EQ(log.count(QStringLiteral("A calendar folder is not shown (")), 2) << log.toStdString();
    for (const char *name : {"privat", "Sync", "Nextcloud"})
        EXPECT_FALSE(log.contains(QLatin1String(name))) << name;

    ASSERT_TRUE(readable());
    store.refresh();
    EXPECT_TRUE(december(store).contains(QStringLiteral("Supervision 14.12. 10:00")));
    EXPECT_EQ(named(store), QStringList{nowhere});
}

// A calendar file that is a link into a folder the program may list but
// not enter: its appointment is not shown, and the file is named as one
// that may not be read, not as a link leading nowhere; once the folder may
// be entered, the next read shows it.
TEST_F(IcsCalendarStoreTest, ACalendarFileLinkedIntoAFolderThatMayNotBeEnteredIsNamedWithWhy)
{
    const QString elsewhere = temp.path() + QStringLiteral("/Sync");
    writeFile(elsewhere + QStringLiteral("/termin.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:sv\r\nDTSTART:20261214T090000Z\r\n"
              "DURATION:PT1H\r\nSUMMARY:Supervision\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Praxis")));
    const QString link = root + QStringLiteral("/Praxis/termin.ics");
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/termin.ics"), link));
    ASSERT_TRUE(QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner));
    const auto enterable = [&] {
        return QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const auto restore = qScopeGuard(enterable);
    IcsCalendarStore store(root);
    {
        WithoutPermissionOverride asTheUser;
        EXPECT_EQ(december(store), QStringList());
        const QList<SkippedCalendarFile> named = store.skippedFiles();
        ASSERT_EQ(named.size(), 1);
        EXPECT_EQ(named.first().path, link);
        EXPECT_EQ(named.first().why, QStringLiteral("Die Kalenderdatei kann nicht gelesen werden: ")
                                         + systemErrorText(EACCES));
    }
    ASSERT_TRUE(enterable());
    store.refresh();
    EXPECT_EQ(december(store), QStringList{QStringLiteral("Supervision 14.12. 10:00")});
    EXPECT_TRUE(store.skippedFiles().isEmpty());
}

// The calendar "Privat" is a folder a sync tool named by an id, its title
// in "displayname": linked into the calendar folder as "sync-privat", or
// lying there as "4f1c". Read once, it goes out of reach: the sync folder
// renamed, made unreadable, or the folder left to be written but not read
// (0300). A new appointment for "Privat" is refused with why, by the store
// that read it and by a new one as a restart makes it; nothing is written
// into the folder, beside it or where its link leads. Back in reach, the
// appointment goes into it; once the link is gone, no trace of "Privat" is
// left and a new calendar of that title is made.
TEST_F(IcsCalendarStoreTest, ANewAppointmentForACalendarOutOfReachIsRefusedWhateverItsFolderIsNamed)
{
    const QString target = temp.path() + QStringLiteral("/sync/4f1c");
    const QString renamed = temp.path() + QStringLiteral("/sync/4f1c (alt)");
    const QByteArray held = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:za\r\n"
                            "DTSTART:20261218T140000Z\r\nDURATION:PT1H\r\nSUMMARY:Zahnarzt\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const QString mayNotRead = QStringLiteral("Sorvalin darf den Kalenderordner nicht lesen (%1). Bitte geben Sie Ihrem "
                                              "Benutzerkonto im Dateimanager (unter „Eigenschaften“ › „Berechtigungen“) "
                                              "das Recht, diesen Ordner zu lesen")
                                   .arg(systemErrorText(EACCES));
    const auto setMode = [](const QString &path, QFile::Permissions mode) { ASSERT_TRUE(QFile::setPermissions(path, mode)); };
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const struct
    {
        const char *what;
        // The calendar's folder, and the link to it ("" where it lies in the root).
        QString folder;
        QString link;
        std::function<void()> away;
        std::function<void()> back;
        bool asUser;
        QString why;
    } cases[] = {
        {"its sync folder renamed", target, QStringLiteral("sync-privat"),
         [&] { ASSERT_TRUE(QDir().rename(target, renamed)); }, [&] { ASSERT_TRUE(QDir().rename(renamed, target)); }, false,
         QStringLiteral("Der Kalenderordner ist eine Verknüpfung auf „%1“, die ins Leere führt (vielleicht ist der Ordner "
                        "dort nicht eingebunden, wurde umbenannt oder entfernt)")
             .arg(target)},
        {"its sync folder unreadable", target, QStringLiteral("sync-privat"), [&] { setMode(target, {}); },
         [&] { setMode(target, owner); }, true,
         QStringLiteral("Der Kalenderordner ist eine Verknüpfung auf den Ordner „%1“, den Sorvalin nicht lesen und nicht "
                        "öffnen darf (%2). Bitte geben Sie Ihrem Benutzerkonto im Dateimanager (unter „Eigenschaften“ › "
                        "„Berechtigungen“) die Rechte, diesen Ordner zu lesen und zu öffnen")
             .arg(target, systemErrorText(EACCES))},
        {"its folder writable but not readable", root + QStringLiteral("/4f1c"), QString(),
         [&] { setMode(root + QStringLiteral("/4f1c"), QFile::WriteOwner | QFile::ExeOwner); },
         [&] { setMode(root + QStringLiteral("/4f1c"), owner); }, true, mayNotRead},
    };
    CalendarStoreEvent e;
    e.title = QStringLiteral("Elternabend");
    e.start = QDateTime(QDate(2026, 12, 19), QTime(18, 0));
    e.end = e.start.addSecs(3600);
    const auto entries = [](const QString &path) {
        return QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(temp.path()).removeRecursively();
        writeFile(c.folder + QStringLiteral("/zahnarzt.ics"), held);
        writeFile(c.folder + QStringLiteral("/displayname"), "Privat\n");
        writeFile(root + QStringLiteral("/Praxis/displayname"), "Praxis\n");
        if (!c.link.isEmpty())
            ASSERT_TRUE(QFile::link(c.folder, root + QLatin1Char('/') + c.link));
        const QStringList inRoot = entries(root);
        auto read = std::make_unique<IcsCalendarStore>(root);
        EXPECT_EQ(december(*read), QStringList{QStringLiteral("Zahnarzt 18.12. 15:00")});
        EXPECT_FALSE(outOfReach(*read, QStringLiteral("Privat")));
        c.away();
        for (const bool restart : {false, true}) {
            SCOPED_TRACE(restart ? "after a restart" : "in the same run");
            if (restart)
                read = std::make_unique<IcsCalendarStore>(root);
            std::optional<WithoutPermissionOverride> asUser;
            if (c.asUser)
                asUser.emplace();
            EXPECT_TRUE(outOfReach(*read, QStringLiteral("Privat")));
            EXPECT_FALSE(outOfReach(*read, QStringLiteral("Praxis")));
            QString error;
            EXPECT_FALSE(read->add(e, QStringLiteral("Privat"), error));
            EXPECT_EQ(LogManager::shown(read->failureCause()).toStdString(),
                      QStringLiteral("Der Kalender „Privat“ kann nicht gelesen werden: %1.").arg(c.why).toStdString());
            EXPECT_EQ(entries(root), inRoot);
        }
        c.back();
        EXPECT_EQ(entries(c.folder), (QStringList{QStringLiteral("displayname"), QStringLiteral("zahnarzt.ics")}));
        QString error;
        const auto added = read->add(e, QStringLiteral("Privat"), error);
        ASSERT_TRUE(added) << error.toStdString();
        EXPECT_EQ(QFileInfo(read->filePath(*added)).path(), root + QLatin1Char('/') + (c.link.isEmpty() ? QStringLiteral("4f1c") : c.link));
        EXPECT_EQ(entries(c.folder).size(), 3);
        EXPECT_EQ(entries(root), inRoot);
    }

    // No trace of "Privat" left: no calendar of that title is made in its
    // place; only the default calendar is made where it is not there.
    ASSERT_TRUE(QDir(root + QStringLiteral("/4f1c")).removeRecursively());
    IcsCalendarStore next(root);
    EXPECT_FALSE(outOfReach(next, QStringLiteral("Privat")));
    QString error;
    EXPECT_FALSE(next.add(e, QStringLiteral("Privat"), error));
    EXPECT_EQ(LogManager::shown(next.failureCause()),
              QStringLiteral("Der Kalender „Privat“ ist nicht mehr vorhanden. Bitte wählen Sie unter „Einstellungen“ "
                             "den Kalender für neue Termine."));
    EXPECT_EQ(entries(root), QStringList{QStringLiteral("Praxis")});
    const auto made = next.add(e, CalendarStore::defaultCalendarTitle(), error);
    ASSERT_TRUE(made) << error.toStdString();
    EXPECT_EQ(QFileInfo(next.filePath(*made)).path(), root + QStringLiteral("/Sorvalin"));
}

TEST_F(IcsCalendarStoreTest, OnlyChangedFilesAreReadAgain)
{
    writeForeignCalendar(root);
    IcsCalendarStore store(root);
    december(store);
    EXPECT_EQ(store.filesParsed(), 3);
    december(store);
    store.refresh();
    december(store);
    EXPECT_EQ(store.filesParsed(), 3);

    writeFile(root + QStringLiteral("/privat/allday.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:allday-1\r\n"
              "DTSTART;VALUE=DATE:20261218\r\nSUMMARY:Fortbildung Tag 2\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    QFile::remove(root + QStringLiteral("/privat/vienna.ics"));
    store.refresh();
    EXPECT_EQ(december(store).filter(QStringLiteral("Fortbildung")), QStringList{QStringLiteral("Fortbildung Tag 2 18.12. 00:00 ganztägig")});
    EXPECT_TRUE(december(store).filter(QStringLiteral("Supervision")).isEmpty());
    EXPECT_EQ(store.filesParsed(), 4);
}

TEST_F(IcsCalendarStoreTest, TheFoldersAccessDecidesWhatIsReadAndWritten)
{
    writeForeignCalendar(root);
    Status probed = Status::authorized;
    IcsCalendarStore store(root);
    store.setAccessProbe([&](const QString &) { return probed; });
    CalendarStoreEvent e;
    e.title = QStringLiteral("Termin");
    e.start = QDateTime(QDate(2026, 12, 15), QTime(9, 0));
    e.end = e.start.addSecs(3600);

    struct Case
    {
        Status status;
        bool reads;
        bool writes;
    };
    for (const Case &c : {Case{Status::authorized, true, true}, Case{Status::restricted, true, false},
                          Case{Status::denied, false, false}, Case{Status::notDetermined, false, false}}) {
        SCOPED_TRACE(int(c.status));
        probed = c.status;
        store.refresh();
        EXPECT_EQ(store.authorizationStatus(), c.status);
        EXPECT_EQ(!december(store).isEmpty(), c.reads);
        QString error;
        const auto id = store.add(e, QStringLiteral("Privat"), error);
        EXPECT_EQ(id.has_value(), c.writes);
        EXPECT_EQ(error.isEmpty(), c.writes);
        if (id)
            EXPECT_EQ(store.remove(*id, error), CalendarStore::WriteResult::done);
    }
}

TEST_F(IcsCalendarStoreTest, TheRealProbeFollowsTheFolder)
{
    IcsCalendarStore store(root);
    EXPECT_EQ(store.authorizationStatus(), Status::notDetermined);
    EXPECT_TRUE(store.events(QDateTime::currentDateTime().addDays(-1), QDateTime::currentDateTime()).isEmpty());
    store.requestAccess({});
    EXPECT_EQ(store.authorizationStatus(), Status::authorized);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    QFile::remove(root);
    QDir().rmdir(root);
    writeFile(root, "kein Ordner");
    EXPECT_EQ(store.authorizationStatus(), Status::denied);
}

TEST_F(IcsCalendarStoreTest, IdentifiersNeverLeaveTheCalendarFolder)
{
    writeForeignCalendar(root);
    writeFile(temp.path() + QStringLiteral("/outside.ics"), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    IcsCalendarStore store(root);
    QString error;
    for (const QString &id : {QStringLiteral("../outside.ics"), QStringLiteral("privat/../../outside.ics"),
                              QStringLiteral("/outside.ics"), QStringLiteral("privat/.half-written.ics"),
                              QStringLiteral("privat/displayname"), QStringLiteral("%2E%2E/outside.ics"),
                              QStringLiteral("privat/..%2F..%2Foutside.ics")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(store.remove(id, error), CalendarStore::WriteResult::notFound);
        EXPECT_FALSE(store.event(id));
    }
    EXPECT_TRUE(QFile::exists(temp.path() + QStringLiteral("/outside.ics")));
}

// Files that no calendar program writes: series that repeat every second
// without end (one of them with a count, so it cannot skip ahead to the week
// asked for), a weekly series whose every occurrence lasts a thousand years
// (all of them overlap every day), a description of several megabytes on one
// line, a file of more lines than any export and an appointment of more
// lines than any has, and a file larger than any export. A query returns with a
// bounded number of occurrences, the unreadable files are logged and skipped
// unread, and the rest of the calendar is read as before.
TEST_F(IcsCalendarStoreTest, HostileFilesAreBoundedOrSkipped)
{
    LogManager::clearForTests();
    writeForeignCalendar(root);
    const auto event = [](const QByteArray &lines) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\n" + lines
            + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    writeFile(root + QStringLiteral("/privat/seconds.ics"),
              event("UID:s1\r\nDTSTART:20261201T000000Z\r\nDTEND:20261201T000001Z\r\nRRULE:FREQ=SECONDLY\r\n"
                    "SUMMARY:Sekunden\r\n"));
    writeFile(root + QStringLiteral("/privat/counted.ics"),
              event("UID:s2\r\nDTSTART:19700101T000000Z\r\nDTEND:19700101T000001Z\r\n"
                    "RRULE:FREQ=SECONDLY;COUNT=2000000000\r\nSUMMARY:Gezaehlt\r\n"));
    writeFile(root + QStringLiteral("/privat/ages.ics"),
              event("UID:e1\r\nDTSTART:10130502T180000Z\r\nDTEND:20261005T190000Z\r\nRRULE:FREQ=WEEKLY\r\n"
                    "SUMMARY:Ewig\r\n"));
    writeFile(root + QStringLiteral("/privat/longline.ics"),
              event("UID:l1\r\nDTSTART:20261215T100000Z\r\nDTEND:20261215T110000Z\r\nSUMMARY:Lang\r\nDESCRIPTION:"
                    + QByteArray(IcsCalendarStore::kMaxLineLength + 1, 'x') + "\r\n"));
    writeFile(root + QStringLiteral("/privat/manylines.ics"),
              event("UID:m1\r\nDTSTART:20261215T100000Z\r\nSUMMARY:Viele\r\n"
                    + QByteArray("X-A:b\r\n").repeated(IcsCalendarStore::kMaxComponentLines)));
    writeFile(root + QStringLiteral("/privat/shortlines.ics"),
              event("UID:k1\r\nDTSTART:20261215T100000Z\r\nSUMMARY:Kurz\r\nEND:VEVENT\r\n"
                    + QByteArray("X:\n").repeated(IcsCalendarStore::kMaxContentLines) + "BEGIN:VEVENT\r\n"));
    const QString large = root + QStringLiteral("/privat/large.ics");
    writeFile(large, event("UID:g1\r\nDTSTART:20261215T100000Z\r\nSUMMARY:Gross\r\n"));
    ASSERT_TRUE(QFile(large).resize(IcsCalendarStore::kMaxFileSize + 1)); // sparse: nothing is written

    IcsCalendarStore store(root);
    const QList<CalendarStoreEvent> week =
        store.events(QDateTime(QDate(2026, 12, 14), QTime(0, 0)), QDateTime(QDate(2026, 12, 21), QTime(0, 0)));
    QMap<QString, int> titles;
    for (const CalendarStoreEvent &e : week)
        ++titles[e.title];
    for (const char *series : {"Sekunden", "Gezaehlt", "Ewig"})
        EXPECT_LE(titles.value(QLatin1String(series)), IcsCalendarStore::kMaxOccurrencesPerQuery) << series;
    EXPECT_FALSE(titles.contains(QStringLiteral("Lang")));
    EXPECT_FALSE(titles.contains(QStringLiteral("Gross")));
    EXPECT_FALSE(titles.contains(QStringLiteral("Viele")));
    EXPECT_FALSE(titles.contains(QStringLiteral("Kurz")));
    EXPECT_EQ(titles.value(QStringLiteral("Supervision")), 1);
    EXPECT_EQ(titles.value(QStringLiteral("Gruppe mit GR01")), 1);
    EXPECT_EQ(store.filesParsed(), 6) << "the four files too large to read are never parsed";

    // The log names no file, only its kind; it tells each skipped file by its cause.
    const QString log = LogManager::errorLog();
    for (const char *why : {"Die Zeilen der Kalenderdatei sind zu lang", "Die Kalenderdatei ist zu groß",
                            "Die Kalenderdatei hat zu viele Zeilen", "Ein Eintrag der Kalenderdatei hat zu viele Zeilen"})
        EXPECT_EQ(log.count(QStringLiteral("A calendar file is skipped (%1): …/….ics\n").arg(QString::fromUtf8(why))), 1)
            << why << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("A recurring event repeats more often than is read; only its first occurrences "
                                       "are shown: …/….ics\n")),
              3);

    // Nor is a skipped file read to be changed.
    const QByteArray before = readAll(root + QStringLiteral("/privat/longline.ics"));
    QString error;
    CalendarStoreEvent change;
    change.identifier = QStringLiteral("privat/longline.ics");
    change.start = QDateTime(QDate(2026, 12, 15), QTime(9, 0));
    change.end = change.start.addSecs(3600);
    EXPECT_EQ(store.update(change, error), CalendarStore::WriteResult::failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(root + QStringLiteral("/privat/longline.ics")), before);
}

// A series that repeats every second, begun years ago: a day's query walks
// the bounded number of steps from before its window and stops short of the
// day, and so would every later query. Its steps are spent at the first
// query; after that the month view, the same month again and another month
// cost what they cost without it, and show what they show without it. A
// series every ten minutes, whose stretch holds fewer weeks than asked for,
// shows each day whole.
TEST_F(IcsCalendarStoreTest, ASeriesCutBeforeTheDayAskedForSpendsItsStepsOnce)
{
    const auto event = [](const QByteArray &lines) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\n" + lines
            + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    const QString plain = temp.path() + QStringLiteral("/Ohne");
    for (const QString &folder : {root, plain}) {
        writeFile(folder + QStringLiteral("/privat/tenminutes.ics"),
                  event("UID:t1\r\nDTSTART:20200101T000000Z\r\nDTEND:20200101T000500Z\r\n"
                        "RRULE:FREQ=MINUTELY;INTERVAL=10\r\nSUMMARY:Zehn Minuten\r\n"));
        writeFile(folder + QStringLiteral("/privat/single.ics"),
                  event("UID:a1\r\nDTSTART:20261214T100000Z\r\nDTEND:20261214T110000Z\r\nSUMMARY:Supervision\r\n"));
    }
    writeFile(root + QStringLiteral("/privat/seconds.ics"),
              event("UID:s1\r\nDTSTART:20200101T000000Z\r\nDTEND:20200101T000001Z\r\nRRULE:FREQ=SECONDLY\r\n"
                    "SUMMARY:Sekunden\r\n"));

    IcsCalendarStore store(root);
    IcsCalendarStore without(plain);
    // The month view's 42 day queries: each day's titles, and the steps taken.
    struct View
    {
        QList<QStringList> days;
        qint64 steps = 0;
    };
    const auto monthView = [](IcsCalendarStore &s, QDate first) {
        View view;
        const qint64 before = s.recurrenceSteps();
        for (int day = 0; day < 42; ++day) {
            const QDateTime from(first.addDays(day), QTime(0, 0));
            QStringList titles;
            for (const CalendarStoreEvent &e : s.events(from, from.addDays(1)))
                titles.append(e.title);
            view.days.append(titles);
        }
        view.steps = s.recurrenceSteps() - before;
        return view;
    };
    const QDate december(2026, 11, 30);
    const View first = monthView(store, december);
    const View firstWithout = monthView(without, december);
    EXPECT_EQ(first.days, firstWithout.days) << "nothing of the series reaches a day";
    EXPECT_EQ(first.days.at(14).count(QStringLiteral("Supervision")), 1);
    for (const QStringList &day : first.days)
        EXPECT_EQ(day.count(QStringLiteral("Zehn Minuten")), 24 * 6);
    EXPECT_LE(first.steps - firstWithout.steps, IcsCalendarStore::kMaxRecurrenceSteps + 1)
        << "one expansion of the series, at the first day";
    EXPECT_TRUE(store.takeIncompleteSeries().contains(QStringLiteral("Sekunden")));

    for (const QDate month : {december, QDate(2027, 1, 25)}) {
        const View again = monthView(store, month);
        const View againWithout = monthView(without, month);
        EXPECT_EQ(again.days, againWithout.days) << month.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(again.steps, againWithout.steps) << month.toString(Qt::ISODate).toStdString();
    }
}

// What a day shows is what a fresh store shows for it, whatever was asked
// before: series cut short at different points of their stretch (every
// second, every second for two hours each, every twenty seconds, two rules
// that fill the stretch with the first, every ten minutes, a yearly rule
// beside one every second in either order), asked for in different orders.
// A series cut before a later day once asked shows its first day all the
// same, and a rule cut before it leaves the other rules of its series whole.
TEST_F(IcsCalendarStoreTest, ADayShowsTheSameWhateverWasAskedBefore)
{
    const auto event = [](const QByteArray &lines) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\n" + lines
            + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    const struct
    {
        const char *name;
        QByteArray lines;
    } series[] = {
        {"fromDecember", "DTSTART:20261210T000000Z\r\nDTEND:20261210T000001Z\r\nRRULE:FREQ=SECONDLY\r\n"},
        {"twoHoursLong", "DTSTART:20261210T000000Z\r\nDTEND:20261210T020000Z\r\nRRULE:FREQ=SECONDLY\r\n"},
        {"every20Seconds",
         "DTSTART:20261210T000000Z\r\nDTEND:20261210T000001Z\r\nRRULE:FREQ=SECONDLY;INTERVAL=20\r\n"},
        {"twoRules", "DTSTART:20200101T000000Z\r\nDTEND:20200101T000100Z\r\nRRULE:FREQ=MINUTELY\r\n"
                     "RRULE:FREQ=MINUTELY;BYSECOND=30\r\n"},
        {"tenMinutes", "DTSTART:20200101T000000Z\r\nDTEND:20200101T000500Z\r\nRRULE:FREQ=MINUTELY;INTERVAL=10\r\n"},
        {"yearlyFirst", "DTSTART:20261210T100000Z\r\nDTEND:20261210T100001Z\r\nRRULE:FREQ=YEARLY\r\n"
                        "RRULE:FREQ=SECONDLY\r\n"},
        {"secondlyFirst", "DTSTART:20261210T100000Z\r\nDTEND:20261210T100001Z\r\nRRULE:FREQ=SECONDLY\r\n"
                          "RRULE:FREQ=YEARLY\r\n"},
    };
    for (const auto &s : series)
        writeFile(root + QStringLiteral("/privat/%1.ics").arg(QLatin1String(s.name)),
                  event("UID:" + QByteArray(s.name) + "\r\n" + s.lines + "SUMMARY:" + s.name + "\r\n"));

    // Per series: how many occurrences the day shows, the first and the last.
    const auto dayOf = [](IcsCalendarStore &store, QDate day) {
        QMap<QString, QList<QDateTime>> starts;
        for (const CalendarStoreEvent &e :
             store.events(QDateTime(day, QTime(0, 0)), QDateTime(day.addDays(1), QTime(0, 0))))
            starts[e.title].append(e.start);
        QStringList out;
        for (auto it = starts.begin(); it != starts.end(); ++it) {
            std::sort(it->begin(), it->end());
            out.append(QStringLiteral("%1: %2 (%3 - %4)")
                           .arg(it.key())
                           .arg(it->size())
                           .arg(it->first().toString(Qt::ISODate), it->last().toString(Qt::ISODate)));
        }
        return out.join(QStringLiteral("; ")).toStdString();
    };
    QMap<QDate, std::string> fresh;
    const auto freshDay = [&](QDate day) {
        if (!fresh.contains(day)) {
            IcsCalendarStore store(root);
            fresh.insert(day, dayOf(store, day));
        }
        return fresh.value(day);
    };
    EXPECT_NE(freshDay(QDate(2026, 12, 10)).find("fromDecember: 200 ("), std::string::npos)
        << freshDay(QDate(2026, 12, 10));
    for (const char *yearly : {"secondlyFirst: 1 (2027-12-10T", "yearlyFirst: 1 (2027-12-10T"})
        EXPECT_NE(freshDay(QDate(2027, 12, 10)).find(yearly), std::string::npos) << freshDay(QDate(2027, 12, 10));

    // Days around the series' first day, and days of a later month.
    const auto days = [](QDate first, int count) {
        QList<QDate> out;
        for (int i = 0; i < count; ++i)
            out.append(first.addDays(i));
        return out;
    };
    const QList<QDate> december = days(QDate(2026, 12, 8), 6);
    const QList<QDate> january = days(QDate(2027, 1, 26), 4);
    QList<QDate> backwards = december + january;
    std::reverse(backwards.begin(), backwards.end());
    const struct
    {
        const char *name;
        QList<QDate> days;
    } orders[] = {
        {"December, then January", december + january},
        {"28 January first", QList<QDate>{QDate(2027, 1, 28)} + december},
        {"January, then December", january + december},
        {"backwards", backwards},
        {"back and forth",
         {QDate(2027, 1, 15), QDate(2026, 12, 11), QDate(2026, 12, 10), QDate(2026, 12, 9), QDate(2026, 12, 31),
          QDate(2026, 12, 10), QDate(2026, 12, 12), QDate(2026, 12, 1), QDate(2026, 12, 11)}},
        {"March, then December a year on", {QDate(2027, 3, 2), QDate(2027, 12, 10), QDate(2027, 12, 10)}},
    };
    for (const auto &order : orders) {
        IcsCalendarStore store(root);
        for (const QDate day : order.days)
            EXPECT_EQ(dayOf(store, day), freshDay(day))
                << order.name << ", " << day.toString(Qt::ISODate).toStdString();
    }
}

// Rules whose days never come, or come so rarely that libical would try
// every hour, minute or second in between, each within one call of its
// iterator: such a rule is logged and left out, the event keeps its first
// occurrence, and the calendar answers. Rare rules that can be searched are
// expanded as before.
TEST_F(IcsCalendarStoreTest, RulesThatCannotBeSearchedInBoundsAreRefused)
{
    LogManager::clearForTests();
    const auto series = [&](const char *file, const QByteArray &start, const QByteArray &rule) {
        writeFile(root + QStringLiteral("/privat/") + QLatin1String(file),
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:" + QByteArray(file)
                      + "\r\nDTSTART:" + start + "\r\nDURATION:PT1S\r\nRRULE:" + rule + "\r\nSUMMARY:" + QByteArray(file)
                      + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    };
    struct Case
    {
        const char *file;
        QByteArray start;
        QByteArray rule;
        bool refused;
    };
    const Case cases[] = {
        {"minutely.ics", "20250101T000000", "FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30", true},
        {"hourly.ics", "20250101T000000", "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30", true},
        {"daily.ics", "20250101T000000", "FREQ=DAILY;BYMONTH=4,6;BYMONTHDAY=31,-31", true},
        {"yearday.ics", "20250101T000000", "FREQ=YEARLY;BYMONTH=1;BYYEARDAY=200", true},
        {"secondly.ics", "20250101T000000", "FREQ=SECONDLY;BYHOUR=3;BYMINUTE=4;BYSECOND=5", true},
        {"leapsecond.ics", "20250101T000000", "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=29;BYHOUR=3;BYMINUTE=4;BYSECOND=5",
         true},
        // Counted from 1700, its search tries more than kMaxSearchCandidates days.
        {"counted.ics", "17000101T000000", "FREQ=DAILY;COUNT=100000;BYMONTH=2;BYMONTHDAY=29;BYDAY=MO", true},
        {"firstmonday.ics", "20250101T000000", "FREQ=MONTHLY;BYDAY=1MO;BYMONTHDAY=15", true},
        {"sixthmonday.ics", "20250101T000000", "FREQ=MONTHLY;BYDAY=MO;BYSETPOS=6", true},
        {"secondofone.ics", "20250101T000000", "FREQ=MONTHLY;BYSETPOS=2", true},
        {"lastworkday.ics", "20250131T000000", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", false},
        {"eve.ics", "20251224T180000", "FREQ=HOURLY;BYMONTH=12;BYMONTHDAY=24;BYHOUR=18", false},
        {"leapday.ics", "20240229T090000", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1", false},
        {"lastday.ics", "20250131T090000", "FREQ=MONTHLY;BYMONTHDAY=31", false},
    };
    for (const Case &c : cases)
        series(c.file, c.start, c.rule);

    IcsCalendarStore store(root);
    const auto titlesIn = [&](QDate first, QDate last) {
        QStringList out;
        for (const CalendarStoreEvent &e : store.events(QDateTime(first, QTime(0, 0)), QDateTime(last, QTime(0, 0))))
            out.append(e.title + QLatin1Char(' ') + e.start.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
        return out;
    };
    EXPECT_EQ(titlesIn(QDate(2026, 12, 1), QDate(2027, 1, 1)),
              (QStringList{"eve.ics 24.12.2026 18:00", "lastworkday.ics 31.12.2026 00:00",
                           "lastday.ics 31.12.2026 09:00"}));
    EXPECT_EQ(titlesIn(QDate(2028, 2, 1), QDate(2028, 3, 1)).filter(QStringLiteral("leapday")),
              (QStringList{"leapday.ics 29.02.2028 09:00"}));
    // The first occurrence is the event's own start, whatever its rule says.
    const QStringList january = titlesIn(QDate(2025, 1, 1), QDate(2025, 1, 2));
    for (const Case &c : cases) {
        if (c.refused && c.start == "20250101T000000") {
            EXPECT_TRUE(january.contains(QLatin1String(c.file) + QStringLiteral(" 01.01.2025 00:00")))
                << c.file << january.join(u',').toStdString();
        }
    }

    const QString log = LogManager::errorLog();
    EXPECT_EQ(log.count(QStringLiteral("); only its other occurrences are shown: …/….ics\n")),
              std::count_if(std::begin(cases), std::end(cases), [](const Case &c) { return c.refused; }))
        << log.toStdString();
}

// Sixteen files of lines just under 1 MiB each: libical would take seconds
// for them. They are logged and skipped unread, and a read in slices
// checks its time after every file, so each slice reads at most one.
TEST_F(IcsCalendarStoreTest, FilesOfLongLinesAreSkippedAndEachSliceReadsOneFile)
{
    LogManager::clearForTests();
    const QByteArray line = "X-LONG:" + QByteArray(IcsCalendarStore::kMaxLineLength - 16, 'x') + "\r\n";
    constexpr int files = 16;
    for (int i = 0; i < files; ++i)
        writeFile(root + QStringLiteral("/privat/long%1.ics").arg(i),
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:l\r\n"
                  "DTSTART:20261215T100000Z\r\nSUMMARY:Lang\r\n"
                      + line + line + "END:VEVENT\r\nEND:VCALENDAR\r\n");

    IcsCalendarStore store(root);
    int slices = 1;
    while (!store.readSome(0))
        ++slices;
    EXPECT_EQ(slices, files);
    EXPECT_EQ(store.filesParsed(), 0);
    EXPECT_TRUE(december(store).isEmpty());
    EXPECT_EQ(LogManager::errorLog().count(
                  QStringLiteral("A calendar file is skipped (Die Zeilen der Kalenderdatei sind zu lang): …/….ics\n")),
              files);
}

// A calendar file too large to read, in a calendar named after a client:
// the log tells what was skipped and why, and names neither.
TEST_F(IcsCalendarStoreTest, AFileTooLargeIsLoggedWithoutTheNamesOfItsCalendar)
{
    LogManager::clearForTests();
    const QString file = root + QStringLiteral("/Praxis Wacholder/Termin Anna Wacholder.ics");
    writeFile(file, "BEGIN:VCALENDAR\r\n");
    ASSERT_TRUE(QFile(file).resize(IcsCalendarStore::kMaxFileSize + 1));

    IcsCalendarStore store(root);
    EXPECT_TRUE(december(store).isEmpty());
    const QString log = LogManager::errorLog();
    EXPECT_TRUE(log.contains(QStringLiteral("A calendar file is skipped (Die Kalenderdatei ist zu groß): …/….ics\n")))
        << log.toStdString();
    for (const char *part : {"Praxis", "Wacholder", "Anna", "Termin"})
        EXPECT_FALSE(log.contains(QLatin1String(part))) << part << "\n" << log.toStdString();
}

namespace {

// A series another program wrote in 1990, an hour long, in Vienna time; its
// title is its rule.
QByteArray seriesFrom1990(const QByteArray &rule)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Program//EN\r\nBEGIN:VEVENT\r\nUID:" + rule
        + "\r\nDTSTAMP:20261101T080000Z\r\nDTSTART;TZID=Europe/Vienna:19900101T080000\r\n"
          "DTEND;TZID=Europe/Vienna:19900101T090000\r\nRRULE:"
        + rule + "\r\nSUMMARY:" + rule + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The starts of the file's series before `end` as libical's own iterator
// gives them from DTSTART, without any bound.
QList<qint64> libicalStarts(const QByteArray &file, const QDateTime &end)
{
    const Parsed ics(file);
    icalproperty *dtstart = icalcomponent_get_first_property(ics.event(), ICAL_DTSTART_PROPERTY);
    icaltimezone *zone = icaltimezone_get_builtin_timezone(
        icalparameter_get_tzid(icalproperty_get_first_parameter(dtstart, ICAL_TZID_PARAMETER)));
    icaltimetype start = icalproperty_get_dtstart(dtstart);
    start = icaltime_set_timezone(&start, zone);
    icalrecur_iterator *it = icalrecur_iterator_new(
        icalproperty_get_rrule(icalcomponent_get_first_property(ics.event(), ICAL_RRULE_PROPERTY)), start);
    QList<qint64> out;
    for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) {
        const qint64 ms = qint64(icaltime_as_timet_with_zone(t, zone)) * 1000;
        if (ms >= end.toMSecsSinceEpoch())
            break;
        out.append(ms);
    }
    icalrecur_iterator_free(it);
    return out;
}

}

// Long series begun in 1990, each month of 2026 asked for, against
// libical's own expansion without any bound: every month holds exactly
// libical's occurrences, none is logged or named as cut. Work is bounded by
// steps alone, so this holds on a busy machine as well.
TEST_F(IcsCalendarStoreTest, LongCountedSeriesShowEveryOccurrenceOfEachMonth)
{
    LogManager::clearForTests();
    const QByteArray rules[] = {
        "FREQ=DAILY;COUNT=20000",
        "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=20000",
        "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=6000",
        "FREQ=DAILY;BYHOUR=8,12,16,20;COUNT=80000",
        "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=5700", // ends in May 2026
        "FREQ=DAILY;INTERVAL=3;COUNT=5000",
        "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;COUNT=2000",
        "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=500",
        "FREQ=MONTHLY;INTERVAL=2;BYDAY=2TU;COUNT=300",
        "FREQ=YEARLY;BYMONTH=3,10;BYDAY=-1SU;COUNT=100", // the days summer time begins and ends
        "FREQ=DAILY;COUNT=40",                          // long over
        "FREQ=WEEKLY;BYDAY=MO", // without a count, for comparison
    };
    QMap<QString, QList<qint64>> expected;
    for (const QByteArray &rule : rules) {
        const QByteArray file = seriesFrom1990(rule);
        writeFile(root + QStringLiteral("/privat/") + QString::number(expected.size()) + QStringLiteral(".ics"), file);
        expected.insert(QString::fromLatin1(rule), libicalStarts(file, QDateTime(QDate(2027, 1, 1), QTime(0, 0))));
    }

    IcsCalendarStore store(root);
    // December first: the months before it are counted on from marks left
    // on the way there, each later one from the month before.
    for (const int month : {12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
        const QDateTime from(QDate(2026, month, 1), QTime(0, 0));
        const QDateTime to = from.addMonths(1);
        QMap<QString, QList<qint64>> shown;
        for (const CalendarStoreEvent &e : store.events(from, to))
            shown[e.title].append(e.start.toMSecsSinceEpoch());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QList<qint64> inMonth;
            for (const qint64 start : it.value()) {
                if (start >= from.toMSecsSinceEpoch() && start < to.toMSecsSinceEpoch())
                    inMonth.append(start);
            }
            EXPECT_EQ(shown.value(it.key()), inMonth) << it.key().toStdString() << " in month " << month << ": "
                                                      << shown.value(it.key()).size() << " of " << inMonth.size();
        }
    }
    EXPECT_TRUE(store.takeIncompleteSeries().isEmpty());
    EXPECT_FALSE(LogManager::errorLog().contains(QStringLiteral("privat/"))) << LogManager::errorLog().toStdString();
}

// An end in 4052 (a typo for 2025) or 9999 ("no end") in a zone, which
// libical would convert afresh in every call: such times are read as the
// horizon. The event is shown up to it, a series' far UNTIL lets it go on,
// far RDATE and EXDATE change nothing before it, and a change written
// through the calendar keeps the file's own end.
TEST_F(IcsCalendarStoreTest, TimesPastTheHorizonAreReadAsIt)
{
    const auto event = [](const QByteArray &lines) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\n" + lines
            + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    const QString typo = root + QStringLiteral("/privat/typo.ics");
    writeFile(typo, event("UID:t1\r\nDTSTART;TZID=Europe/Vienna:20250110T180000\r\n"
                          "DTEND;TZID=Europe/Vienna:40520110T190000\r\nSUMMARY:Tippfehler\r\n"));
    writeFile(root + QStringLiteral("/privat/endless.ics"),
              event("UID:e1\r\nDTSTART;TZID=Europe/Vienna:20261207T090000\r\nDTEND;TZID=Europe/Vienna:20261207T100000\r\n"
                    "RRULE:FREQ=WEEKLY;UNTIL=99991231T235959\r\nRDATE;TZID=Europe/Vienna:99990101T090000\r\n"
                    "EXDATE;TZID=Europe/Vienna:99990105T090000\r\nSUMMARY:Ohne Ende\r\n"));

    IcsCalendarStore store(root);
    const QDateTime horizon(QDate(IcsCalendarStore::kHorizonYear, 1, 1), QTime(0, 0), Qt::UTC);
    const QStringList shown = december(store);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Tippfehler 10.01. 18:00"), QStringLiteral("Ohne Ende 07.12. 09:00"),
                                  QStringLiteral("Ohne Ende 14.12. 09:00"), QStringLiteral("Ohne Ende 21.12. 09:00"),
                                  QStringLiteral("Ohne Ende 28.12. 09:00")}));
    const auto typed = store.event(QStringLiteral("privat/typo.ics"));
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->end, horizon);
    const auto week = store.events(QDateTime(QDate(2150, 6, 1), QTime(0, 0)), QDateTime(QDate(2150, 6, 8), QTime(0, 0)));
    EXPECT_EQ(week.size(), 2) << "the typo's event, and one occurrence of the series";

    CalendarStoreEvent changed = *typed;
    changed.title = QStringLiteral("Tippfehler mit KL01");
    QString error;
    ASSERT_EQ(store.update(changed, error), CalendarStore::WriteResult::done) << error.toStdString();
    keepTestOutput(typo);
    EXPECT_EQ(Parsed(readAll(typo)).property(ICAL_DTEND_PROPERTY), QStringLiteral("DTEND;TZID=Europe/Vienna:40520110T190000"));
}

// Two appointments on 18 December 2026 with CRLF, LF or CR line ends (as
// older Mac programs write them) or a mix of them that libical reads (any
// line end up to the file's last LF, CR after it): the calendar shows what
// libical reads of the same bytes. A change writes the file's own line end
// and leaves the other appointment's bytes as they were.
TEST_F(IcsCalendarStoreTest, LineEndsAreCutAsLibicalReadsThem)
{
    const QByteArray head = "BEGIN:VCALENDAR@VERSION:2.0@PRODID:-//Alter Mac//DE@";
    const QByteArray first = "BEGIN:VEVENT@UID:a@DTSTAMP:20261101T080000Z@DTSTART:20261218T090000Z@"
                             "DTEND:20261218T100000Z@SUMMARY:Supervision@DESCRIPTION:Raum@ 3@END:VEVENT@";
    const QByteArray second = "BEGIN:VEVENT@UID:b@DTSTAMP:20261101T080000Z@DTSTART:20261218T140000Z@"
                              "DTEND:20261218T150000Z@SUMMARY:Intervision@END:VEVENT@";
    const QByteArray tail = "END:VCALENDAR@";
    const auto ended = [](QByteArray text, const QByteArray &lineEnd) { return text.replace('@', lineEnd); };
    struct Case
    {
        const char *name;
        QByteArray data;
        QByteArray firstEnd; // the line end of the appointment changed
    };
    const Case cases[] = {
        {"crlf", ended(head + first + second + tail, "\r\n"), "\r\n"},
        {"lf", ended(head + first + second + tail, "\n"), "\n"},
        {"cr", ended(head + first + second + tail, "\r"), "\r"},
        {"mixed", ended(head, "\n") + ended(first, "\r\n") + ended(second, "\r") + ended(tail, "\r"), "\r\n"},
        {"mixed-cr-last", ended(head + first, "\n") + ended(second + tail, "\r"), "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = root + QStringLiteral("/privat/%1.ics").arg(QLatin1String(c.name));
        writeFile(path, c.data);
        QStringList libical;
        const Parsed whole(c.data);
        ASSERT_TRUE(whole.root);
        for (icalcomponent *e = icalcomponent_get_first_component(whole.root, ICAL_VEVENT_COMPONENT); e;
             e = icalcomponent_get_next_component(whole.root, ICAL_VEVENT_COMPONENT))
            libical.append(QString::fromUtf8(icalcomponent_get_summary(e)) + QLatin1Char('/')
                           + QString::fromUtf8(icalcomponent_get_description(e)));
        ASSERT_EQ(libical, (QStringList{QStringLiteral("Supervision/Raum3"), QStringLiteral("Intervision/")}));

        IcsCalendarStore store(root);
        const QDateTime day(QDate(2026, 12, 18), QTime(0, 0));
        const QList<CalendarStoreEvent> shown = store.events(day, day.addDays(1));
        QStringList read;
        for (const CalendarStoreEvent &e : shown)
            read.append(e.title + QLatin1Char('/') + e.notes);
        EXPECT_EQ(read, libical);
        ASSERT_EQ(shown.size(), 2);

        CalendarStoreEvent changed = shown.at(0);
        changed.title = QStringLiteral("Supervision mit KL01");
        changed.end = changed.end.addSecs(1800);
        QString error;
        ASSERT_EQ(store.update(changed, error), CalendarStore::WriteResult::done) << error.toStdString();
        const QByteArray data = readAll(path);
        keepTestOutput(path);
        EXPECT_TRUE(data.contains("SUMMARY:Supervision mit KL01" + c.firstEnd)) << data.toStdString();
        EXPECT_TRUE(data.contains("DTEND:20261218T103000Z" + c.firstEnd)) << data.toStdString();
        EXPECT_TRUE(data.contains(c.data.mid(c.data.indexOf("BEGIN:VEVENT", c.data.indexOf("UID:a")))))
            << "the other appointment and the end as written";
        const Parsed back(data);
        EXPECT_EQ(icalcomponent_count_components(back.root, ICAL_VEVENT_COMPONENT), 2);
        QFile::remove(path);
    }
}

// A file of two appointments, one of them with more attendees than any
// appointment has lines: that one is skipped and logged once, also when the
// file is read again; the other is shown and can be changed, and the
// skipped one stays in the file as it was written.
TEST_F(IcsCalendarStoreTest, AnAppointmentPastTheBoundIsSkippedAndTheRestOfItsFileShown)
{
    LogManager::clearForTests();
    const QByteArray crowded = "BEGIN:VEVENT\r\nUID:gross\r\nDTSTART:20261218T080000Z\r\nDTEND:20261218T090000Z\r\n"
                               "SUMMARY:Kongress\r\n"
        + QByteArray("ATTENDEE:mailto:gast@example.org\r\n").repeated(IcsCalendarStore::kMaxComponentLines + 1)
        + "END:VEVENT\r\n";
    const QString path = root + QStringLiteral("/privat/termine.ics");
    writeFile(path, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n" + crowded
                  + "BEGIN:VEVENT\r\nUID:klein\r\nDTSTART:20261218T100000Z\r\nDTEND:20261218T110000Z\r\n"
                    "SUMMARY:Supervision\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    IcsCalendarStore store(root);
    const QDateTime day(QDate(2026, 12, 18), QTime(0, 0));
    const auto titles = [&] {
        QStringList out;
        for (const CalendarStoreEvent &e : store.events(day, day.addDays(1)))
            out.append(e.title);
        return out;
    };
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Supervision")});

    CalendarStoreEvent changed = store.events(day, day.addDays(1)).value(0);
    changed.title = QStringLiteral("Supervision Raum 3");
    QString error;
    ASSERT_EQ(store.update(changed, error), CalendarStore::WriteResult::done) << error.toStdString();
    store.refresh();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Supervision Raum 3")});
    EXPECT_TRUE(readAll(path).contains(crowded));
    const QString log = LogManager::errorLog();
    EXPECT_EQ(log.count(QStringLiteral("An event of a calendar file is skipped (Ein Eintrag der Kalenderdatei hat zu "
                                       "viele Zeilen); the file's other events are shown: …/….ics\n")),
              1)
        << log.toStdString();
}

namespace {

// The hidden names in a folder, sorted.
QStringList hiddenNames(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    names.removeIf([](const QString &n) { return !n.startsWith(QLatin1Char('.')); });
    return names;
}

}

// A change killed at every step of its write, with the exchange and where
// the file system has none, and a removal of the file's one appointment
// killed at every step: the file holds the old appointment or the new one,
// whole (or is gone after the removal), and what the kill left under a
// hidden name goes at the folder's next read; for a file that is a link
// into a synced folder, in that folder too, also where the link leads
// nowhere after the removal. The user's own hidden files stay in both.
TEST_F(IcsCalendarStoreTest, WhatAKilledWriterLeftGoesAtTheFoldersNextRead)
{
    const QString folder = root + QStringLiteral("/privat");
    const QString path = folder + QStringLiteral("/praxis.ics");
    QTemporaryDir synced;
    const QByteArray old = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:p\r\n"
                           "DTSTART:20261218T100000Z\r\nDTEND:20261218T110000Z\r\nSUMMARY:Sitzung\r\nEND:VEVENT\r\n"
                           "END:VCALENDAR\r\n";
    for (const QString &own : {folder, synced.path()}) {
        writeFile(own + QStringLiteral("/.eigene-notiz"), "meins");
        writeFile(own + QStringLiteral("/.praxis.ics.tmp-notiz"), "meins");
    }
    const QStringList usersOwn = hiddenNames(folder);
    enum Operation { change, changeWithoutExchange, removal };
    for (const Operation operation : {change, changeWithoutExchange, removal}) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(linked ? "linked" : "plain");
            SCOPED_TRACE(operation == change ? "change" : operation == removal ? "removal" : "change without exchange");
            const QString file = linked ? synced.filePath(QStringLiteral("praxis.ics")) : path;
            QFile::remove(path);
            if (linked)
                ASSERT_TRUE(QFile::link(file, path));
            const auto killedAt = [&](long step) {
                writeFile(file, old);
                return killpoints::runKilledAt(
                    [&] {
                        if (operation == changeWithoutExchange)
                            FileOperations::HeldFile::refuseExchangeForTests(EINVAL);
                        IcsCalendarStore store(root);
                        CalendarStoreEvent e = *store.event(QStringLiteral("privat/praxis.ics"));
                        e.title = QStringLiteral("Sitzung mit KL01");
                        QString error;
                        return (operation == removal ? store.remove(e.identifier, error) : store.update(e, error))
                            == CalendarStore::WriteResult::done;
                    },
                    step);
            };
            const killpoints::Run whole = killedAt(0);
            ASSERT_TRUE(whole.succeeded);
            ASSERT_GT(whole.steps, 0);
            int leftBehind = 0;
            for (long step = 1; step <= whole.steps; ++step) {
                SCOPED_TRACE(step);
                ASSERT_TRUE(killedAt(step).killed);
                const QByteArray data = QFileInfo::exists(file) ? readAll(file) : QByteArray();
                if (operation == removal)
                    EXPECT_TRUE(data == old || !QFileInfo::exists(file)) << data.toStdString();
                else
                    EXPECT_TRUE(data == old
                                || (data.contains("SUMMARY:Sitzung mit KL01\r\n")
                                    && data.endsWith("END:VEVENT\r\nEND:VCALENDAR\r\n")))
                        << data.toStdString();
                leftBehind += hiddenNames(QFileInfo(file).path()) != usersOwn;
                IcsCalendarStore next(root);
                EXPECT_EQ(next.calendars().size(), 1);
                next.readSome(-1);
                for (const QString &own : {folder, synced.path()})
                    EXPECT_EQ(hiddenNames(own).join(QLatin1Char(' ')).toStdString(),
                              usersOwn.join(QLatin1Char(' ')).toStdString());
            }
            EXPECT_GT(leftBehind, 0) << "some kill must leave a hidden copy, or this shows nothing";
        }
    }
}

namespace {

// A POSIX ACL as the kernel keeps it in "system.posix_acl_access": owner
// rw, the user `reader` r, owning group r, mask r, others nothing.
QByteArray aclWithReader(uint reader)
{
    QByteArray acl;
    const auto put = [&acl](quint16 tag, quint16 perms, quint32 id) {
        for (const quint32 v : {quint32(tag) | (quint32(perms) << 16), id})
            for (int i = 0; i < 4; ++i)
                acl.append(char((v >> (8 * i)) & 0xff));
    };
    acl.append("\x02\0\0\0", 4); // version 2
    const quint32 none = 0xffffffffu;
    put(0x01, 6, none);  // owner
    put(0x02, 4, reader); // that user
    put(0x04, 4, none);  // owning group
    put(0x10, 4, none);  // mask
    put(0x20, 0, none);  // others
    return acl;
}

QByteArray aclOf(const QString &path)
{
    QByteArray acl(256, '\0');
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", acl.data(),
                                    size_t(acl.size()));
    return size > 0 ? acl.left(size) : QByteArray();
}

}

// Calendar files in "Sync" that are links into a folder a sync tool
// shares: a change is written into the file the link points to, which keeps
// its mode, group and ACL entry (another user may read it); the link stays a
// link. Removing the only appointment of such a file removes the file it
// points to, and the link is left as it is, not named among the files not
// shown.
TEST_F(IcsCalendarStoreTest, ALinkedFileIsChangedAndRemovedWhereItPoints)
{
    QTemporaryDir synced;
    const auto linked = [&](const QString &name, const QByteArray &summary, const QByteArray &start) {
        const QString target = synced.filePath(name);
        writeFile(target, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\nBEGIN:VEVENT\r\nUID:" + name.toUtf8()
                              + "\r\nDTSTART:" + start + "\r\nDTEND:" + start.left(9) + "235900Z\r\nSUMMARY:" + summary
                              + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        QDir().mkpath(root + QStringLiteral("/Sync"));
        EXPECT_TRUE(QFile::link(target, root + QStringLiteral("/Sync/") + name));
        return target;
    };
    const QString termin = linked(QStringLiteral("termin.ics"), "Supervision", "20261218T100000Z");
    const QString other = linked(QStringLiteral("weg.ics"), "Intervision", "20261218T140000Z");
    const QByteArray target = QFile::encodeName(termin);
    ASSERT_EQ(::chmod(target.constData(), 0640), 0);
    const QByteArray acl = aclWithReader(65534); // nobody
    const bool withAcl =
        ::setxattr(target.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) == 0;
    ASSERT_TRUE(withAcl || errno == ENOTSUP) << std::strerror(errno);
    // A group of the user's own, or one root may give.
    const gid_t group = ::geteuid() == 0 ? gid_t(65534) : ::getegid();
    ASSERT_EQ(::chown(target.constData(), uid_t(-1), group), 0);
    struct stat before {};
    ASSERT_EQ(::stat(target.constData(), &before), 0);

    IcsCalendarStore store(root);
    CalendarStoreEvent e = *store.event(QStringLiteral("Sync/termin.ics"));
    e.title = QStringLiteral("Supervision Raum 3");
    QString error;
    ASSERT_EQ(store.update(e, error), CalendarStore::WriteResult::done) << error.toStdString();

    const QString link = root + QStringLiteral("/Sync/termin.ics");
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), termin);
    EXPECT_TRUE(readAll(termin).contains("SUMMARY:Supervision Raum 3\r\n"));
    struct stat after {};
    ASSERT_EQ(::stat(target.constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced whole, not written in place";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_uid, before.st_uid);
    if (withAcl) {
        EXPECT_EQ(aclOf(termin), acl) << "the entry for nobody stays";
    }
    EXPECT_EQ(hiddenNames(synced.path()), QStringList());

    ASSERT_EQ(store.remove(QStringLiteral("Sync/weg.ics"), error), CalendarStore::WriteResult::done) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Sync/weg.ics")).isSymLink());
    store.refresh();
    const QDateTime day(QDate(2026, 12, 18), QTime(0, 0));
    const auto shown = store.events(day, day.addDays(1));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).title, QStringLiteral("Supervision Raum 3"));
    // The link whose file went holds no appointment to miss: not named.
    EXPECT_TRUE(store.skippedFiles().isEmpty());
    if (!withAcl)
        GTEST_SKIP() << "The ACL entry is not checked: this file system keeps no ACLs; the rest passed.";
}

namespace {

// Where another program's write falls into ours: right before its last step
// (the exchange of the new file with the name, the rename where there is
// none, or the move of the name aside for a removal), after every check that
// comes before it; or, on a file system that cannot exchange, inside the
// last check before the rename.
enum class Moment { lastStep, insideTheCheck };

// Runs `action` once at that moment of a write, as another program's write
// would fall.
class InTheWriteWindow
{
public:
    explicit InTheWriteWindow(std::function<void()> action, bool everyTime = false, Moment moment = Moment::lastStep)
    {
        const auto run = [this, action = std::move(action), everyTime] {
            if (everyTime || !m_done)
                action();
            m_done = true;
            ++m_windows;
        };
        if (moment == Moment::lastStep)
            FileOperations::HeldFile::setWindowHook([run](const QString &) {
                run();
                return 0;
            });
        else
            FileOperations::HeldFile::setCheckHook(run);
    }
    ~InTheWriteWindow()
    {
        FileOperations::HeldFile::setWindowHook({});
        FileOperations::HeldFile::setCheckHook({});
    }
    int windows() const { return m_windows; }

private:
    bool m_done = false;
    int m_windows = 0;
};

// A file system that cannot exchange two names, while the object lives.
struct WithoutExchange
{
    explicit WithoutExchange(bool active)
    {
        if (active)
            FileOperations::HeldFile::refuseExchangeForTests(EINVAL);
    }
    ~WithoutExchange() { FileOperations::HeldFile::refuseExchangeForTests(0); }
};

// The file without our stamps.
QByteArray withoutStamps(QByteArray data)
{
    for (const char *stamp : {"DTSTAMP", "LAST-MODIFIED", "SEQUENCE"}) {
        for (qsizetype at; (at = data.indexOf(QByteArray(stamp) + ':')) >= 0;)
            data.remove(at, data.indexOf("\r\n", at) + 2 - at);
    }
    return data;
}

QByteArray calendarOf(const QByteArray &events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\n" + events + "END:VCALENDAR\r\n";
}

QByteArray appointment(const QByteArray &uid, const QByteArray &day, const QByteArray &summary)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART:202612" + day + "T100000Z\r\nDTEND:202612" + day
        + "T110000Z\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\n";
}

// As a sync tool writes a file: a new one renamed over it.
void replaceFile(const QString &path, const QByteArray &data)
{
    writeFile(path + QStringLiteral(".sync"), data);
    ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".sync")).constData(), QFile::encodeName(path).constData()),
              0);
}

// As an editor saves a file: written again in place, the same file.
void rewriteInPlace(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

void turnLink(const QString &link, const QString &to)
{
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(to, link));
}

// A pid namespace of its own, as a sandboxed or containerised start of the
// program has (a user namespace with it where we are not root).
bool unshareThePidNamespace()
{
    return ::unshare(CLONE_NEWPID | (::geteuid() == 0 ? 0 : CLONE_NEWUSER)) == 0;
}

bool exitedWell(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool pidNamespacesAllowed()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(unshareThePidNamespace() ? 0 : 1);
    return child > 0 && exitedWell(child);
}

// Runs `work` in a process of a pid namespace of its own, where its pid is
// `pid` (the namespace's first process has 1, and lives until it ends), and
// tells whether it returned true. Pid 1 there ignores a kill from inside.
bool inOwnPidNamespace(pid_t pid, const std::function<bool()> &work)
{
    if (!unshareThePidNamespace())
        return false;
    const pid_t first = ::fork();
    if (first != 0)
        return first > 0 && exitedWell(first);
    if (pid == 1)
        ::_exit(work() ? 0 : 1);
    // Each fork there takes the next pid.
    for (;;) {
        const pid_t next = ::fork();
        if (next == 0)
            ::_exit(::getpid() == pid && work() ? 0 : 1);
        if (next < 0 || next >= pid)
            ::_exit(next == pid && exitedWell(next) ? 0 : 1);
        exitedWell(next);
    }
}

// A pid that no process has here.
pid_t pidOfNoProcessHere()
{
    for (pid_t pid = 2; pid < 1 << 22; ++pid)
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return pid;
    return 0;
}

}

// "Sync/termin.ics" links to a file of a synced folder holding "Supervision"
// on 18 December. Right before the last step of a change or a removal (the
// exchange of the new file with the file's name, or the move of the name
// aside), after every check before it, another program writes the file anew
// with an appointment of its own added (renamed over it, or written in
// place), removes it, or turns the link to another file. Where the file
// system cannot exchange, the other program's write falls inside the last
// check before the rename instead. The change lands in the file with the
// other program's write kept; the removal takes only the user's
// appointment; a file removed meanwhile is not written again; the file the
// link names after the read is never written or removed, and the file read
// stays as it was when the link no longer names it. A file written anew at
// every try is not written and the user is told.
TEST_F(IcsCalendarStoreTest, AWriteReplacesOnlyTheFileItRead)
{
    QTemporaryDir synced;
    const QString target = synced.filePath(QStringLiteral("termin.ics"));
    const QString elsewhere = synced.filePath(QStringLiteral("anderes.ics"));
    const QString link = root + QStringLiteral("/Sync/termin.ics");
    const QByteArray mine = appointment("sv-18", "18", "Supervision");
    const QByteArray theirs = appointment("tel-11", "11", "Zahnarzt");
    const QByteArray elsewhereText = calendarOf(appointment("fremd", "20", "Fremder Termin"));
    enum Operation { change, removal };
    struct Case
    {
        const char *name;
        Operation operation;
        bool exchange;
        Moment moment;
        std::function<void()> meanwhile;
        CalendarStore::WriteResult result;
        QByteArray targetAfter;
    };
    const QByteArray renamed = appointment("sv-18", "18", "Supervision Raum 3");
    const auto writtenAnew = [&] { replaceFile(target, calendarOf(theirs + mine)); };
    const auto turned = [&] { turnLink(link, elsewhere); };
    const Case cases[] = {
        {"written anew, then changed", change, true, Moment::lastStep, writtenAnew, CalendarStore::WriteResult::done,
         calendarOf(theirs + renamed)},
        {"written anew, then removed", removal, true, Moment::lastStep, writtenAnew, CalendarStore::WriteResult::done,
         calendarOf(theirs)},
        {"written in place, then changed", change, true, Moment::lastStep,
         [&] { rewriteInPlace(target, calendarOf(theirs + mine)); }, CalendarStore::WriteResult::done,
         calendarOf(theirs + renamed)},
        {"written in place, then removed", removal, true, Moment::lastStep,
         [&] { rewriteInPlace(target, calendarOf(theirs + mine)); }, CalendarStore::WriteResult::done,
         calendarOf(theirs)},
        {"removed, then changed", change, true, Moment::lastStep, [&] { QFile::remove(target); },
         CalendarStore::WriteResult::notFound, QByteArray()},
        {"removed, then removed", removal, true, Moment::lastStep, [&] { QFile::remove(target); },
         CalendarStore::WriteResult::notFound, QByteArray()},
        {"link turned, then changed", change, true, Moment::lastStep, turned, CalendarStore::WriteResult::notFound,
         calendarOf(mine)},
        {"link turned, then removed", removal, true, Moment::lastStep, turned, CalendarStore::WriteResult::notFound,
         calendarOf(mine)},
        {"no exchange: written anew inside the check, then changed", change, false, Moment::insideTheCheck, writtenAnew,
         CalendarStore::WriteResult::done, calendarOf(theirs + renamed)},
        {"no exchange: link turned inside the check, then changed", change, false, Moment::insideTheCheck, turned,
         CalendarStore::WriteResult::notFound, calendarOf(mine)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(target, calendarOf(mine));
        writeFile(elsewhere, elsewhereText);
        QFile::remove(link);
        QDir().mkpath(QFileInfo(link).path());
        ASSERT_TRUE(QFile::link(target, link));
        IcsCalendarStore store(root);
        const QDateTime day(QDate(2026, 12, 18), QTime(0, 0));
        const auto shown = store.events(day, day.addDays(1));
        ASSERT_EQ(shown.size(), 1);
        QString error;
        CalendarStore::WriteResult result;
        int windows = 0;
        {
            const WithoutExchange refused(!c.exchange);
            InTheWriteWindow window(c.meanwhile, false, c.moment);
            if (c.operation == change) {
                CalendarStoreEvent e = shown.at(0);
                e.title = QStringLiteral("Supervision Raum 3");
                CalendarStore::EventFields kept = 0;
                result = store.update(e, shown.at(0), kept, error);
            } else {
                result = store.remove(shown.at(0).identifier, error);
            }
            windows = window.windows();
        }
        EXPECT_GT(windows, 0) << "the other program wrote nothing, or this shows nothing";
        EXPECT_EQ(result, c.result) << error.toStdString();
        EXPECT_EQ(readAll(elsewhere).toStdString(), elsewhereText.toStdString());
        EXPECT_EQ(QFileInfo::exists(target), !c.targetAfter.isEmpty());
        const QByteArray after = QFileInfo::exists(target) ? readAll(target) : QByteArray();
        EXPECT_EQ(withoutStamps(after).toStdString(), c.targetAfter.toStdString());
        EXPECT_EQ(hiddenNames(synced.path()), QStringList());
    }

    // Written anew at every try, with the exchange and without: nothing is
    // written, and the user learns why.
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "exchange" : "no exchange");
        writeFile(target, calendarOf(mine));
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(target, link));
        IcsCalendarStore store(root);
        CalendarStoreEvent e = *store.event(QStringLiteral("Sync/termin.ics/sv-18"));
        e.title = QStringLiteral("Supervision Raum 3");
        int rewrites = 0;
        QString error;
        const WithoutExchange refused(!exchange);
        InTheWriteWindow always(
            [&] {
                replaceFile(target, calendarOf(appointment("tel", QByteArray::number(10 + rewrites++), "Zahnarzt") + mine));
            },
            true, exchange ? Moment::lastStep : Moment::insideTheCheck);
        EXPECT_EQ(store.update(e, error), CalendarStore::WriteResult::failed);
        EXPECT_GT(always.windows(), 1);
        EXPECT_TRUE(readAll(target).contains("SUMMARY:Supervision\r\n"));
        EXPECT_EQ(hiddenNames(synced.path()), QStringList());
        EXPECT_EQ(store.failureCause(),
                  QStringLiteral("Ein anderes Programm hat die Kalenderdatei „%1“ während des Speicherns immer wieder "
                                 "geändert. Bitte versuchen Sie es gleich noch einmal.")
                      .arg(logName(link)));
    }
}

// A change or removal that the system refuses is told as what refused it: a
// disk mounted read-only, a file locked against changes (the immutable
// attribute), a folder the user may not write, a full disk, which names the
// calendar's folder as a backup's names its own. Only the third asks for a
// right; the file stays as it was.
TEST_F(IcsCalendarStoreTest, AWriteTheSystemRefusesIsToldAsWhatRefusedIt)
{
    const QString folder = root + QStringLiteral("/privat");
    const QString path = folder + QStringLiteral("/termin.ics");
    const QByteArray text = calendarOf(appointment("sv-18", "18", "Supervision"));
    const QString readOnly = QStringLiteral("Der Ordner „%1“ liegt auf einem schreibgeschützten Datenträger. Bitte "
                                            "heben Sie den Schreibschutz des Datenträgers auf.")
                                 .arg(logName(folder));
    const QString locked = QStringLiteral("Die Kalenderdatei „%1“ oder ihr Ordner ist gegen Änderungen gesperrt. "
                                          "Bitte heben Sie die Sperre auf.")
                               .arg(logName(path));
    const QString noRight = QStringLiteral("Sorvalin darf im Ordner „%1“ nicht schreiben (%2). Bitte geben Sie Ihrem "
                                           "Benutzerkonto im Dateimanager (unter „Eigenschaften“ › „Berechtigungen“) "
                                           "das Recht, in diesem Ordner zu schreiben.")
                                .arg(logName(folder), systemErrorText(EACCES));
    const QString noSpace = QStringLiteral("Auf dem Datenträger des Ordners „%1“ ist nicht genug Platz. Bitte schaffen "
                                           "Sie Platz auf dem Datenträger.")
                                .arg(logName(folder));
    struct Case
    {
        int code;
        bool removal;
        QString cause;
    };
    const Case cases[] = {{EROFS, false, readOnly}, {EPERM, false, locked},   {EPERM, true, locked},
                          {EACCES, false, noRight}, {ENOSPC, false, noSpace}, {ENOSPC, true, noSpace}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::strerror(c.code));
        SCOPED_TRACE(c.removal);
        writeFile(path, text);
        IcsCalendarStore store(root);
        CalendarStoreEvent e = *store.event(QStringLiteral("privat/termin.ics/sv-18"));
        e.title = QStringLiteral("Supervision Raum 3");
        FileOperations::HeldFile::setWindowHook([&](const QString &) { return c.code; });
        QString error;
        const auto result = c.removal ? store.remove(e.identifier, error) : store.update(e, error);
        FileOperations::HeldFile::setWindowHook({});
        EXPECT_EQ(result, CalendarStore::WriteResult::failed);
        EXPECT_EQ(store.failureCause().toStdString(), c.cause.toStdString());
        EXPECT_EQ(readAll(path), text);
        EXPECT_EQ(hiddenNames(folder), QStringList());
    }
}

// Another program renames its version of a calendar file in right before
// the last step of our write (the exchange of the new file with the name,
// or the move aside of a removal), and the program is killed right after
// that step, before it can put that version back. The folder's next read
// keeps the other program's version: the removal's goes back under its
// name; the change's, whose name holds our file now, stays beside it and is
// named among the files not shown. Without the other program's write, what
// the kill left is the file read, and goes as ever.
TEST_F(IcsCalendarStoreTest, AWriteKilledInItsLastStepKeepsAnotherProgramsVersion)
{
    const QString folder = root + QStringLiteral("/privat");
    const QString path = folder + QStringLiteral("/sv.ics");
    const QByteArray ours = calendarOf(appointment("sv", "18", "Supervision"));
    const QByteArray theirs = calendarOf(appointment("sv", "18", "Supervision") + appointment("tel", "19", "Zahnarzt"));
    const auto titles = [&](IcsCalendarStore &store) {
        QStringList out;
        for (const CalendarStoreEvent &e : store.events(QDateTime(QDate(2026, 12, 1), QTime(0, 0)),
                                                        QDateTime(QDate(2027, 1, 1), QTime(0, 0))))
            out.append(e.title);
        return out;
    };
    // The writer in a pid namespace of its own has pid 2 there, which a
    // process here has as well (the kernel's thread starter, outside of
    // containers): its id tells nothing of its end. (Pid 1 there would not
    // die of its own kill.)
    struct Case
    {
        bool removal;
        bool otherWrites;
        QStringList shown;
        bool keptBeside;
        bool ownPidNamespace = false;
    };
    const Case cases[] = {
        {false, true, {QStringLiteral("Supervision Raum 3")}, true},
        {true, true, {QStringLiteral("Supervision"), QStringLiteral("Zahnarzt")}, false},
        {false, false, {QStringLiteral("Supervision Raum 3")}, false},
        {true, false, {}, false},
        {false, true, {QStringLiteral("Supervision Raum 3")}, true, true},
        {true, true, {QStringLiteral("Supervision"), QStringLiteral("Zahnarzt")}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.removal ? "removal" : "change");
        SCOPED_TRACE(c.otherWrites ? "another program writes" : "alone");
        SCOPED_TRACE(c.ownPidNamespace ? "in a pid namespace of its own" : "beside us");
        if (c.ownPidNamespace && !pidNamespacesAllowed())
            GTEST_SKIP() << "this system allows no pid namespace of our own: the writer killed there is not tried";
        QFile::remove(path);
        writeFile(path, ours);
        const auto write = [&] {
            IcsCalendarStore store(root);
            CalendarStoreEvent e = *store.event(QStringLiteral("privat/sv.ics/sv"));
            e.title = QStringLiteral("Supervision Raum 3");
            FileOperations::HeldFile::setWindowHook([&](const QString &) {
                if (c.otherWrites)
                    replaceFile(path, theirs);
                // The step itself runs; the kill comes before the next.
                killpoints::killAtStepFromNow(2);
                return 0;
            });
            QString error;
            return (c.removal ? store.remove(e.identifier, error) : store.update(e, error))
                == CalendarStore::WriteResult::done;
        };
        const killpoints::Run run = killpoints::runKilledAt(
            [&] { return c.ownPidNamespace ? inOwnPidNamespace(2, write) : write(); }, 0);
        ASSERT_TRUE(run.killed);
        ASSERT_FALSE(hiddenNames(folder).isEmpty()) << "the kill leaves the file taken from its name";

        IcsCalendarStore next(root);
        EXPECT_EQ(titles(next).join(QLatin1Char('|')).toStdString(), c.shown.join(QLatin1Char('|')).toStdString());
        const QStringList hidden = hiddenNames(folder);
        const QList<SkippedCalendarFile> named = next.skippedFiles();
        if (!c.keptBeside) {
            EXPECT_EQ(hidden, QStringList());
            EXPECT_TRUE(named.isEmpty());
            continue;
        }
        ASSERT_EQ(hidden.size(), 2) << hidden.join(QLatin1Char(' ')).toStdString() << ": the version and its record";
        const QString version = folder + QLatin1Char('/') + hidden.at(hidden.at(0).contains(QStringLiteral(".tmp-")) ? 0 : 1);
        EXPECT_EQ(readAll(version), theirs);
        ASSERT_EQ(named.size(), 1);
        EXPECT_EQ(named.first().path, version);
        EXPECT_EQ(LogManager::shown(named.first().why),
                  QStringLiteral("Ein anderes Programm hat diese Fassung von „sv.ics“ gespeichert, während Sorvalin "
                                 "die Datei schrieb und dabei beendet wurde. Bitte prüfen Sie, ob Termine daraus in "
                                 "„sv.ics“ fehlen"));
        // Once the name is free again (the user removed our file), the
        // version goes back under it.
        QFile::remove(path);
        next.refresh();
        EXPECT_EQ(titles(next).join(QLatin1Char('|')).toStdString(), "Supervision|Zahnarzt");
        EXPECT_EQ(hiddenNames(folder), QStringList());
    }
}

// A change and a removal of "Supervision" in a process of a pid namespace
// of its own, whose pid there no process has here, stand still right before
// their last step, their hidden files beside the file. Another start of the
// program reads the folder meanwhile: it shows the appointment as it is and
// leaves the hidden files to the writer, which then ends its write as done.
TEST_F(IcsCalendarStoreTest, AWritersHiddenFilesAreLeftToItWhileItLives)
{
    if (!pidNamespacesAllowed())
        GTEST_SKIP() << "this system allows no pid namespace of our own: the writer living there is not tried";
    const pid_t pid = pidOfNoProcessHere();
    ASSERT_GT(pid, 1);
    const QString folder = root + QStringLiteral("/privat");
    const QString path = folder + QStringLiteral("/sv.ics");
    const QByteArray ours = calendarOf(appointment("sv", "18", "Supervision"));
    for (const bool removal : {false, true}) {
        SCOPED_TRACE(removal ? "removal" : "change");
        writeFile(path, ours);
        int standing[2];
        int goOn[2];
        ASSERT_EQ(::pipe(standing), 0);
        ASSERT_EQ(::pipe(goOn), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(standing[0]);
            ::close(goOn[1]);
            ::_exit(inOwnPidNamespace(pid, [&] {
                IcsCalendarStore store(root);
                CalendarStoreEvent e = *store.event(QStringLiteral("privat/sv.ics/sv"));
                e.title = QStringLiteral("Supervision Raum 3");
                // Once: a write that finds its file changed tries again.
                FileOperations::HeldFile::setWindowHook([&, once = true](const QString &) mutable {
                    char c = 0;
                    if (std::exchange(once, false)
                        && (::write(standing[1], "x", 1) != 1 || ::read(goOn[0], &c, 1) != 1))
                        ::_exit(2);
                    return 0;
                });
                QString error;
                return (removal ? store.remove(e.identifier, error) : store.update(e, error))
                    == CalendarStore::WriteResult::done;
            })
                        ? 0
                        : 1);
        }
        ASSERT_GT(child, 0);
        ::close(standing[1]);
        ::close(goOn[0]);
        const auto release = qScopeGuard([&] {
            ::close(goOn[1]);
            ::close(standing[0]);
        });
        char c = 0;
        ASSERT_EQ(::read(standing[0], &c, 1), 1) << "the writer must reach its last step";
        const QStringList hidden = hiddenNames(folder);
        EXPECT_FALSE(hidden.isEmpty());
        {
            IcsCalendarStore next(root);
            const QStringList shown = december(next);
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown.first().startsWith(QStringLiteral("Supervision 18.12."))) << shown.first().toStdString();
            EXPECT_TRUE(next.skippedFiles().isEmpty());
        }
        EXPECT_EQ(hiddenNames(folder), hidden);
        ASSERT_EQ(::write(goOn[1], "x", 1), 1);
        EXPECT_TRUE(exitedWell(child)) << "the write ends as done";
        if (removal)
            EXPECT_FALSE(QFileInfo::exists(path));
        else
            EXPECT_TRUE(readAll(path).contains("SUMMARY:Supervision Raum 3\r\n"));
        EXPECT_EQ(hiddenNames(folder), QStringList());
    }
}

// Forty appointments in one file whose lines end in turn in CRLF, LF and a
// bare CR, as files pasted together from several programs do: each of them
// ends a line wherever it stands, so all forty are shown with their titles
// and notes, and a change of one writes that one's lines with its own line
// end and leaves every other byte as it was.
TEST_F(IcsCalendarStoreTest, EachLineEndEndsALineWhereAFileMixesThem)
{
    static const char *const ends[] = {"\r\n", "\n", "\r"};
    int line = 0;
    const auto lines = [&](const QByteArrayList &texts) {
        QByteArray out;
        for (const QByteArray &text : texts)
            out += text + ends[line++ % 3];
        return out;
    };
    QByteArray data = lines({"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Zusammenkopiert//DE"});
    for (int i = 0; i < 40; ++i) {
        const QByteArray hour = QByteArray::number(6 + i % 12).rightJustified(2, '0');
        data += lines({"BEGIN:VEVENT", "UID:t" + QByteArray::number(i), "DTSTART:20261218T" + hour + "0000Z",
                       "DTEND:20261218T" + hour + "3000Z", "SUMMARY:Termin " + QByteArray::number(i),
                       "DESCRIPTION:Raum", " " + QByteArray::number(i), "END:VEVENT"});
    }
    data += lines({"END:VCALENDAR"});
    const QString path = root + QStringLiteral("/privat/gemischt.ics");
    writeFile(path, data);

    IcsCalendarStore store(root);
    const QDateTime day(QDate(2026, 12, 18), QTime(0, 0));
    QList<CalendarStoreEvent> shown = store.events(day, day.addDays(1));
    ASSERT_EQ(shown.size(), 40);
    QSet<QString> read;
    for (const CalendarStoreEvent &e : shown) {
        EXPECT_EQ(e.notes, QStringLiteral("Raum") + e.title.mid(7)) << e.title.toStdString();
        read.insert(e.title);
    }
    EXPECT_EQ(read.size(), 40);

    const auto sixth = std::find_if(shown.begin(), shown.end(),
                                      [](const CalendarStoreEvent &e) { return e.title == QStringLiteral("Termin 6"); });
    ASSERT_NE(sixth, shown.end());
    CalendarStoreEvent changed = *sixth;
    changed.title = QStringLiteral("Termin 6 verlegt");
    QString error;
    ASSERT_EQ(store.update(changed, error), CalendarStore::WriteResult::done) << error.toStdString();
    const QByteArray after = readAll(path);
    keepTestOutput(path);
    const qsizetype begin = data.indexOf("BEGIN:VEVENT", data.indexOf("UID:t6"));
    EXPECT_TRUE(after.startsWith(data.left(data.lastIndexOf("BEGIN:VEVENT", data.indexOf("UID:t6")))));
    EXPECT_TRUE(after.endsWith(data.mid(begin)));
    // The changed appointment's first line ends in CRLF, as its new lines do.
    EXPECT_TRUE(after.contains("SUMMARY:Termin 6 verlegt\r\n")) << after.toStdString();
    store.refresh();
    shown = store.events(day, day.addDays(1));
    EXPECT_EQ(shown.size(), 40);
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const CalendarStoreEvent &e) { return e.title == QStringLiteral("Termin 6 verlegt"); }),
              1);
}

// A change and a removal made in steps, as the calendar page makes them:
// the file's write runs on another thread while the steps return, and
// another program's write is met as a whole write meets it. Written anew
// before (the index no longer holds the file as read) or inside the window
// of the first try, the file keeps the other program's appointment, takes
// only the user's change, and the index holds it as written. Written anew
// at every try, the change is not written and the user is told; a store
// closed meanwhile fails it.
TEST_F(IcsCalendarStoreTest, AWriteInStepsMeetsAnotherProgramsWriteAsAWholeWriteDoes)
{
    const QString path = root + QStringLiteral("/Sync/termin.ics");
    const QByteArray mine = appointment("sv-18", "18", "Supervision");
    const QByteArray theirs = appointment("tel-11", "11", "Zahnarzt");
    const QDateTime day(QDate(2026, 12, 18), QTime(0, 0));
    const auto titles = [&](IcsCalendarStore &store) {
        QStringList out;
        for (const CalendarStoreEvent &e : store.events(day.addDays(-7), day.addDays(1)))
            out.append(e.title);
        return out;
    };
    const auto finished = [](CalendarStore::SteppedWrite &write) {
        int steps = 0;
        EXPECT_TRUE(waitUntil([&] { return ++steps, write.step(0); }));
        return steps;
    };
    struct Case
    {
        const char *name;
        bool removal;
        bool inTheWindow;
        QStringList shown;
        QByteArray after;
    };
    const QStringList changed{QStringLiteral("Zahnarzt"), QStringLiteral("Supervision Raum 3")};
    const QByteArray renamed = calendarOf(theirs + appointment("sv-18", "18", "Supervision Raum 3"));
    const Case cases[] = {
        {"written anew, then changed", false, false, changed, renamed},
        {"written anew inside the change", false, true, changed, renamed},
        {"written anew, then removed", true, false, {QStringLiteral("Zahnarzt")}, calendarOf(theirs)},
        {"written anew inside the removal", true, true, {QStringLiteral("Zahnarzt")}, calendarOf(theirs)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, calendarOf(mine));
        IcsCalendarStore store(root);
        ASSERT_EQ(titles(store), QStringList{QStringLiteral("Supervision")});
        const CalendarStoreEvent shown = store.events(day, day.addDays(1)).at(0);
        if (!c.inTheWindow)
            replaceFile(path, calendarOf(theirs + mine));
        QThread *writer = nullptr;
        InTheWriteWindow window(
            [&] {
                if (c.inTheWindow && !writer)
                    replaceFile(path, calendarOf(theirs + mine));
                writer = QThread::currentThread();
            },
            true);
        CalendarStoreEvent renamed = shown;
        renamed.title = QStringLiteral("Supervision Raum 3");
        const auto write = c.removal ? store.removeInSteps(shown.identifier) : store.updateInSteps(renamed, shown);
        EXPECT_GE(finished(*write), 2) << "the first step hands the write over";
        EXPECT_EQ(write->result, CalendarStore::WriteResult::done) << write->error.toStdString();
        EXPECT_EQ(window.windows(), c.inTheWindow ? 2 : 1);
        EXPECT_NE(writer, QThread::currentThread());
        EXPECT_EQ(withoutStamps(readAll(path)).toStdString(), c.after.toStdString());
        EXPECT_EQ(titles(store), c.shown) << "the index holds the file as written";
    }

    writeFile(path, calendarOf(mine));
    IcsCalendarStore store(root);
    const CalendarStoreEvent read = *store.event(QStringLiteral("Sync/termin.ics/sv-18"));
    CalendarStoreEvent e = read;
    e.title = QStringLiteral("Supervision Raum 3");
    int rewrites = 0;
    {
        InTheWriteWindow always(
            [&] {
                const QByteArray day = QByteArray::number(10 + rewrites++);
                replaceFile(path, calendarOf(appointment("tel", day, "Zahnarzt") + mine));
            },
            true);
        const auto write = store.updateInSteps(e, read);
        finished(*write);
        EXPECT_EQ(write->result, CalendarStore::WriteResult::failed);
    }
    EXPECT_GT(rewrites, 1);
    EXPECT_TRUE(readAll(path).contains("SUMMARY:Supervision\r\n"));
    EXPECT_EQ(store.failureCause(),
              QStringLiteral("Ein anderes Programm hat die Kalenderdatei „%1“ während des Speicherns immer wieder "
                             "geändert. Bitte versuchen Sie es gleich noch einmal.")
                  .arg(logName(path)));

    std::unique_ptr<CalendarStore::SteppedWrite> orphan;
    {
        IcsCalendarStore closed(root);
        orphan = closed.updateInSteps(e, *closed.event(e.identifier));
        // Read, then handed over.
        orphan->step(0);
        orphan->step(0);
    }
    EXPECT_TRUE(orphan->step(0));
    EXPECT_EQ(orphan->result, CalendarStore::WriteResult::failed);
}

// A store closed while the file of a change in steps is being written on
// the other thread: the write lands, and the change answers that it did,
// not that it was lost.
TEST_F(IcsCalendarStoreTest, AWriteInStepsThatLandsAsItsStoreClosesIsAnsweredAsDone)
{
    const QString path = root + QStringLiteral("/Sync/termin.ics");
    writeFile(path, calendarOf(appointment("sv-18", "18", "Supervision")));
    std::unique_ptr<CalendarStore::SteppedWrite> write;
    // Outlives the store, which waits for the write.
    std::atomic<bool> handedOver = false;
    InTheWriteWindow window([&] { handedOver = true; });
    {
        IcsCalendarStore closed(root);
        const CalendarStoreEvent read = *closed.event(QStringLiteral("Sync/termin.ics/sv-18"));
        CalendarStoreEvent e = read;
        e.title = QStringLiteral("Supervision Raum 5");
        write = closed.updateInSteps(e, read);
        ASSERT_TRUE(waitUntil([&] { return handedOver || write->step(0); }));
        ASSERT_TRUE(handedOver);
    }
    EXPECT_TRUE(readAll(path).contains("SUMMARY:Supervision Raum 5\r\n"));
    EXPECT_TRUE(write->step(0));
    EXPECT_EQ(write->result, CalendarStore::WriteResult::done) << write->error.toStdString();
}

namespace {

// An appointment on a December day, 10:00 UTC, with its UID line (or none).
QByteArray appointmentOf(const QByteArray &uidLine, const QByteArray &day, const QByteArray &summary)
{
    return "BEGIN:VEVENT\r\n" + uidLine + "DTSTART:202612" + day + "T100000Z\r\nDTEND:202612" + day
        + "T110000Z\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\n";
}

}

// A file another program wrote with "Erster" on 10 December and "Zweiter"
// on 12 December, both without a UID, or both with the same one (a
// duplicated export). Each is shown on its day; a rename of "Zweiter" and,
// after another program put a third such appointment in front of them,
// "Löschen" of "Erster" take only their own lines, and the renamed one is
// still reached by the identifier the page read. Where another program
// renamed it meanwhile, that identifier reaches nothing and nothing is
// written.
TEST_F(IcsCalendarStoreTest, AppointmentsWithoutAUidOrSharingOneAreEachTheirOwn)
{
    const QString path = root + QStringLiteral("/Extern/export.ics");
    for (const QByteArray &uid : {QByteArray(), QByteArray("UID:\r\n"), QByteArray("UID:export-1\r\n")}) {
        SCOPED_TRACE(uid.toStdString());
        const QByteArray first = appointmentOf(uid, "10", "Erster");
        const QByteArray second = appointmentOf(uid, "12", "Zweiter");
        writeFile(path, calendarOf(first + second));
        IcsCalendarStore store(root);
        EXPECT_EQ(december(store),
                  (QStringList{QStringLiteral("Erster 10.12. 11:00"), QStringLiteral("Zweiter 12.12. 11:00")}));
        const auto shown =
            store.events(QDateTime(QDate(2026, 12, 1), QTime(0, 0)), QDateTime(QDate(2027, 1, 1), QTime(0, 0)));
        ASSERT_EQ(shown.size(), 2);
        EXPECT_NE(shown.at(0).identifier, shown.at(1).identifier);

        CalendarStoreEvent renamed = shown.at(1);
        renamed.title = QStringLiteral("Zweiter Raum 3");
        CalendarStore::EventFields kept = 0;
        QString error;
        ASSERT_EQ(store.update(renamed, shown.at(1), kept, error), CalendarStore::WriteResult::done)
            << error.toStdString();
        // An empty UID goes with the change, as every property without a value.
        const QByteArray secondRenamed = appointmentOf(uid == "UID:\r\n" ? QByteArray() : uid, "12", "Zweiter Raum 3");
        EXPECT_EQ(withoutStamps(readAll(path)).toStdString(), calendarOf(first + secondRenamed).toStdString());
        const auto again = store.event(shown.at(1).identifier);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->title, QStringLiteral("Zweiter Raum 3"));

        const QByteArray third = appointmentOf(uid, "08", "Neu");
        QByteArray withThird = readAll(path);
        replaceFile(path, withThird.insert(withThird.indexOf("BEGIN:VEVENT"), third));
        ASSERT_EQ(store.remove(shown.at(0).identifier, error), CalendarStore::WriteResult::done) << error.toStdString();
        EXPECT_EQ(withoutStamps(readAll(path)).toStdString(), calendarOf(third + secondRenamed).toStdString());
        EXPECT_EQ(store.event(shown.at(1).identifier)->title, QStringLiteral("Zweiter Raum 3"));

        const QByteArray theirs = calendarOf(third + appointmentOf(uid, "12", "Zweiter verlegt"));
        replaceFile(path, theirs);
        EXPECT_FALSE(store.event(shown.at(1).identifier));
        EXPECT_EQ(store.remove(shown.at(1).identifier, error), CalendarStore::WriteResult::notFound);
        renamed.title = QStringLiteral("Zweiter Raum 4");
        EXPECT_EQ(store.update(renamed, *again, kept, error), CalendarStore::WriteResult::notFound);
        EXPECT_EQ(readAll(path).toStdString(), theirs.toStdString());
        keepTestOutput(path);
    }
}

// The same appointment without a UID, renamed in steps as the page saves
// after another program's write: the change lands, and the identifier the
// page read reaches the appointment under its new title, also when another
// program wrote the file once more inside the write, which is then made
// again on what it holds.
TEST_F(IcsCalendarStoreTest, AnAppointmentWithoutAUidRenamedInStepsIsReachedAfterwards)
{
    const QString path = root + QStringLiteral("/Extern/export.ics");
    const QByteArray first = appointmentOf({}, "10", "Erster");
    const QByteArray second = appointmentOf({}, "12", "Zweiter");
    const QByteArray third = appointmentOf({}, "08", "Neu");
    for (const bool inTheWindow : {false, true}) {
        SCOPED_TRACE(inTheWindow ? "written anew inside the change" : "written anew before it");
        writeFile(path, calendarOf(first + second));
        IcsCalendarStore store(root);
        const auto shown =
            store.events(QDateTime(QDate(2026, 12, 1), QTime(0, 0)), QDateTime(QDate(2027, 1, 1), QTime(0, 0)));
        ASSERT_EQ(shown.size(), 2);
        if (!inTheWindow)
            replaceFile(path, calendarOf(third + first + second));
        InTheWriteWindow window([&] {
            if (inTheWindow)
                replaceFile(path, calendarOf(third + first + second));
        });
        CalendarStoreEvent renamed = shown.at(1);
        renamed.title = QStringLiteral("Zweiter Raum 3");
        const auto write = store.updateInSteps(renamed, shown.at(1));
        EXPECT_TRUE(waitUntil([&] { return write->step(0); }));
        EXPECT_EQ(write->result, CalendarStore::WriteResult::done) << write->error.toStdString();
        EXPECT_EQ(withoutStamps(readAll(path)).toStdString(),
                  calendarOf(third + first + appointmentOf({}, "12", "Zweiter Raum 3")).toStdString());
        const auto again = store.event(shown.at(1).identifier);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->title, QStringLiteral("Zweiter Raum 3"));
    }
}

// Of three appointments without a UID (or sharing one) in one file, two
// removed in steps and the last renamed in steps: after each, the store's
// next queries show the file as a fresh read of it does, with the same
// identifiers, without a refresh between.
TEST_F(IcsCalendarStoreTest, AWriteInStepsAmongAppointmentsWithoutAUidLeavesTheIndexAsWritten)
{
    const QString path = root + QStringLiteral("/Extern/export.ics");
    const QDateTime from(QDate(2026, 12, 1), QTime(0, 0));
    const QDateTime to(QDate(2027, 1, 1), QTime(0, 0));
    const auto identifiers = [&](IcsCalendarStore &store) {
        QStringList out;
        for (const CalendarStoreEvent &e : store.events(from, to))
            out.append(e.identifier);
        return out;
    };
    for (const QByteArray &uid : {QByteArray(), QByteArray("UID:export-1\r\n")}) {
        SCOPED_TRACE(uid.toStdString());
        writeFile(path, calendarOf(appointmentOf(uid, "08", "Nullter") + appointmentOf(uid, "10", "Erster")
                                   + appointmentOf(uid, "12", "Zweiter")));
        IcsCalendarStore store(root);
        const auto shown = store.events(from, to);
        ASSERT_EQ(shown.size(), 3);
        for (const int gone : {1, 0}) {
            const auto removal = store.removeInSteps(shown.at(gone).identifier);
            EXPECT_TRUE(waitUntil([&] { return removal->step(0); }));
            EXPECT_EQ(removal->result, CalendarStore::WriteResult::done) << removal->error.toStdString();
            IcsCalendarStore fresh(root);
            EXPECT_EQ(december(store), december(fresh));
            EXPECT_EQ(identifiers(store), identifiers(fresh));
        }
        EXPECT_EQ(december(store), QStringList{QStringLiteral("Zweiter 12.12. 11:00")});

        CalendarStoreEvent renamed = shown.at(2);
        renamed.title = QStringLiteral("Zweiter Raum 3");
        const auto change = store.updateInSteps(renamed, shown.at(2));
        EXPECT_TRUE(waitUntil([&] { return change->step(0); }));
        EXPECT_EQ(change->result, CalendarStore::WriteResult::done) << change->error.toStdString();
        EXPECT_EQ(december(store), QStringList{QStringLiteral("Zweiter Raum 3 12.12. 11:00")});
        EXPECT_EQ(store.event(shown.at(2).identifier)->title, QStringLiteral("Zweiter Raum 3"));
        IcsCalendarStore fresh(root);
        EXPECT_EQ(identifiers(store), identifiers(fresh));
    }
}

// Calendar folders and files named with what a name may hold: "#", "%",
// blanks, umlauts, a backslash. Each appointment is shown, and a change
// and "Löschen" land in its file.
TEST_F(IcsCalendarStoreTest, AnyNameAFolderOrFileMayHaveReachesItsAppointment)
{
    struct Case
    {
        QString folder;
        QString file;
        QByteArray uid;
    };
    const Case cases[] = {
        {QStringLiteral("Praxis #2"), QStringLiteral("termin#1.ics"), "a#1"},
        {QStringLiteral("100% Praxis"), QStringLiteral("a%2Fb c.ics"), "x/y%20"},
        {QStringLiteral("Über\\Ordner"), QStringLiteral("#.ics"), "u"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString() + "/" + c.file.toStdString());
        const QString path = root + QLatin1Char('/') + c.folder + QLatin1Char('/') + c.file;
        writeFile(path, calendarOf(appointmentOf("UID:" + c.uid + "\r\n", "18", "Supervision")));
        IcsCalendarStore store(root);
        const QDateTime day(QDate(2026, 12, 18), QTime(0, 0));
        const auto shown = store.events(day, day.addDays(1));
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(store.filePath(shown.at(0).identifier), path);
        CalendarStoreEvent changed = shown.at(0);
        changed.title = QStringLiteral("Supervision Raum 3");
        CalendarStore::EventFields kept = 0;
        QString error;
        ASSERT_EQ(store.update(changed, shown.at(0), kept, error), CalendarStore::WriteResult::done)
            << error.toStdString();
        EXPECT_TRUE(readAll(path).contains("SUMMARY:Supervision Raum 3\r\n"));
        ASSERT_EQ(store.remove(shown.at(0).identifier, error), CalendarStore::WriteResult::done) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

// Beside the calendar files, what a user keeps under a name of the form a
// killed writer's leftover has (a dot, the file's name, ".tmp-", a pid that
// has ended and twelve hex digits) is the user's unless it is a plain file:
// a folder with its files and a link stay at the folder's read, the file
// goes.
TEST_F(IcsCalendarStoreTest, OnlyAFileIsTakenForAKilledWritersLeftover)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const QString ended = QStringLiteral(".termin.ics.tmp-%1-0123456789ab").arg(child);
    const QString folder = root + QStringLiteral("/privat");
    writeFile(folder + QStringLiteral("/termin.ics"), calendarOf(appointment("sv-18", "18", "Supervision")));
    writeFile(folder + QLatin1Char('/') + ended + QStringLiteral("/wichtig.txt"), "meins");
    const QString file = QString(ended).replace(QStringLiteral("termin"), QStringLiteral("praxis"));
    writeFile(folder + QLatin1Char('/') + file, "übrig");
    const QString link = QString(ended).replace(QStringLiteral("termin"), QStringLiteral("verweis"));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/termin.ics"), folder + QLatin1Char('/') + link));

    IcsCalendarStore store(root);
    EXPECT_EQ(december(store).size(), 1);
    EXPECT_EQ(hiddenNames(folder), (QStringList{ended, link}));
    EXPECT_EQ(readAll(folder + QLatin1Char('/') + ended + QStringLiteral("/wichtig.txt")), "meins");
}

namespace {

const QByteArray firstStamps = "DTSTAMP:20261201T080000Z\r\nSEQUENCE:0\r\n";

// "Supervision" on 10 December at 10:00 in the room given, with its UID
// line (or none) and its stamps.
QByteArray supervision(const QByteArray &uidLine, const QByteArray &room, const QByteArray &stamps = firstStamps,
                       const QByteArray &summary = "Supervision")
{
    return "BEGIN:VEVENT\r\n" + uidLine + stamps
        + "DTSTART;TZID=Europe/Vienna:20261210T100000\r\nDTEND;TZID=Europe/Vienna:20261210T110000\r\nSUMMARY:"
        + summary + "\r\nLOCATION:" + room + "\r\nEND:VEVENT\r\n";
}

// A write of the store's, whole or in steps as the page makes it.
CalendarStore::WriteResult written(IcsCalendarStore &store, bool inSteps, const CalendarStoreEvent *changed,
                                   const CalendarStoreEvent &read, QString &error)
{
    if (inSteps) {
        const auto write = changed ? store.updateInSteps(*changed, read) : store.removeInSteps(read.identifier);
        EXPECT_TRUE(waitUntil([&] { return write->step(0); }));
        error = write->error;
        return write->result;
    }
    CalendarStore::EventFields kept = 0;
    return changed ? store.update(*changed, read, kept, error) : store.remove(read.identifier, error);
}

}

// "privat/sv.ics" holds two "Supervision" on 10 December at 10:00, one in
// "Raum 1", one in "Raum 2", without a UID, with an empty one or sharing
// one; the page shows both, in the file's order. Another program then
// removes room 2's, swaps the two, or only restamps them as a sync does.
// "Löschen" or a rename of room 2's as the page shows it, whole or in
// steps, reaches room 2's wherever it now stands, restamped too, and never
// room 1's: where room 2's is gone, nothing is written and the store says
// so. Afterwards each identifier the page holds reaches its appointment as
// it now is.
TEST_F(IcsCalendarStoreTest, AnAppointmentWithoutItsOwnUidIsReachedOnlyByAllItHeld)
{
    const QString path = root + QStringLiteral("/privat/sv.ics");
    const QDateTime day(QDate(2026, 12, 10), QTime(0, 0));
    const QByteArray restamped = "DTSTAMP:20261209T070000Z\r\nLAST-MODIFIED:20261209T070000Z\r\nSEQUENCE:3\r\n";
    enum Meanwhile { removed, swapped, restamp };
    struct Case
    {
        const char *name;
        Meanwhile meanwhile;
        bool removal;
        CalendarStore::WriteResult result;
    };
    const Case cases[] = {
        {"room 2's removed, then deleted", removed, true, CalendarStore::WriteResult::notFound},
        {"room 2's removed, then renamed", removed, false, CalendarStore::WriteResult::notFound},
        {"swapped, then deleted", swapped, true, CalendarStore::WriteResult::done},
        {"swapped, then renamed", swapped, false, CalendarStore::WriteResult::done},
        {"restamped, then deleted", restamp, true, CalendarStore::WriteResult::done},
        {"restamped, then renamed", restamp, false, CalendarStore::WriteResult::done},
    };
    for (const QByteArray &uid : {QByteArray(), QByteArray("UID:\r\n"), QByteArray("UID:sv\r\n")}) {
        for (const Case &c : cases) {
            for (const bool inSteps : {false, true}) {
                SCOPED_TRACE(uid.toStdString() + c.name + (inSteps ? ", in steps" : ""));
                writeFile(path, calendarOf(supervision(uid, "Raum 1") + supervision(uid, "Raum 2")));
                IcsCalendarStore store(root);
                const auto shown = store.events(day, day.addDays(1));
                ASSERT_EQ(shown.size(), 2);
                EXPECT_NE(shown.at(0).identifier, shown.at(1).identifier);

                const QByteArray stamps = c.meanwhile == restamp ? restamped : firstStamps;
                const QByteArray one = supervision(uid, "Raum 1", stamps);
                const QByteArray two = supervision(uid, "Raum 2", stamps);
                const QByteArray theirs = calendarOf(c.meanwhile == removed ? one
                                                     : c.meanwhile == swapped ? two + one
                                                                              : one + two);
                replaceFile(path, theirs);
                CalendarStoreEvent renamed = shown.at(1);
                renamed.title = QStringLiteral("Supervision verlegt");
                QString error;
                EXPECT_EQ(written(store, inSteps, c.removal ? nullptr : &renamed, shown.at(1), error), c.result)
                    << error.toStdString();

                // An empty UID goes with the change, as every property without a value.
                const QByteArray twoRenamed =
                    supervision(uid == "UID:\r\n" ? QByteArray() : uid, "Raum 2", {}, "Supervision verlegt");
                QByteArray expected = theirs;
                if (c.result == CalendarStore::WriteResult::done)
                    expected.replace(two, c.removal ? QByteArray() : twoRenamed);
                const QByteArray after = readAll(path);
                if (c.removal || c.result != CalendarStore::WriteResult::done)
                    EXPECT_EQ(after.toStdString(), expected.toStdString());
                else
                    EXPECT_EQ(withoutStamps(after).toStdString(), withoutStamps(expected).toStdString());

                EXPECT_TRUE(store.event(shown.at(0).identifier));
                const auto second = store.event(shown.at(1).identifier);
                EXPECT_EQ(bool(second), c.result == CalendarStore::WriteResult::done && !c.removal);
                if (second) {
                    EXPECT_EQ(second->title, renamed.title);
                }
            }
        }
    }
}

// Two appointments equal in all they hold but their stamps are the same
// appointment to the user: "Löschen" of either line takes one of them, and
// of the other the other. After another program removed one of them, the
// first "Löschen" takes the one left, and the second finds none.
TEST_F(IcsCalendarStoreTest, OfTwoEqualAppointmentsEitherGoes)
{
    const QString path = root + QStringLiteral("/privat/sv.ics");
    const QDateTime day(QDate(2026, 12, 10), QTime(0, 0));
    for (const QByteArray &uid : {QByteArray(), QByteArray("UID:sv\r\n")}) {
        for (const bool oneRemovedMeanwhile : {false, true}) {
            SCOPED_TRACE(uid.toStdString() + (oneRemovedMeanwhile ? "one removed meanwhile" : ""));
            const QByteArray one = supervision(uid, "Raum 1");
            const QByteArray restamped = supervision(uid, "Raum 1", "DTSTAMP:20261209T070000Z\r\n");
            writeFile(path, calendarOf(one + restamped));
            IcsCalendarStore store(root);
            const auto shown = store.events(day, day.addDays(1));
            ASSERT_EQ(shown.size(), 2);
            EXPECT_NE(shown.at(0).identifier, shown.at(1).identifier);
            if (oneRemovedMeanwhile)
                replaceFile(path, calendarOf(restamped));
            QString error;
            EXPECT_EQ(store.remove(shown.at(1).identifier, error), CalendarStore::WriteResult::done)
                << error.toStdString();
            if (!oneRemovedMeanwhile) {
                const QByteArray left = readAll(path);
                EXPECT_TRUE(left == calendarOf(one) || left == calendarOf(restamped)) << left.toStdString();
            }
            EXPECT_EQ(store.remove(shown.at(0).identifier, error),
                      oneRemovedMeanwhile ? CalendarStore::WriteResult::notFound : CalendarStore::WriteResult::done)
                << error.toStdString();
            EXPECT_FALSE(QFileInfo::exists(path));
        }
    }
}

// UID "same" three times: a single "Einzeltermin" on 3 December, a weekly
// "Serie" from 7 December three times, and that series' occurrence of 14
// December moved to 15:00, their blocks in any order; or the moved
// occurrence without its series in the file. The moved occurrence is shown
// where it was moved to, and is never taken for the single appointment:
// "Löschen" of "Einzeltermin" leaves every other byte of the file as it
// was, and a rename of the moved occurrence changes its block alone.
TEST_F(IcsCalendarStoreTest, AMovedOccurrenceBelongsToTheSeriesOfItsUid)
{
    const QString path = root + QStringLiteral("/privat/serie.ics");
    const auto event = [](const QByteArray &lines, const QByteArray &summary) -> QByteArray {
        return "BEGIN:VEVENT\r\nUID:same\r\n" + lines + "SUMMARY:" + summary + "\r\nEND:VEVENT\r\n";
    };
    const QByteArray single = event("DTSTART;TZID=Europe/Vienna:20261203T100000\r\n"
                                    "DTEND;TZID=Europe/Vienna:20261203T110000\r\n",
                                    "Einzeltermin");
    const QByteArray series = event("DTSTART;TZID=Europe/Vienna:20261207T100000\r\n"
                                    "DTEND;TZID=Europe/Vienna:20261207T110000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n",
                                    "Serie");
    const QByteArray moved = event("RECURRENCE-ID;TZID=Europe/Vienna:20261214T100000\r\n"
                                   "DTSTART;TZID=Europe/Vienna:20261214T150000\r\n"
                                   "DTEND;TZID=Europe/Vienna:20261214T160000\r\n",
                                   "Serie");
    const QStringList whole{QStringLiteral("Einzeltermin 03.12. 10:00"), QStringLiteral("Serie 07.12. 10:00"),
                            QStringLiteral("Serie 14.12. 15:00"), QStringLiteral("Serie 21.12. 10:00")};
    struct Case
    {
        const char *name;
        QByteArrayList blocks;
        QStringList shown;
    };
    const Case cases[] = {
        {"single, series, moved", {single, series, moved}, whole},
        {"moved, single, series", {moved, single, series}, whole},
        {"series, moved, single", {series, moved, single}, whole},
        {"moved without its series", {single, moved},
         {QStringLiteral("Einzeltermin 03.12. 10:00"), QStringLiteral("Serie 14.12. 15:00")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = calendarOf(c.blocks.join());
        writeFile(path, text);
        IcsCalendarStore store(root);
        EXPECT_EQ(december(store), c.shown);

        const auto shown =
            store.events(QDateTime(QDate(2026, 12, 1), QTime(0, 0)), QDateTime(QDate(2027, 1, 1), QTime(0, 0)));
        const auto of = [&](const QString &title, int day) {
            return std::find_if(shown.cbegin(), shown.cend(), [&](const CalendarStoreEvent &e) {
                return e.title == title && e.start.date().day() == day;
            });
        };
        ASSERT_NE(of(QStringLiteral("Einzeltermin"), 3), shown.cend());
        QString error;
        ASSERT_EQ(store.remove(of(QStringLiteral("Einzeltermin"), 3)->identifier, error),
                  CalendarStore::WriteResult::done)
            << error.toStdString();
        const QByteArray withoutSingle = QByteArray(text).replace(single, {});
        EXPECT_EQ(readAll(path).toStdString(), withoutSingle.toStdString());
        EXPECT_EQ(december(store), c.shown.mid(1));

        ASSERT_NE(of(QStringLiteral("Serie"), 14), shown.cend());
        CalendarStoreEvent renamed = *of(QStringLiteral("Serie"), 14);
        renamed.title = QStringLiteral("Serie verlegt");
        CalendarStore::EventFields kept = 0;
        ASSERT_EQ(store.update(renamed, *of(QStringLiteral("Serie"), 14), kept, error), CalendarStore::WriteResult::done)
            << error.toStdString();
        const QByteArray movedRenamed = QByteArray(moved).replace("SUMMARY:Serie", "SUMMARY:Serie verlegt");
        EXPECT_EQ(withoutStamps(readAll(path)).toStdString(),
                  QByteArray(withoutSingle).replace(moved, movedRenamed).toStdString());
        keepTestOutput(path);
    }
}
