#include "CalendarFixture.h"
#include "PrivateMount.h"
#include "TestFiles.h"
#include "WithoutPermissionOverride.h"

#include "calendar/Day.h"
#include "calendar/IcsCalendarStore.h"

#include "shell/LogManager.h"
#include "shell/Paths.h"
#include "shell/SystemErrorText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <ostream>
#include <optional>

namespace {

// What the user is told of an appointment no longer in its calendar as the
// page shows it, and that nothing was changed or deleted.
const QString notAsShown = QStringLiteral(
    "Fehler: Der Termin „%1“ steht nicht mehr so im Kalender, wie er angezeigt wurde: ein anderes Programm hat ihn "
    "inzwischen geändert oder gelöscht, oder seine Datei kann nicht mehr gelesen werden. %2 Der Monat zeigt nun, was "
    "der Kalender enthält.");
const QString notChanged = QStringLiteral("Ihre Änderung wurde daher nicht gespeichert.");
const QString nothingDeleted = QStringLiteral("Es wurde daher nichts gelöscht.");

class EventsCalendarManagerTest : public CalendarFixture
{
protected:
    CalendarEvent appointment(const QString &title, Client *c = nullptr, int startHour = 15, int endHour = 16)
    {
        return CalendarEvent(title, QStringLiteral("Notiz"), at(2026, 12, 14, startHour), at(2026, 12, 14, endHour), false, c);
    }
    // The last notification posted; empty when none was.
    QString lastNotice()
    {
        const QStringList all = notices();
        return all.isEmpty() ? QString() : all.last();
    }
    // The shared manager over the calendar files of `files`.
    static EventsCalendarManager &managerOver(IcsCalendarStore &files)
    {
        CalendarStore::setCurrent(&files);
        EventsCalendarManager::resetShared();
        return EventsCalendarManager::shared();
    }
};

}

TEST_F(EventsCalendarManagerTest, TitlesAreTiedToClientsByTheirCodeNames)
{
    Client *kl01 = client(QStringLiteral("KL01"));
    client(QStringLiteral("DD01"));
    Client *secondDd01 = client(QStringLiteral("DD01"));
    struct Case
    {
        QString calendarTitle;
        QString title;
        Client *client;
    };
    const QList<Case> cases = {
        {QStringLiteral("Erstgespräch mit KL01"), QStringLiteral("Erstgespräch"), kl01},
        {QStringLiteral("Gespräch mit Mutter mit KL01"), QStringLiteral("Gespräch mit Mutter"), kl01},
        {QStringLiteral("mit KL01"), QStringLiteral("mit KL01"), nullptr},
        {QStringLiteral("Termin mit "), QStringLiteral("Termin mit "), nullptr},
        {QStringLiteral("Kommit KL01"), QStringLiteral("Kommit KL01"), nullptr},
        // Words after " mit " that name no client of the practice are the title's own.
        {QStringLiteral("Termin mit ZZ99"), QStringLiteral("Termin mit ZZ99"), nullptr},
        {QStringLiteral("Supervision mit Dr. Huber"), QStringLiteral("Supervision mit Dr. Huber"), nullptr},
        {QStringLiteral("Termin mit kl01"), QStringLiteral("Termin mit kl01"), nullptr},
        {QStringLiteral("Termin mit DD01"), QStringLiteral("Termin"), secondDd01},
        {QStringLiteral("Zahnarzt"), QStringLiteral("Zahnarzt"), nullptr},
    };
    for (const Case &c : cases)
        store.put(stored(c.calendarTitle, at(2026, 12, 14, 9), at(2026, 12, 14, 10)));

    const auto events = EventsCalendarManager::shared().getEvents(at(2026, 12, 14));
    ASSERT_EQ(events.size(), cases.size());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.calendarTitle.toStdString());
        const auto found = std::find_if(events.begin(), events.end(), [&](const auto &e) {
            return store.stored.value(*e->eventIdentifier).title == c.calendarTitle;
        });
        ASSERT_NE(found, events.end());
        EXPECT_EQ((*found)->title, c.title);
        EXPECT_EQ((*found)->client(), c.client);
        EXPECT_EQ((*found)->desc, QString());
    }
}

TEST_F(EventsCalendarManagerTest, TheWholeLongDayOfTheEndOfSummerTimeIsRead)
{
    // 25 October 2026 has 25 hours in Vienna.
    store.put(stored(QStringLiteral("früh"), at(2026, 10, 25, 0, 30), at(2026, 10, 25, 1, 0)));
    store.put(stored(QStringLiteral("spät"), at(2026, 10, 25, 23, 30), at(2026, 10, 25, 23, 45)));
    store.put(stored(QStringLiteral("nächster Tag"), at(2026, 10, 26, 0, 0), at(2026, 10, 26, 1, 0)));
    store.put(stored(QStringLiteral("ganztägig"), at(2026, 10, 25), at(2026, 10, 26), true));
    QStringList titles;
    for (const auto &e : EventsCalendarManager::shared().getEvents(at(2026, 10, 25, 17)))
        titles.append(e->title);
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("früh"), QStringLiteral("ganztägig"), QStringLiteral("spät")}));
}

TEST_F(EventsCalendarManagerTest, NewAppointmentsGoToTheChosenCalendarWithTheirAlarm)
{
    store.calendarList = {{QStringLiteral("praxis"), QStringLiteral("Praxis")}};
    Settings *settings = therapist->settings();
    Client *kl01 = client(QStringLiteral("KL01"));

    struct Case
    {
        QString source;
        bool notify;
        qint32 minutes;
        QString calendar;
        QList<qint64> alarms;
    };
    const QList<Case> cases = {
        {QStringLiteral("Praxis"), false, 30, QStringLiteral("Praxis"), {}},
        {QStringLiteral("Gibt es nicht"), true, 30, QStringLiteral("Sorvalin"), {-1800}},
        {QString(), true, 0, QStringLiteral("Sorvalin"), {0}},
        // Minutes times 60 no longer fits 32 bits.
        {QString(), true, 40000000, QStringLiteral("Sorvalin"), {-2400000000LL}},
    };
    int hour = 8;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        settings->setCalendarSourceTitle(c.source);
        settings->setCalendarNotify(c.notify);
        settings->setCalendarNotifyMinutes(c.minutes);
        EventsCalendarManager::resetShared();
        const CalendarEvent e = appointment(QStringLiteral("Erstgespräch"), kl01, hour, hour + 1);
        ++hour;
        std::optional<QString> identifier;
        ASSERT_TRUE(EventsCalendarManager::shared().addEventToCalendar(e, [&](auto id) { identifier = id; }));
        ASSERT_TRUE(identifier);
        const CalendarStoreEvent saved = store.stored.value(*identifier);
        EXPECT_EQ(saved.calendarIdentifier, c.calendar);
        EXPECT_EQ(saved.title, QStringLiteral("Erstgespräch mit KL01"));
        EXPECT_EQ(saved.notes, QStringLiteral("Notiz"));
        EXPECT_FALSE(saved.isAllDay);
        EXPECT_EQ(saved.alarmOffsets, c.alarms);
    }
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(EventsCalendarManagerTest, AnEqualAppointmentIsWrittenOnce)
{
    EventsCalendarManager &manager = EventsCalendarManager::shared();
    int completions = 0;
    std::optional<QString> second = QStringLiteral("nicht gesetzt");
    EXPECT_TRUE(manager.addEventToCalendar(appointment(QStringLiteral("Termin")), [&](auto) { ++completions; }));
    EXPECT_TRUE(manager.addEventToCalendar(appointment(QStringLiteral("Termin")), [&](auto id) {
        ++completions;
        second = id;
    }));
    EXPECT_EQ(completions, 2);
    EXPECT_FALSE(second);
    EXPECT_EQ(store.added.size(), 1);
    // Another end is another appointment.
    EXPECT_TRUE(manager.addEventToCalendar(appointment(QStringLiteral("Termin"), nullptr, 15, 17), {}));
    EXPECT_EQ(store.added.size(), 2);
}

