#pragma once
// Puts the process, while the object lives, in a fixed-offset time zone
// whose calendar day is not UTC's at this moment, so a day read in UTC
// shows as the wrong one. The clock stays the real one; the zone set before
// comes back at the end.

#include "LocalZone.h"

#include <QDate>
#include <QDateTime>

class LocalDayApartFromUtc
{
public:
    // The local day, and whether UTC's is another one now.
    static QDate today() { return QDate::currentDate(); }
    static bool apart() { return QDate::currentDate() != QDateTime::currentDateTimeUtc().date(); }

private:
    // Twelve hours behind is on the day before until 12:00 UTC, fourteen
    // ahead on the day after from 10:00 UTC: the local day stays put for an
    // hour at least either way.
    LocalZone m_zone{QDateTime::currentDateTimeUtc().time().hour() < 11 ? QByteArrayLiteral("<-12>+12")
                                                                         : QByteArrayLiteral("<+14>-14")};
};
