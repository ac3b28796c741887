#pragma once
// Runs the event loop until a condition holds, for answers that arrive over
// the network, from other processes or from timers; gives up after the limit
// so a test fails, never hangs. The limit only ends a wait that would fail
// anyway: it is generous, so that a loaded two-core machine still passes.

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

inline constexpr int kGenerousWaitMs = 120000;

// true as soon as the condition was seen to hold (it is not asked again).
template<class Condition>
bool waitUntil(Condition done, int limitMs = kGenerousWaitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