TEST_F(EventsCalendarManagerTest, TheValidatorChecksTheTimesFirst)
{
    struct Case
    {
        QString title;
        int startHour;
        int endHour;
        std::optional<QString> message;
    };
    const QString timeError = QStringLiteral("Der Beginn darf nicht nach dem Ende liegen");
    const QString titleError = QStringLiteral("Der Titel darf nicht leer sein");
    for (const Case &c : {Case{QStringLiteral("T"), 10, 10, std::nullopt}, Case{QStringLiteral("T"), 10, 11, std::nullopt},
                          Case{QStringLiteral(" "), 10, 11, std::nullopt}, Case{QString(), 10, 11, titleError},
                          Case{QStringLiteral("T"), 11, 10, timeError}, Case{QString(), 11, 10, timeError}}) {
        SCOPED_TRACE(c.title.toStdString() + " " + std::to_string(c.startHour));
        EXPECT_EQ(CalendarEventValidator().validate(appointment(c.title, nullptr, c.startHour, c.endHour)), c.message);
    }
}

TEST_F(EventsCalendarManagerTest, RefusedAccessWritesNothingAndSaysSo)
{
    store.status = CalendarStore::AuthorizationStatus::denied;
    EventsCalendarManager &manager = EventsCalendarManager::shared();
    EXPECT_EQ(manager.calendarInitializeError,
              QStringLiteral("Zugriff zu Kalender wurde nicht erlaubt. Bitte erlauben Sie Lesen und Schreiben im "
                             "Kalenderordner „/test/Kalender“."));
    bool called = false;
    EXPECT_FALSE(manager.addEventToCalendar(appointment(QStringLiteral("Termin")), [&](auto) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_TRUE(store.added.isEmpty());
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Fehler: ") + *manager.calendarInitializeError});
}

TEST_F(EventsCalendarManagerTest, AccessGrantedLaterStillSavesTheFirstAppointment)
{
    store.status = CalendarStore::AuthorizationStatus::notDetermined;
    store.grantOnRequest = false;
    EventsCalendarManager &manager = EventsCalendarManager::shared();
    EXPECT_FALSE(manager.sorvalinStore);
    store.grantOnRequest = true;
    std::optional<QString> identifier;
    EXPECT_TRUE(manager.addEventToCalendar(appointment(QStringLiteral("Termin")), [&](auto id) { identifier = id; }));
    EXPECT_TRUE(identifier);
    EXPECT_EQ(store.added.size(), 1);
}

TEST_F(EventsCalendarManagerTest, FailedWritesAreLoggedAndToldToTheUser)
{
    EventsCalendarManager &manager = EventsCalendarManager::shared();
    CalendarEvent e = appointment(QStringLiteral("Termin"));
    ASSERT_TRUE(manager.addEventToCalendar(e, [&](auto id) { e.eventIdentifier = id; }));
    store.failWrites = QStringLiteral("Datenträger voll");

    bool failed = false;
    EXPECT_FALSE(manager.addEvent(appointment(QStringLiteral("Zweiter")), &failed));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(manager.addEventToCalendar(appointment(QStringLiteral("Dritter")), {}));
    e.title = QStringLiteral("Geändert");
    EXPECT_FALSE(manager.updateEvent(e));
    EXPECT_FALSE(manager.removeEvent(e));
    const QString saveError = QStringLiteral("Fehler: Der Termin konnte nicht gespeichert werden.");
    EXPECT_EQ(notices(), (QStringList{saveError, saveError, saveError,
                                      QStringLiteral("Fehler: Der Termin konnte nicht gelöscht werden.")}));
    const QString log = LogManager::errorLog();
    EXPECT_TRUE(log.contains(QStringLiteral("updateEvent(event:)"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("removeEvent(event:)")));
    EXPECT_EQ(store.stored.value(*e.eventIdentifier).title, QStringLiteral("Termin"));
}

TEST_F(EventsCalendarManagerTest, AnEndBeforeTheStartIsNeverWritten)
{
    EventsCalendarManager &manager = EventsCalendarManager::shared();
    CalendarEvent e = appointment(QStringLiteral("Termin"), client(QStringLiteral("KL01")));
    ASSERT_TRUE(manager.addEventToCalendar(e, [&](auto id) { e.eventIdentifier = id; }));
    e.eventDateTimeEnd = e.eventDateTimeStart.addSecs(-60);
    EXPECT_FALSE(manager.updateEvent(e));
    EXPECT_TRUE(store.updated.isEmpty());
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Fehler: Der Beginn darf nicht nach dem Ende liegen")});

    e.eventDateTimeEnd = e.eventDateTimeStart.addSecs(2 * 3600);
    e.desc = QStringLiteral("neu");
    EXPECT_TRUE(manager.updateEvent(e));
    const CalendarStoreEvent saved = store.stored.value(*e.eventIdentifier);
    EXPECT_EQ(saved.title, QStringLiteral("Termin mit KL01"));
    EXPECT_EQ(saved.end, e.eventDateTimeEnd);
    EXPECT_EQ(saved.notes, QStringLiteral("neu"));

    // Unknown identifiers change nothing and are no failure.
    CalendarEvent gone = appointment(QStringLiteral("Weg"));
    EXPECT_TRUE(manager.updateEvent(gone));
    EXPECT_TRUE(manager.removeEvent(gone));
    EXPECT_EQ(notices().size(), 1);
}

TEST_F(EventsCalendarManagerTest, AReadOnlyCalendarComplainsOnlyAboutLostChanges)
{
    EventsCalendarManager &manager = EventsCalendarManager::shared();
    CalendarEvent e = appointment(QStringLiteral("Termin"));
    ASSERT_TRUE(manager.addEventToCalendar(e, [&](auto id) { e.eventIdentifier = id; }));
    store.status = CalendarStore::AuthorizationStatus::restricted;
    EXPECT_TRUE(manager.updateEvent(e));
    EXPECT_TRUE(notices().isEmpty());
    e.title = QStringLiteral("Anders");
    EXPECT_FALSE(manager.updateEvent(e));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Fehler: ") + manager.accessErrorText()});
    EXPECT_TRUE(store.updated.isEmpty());
}

namespace {

// How the calendar folder refuses writes: 0 a disk mounted read-only for
// real, else the errno the store is given; what the manager and the page say.
struct RefusedCalendar
{
    const char *name;
    int refusal;
    const char *told;
    const char *shown;
};

void PrintTo(const RefusedCalendar &c, std::ostream *os)
{
    *os << c.name;
}

class ACalendarThatCannotBeWritten : public EventsCalendarManagerTest,
                                     public ::testing::WithParamInterface<RefusedCalendar>
{
};

const char *const kReadOnlyDisk = "Der Ordner „%1“ liegt auf einem schreibgeschützten Datenträger. Bitte heben Sie den "
                                  "Schreibschutz des Datenträgers auf.";

}

// The calendar folder on a disk mounted read-only (a real one where the
// tests may mount, else skipped; and the system's answer EROFS given to the
// store), or locked against changes: its appointments are shown, and the
// start, the page and a change or removal the user makes say why nothing can
// be written, with what mends it; only a folder the user may not write asks
// for the right. The file stays as it was.
TEST_P(ACalendarThatCannotBeWritten, SaysWhyAndLeavesTheFileAsItWas)
{
    const RefusedCalendar &c = GetParam();
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/privat/termin.ics");
    const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:sv-18\r\n"
                            "DTSTART;TZID=Europe/Vienna:20261218T100000\r\nDTEND;TZID=Europe/Vienna:20261218T110000\r\n"
                            "SUMMARY:Supervision\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    const QString told = QString::fromUtf8(c.told).arg(folder.path());
    IcsCalendarStore files(folder.path());
    std::optional<PrivateMount> mount;
    if (c.refusal) {
        files.setAccessProbe([&c](const QString &) {
            return IcsCalendarStore::Access{CalendarStore::AuthorizationStatus::restricted, c.refusal};
        });
    } else if (mount.emplace(folder.path(), PrivateMount::Disk::readOnly); !mount->available()) {
        GTEST_SKIP() << mount->why().toStdString();
    }
    EXPECT_EQ(files.authorizationStatus(), CalendarStore::AuthorizationStatus::restricted);
    EventsCalendarManager &manager = managerOver(files);
    EXPECT_EQ(manager.calendarInitializeError, told);
    EXPECT_EQ(manager.accessWarningText(), QString::fromUtf8(c.shown).arg(folder.path()));
    Day day(at(2026, 12, 18));
    ASSERT_EQ(day.events.size(), 1);
    CalendarEvent &shown = *day.events.first();
    shown.title = QStringLiteral("Supervision Raum 3");
    EXPECT_FALSE(manager.updateEvent(shown));
    EXPECT_FALSE(manager.removeEvent(shown));
    EXPECT_FALSE(manager.addEventToCalendar(appointment(QStringLiteral("Neu")), {}));
    EXPECT_EQ(notices(), QStringList(3, QStringLiteral("Fehler: ") + told));
    mount.reset();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), text);
    EXPECT_EQ(QDir(folder.path() + QStringLiteral("/privat")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("termin.ics")});
    CalendarStore::setCurrent(&store);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ACalendarThatCannotBeWritten,
    ::testing::Values(
        RefusedCalendar{"ReadOnlyMount", 0, kReadOnlyDisk, kReadOnlyDisk},
        RefusedCalendar{"EROFS", EROFS, kReadOnlyDisk, kReadOnlyDisk},
        RefusedCalendar{"EPERM", EPERM,
                        "Im Ordner „%1“ ist eine Datei oder der Ordner selbst gegen Änderungen gesperrt. Bitte heben Sie "
                        "die Sperre auf.",
                        "Im Ordner „%1“ ist eine Datei oder der Ordner selbst gegen Änderungen gesperrt. Bitte heben Sie "
                        "die Sperre auf."},
        RefusedCalendar{"EACCES", EACCES,
                        "Zugriff zu Kalender wurde nicht erlaubt. Bitte erlauben Sie Lesen und Schreiben im "
                        "Kalenderordner „%1“.",
                        "Der Kalenderzugriff wurde nicht erlaubt. Bitte erlauben Sie Lesen und Schreiben im "
                        "Kalenderordner „%1“."}),
    [](const ::testing::TestParamInfo<RefusedCalendar> &info) { return std::string(info.param.name); });

TEST_F(EventsCalendarManagerTest, TheGridStartsOnAMondayAndHoldsSixWeeks)
{
    struct Case
    {
        QDate inMonth;
        QDate firstCell;
    };
    // June 2026 begins on a Monday, February 2026 on a Sunday, December on a Tuesday.
    for (const Case &c : {Case{QDate(2026, 6, 20), QDate(2026, 6, 1)}, Case{QDate(2026, 2, 1), QDate(2026, 1, 26)},
                          Case{QDate(2026, 12, 31), QDate(2026, 11, 30)}}) {
        SCOPED_TRACE(c.inMonth.toString(Qt::ISODate).toStdString());
        const auto days = DayManager::getDays(QDateTime(c.inMonth, QTime(13, 0)));
        ASSERT_EQ(days.size(), 42);
        EXPECT_EQ(days.first()->date, QDateTime(c.firstCell, QTime(0, 0)));
        EXPECT_EQ(days.last()->date, QDateTime(c.firstCell.addDays(41), QTime(0, 0)));
        EXPECT_EQ(days.at(15)->date.date().month(), c.inMonth.month());
    }
    EXPECT_EQ(store.refreshes, 3);

    // Forward and back through two years never skips or repeats a month.
    QDateTime reference(QDate(2026, 1, 15), QTime(0, 0));
    for (int i = 1; i <= 24; ++i) {
        const QDateTime next = DayManager::getNextMonth(reference).at(15)->date;
        EXPECT_EQ(next.date().month(), reference.date().addMonths(1).month());
        EXPECT_EQ(DayManager::getPreviousMonth(next).at(15)->date.date().month(), reference.date().month());
        reference = next;
    }
}

TEST_F(EventsCalendarManagerTest, DayLabelsAndTheTimesANewAppointmentStartsWith)
{
    EXPECT_EQ(Day(at(2026, 12, 1)).dayString(), QStringLiteral("01.Dez."));
    EXPECT_EQ(Day(at(2026, 12, 9)).dayString(), QStringLiteral("09"));
    EXPECT_EQ(Day(at(2026, 3, 1)).dayString(), QStringLiteral("01.März"));

    struct Case
    {
        QDate day;
        int hour;
        QDateTime start;
        QDateTime end;
    };
    const QDate d(2026, 12, 14);
    const QDate summerTime(2026, 3, 29);
    for (const Case &c : {Case{d, 14, at(2026, 12, 14, 15), at(2026, 12, 14, 16)},
                          Case{d, 22, at(2026, 12, 14, 23), at(2026, 12, 14)},
                          Case{d, 23, at(2026, 12, 14), at(2026, 12, 14)},
                          Case{summerTime, 1, at(2026, 3, 29, 3), at(2026, 3, 29, 3)},
                          Case{summerTime, 0, at(2026, 3, 29, 1), at(2026, 3, 29, 3)}}) {
        SCOPED_TRACE(std::to_string(c.hour));
        const auto [start, end] = Day(QDateTime(c.day, QTime(0, 0))).newAppointmentTimes(c.hour);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(start.time(), c.start.time());
    }
}

// Series another program wrote that the calendar cannot show whole: one
// counted far past what is followed, one whose rule never chooses a day.
// Each is told once by its title, however many days are read and also when
// the manager starts again; a whole series is not mentioned.
TEST_F(EventsCalendarManagerTest, ASeriesThatCannotBeShownWholeIsToldOnceByItsTitle)
{
    QTemporaryDir folder;
    const auto series = [&](const QString &file, const QByteArray &title, const QByteArray &start, const QByteArray &rule) {
        QDir().mkpath(folder.filePath(QStringLiteral("privat")));
        QFile f(folder.filePath(QStringLiteral("privat/") + file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:" + file.toUtf8()
                + "\r\nDTSTART;TZID=Europe/Vienna:" + start + "\r\nDURATION:PT1H\r\nRRULE:" + rule + "\r\nSUMMARY:" + title
                + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    };
    series(QStringLiteral("million.ics"), "Übung mit KL01", "17000101T090000", "FREQ=DAILY;COUNT=1000000");
    series(QStringLiteral("never.ics"), "Supervision", "20260105T090000", "FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30");
    series(QStringLiteral("weekly.ics"), "Gruppe", "20260105T180000", "FREQ=WEEKLY;COUNT=100");
    IcsCalendarStore files(folder.path());
    CalendarStore::setCurrent(&files);
    EventsCalendarManager::resetShared();

    int groups = 0;
    for (int day = 14; day <= 20; ++day)
        groups += EventsCalendarManager::shared().getEvents(at(2026, 12, day)).size();
    EventsCalendarManager::resetShared();
    EventsCalendarManager::shared().getEvents(at(2026, 12, 21));
    EXPECT_EQ(groups, 1);
    const QString text = QStringLiteral("Fehler: Die Terminserie „%1“ kann nicht vollständig angezeigt werden; einige "
                                        "ihrer Termine fehlen im Kalender. Bitte prüfen Sie die Serie in dem "
                                        "Kalenderprogramm, mit dem sie angelegt wurde.");
    EXPECT_EQ(notices(), (QStringList{text.arg(QStringLiteral("Übung mit KL01")), text.arg(QStringLiteral("Supervision"))}));
    CalendarStore::setCurrent(&store);
}

namespace {

// "Supervision" on 18 December 2026 in a file another program shares, as it
// writes it: a new file renamed over the old one (a sync tool does so).
class SharedFile
{
public:
    explicit SharedFile(const QString &root) : m_path(root + QStringLiteral("/Sync/supervision.ics"))
    {
        QDir().mkpath(QFileInfo(m_path).path());
        write("SUMMARY:Supervision\r\n", "DTEND;TZID=Europe/Vienna:20261218T110000\r\n");
    }
    void write(const QByteArray &texts, const QByteArray &end, int sequence = 0)
    {
        QFile f(m_path + QStringLiteral(".neu"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\nBEGIN:VEVENT\r\nUID:sv-1\r\n"
                "DTSTAMP:20261201T080000Z\r\nSEQUENCE:"
                + QByteArray::number(sequence) + "\r\nDTSTART;TZID=Europe/Vienna:20261218T100000\r\n" + end + texts
                + "END:VEVENT\r\nEND:VCALENDAR\r\n");
        f.close();
        ASSERT_EQ(::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(m_path).constData()), 0);
    }
    // SUMMARY, DESCRIPTION, DTSTART and DTEND as the file holds them.
    QStringList fields() const
    {
        QFile f(m_path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList out;
        for (const QByteArray &line : f.readAll().split('\n'))
            for (const char *name : {"SUMMARY", "DESCRIPTION", "DTSTART", "DTEND"})
                if (line.startsWith(name))
                    out.append(QString::fromUtf8(line.trimmed()));
        return out;
    }

private:
    QString m_path;
};

}

// The page shows "Supervision"; meanwhile another program renames it and
// gives it a note, then the user changes only its end: the file keeps the
// other program's title and note with the user's end, and the page shows
// all of it. Where both change the same field (the end, the title), the
// other program's value stays, the page shows it, and the user is told what
// of theirs was not written, so it can be made again; a change both made
// alike is no conflict.
TEST_F(EventsCalendarManagerTest, AChangeWritesOnlyWhatTheUserChanged)
{
    QTemporaryDir folder;
    SharedFile file(folder.path());
    IcsCalendarStore files(folder.path());
    EventsCalendarManager &manager = managerOver(files);
    Day day(at(2026, 12, 18));
    ASSERT_EQ(day.events.size(), 1);
    CalendarEvent &shown = *day.events.first();
    ASSERT_EQ(shown.title, QStringLiteral("Supervision"));

    file.write("SUMMARY:Supervision Raum 3\r\nDESCRIPTION:Schlüssel beim Empfang\r\n",
               "DTEND;TZID=Europe/Vienna:20261218T110000\r\n", 1);
    shown.eventDateTimeEnd = at(2026, 12, 18, 11, 30);
    EXPECT_TRUE(manager.updateEvent(shown));
    EXPECT_EQ(file.fields(), (QStringList{QStringLiteral("DTSTART;TZID=Europe/Vienna:20261218T100000"),
                                          QStringLiteral("DTEND;TZID=Europe/Vienna:20261218T113000"),
                                          QStringLiteral("SUMMARY:Supervision Raum 3"),
                                          QStringLiteral("DESCRIPTION:Schlüssel beim Empfang")}));
    EXPECT_EQ(shown.title, QStringLiteral("Supervision Raum 3"));
    EXPECT_EQ(shown.desc, QStringLiteral("Schlüssel beim Empfang"));
    EXPECT_EQ(shown.eventDateTimeEnd, at(2026, 12, 18, 11, 30));
    EXPECT_TRUE(notices().isEmpty());

    // Both move the end, and both rename it; the note only the user changes.
    file.write("SUMMARY:Supervision Raum 4\r\nDESCRIPTION:Schlüssel beim Empfang\r\n",
               "DTEND;TZID=Europe/Vienna:20261218T120000\r\n", 2);
    shown.eventDateTimeEnd = at(2026, 12, 18, 12, 15);
    shown.title = QStringLiteral("Intervision");
    shown.desc = QStringLiteral("Protokoll mitbringen");
    EXPECT_TRUE(manager.updateEvent(shown));
    EXPECT_EQ(file.fields(), (QStringList{QStringLiteral("DTSTART;TZID=Europe/Vienna:20261218T100000"),
                                          QStringLiteral("DTEND;TZID=Europe/Vienna:20261218T120000"),
                                          QStringLiteral("SUMMARY:Supervision Raum 4"),
                                          QStringLiteral("DESCRIPTION:Protokoll mitbringen")}));
    EXPECT_EQ(shown.title, QStringLiteral("Supervision Raum 4"));
    EXPECT_EQ(shown.eventDateTimeEnd, at(2026, 12, 18, 12));
    EXPECT_EQ(shown.desc, QStringLiteral("Protokoll mitbringen"));
    EXPECT_EQ(notices(), QStringList{QStringLiteral(
                             "Fehler: Der Termin „Supervision Raum 4“ wurde inzwischen in einem anderen Programm "
                             "geändert. Damit diese Änderung nicht verloren geht, wurde Folgendes von Ihnen nicht "
                             "gespeichert: Titel „Intervision“, Ende 18.12.2026 12:15. Bitte prüfen Sie den Termin "
                             "und ändern Sie ihn bei Bedarf erneut.")});

    // The same end on both sides.
    file.write("SUMMARY:Supervision Raum 4\r\nDESCRIPTION:Protokoll mitbringen\r\n",
               "DTEND;TZID=Europe/Vienna:20261218T124500\r\n", 3);
    shown.eventDateTimeEnd = at(2026, 12, 18, 12, 45);
    EXPECT_TRUE(manager.updateEvent(shown));
    EXPECT_EQ(notices().size(), 1);
    EXPECT_EQ(file.fields().at(1), QStringLiteral("DTEND;TZID=Europe/Vienna:20261218T124500"));

    // Deleted by the other program, then changed here: nothing is written,
    // the call answers so, and the user learns why.
    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("Sync/supervision.ics"))));
    shown.title = QStringLiteral("Supervision verschoben");
    EXPECT_FALSE(manager.updateEvent(shown));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("Sync/supervision.ics"))));
    EXPECT_EQ(notices().last(), notAsShown.arg(QStringLiteral("Supervision Raum 4"), notChanged));
    CalendarStore::setCurrent(&store);
}

