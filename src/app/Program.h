#pragma once

#include <QStringList>

#include <memory>

class AppDelegate;
class LoginWindow;
class MainWindowController;

// The program as main() runs it, without what belongs to the process (the
// QApplication, the single-instance claim, signals, the crash handler, the
// desktop's notification and alert services, which the caller installs
// first): every service wired, the login window shown, the main window made
// when the login finishes. The tests start the whole program through it too.
class Program
{
public:
    Program();
    // Windows first, then the stores, then the services: nothing that
    // watches a store may outlive it.
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // The folders one running program holds locked: the stores and the
    // documents (another XDG_DATA_HOME on the same home still writes the
    // same document image).
    static QStringList lockedFolders();

    AppDelegate &delegate();
    LoginWindow *loginWindow() const;
    // nullptr until a login has finished.
    MainWindowController *mainWindow() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
