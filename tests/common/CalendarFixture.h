/*
 * Sets the time zone before any test runs, then gives each test a login, an empty set of clients
 * to fill and a new shared calendar manager. client() adds to the therapist, at() and stored()
 * build dates and events, and notices() reads back what was posted. stored() only returns the
 * event; putting it into the store is up to the test.
 */
#pragma once
// A logged-in therapist with clients, the recording calendar store behind a
// fresh calendar manager, and recorded notifications.
//
// The calendar suites run in Vienna time, so summer-time days are real.

#include "ModelFixture.h"

#include "calendar/EventsCalendarManager.h"
#include "calendar/RecordingCalendarStore.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Settings.h"
#include "shell/RecordingNotificationCenter.h"
#include "shell/UserNotification.h"

#include <QCoreApplication>

#include <cstdlib>
#include <ctime>

// Initialised before main, so the zone holds before the first test makes a local time. In it 29
// March 2026 has only 23 hours.
inline const bool calendarTestsRunInVienna = [] {
    setenv("TZ", "Europe/Vienna", 1);
    tzset();
    return true;
}();

class CalendarFixture : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        UserNotification::resetForTests();
        therapist = login();
        EventsCalendarManager::resetShared();
    }
    void TearDown() override
    {
        EventsCalendarManager::resetShared();
        TherapistManager::currentTherapist = nullptr;
        ModelFixture::TearDown();
    }

    Client *client(const QString &codeName)
    {
        Client *c = Client::create();
        // Counted, so ids stay distinct (ID1, ID2) even for equal code names.
        c->setId(QStringLiteral("ID") + QString::number(++counter));
        c->person()->setCodeName(codeName);
        c->person()->setFirstName(QStringLiteral("Vorname"));
        c->person()->setLastName(QStringLiteral("Nachname"));
        therapist->addClient(c);
        return c;
    }
    static QDateTime at(int y, int m, int d, int h = 0, int min = 0)
    {
        return QDateTime(QDate(y, m, d), QTime(h, min));
    }
    CalendarStoreEvent stored(const QString &title, const QDateTime &start, const QDateTime &end, bool allDay = false)
    {
        CalendarStoreEvent e;
        e.title = title;
        e.start = start;
        e.end = end;
        e.isAllDay = allDay;
        return e;
    }
    // The notifications posted so far as "title: body".
    QStringList notices()
    {
        // Lets queued events run first, so notifications posted through the event loop are
        // included.
        QCoreApplication::processEvents();
        QStringList out;
        for (const NotificationRequest &r : notifications.posted)
            out.append(r.title + QStringLiteral(": ") + r.body);
        return out;
    }

    RecordingNotificationCenter notifications;
    RecordingCalendarStore store;
    Therapist *therapist = nullptr;
    int counter = 0;
};