// The page shows "Supervision" on 18 December, the one appointment of its
// file; a phone's sync writes the file anew with another "Supervision" on 11
// December in front of it. The user's rename and then "Löschen" reach the
// appointment shown; the other stays as the phone wrote it.
TEST_F(EventsCalendarManagerTest, AChangeAndADeletionReachTheAppointmentShownWhereverItNowStands)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Sync/supervision.ics"));
    const auto event = [](const QByteArray &uid, const QByteArray &day, const QByteArray &summary) {
        return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20261201T080000Z\r\nDTSTART;TZID=Europe/Vienna:202612" + day
            + "T100000\r\nDTEND;TZID=Europe/Vienna:202612" + day + "T110000\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\n";
    };
    const auto writeFile = [&](const QByteArray &events) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path + QStringLiteral(".neu"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\n" + events + "END:VCALENDAR\r\n");
        f.close();
        ASSERT_EQ(::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()), 0);
    };
    const auto fileText = [&] {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    writeFile(event("sv-18", "18", "Supervision"));
    IcsCalendarStore files(folder.path());
    EventsCalendarManager &manager = managerOver(files);
    Day day(at(2026, 12, 18));
    ASSERT_EQ(day.events.size(), 1);
    CalendarEvent &shown = *day.events.first();

    const QByteArray phones = event("sv-11", "11", "Supervision");
    writeFile(phones + event("sv-18", "18", "Supervision"));
    shown.title = QStringLiteral("Supervision Raum 3");
    EXPECT_TRUE(manager.updateEvent(shown));
    QByteArray data = fileText();
    EXPECT_TRUE(data.contains(phones)) << data.toStdString();
    EXPECT_EQ(data.count("SUMMARY:Supervision Raum 3\r\n"), 1) << data.toStdString();
    EXPECT_LT(data.indexOf("UID:sv-18"), data.indexOf("SUMMARY:Supervision Raum 3"));
    EXPECT_EQ(shown.title, QStringLiteral("Supervision Raum 3"));
    EXPECT_EQ(shown.eventDateTimeStart, at(2026, 12, 18, 10));

    EXPECT_TRUE(manager.removeEvent(shown));
    data = fileText();
    EXPECT_TRUE(data.contains(phones)) << data.toStdString();
    EXPECT_FALSE(data.contains("UID:sv-18")) << data.toStdString();
    EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();
    CalendarStore::setCurrent(&store);
}

