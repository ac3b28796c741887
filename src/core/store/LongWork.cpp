/*
 * Counts the steps SQLite takes on a connection and turns them into a percentage for a display
 * installed once for the whole process. The constructor hooks the counter into the connection,
 * run() moves the work to a worker thread while the caller repaints between timed waits, and the
 * destructor unhooks the counter and clears the display.
 */
#include "store/LongWork.h"

#include <QCoreApplication>
#include <QThread>

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace store {

namespace {

struct Installed
{
    LongWork::Display display;
    std::chrono::milliseconds showAfter{0};
};

Installed &installed()
{
    static Installed i;
    return i;
}

constexpr int stepsPerCall = 1000;
constexpr std::chrono::milliseconds showEvery(100);

// Called about every 1000 steps; returning 0 lets the statement go on, any other value would
// interrupt it.
int countSteps(void *steps)
{
    static_cast<std::atomic<qint64> *>(steps)->fetch_add(stepsPerCall, std::memory_order_relaxed);
    return 0;
}

}

void LongWork::setDisplay(Display display, std::chrono::milliseconds showAfter)
{
    installed() = {std::move(display), showAfter};
}

LongWork::LongWork(sqlite3 *db, qint64 estimatedSteps, const QString &text)
    : m_db(db), m_estimatedSteps(estimatedSteps), m_text(text)
{
    m_since.start();
    sqlite3_progress_handler(m_db, stepsPerCall, countSteps, &m_steps);
}

LongWork::~LongWork()
{
    // The handler points at m_steps, so it must be gone before this object is.
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    if (m_shown && installed().display)
        installed().display(QString(), -1);
}

void LongWork::show()
{
    const Installed &shown = installed();
    if (!shown.display || m_since.elapsed() < shown.showAfter.count())
        return;
    // With 90000 steps expected, 45000 done give 50 percent; 95000 would give 105 and are held at
    // 99.
    const qint64 done = m_steps.load(std::memory_order_relaxed);
    // The estimate may fall short: the end is only shown by the display going.
    const int percent = m_estimatedSteps > 0 ? int(qMin<qint64>(99, done * 100 / m_estimatedSteps)) : 0;
    m_shown = true;
    shown.display(m_text, percent);
}

void LongWork::run(const std::function<void()> &work)
{
    // A display paints widgets: only the interface thread's work shows.
    const QCoreApplication *app = QCoreApplication::instance();
    if (!installed().display || !app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    show();
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread worker([&] {
        work();
        const std::lock_guard lock(mutex);
        done = true;
        ended.notify_one();
    });
    std::unique_lock lock(mutex);
    while (!ended.wait_for(lock, showEvery, [&] { return done; })) {
        // Unlocked while painting, so the worker can set `done` without waiting for the display.
        lock.unlock();
        show();
        lock.lock();
    }
    lock.unlock();
    worker.join();
}

}
