#include "shell/LocalTimeZone.h"

#include <QtGlobal>

#include <ctime>

void pinLocalTimeZone()
{
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    qputenv("TZ", ":/etc/localtime");
    tzset();
}