// A file of more appointments on one day than a day cell shows: the day
// holds the first ones, and the user is told once which day shows only
// some, however often it is read; the days around it are whole.
TEST_F(EventsCalendarManagerTest, ADayOfMoreAppointmentsThanShownIsToldOnce)
{
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath(QStringLiteral("privat")));
    QFile f(folder.filePath(QStringLiteral("privat/tag.ics")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n");
    const int count = IcsCalendarStore::kMaxEventsPerDay + 50;
    for (int i = 0; i < count; ++i)
        f.write("BEGIN:VEVENT\r\nUID:" + QByteArray::number(i) + "\r\nDTSTART:20261218T"
                + QTime(6, 0).addSecs(60 * i).toString(QStringLiteral("HHmmss")).toUtf8() + "Z\r\nSUMMARY:Termin "
                + QByteArray::number(i) + "\r\nEND:VEVENT\r\n");
    f.write("BEGIN:VEVENT\r\nUID:x\r\nDTSTART:20261219T100000Z\r\nSUMMARY:Am Tag danach\r\nEND:VEVENT\r\n"
            "END:VCALENDAR\r\n");
    f.close();
    IcsCalendarStore files(folder.path());
    CalendarStore::setCurrent(&files);
    EventsCalendarManager::resetShared();
    for (int read = 0; read < 2; ++read) {
        const auto shown = EventsCalendarManager::shared().getEvents(at(2026, 12, 18));
        ASSERT_EQ(shown.size(), IcsCalendarStore::kMaxEventsPerDay);
        EXPECT_EQ(shown.first()->title, QStringLiteral("Termin 0"));
    }
    EXPECT_EQ(EventsCalendarManager::shared().getEvents(at(2026, 12, 19)).size(), 1);
    EXPECT_EQ(notices(), QStringList{QStringLiteral(
                             "Fehler: Am 18.12.2026 stehen mehr Termine im Kalender, als ein Tag anzeigen kann; "
                             "gezeigt werden die ersten. Bitte prüfen Sie den Kalender in dem Programm, mit dem die "
                             "Termine angelegt wurden.")});
    CalendarStore::setCurrent(&store);
}

// Changes saved in steps go one after the other, each with what its
// appointment holds when its turn comes; nothing is written inside the call
// that asks for it, and a change waiting behind the deletion of its
// appointment goes with it. What still waits when the program ends is
// written before it ends, and each caller learns how it went.
TEST_F(EventsCalendarManagerTest, ChangesSavedInStepsGoInTurnAndNoneIsLostAtTheEnd)
{
    const QString session = store.put(stored(QStringLiteral("Sitzung"), at(2026, 12, 15, 9), at(2026, 12, 15, 10)));
    const QString intervision =
        store.put(stored(QStringLiteral("Intervision"), at(2026, 12, 15, 11), at(2026, 12, 15, 12)));
    EventsCalendarManager &manager = EventsCalendarManager::shared();
    const auto shown = manager.getEvents(at(2026, 12, 15));
    ASSERT_EQ(shown.size(), 2);
    QStringList told;
    shown.at(0)->title = QStringLiteral("Sitzung 2");
    manager.updateEventInSteps(shown.at(0), [&](bool written) {
        told.append(written ? QStringLiteral("geändert") : QStringLiteral("nicht geändert"));
    });
    manager.removeEventInSteps(shown.at(1), [&](bool removed) {
        told.append(removed ? QStringLiteral("gelöscht") : QStringLiteral("nicht gelöscht"));
    });
    shown.at(1)->title = QStringLiteral("Intervision verschoben");
    manager.updateEventInSteps(shown.at(1), [&](bool) { told.append(QStringLiteral("verschoben")); });
    shown.at(0)->title = QStringLiteral("Sitzung 3");
    EXPECT_TRUE(store.updated.isEmpty());
    EXPECT_TRUE(manager.isSaving(shown.at(1).get()));
    EXPECT_EQ(manager.savingText(), QStringLiteral("Ihre Änderung an „Sitzung 3“ wird gespeichert …"));

    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
    EXPECT_FALSE(manager.isSaving());
    EXPECT_EQ(manager.savingText(), QString());
    EXPECT_EQ(store.updated.size(), 1);
    EXPECT_EQ(store.stored.value(session).title, QStringLiteral("Sitzung 3"));
    EXPECT_EQ(store.removed, QStringList{intervision});
    EXPECT_EQ(told, (QStringList{QStringLiteral("geändert"), QStringLiteral("gelöscht")}));
    EXPECT_TRUE(notices().isEmpty());
}

// The manager made anew (a changed calendar folder) while changes wait:
// they are saved into the calendar they were read from first, and their
// callers learn it.
TEST_F(EventsCalendarManagerTest, ChangesWaitingWhenTheManagerIsMadeAnewAreSavedFirst)
{
    const QString session = store.put(stored(QStringLiteral("Sitzung"), at(2026, 12, 15, 9), at(2026, 12, 15, 10)));
    EventsCalendarManager &manager = EventsCalendarManager::shared();
    const auto shown = manager.getEvents(at(2026, 12, 15));
    ASSERT_EQ(shown.size(), 1);
    shown.at(0)->title = QStringLiteral("Sitzung 2");
    std::optional<bool> told;
    manager.updateEventInSteps(shown.at(0), [&](bool written) { told = written; });
    EXPECT_TRUE(store.updated.isEmpty());

    EventsCalendarManager::resetShared();
    EXPECT_EQ(store.stored.value(session).title, QStringLiteral("Sitzung 2"));
    EXPECT_EQ(told, std::optional<bool>(true));
    EXPECT_FALSE(EventsCalendarManager::shared().isSaving());
    EXPECT_TRUE(notices().isEmpty());
}

namespace {

// A calendar file as another program writes it: under a new name, renamed
// over the old one.
void writeCalendar(const QString &path, const QByteArray &events)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path + QStringLiteral(".neu"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\n" + events + "END:VCALENDAR\r\n");
    f.close();
    ASSERT_EQ(::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()), 0);
}

QByteArray fileText(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// An appointment on a December day, 10:00 in Vienna, with its UID line (or none).
QByteArray eventText(const QByteArray &uidLine, const QByteArray &day, const QByteArray &summary)
{
    return "BEGIN:VEVENT\r\n" + uidLine + "DTSTART;TZID=Europe/Vienna:202612" + day
        + "T100000\r\nDTEND;TZID=Europe/Vienna:202612" + day + "T110000\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\n";
}

}

// "Erster" on 10 December and "Zweiter" on 12 December, both without a
// UID, in one file: each day shows its own. "Löschen" of "Erster" leaves
// "Zweiter" as it was written; "Zweiter" is renamed twice, each time in its
// file. Renamed by another program meanwhile, it is no longer what the page
// shows: "Löschen" writes nothing and the user learns why.
TEST_F(EventsCalendarManagerTest, TwoAppointmentsWithoutUidAreEachShownChangedAndDeletedAlone)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Extern/export.ics"));
    writeCalendar(path, eventText("", "10", "Erster") + eventText("", "12", "Zweiter"));
    IcsCalendarStore files(folder.path());
    EventsCalendarManager &manager = managerOver(files);
    Day tenth(at(2026, 12, 10));
    Day twelfth(at(2026, 12, 12));
    ASSERT_EQ(tenth.events.size(), 1);
    ASSERT_EQ(twelfth.events.size(), 1);
    EXPECT_EQ(tenth.events.first()->title, QStringLiteral("Erster"));
    CalendarEvent &second = *twelfth.events.first();
    EXPECT_EQ(second.title, QStringLiteral("Zweiter"));

    EXPECT_TRUE(manager.removeEvent(*tenth.events.first()));
    const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\n";
    EXPECT_EQ(fileText(path).toStdString(),
              (head + eventText("", "12", "Zweiter") + "END:VCALENDAR\r\n").toStdString());

    for (const QString &title : {QStringLiteral("Zweiter Raum 3"), QStringLiteral("Zweiter Raum 4")}) {
        second.title = title;
        EXPECT_TRUE(manager.updateEvent(second));
        EXPECT_TRUE(fileText(path).contains("SUMMARY:" + title.toUtf8() + "\r\n"));
        EXPECT_EQ(second.title, title);
    }
    EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();

    writeCalendar(path, eventText("", "12", "Zweiter verlegt"));
    const QByteArray theirs = fileText(path);
    EXPECT_FALSE(manager.removeEvent(second));
    EXPECT_EQ(fileText(path), theirs);
    EXPECT_EQ(notices(), QStringList{notAsShown.arg(QStringLiteral("Zweiter Raum 4"), nothingDeleted)});
    CalendarStore::setCurrent(&store);
}

