/*
 * Both functions turn on whether the caller is on the application's thread: only there does run
 * start a worker, and only elsewhere do wrapped handlers queue their text.
 */
#include "backup/BackgroundWork.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <memory>

namespace {
bool onMainThreadNow()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
}

void BackgroundWork::run(const std::function<void()> &work)
{
    if (!onMainThreadNow()) {
        work();
        return;
    }
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create(work));
    // Queued: a worker that ends before the loop starts still ends it.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The finished signal comes shortly before the thread really ends, and a QThread must not be
    // destroyed while running.
    thread->wait();
}

std::function<void(const QString &)> BackgroundWork::onMainThread(std::function<void(const QString &)> handler)
{
    // An empty handler stays empty, so callers can still test the result.
    if (!handler)
        return {};
    return [handler](const QString &text) {
        if (onMainThreadNow() || !QCoreApplication::instance()) {
            handler(text);
            return;
        }
        // Captured by value: the worker has moved on when this runs.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handler, text] { handler(text); }, Qt::QueuedConnection);
    };
}
