#pragma once
// Puts the process, while the object lives, in a fixed-offset time zone
// whose calendar day is not UTC's at this moment, so a day read in UTC
// shows as the wrong one. The clock stays the real one. Qt reads the local
// zone through the C library, so TZ and tzset are all it takes; the zone set
// before (the one pinned at start) comes back at the end.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QtGlobal>

#include <ctime>

class LocalDayApartFromUtc
{
public:
    LocalDayApartFromUtc() : m_hadZone(qEnvironmentVariableIsSet("TZ")), m_zone(qgetenv("TZ"))
    {
        // Twelve hours behind is on the day before until 12:00 UTC, fourteen
        // ahead on the day after from 10:00 UTC: the local day stays put for
        // an hour at least either way.
        const bool morning = QDateTime::currentDateTimeUtc().time().hour() < 11;
        qputenv("TZ", morning ? QByteArrayLiteral("<-12>+12") : QByteArrayLiteral("<+14>-14"));
        tzset();
    }
    ~LocalDayApartFromUtc()
    {
        if (m_hadZone)
            qputenv("TZ", m_zone);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalDayApartFromUtc(const LocalDayApartFromUtc &) = delete;
    LocalDayApartFromUtc &operator=(const LocalDayApartFromUtc &) = delete;

    // The local day, and whether UTC's is another one now.
    static QDate today() { return QDate::currentDate(); }
    static bool apart() { return QDate::currentDate() != QDateTime::currentDateTimeUtc().date(); }

private:
    bool m_hadZone;
    QByteArray m_zone;
};