// A calendar folder "Praxis #2" with the file "termin#1.ics": a rename
// and "Löschen" land in the file. "Löschen" of an appointment another
// program deleted meanwhile is not answered as done: the user learns it.
TEST_F(EventsCalendarManagerTest, AFolderOrFileNamedWithAHashIsChangedAndDeletedInItsFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Praxis #2/termin#1.ics"));
    const QString other = folder.filePath(QStringLiteral("Praxis #2/anderer.ics"));
    writeCalendar(path, eventText("UID:t#1\r\n", "18", "Supervision"));
    writeCalendar(other, eventText("UID:t2\r\n", "18", "Intervision"));
    IcsCalendarStore files(folder.path());
    EventsCalendarManager &manager = managerOver(files);
    Day day(at(2026, 12, 18));
    ASSERT_EQ(day.events.size(), 2);
    // Both at 10:00, in the order of their files' names.
    CalendarEvent &shown = *day.events.last();
    ASSERT_EQ(shown.title, QStringLiteral("Supervision"));

    shown.title = QStringLiteral("Supervision Raum 3");
    EXPECT_TRUE(manager.updateEvent(shown));
    EXPECT_TRUE(fileText(path).contains("SUMMARY:Supervision Raum 3\r\n"));
    EXPECT_TRUE(manager.removeEvent(shown));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();

    ASSERT_TRUE(QFile::remove(other));
    EXPECT_FALSE(manager.removeEvent(*day.events.first()));
    EXPECT_EQ(notices(), QStringList{notAsShown.arg(QStringLiteral("Intervision"), nothingDeleted)});
    CalendarStore::setCurrent(&store);
}

