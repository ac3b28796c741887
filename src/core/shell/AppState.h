#pragma once
// Process-wide state: who is logged in, the data key, and a few switches.
// Read and written on the main thread only.

#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class AppDelegate;
class SoftwareDataDeposit;

namespace AppState {

// The application delegate of the running program; set once by main.
inline AppDelegate *appDelegate = nullptr;

// The data password from the login; none means nobody is logged in.
inline std::optional<QString> dataKey;
inline std::optional<QString> loginPassword;
inline std::optional<QString> loginUserName;
inline int organisationId = 0;
inline QString callId;
inline bool tutorialActive = false;
// Switched by the developer console only.
inline bool demoModeActive = false;

// Cache of the one general-data record; fill it through fetchOrCreate().
inline SoftwareDataDeposit *softwareDataDeposit = nullptr;

// Subscriptions that live as long as the process; nothing removes them.
inline std::vector<QMetaObject::Connection> globalDisposables;

// Set by the main window when it loads: closes it.
inline std::function<void()> closeMainWindowAction;
// The main window's closing steps ran (its closing, or a quit): closing the
// window ends in a quit, which must not save and detach a second time.
inline bool closeStepsRan = false;

inline const QStringList dateFormats = {
    QStringLiteral("dd.MM.yyyy HH:mm"),
    QStringLiteral("dd.MM.yyyy HH:mm:ss"),
    QStringLiteral("yyyy-MM-dd"),
    QStringLiteral("dd.MM.yyyy"),
};

// Back to the state of a fresh process; for tests.
void resetForTests();

}
