#pragma once
// Long work of the store on the interface thread (the check and rebuild of
// the indexes of a large table) shows itself. The work runs on a thread of
// its own with the store's connection while the calling thread waits for
// it and has the display that the interface installed show how far it is,
// about every 100 ms. The store is busy meanwhile, so a display paints and
// does nothing more: no event loop, no record read. Without a display the
// work runs on the calling thread.

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

struct sqlite3;

namespace store {

class LongWork
{
public:
    // Shows `text` at `percent`; a negative percent takes it away.
    using Display = std::function<void(const QString &text, int percent)>;
    // `showAfter`: work done sooner shows nothing.
    static void setDisplay(Display display, std::chrono::milliseconds showAfter = std::chrono::milliseconds(100));

    // The statements that `db` runs from now until this ends are the work,
    // shown as `text`: how far it is, is the share of SQLite's steps in
    // `estimatedSteps`.
    LongWork(sqlite3 *db, qint64 estimatedSteps, const QString &text);
    ~LongWork();
    LongWork(const LongWork &) = delete;
    LongWork &operator=(const LongWork &) = delete;

    // Runs `work`, which uses no connection but `db` and nothing of Qt's
    // but its plain values, and returns when it has ended.
    void run(const std::function<void()> &work);

private:
    void show();

    sqlite3 *m_db;
    qint64 m_estimatedSteps;
    QString m_text;
    std::atomic<qint64> m_steps{0};
    QElapsedTimer m_since;
    bool m_shown = false;
};

}