// "privat/sv.ics" holds two "Supervision" on 10 December at 10:00 without a
// UID, one in "Raum 1", one in "Raum 2"; the day shows both in the file's
// order. A phone's sync removes room 2's: "Löschen" and a rename of room
// 2's as the day shows it leave room 1's as it was, and the user learns
// why nothing was written; the page is asked to read the month again. With
// the two only swapped, "Löschen" of room 2's takes room 2's.
TEST_F(EventsCalendarManagerTest, AnAppointmentWithoutUidIsNeverTakenForAnotherWithItsStartAndTitle)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("privat/sv.ics"));
    const auto room = [](const QByteArray &name) {
        return eventText({}, "10", "Supervision").replace("END:VEVENT", "LOCATION:" + name + "\r\nEND:VEVENT");
    };
    writeCalendar(path, room("Raum 1") + room("Raum 2"));
    IcsCalendarStore files(folder.path());
    EventsCalendarManager &manager = managerOver(files);
    int readAgain = 0;
    QObject page;
    QObject::connect(&CalendarSaving::shared(), &CalendarSaving::notAsShown, &page, [&] { ++readAgain; });
    Day day(at(2026, 12, 10));
    ASSERT_EQ(day.events.size(), 2);
    CalendarEvent &second = *day.events.at(1);

    writeCalendar(path, room("Raum 1"));
    const QByteArray theirs = fileText(path);
    EXPECT_FALSE(manager.removeEvent(second));
    second.title = QStringLiteral("Supervision Raum 3");
    EXPECT_FALSE(manager.updateEvent(second));
    EXPECT_EQ(fileText(path), theirs);
    EXPECT_EQ(notices(), (QStringList{notAsShown.arg(QStringLiteral("Supervision"), nothingDeleted),
                                      notAsShown.arg(QStringLiteral("Supervision"), notChanged)}));
    EXPECT_EQ(readAgain, 2);

    writeCalendar(path, room("Raum 1") + room("Raum 2"));
    manager.refresh();
    Day again(at(2026, 12, 10));
    ASSERT_EQ(again.events.size(), 2);
    writeCalendar(path, room("Raum 2") + room("Raum 1"));
    const QByteArray swapped = fileText(path);
    EXPECT_TRUE(manager.removeEvent(*again.events.at(1)));
    EXPECT_EQ(fileText(path).toStdString(), QByteArray(swapped).replace(room("Raum 2"), {}).toStdString());
    EXPECT_EQ(notices().size(), 2);
    CalendarStore::setCurrent(&store);
}

namespace {

// The VEVENT blocks of a calendar file, in its order.
QByteArrayList eventBlocks(const QByteArray &data)
{
    QByteArrayList out;
    const QByteArray end = "END:VEVENT\r\n";
    for (qsizetype at = data.indexOf("BEGIN:VEVENT"); at >= 0; at = data.indexOf("BEGIN:VEVENT", at)) {
        const qsizetype past = data.indexOf(end, at) + end.size();
        out.append(data.mid(at, past - at));
        at = past;
    }
    return out;
}

}

// Two "Supervision" on 10 December at 10:00, equal but for their stamps (an
// exporter's duplicate), without a UID or sharing one. Whichever of them the
// user renames, at once or in steps, the day shows the new title, and the
// next change, also back to what the other holds, then a note and
// "Löschen" all land on the block the user changed; the other stays as it
// was written.
TEST_F(EventsCalendarManagerTest, AChangedDuplicateStaysTheOneTheUserChanged)
{
    const auto copy = [](const QByteArray &uidLine, const QByteArray &stamp) {
        return eventText(uidLine, "10", "Supervision")
            .replace("BEGIN:VEVENT\r\n", "BEGIN:VEVENT\r\nDTSTAMP:" + stamp + "\r\n");
    };
    for (const QByteArray &uidLine : {QByteArray(), QByteArray("UID:sv\r\n")}) {
        for (const int changed : {0, 1}) {
            for (const bool inSteps : {false, true}) {
                SCOPED_TRACE(std::string(uidLine.isEmpty() ? "without UID" : "sharing a UID") + ", block " + std::to_string(changed)
                             + (inSteps ? " in steps" : " at once"));
                QTemporaryDir folder;
                const QString path = folder.filePath(QStringLiteral("privat/sv.ics"));
                const QByteArrayList written{copy(uidLine, "20261201T080000Z"), copy(uidLine, "20261202T080000Z")};
                writeCalendar(path, written.join());
                IcsCalendarStore files(folder.path());
                EventsCalendarManager &manager = managerOver(files);
                Day day(at(2026, 12, 10));
                ASSERT_EQ(day.events.size(), 2);
                const std::shared_ptr<CalendarEvent> shown = day.events.at(changed);
                const QByteArray other = written.at(1 - changed);
                const auto save = [&](bool removal) {
                    if (!inSteps)
                        return removal ? manager.removeEvent(*shown) : manager.updateEvent(*shown);
                    std::optional<bool> answer;
                    const auto done = [&answer](bool ok) { answer = ok; };
                    removal ? manager.removeEventInSteps(shown, done) : manager.updateEventInSteps(shown, done);
                    manager.saveNow();
                    return answer.value_or(false);
                };

                for (const QString &title : {QStringLiteral("Supervision Team"), QStringLiteral("Supervision")}) {
                    shown->title = title;
                    EXPECT_TRUE(save(false));
                    EXPECT_EQ(shown->title.toStdString(), title.toStdString());
                    const QByteArrayList blocks = eventBlocks(fileText(path));
                    ASSERT_EQ(blocks.size(), 2);
                    EXPECT_TRUE(blocks.at(changed).contains("SUMMARY:" + title.toUtf8() + "\r\n"));
                    EXPECT_EQ(blocks.at(1 - changed).toStdString(), other.toStdString());
                }
                shown->desc = QStringLiteral("Protokoll mitbringen");
                EXPECT_TRUE(save(false));
                EXPECT_EQ(shown->desc.toStdString(), "Protokoll mitbringen");
                QByteArrayList blocks = eventBlocks(fileText(path));
                ASSERT_EQ(blocks.size(), 2);
                EXPECT_TRUE(blocks.at(changed).contains("DESCRIPTION:Protokoll mitbringen\r\n"));
                EXPECT_EQ(blocks.at(1 - changed).toStdString(), other.toStdString());

                EXPECT_TRUE(save(true));
                EXPECT_EQ(eventBlocks(fileText(path)).join().toStdString(), other.toStdString());
                EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();
                CalendarStore::setCurrent(&store);
                EventsCalendarManager::resetShared();
            }
        }
    }
}

