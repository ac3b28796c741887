#include "shell/SetupProgress.h"

namespace {
SetupProgress::Handler &handler()
{
    static SetupProgress::Handler h;
    return h;
}
}

void SetupProgress::setHandler(Handler h)
{
    handler() = std::move(h);
}

void SetupProgress::report(const QString &text)
{
    if (handler())
        handler()(text);
}

QString SetupProgress::autoBackupText(int percent)
{
    return QStringLiteral("Tägliches Backup … %1 %").arg(percent);
}
