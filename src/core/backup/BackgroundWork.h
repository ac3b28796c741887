#pragma once
// Long steps of backups and restores (store copies, archives, runs of the
// disk-image tool) run on a worker thread while the caller waits in a local
// event loop that takes no user input: the window keeps painting its
// progress, and nothing the user does reaches the program meanwhile. The
// store, the records and the windows stay on the main thread.

#include <QString>

#include <functional>

class BackgroundWork
{
public:
    // Runs `work` on a worker thread and returns when it has ended. Called
    // off the main thread, or without an application object, it runs `work`
    // directly.
    static void run(const std::function<void()> &work);

    // A handler that may be called from the worker: the call is handed to
    // the main thread, in order.
    static std::function<void(const QString &)> onMainThread(std::function<void(const QString &)> handler);
};