namespace {

// The calendar "Privat" as a sync tool keeps it: in a folder named by an id
// ("4f1c") in a sync folder of its own, its title in "displayname", linked
// into the calendar folder as "sync-privat"; chosen for new appointments.
// A start is a fresh store and manager over the same folders and settings.
class ChosenCalendar : public EventsCalendarManagerTest
{
protected:
    void SetUp() override
    {
        EventsCalendarManagerTest::SetUp();
        therapist->settings()->setCalendarSourceTitle(QStringLiteral("Privat"));
    }
    void TearDown() override
    {
        // What the manager saves as it goes goes into the store it was made over.
        EventsCalendarManager::resetShared();
        CalendarStore::setCurrent(&store);
        files.reset();
        QFile::setPermissions(target(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EventsCalendarManagerTest::TearDown();
    }

    QString target() const { return synced.filePath(QStringLiteral("4f1c")); }
    QString link() const { return root.filePath(QStringLiteral("sync-privat")); }
    void syncBack()
    {
        writeFile(target() + QStringLiteral("/displayname"), "Privat\n");
        ASSERT_TRUE(QFile::link(target(), link()));
    }
    void syncGone()
    {
        ASSERT_TRUE(QFile::remove(link()));
        ASSERT_TRUE(QDir(target()).removeRecursively());
    }
    void start()
    {
        files = std::make_unique<IcsCalendarStore>(root.path());
        manager = &managerOver(*files);
    }
    // The month read again, as a page turn reads it.
    void readMonth()
    {
        manager->refresh();
        manager->getEvents(at(2026, 12, 14));
    }
    // Saves a new appointment as the add popover does: the folder its file
    // went into, or none.
    std::optional<QString> added(const QString &title)
    {
        std::optional<QString> identifier;
        if (!manager->addEventToCalendar(appointment(title), [&](auto id) { identifier = id; }) || !identifier)
            return std::nullopt;
        return QFileInfo(files->filePath(*identifier)).path();
    }
    // The folder of the calendar Einstellungen shows as chosen; empty for "Standard".
    QString shownInEinstellungen() const
    {
        const Settings *settings = therapist->settings();
        const auto chosen = EventsCalendarManager::chosenCalendar(
            files->calendars(), settings->calendarSourceTitle(), settings->calendarSourceFolder());
        return chosen ? chosen->identifier : QString();
    }
    static QStringList entries(const QString &path)
    {
        return QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir root;
    QTemporaryDir synced;
    std::unique_ptr<IcsCalendarStore> files;
    EventsCalendarManager *manager = nullptr;
};

}

// "Privat" missing at a start, back in the run, made unreadable, removed for
// good while running, and back again: each new appointment lands where
// Einstellungen shows the calendar chosen, or is refused with why; no
// calendar folder but the default one is made for it.
TEST_F(ChosenCalendar, NewAppointmentsGoWhereEinstellungenShowsWheneverTheCalendarComesAndGoes)
{
    const QString standard = root.filePath(QStringLiteral("Sorvalin"));
    start();
    EXPECT_EQ(shownInEinstellungen(), QString());
    EXPECT_EQ(added(QStringLiteral("Erstgespräch")), standard);

    syncBack();
    readMonth();
    EXPECT_EQ(shownInEinstellungen(), QStringLiteral("sync-privat"));
    EXPECT_EQ(added(QStringLiteral("Zweitgespräch")), link());
    // Chosen again in Einstellungen.
    manager->updateCalendarSource();
    EXPECT_EQ(added(QStringLiteral("Drittgespräch")), link());
    EXPECT_EQ(entries(target()).size(), 3);

    {
        WithoutPermissionOverride asTheUser;
        ASSERT_TRUE(QFile::setPermissions(target(), {}));
        readMonth();
        EXPECT_EQ(shownInEinstellungen(), QStringLiteral("sync-privat"));
        EXPECT_EQ(added(QStringLiteral("Viertgespräch")), std::nullopt);
        EXPECT_EQ(lastNotice().toStdString(),
                  QStringLiteral("Fehler: Der Termin konnte nicht gespeichert werden. Der Kalender „Privat“ kann nicht "
                                 "gelesen werden: Der Kalenderordner ist eine Verknüpfung auf den Ordner „%1“, den "
                                 "Sorvalin nicht lesen und nicht öffnen darf (%2). Bitte geben Sie Ihrem Benutzerkonto im "
                                 "Dateimanager (unter „Eigenschaften“ › „Berechtigungen“) die Rechte, diesen Ordner zu "
                                 "lesen und zu öffnen.")
                      .arg(target(), systemErrorText(EACCES))
                      .toStdString());
    }
    ASSERT_TRUE(QFile::setPermissions(target(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_EQ(entries(target()).size(), 3);
    EXPECT_EQ(entries(standard).size(), 2);

    // Gone for good: Einstellungen shows "Standard", and the default calendar
    // takes them; no local "Privat" stands in for it.
    syncGone();
    readMonth();
    EXPECT_EQ(shownInEinstellungen(), QString());
    EXPECT_EQ(added(QStringLiteral("Fünftgespräch")), standard);
    EXPECT_EQ(entries(root.path()), QStringList{QStringLiteral("Sorvalin")});

    syncBack();
    readMonth();
    EXPECT_EQ(added(QStringLiteral("Sechstgespräch")), link());
    start();
    EXPECT_EQ(added(QStringLiteral("Siebtgespräch")), link());
    EXPECT_EQ(entries(root.path()), (QStringList{QStringLiteral("Sorvalin"), QStringLiteral("sync-privat")}));
    EXPECT_EQ(entries(target()).size(), 3);
    EXPECT_EQ(entries(standard).size(), 3);
}

// "Privat" twice: the synced one and a local folder of that title. Settings
// of an earlier version (the title alone) take the first; the one chosen by
// its folder takes them, also after a start, and is refused while it is out
// of reach rather than passed over for the other.
TEST_F(ChosenCalendar, OfTwoCalendarsOfOneTitleTheOneChosenTakesThem)
{
    syncBack();
    const QString local = root.filePath(QStringLiteral("Privat"));
    writeFile(local + QStringLiteral("/displayname"), "Privat\n");
    start();
    EXPECT_EQ(added(QStringLiteral("Erstgespräch")), local);
    int n = 0;
    for (const QString &folder : {QStringLiteral("sync-privat"), QStringLiteral("Privat")}) {
        SCOPED_TRACE(folder.toStdString());
        therapist->settings()->setCalendarSourceFolder(folder);
        manager->updateCalendarSource();
        EXPECT_EQ(shownInEinstellungen(), folder);
        EXPECT_EQ(added(QStringLiteral("Termin %1").arg(++n)), root.filePath(folder));
        start();
        EXPECT_EQ(added(QStringLiteral("Termin %1").arg(++n)), root.filePath(folder));
    }
    therapist->settings()->setCalendarSourceFolder(QStringLiteral("sync-privat"));
    WithoutPermissionOverride asTheUser;
    ASSERT_TRUE(QFile::setPermissions(target(), {}));
    EXPECT_EQ(added(QStringLiteral("Termin %1").arg(++n)), std::nullopt);
    EXPECT_EQ(entries(local).size(), 4);
}

// A sync tool's folder not mounted, or made anew, leaves an empty folder
// where "Privat" was, linked in or lying in the calendar folder itself. It
// keeps its title and counts as out of reach, in the run and after a start:
// named above the month, a new appointment refused, nothing written into it
// or made beside it. Once it holds its displayname again, it takes them.
TEST_F(ChosenCalendar, ACalendarFolderFoundEmptyKeepsItsTitleAndTakesNothingUntilItIsBack)
{
    const struct
    {
        const char *what;
        QString folder;
        QString name;
        QString why;
    } cases[] = {
        {"linked in", target(), QStringLiteral("sync-privat"),
         QStringLiteral("Der Kalenderordner ist eine Verknüpfung auf den Ordner „%1“, der leer ist (vielleicht ist er "
                        "gerade nicht eingebunden, oder das Programm, das ihn abgleicht, legt ihn neu an). Sobald er "
                        "wieder eingebunden ist, wird der Kalender wieder angezeigt")
             .arg(target())},
        {"in the calendar folder", root.filePath(QStringLiteral("4f1c")), QStringLiteral("4f1c"),
         QStringLiteral("Der Kalenderordner ist leer (vielleicht ist er gerade nicht eingebunden, oder das Programm, das "
                        "ihn abgleicht, legt ihn neu an). Sobald er wieder eingebunden ist, wird der Kalender wieder "
                        "angezeigt")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.folder + QStringLiteral("/displayname"), "Privat\n");
        writeFile(c.folder + QStringLiteral("/za.ics"),
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:za\r\nDTSTART:20261214T070000Z\r\n"
                  "DURATION:PT1H\r\nSUMMARY:Zahnarzt\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        if (c.folder == target())
            ASSERT_TRUE(QFile::link(target(), link()));
        start();
        readMonth();
        const QStringList before = entries(root.path());

        ASSERT_TRUE(QDir(c.folder).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(c.folder));
        for (const bool restart : {false, true}) {
            SCOPED_TRACE(restart ? "after a start" : "in the run");
            if (restart)
                start();
            readMonth();
            EXPECT_EQ(shownInEinstellungen(), c.name);
            EXPECT_EQ(manager->filesNotShownText().toStdString(),
                      QStringLiteral("Der Kalender „Privat“ („%1“) wird nicht angezeigt: %2.")
                          .arg(root.filePath(c.name), c.why)
                          .toStdString());
            EXPECT_EQ(added(QStringLiteral("Elternabend")), std::nullopt);
            EXPECT_EQ(lastNotice().toStdString(),
                      QStringLiteral("Fehler: Der Termin konnte nicht gespeichert werden. Der Kalender „Privat“ kann "
                                     "nicht gelesen werden: %1.")
                          .arg(c.why)
                          .toStdString());
            EXPECT_EQ(entries(c.folder), QStringList());
            EXPECT_EQ(entries(root.path()), before);
        }

        writeFile(c.folder + QStringLiteral("/displayname"), "Privat\n");
        readMonth();
        EXPECT_EQ(manager->filesNotShownText(), QString());
        EXPECT_EQ(added(QStringLiteral("Elternabend")), root.filePath(c.name));
        EXPECT_EQ(entries(root.path()), before);

        EventsCalendarManager::resetShared();
        if (c.folder == target())
            ASSERT_TRUE(QFile::remove(link()));
        ASSERT_TRUE(QDir(c.folder).removeRecursively());
    }
}

// "chmod -R 600" over the whole calendar folder leaves it readable and
// writable, but not to be opened: that right is named, with the step that
// gives it, for the folder and then for each calendar folder in it.
TEST_F(EventsCalendarManagerTest, AFolderThatMayNotBeOpenedAsksForThatRight)
{
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("Kalender"));
    const QString praxis = root + QStringLiteral("/Praxis");
    writeFile(praxis + QStringLiteral("/displayname"), "Praxis\n");
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(root, owner);
        QFile::setPermissions(praxis, owner);
        EventsCalendarManager::resetShared();
        CalendarStore::setCurrent(&store);
    });
    ASSERT_TRUE(QFile::setPermissions(praxis, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner));
    const QString step = QStringLiteral("(%1). Bitte geben Sie Ihrem Benutzerkonto im Dateimanager (unter "
                                        "„Eigenschaften“ › „Berechtigungen“) das Recht, diesen Ordner zu öffnen.")
                             .arg(systemErrorText(EACCES));
    IcsCalendarStore files(root);
    WithoutPermissionOverride asTheUser;
    EventsCalendarManager &manager = managerOver(files);
    const QString told = QStringLiteral("Sorvalin darf den Ordner „%1“ nicht öffnen ").arg(root) + step;
    EXPECT_EQ(manager.calendarInitializeError, told);
    EXPECT_EQ(manager.accessWarningText(), told);
    EXPECT_FALSE(manager.addEventToCalendar(appointment(QStringLiteral("Erstgespräch")), {}));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Fehler: ") + told});

    ASSERT_TRUE(QFile::setPermissions(root, owner));
    manager.refresh();
    manager.getEvents(at(2026, 12, 14));
    EXPECT_EQ(manager.filesNotShownText(),
              QStringLiteral("„%1“ wird nicht angezeigt: Sorvalin darf den Kalenderordner nicht öffnen ").arg(praxis)
                  + step);
}

// The month read, the folder of an appointment is left to be written but
// not read (0300): a change or removal is refused with why, whole or in the
// steps the page saves in, and the file stays as it was.
TEST_F(EventsCalendarManagerTest, AChangeInAFolderThatMayNoLongerBeReadIsRefusedWithWhy)
{
    QTemporaryDir folder;
    const QString praxis = folder.filePath(QStringLiteral("Praxis"));
    const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:sv\r\n"
                            "DTSTART:20261218T090000Z\r\nDURATION:PT1H\r\nSUMMARY:Supervision\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    writeFile(praxis + QStringLiteral("/sv.ics"), text);
    IcsCalendarStore files(folder.path());
    EventsCalendarManager &manager = managerOver(files);
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(praxis, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EventsCalendarManager::resetShared();
        CalendarStore::setCurrent(&store);
    });
    const auto shown = manager.getEvents(at(2026, 12, 18));
    ASSERT_EQ(shown.size(), 1);
    ASSERT_TRUE(QFile::setPermissions(praxis, QFile::WriteOwner | QFile::ExeOwner));
    const QString why = QStringLiteral(" Der Kalender „Praxis“ kann nicht gelesen werden: Sorvalin darf den "
                                       "Kalenderordner nicht lesen (%1). Bitte geben Sie Ihrem Benutzerkonto im "
                                       "Dateimanager (unter „Eigenschaften“ › „Berechtigungen“) das Recht, diesen "
                                       "Ordner zu lesen.")
                            .arg(systemErrorText(EACCES));
    const QString notSaved = QStringLiteral("Fehler: Der Termin konnte nicht gespeichert werden.") + why;
    WithoutPermissionOverride asTheUser;
    shown.first()->title = QStringLiteral("Supervision Raum 3");
    EXPECT_FALSE(manager.updateEvent(*shown.first()));
    EXPECT_EQ(lastNotice().toStdString(), notSaved.toStdString());

    shown.first()->title = QStringLiteral("Supervision Raum 4");
    std::optional<bool> written;
    manager.updateEventInSteps(shown.first(), [&](bool ok) { written = ok; });
    manager.saveNow();
    EXPECT_EQ(written, false);
    EXPECT_EQ(lastNotice().toStdString(), notSaved.toStdString());

    EXPECT_FALSE(manager.removeEvent(*shown.first()));
    EXPECT_EQ(lastNotice().toStdString(),
              (QStringLiteral("Fehler: Der Termin konnte nicht gelöscht werden.") + why).toStdString());
    EXPECT_EQ(notices().size(), 3);
    EXPECT_EQ(readAll(praxis + QStringLiteral("/sv.ics")), text);
}

// The titles of calendar folders named otherwise than their calendar are
// kept in the user's settings file; where it may not be written, the user
// learns it once, with the file and why, and the calendar is shown all the
// same.
TEST_F(EventsCalendarManagerTest, CalendarTitlesThatCannotBeKeptAreToldOnceWithTheFileAndWhy)
{
    QTemporaryDir folder;
    QTemporaryDir synced;
    writeFile(synced.filePath(QStringLiteral("4f1c/displayname")), "Privat\n");
    ASSERT_TRUE(QFile::link(synced.filePath(QStringLiteral("4f1c")), folder.filePath(QStringLiteral("sync-privat"))));
    const QString conf = Paths::userSettingsFile();
    writeFile(conf, "[Links]\nhelp=https://sorvalin.example/\n");
    ASSERT_TRUE(QFile::setPermissions(conf, QFile::ReadOwner));
    IcsCalendarStore files(folder.path());
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(conf, QFile::ReadOwner | QFile::WriteOwner);
        EventsCalendarManager::resetShared();
        CalendarStore::setCurrent(&store);
    });
    WithoutPermissionOverride asTheUser;
    EventsCalendarManager &manager = managerOver(files);
    for (int read = 0; read < 2; ++read) {
        manager.refresh();
        manager.getEvents(at(2026, 12, 14));
    }
    EXPECT_EQ(notices(),
              QStringList{QStringLiteral("Fehler: Sorvalin kann die Namen Ihrer Kalender nicht in der Datei „%1“ "
                                         "festhalten. Sorvalin darf diese Datei nicht ändern (%2). Bitte geben Sie Ihrem "
                                         "Benutzerkonto im Dateimanager (unter „Eigenschaften“ › „Berechtigungen“) das "
                                         "Recht, sie zu ändern. Bis dahin erkennt Sorvalin einen Kalender, dessen Ordner "
                                         "beim nächsten Start nicht erreichbar ist, nicht an seinem Namen.")
                              .arg(conf, systemErrorText(EACCES))});
    EXPECT_EQ(files.calendars().size(), 1);
    EXPECT_EQ(files.calendars().first().title, QStringLiteral("Privat"));
}
