/*
 * Gives the process a TZ when it has none.
 */
#include "shell/LocalTimeZone.h"

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

void pinLocalTimeZone()
{
    // An empty TZ counts as set.
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    qputenv("TZ", ":/etc/localtime");
    tzset();
}
