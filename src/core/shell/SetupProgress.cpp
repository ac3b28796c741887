/*
 * Passes progress texts to one installed handler and remembers the last, so that keepAnswering can
 * repeat it.
 */
#include "shell/SetupProgress.h"

namespace {
SetupProgress::Handler &handler()
{
    static SetupProgress::Handler h;
    return h;
}
QString &lastText()
{
    static QString text;
    return text;
}
}

void SetupProgress::setHandler(Handler h)
{
    handler() = std::move(h);
}

void SetupProgress::report(const QString &text)
{
    // Stored even without a handler; one installed later gets it from keepAnswering.
    lastText() = text;
    if (handler())
        handler()(text);
}

void SetupProgress::keepAnswering()
{
    if (handler())
        handler()(lastText());
}

QString SetupProgress::autoBackupText(int percent)
{
    return QStringLiteral("Tägliches Backup … %1 %").arg(percent);
}
