#pragma once
// Runs the event loop until a condition holds, for answers that arrive over
// the network; gives up after the time limit so a test fails, never hangs.

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

template<class Condition>
bool waitUntil(Condition done, int limitMs = 20000)
{
    QDeadlineTimer deadline(limitMs);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}
