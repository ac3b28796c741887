#pragma once
// Notes for developers (a server's answer, a missing notification service):
// Qt's log category "sorvalin.developer", silent unless turned on with
// QT_LOGGING_RULES="sorvalin.developer.info=true". A normal start prints
// nothing on the terminal; failures the user or support need go to the error
// log instead.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(developerLog)

#define LOG_DEVELOPER(message) qCInfo(developerLog).noquote() << (message)
