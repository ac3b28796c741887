#pragma once
// Puts the process, while the object lives, in the time zone named (a TZ
// value such as "Europe/Vienna"); the zone set before (the one pinned at
// start) comes back at the end. Qt reads the local zone through the C
// library, so TZ and tzset are all it takes.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

class LocalZone
{
public:
    explicit LocalZone(const QByteArray &zone) : m_hadZone(qEnvironmentVariableIsSet("TZ")), m_zone(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        if (m_hadZone)
            qputenv("TZ", m_zone);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone &) = delete;
    LocalZone &operator=(const LocalZone &) = delete;

private:
    bool m_hadZone;
    QByteArray m_zone;
};
