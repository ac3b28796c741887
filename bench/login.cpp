// From the accepted login to the main window on the large practice
// (LargePractice.h), in a fresh process: the program's own setup steps after
// the login (the automatic backup of the day, the therapist loaded, the
// catalogues and texts, the cash register; the account server is not
// reachable), then the main window with its pages, until the dashboard,
// the first page, has drawn its first frame and counted.

#include "LargePractice.h"
#include "common/FirstDisplay.h"

#include "AppServices.h"
#include "MainWindowPages.h"
#include "shell/AppDelegate.h"
#include "shell/DashboardViewController.h"
#include "shell/MainWindowController.h"
#include "shell/PostLoginSetup.h"

#include <QLabel>

#include <cstdio>
#include <cstdlib>

namespace {

const bool loginToMainWindow = registerFirstDisplay(
    "BM_LoginToMainWindow",
    {{},
     [](Therapist *) {
         // Nothing answers here: each call fails at once.
         qputenv("SORVALIN_ACCOUNT_URL", "http://127.0.0.1:9/account/");
         static AppDelegate delegate;
         AppState::appDelegate = &delegate;
         installAppServices(delegate);
         AppState::loginUserName = QStringLiteral("bench");
     },
     [](Therapist *) -> QWidget * {
         if (PostLoginSetup() != PostLoginOutcome::Ready) {
             std::fprintf(stderr, "the setup after the login failed\n");
             std::exit(4);
         }
         auto *window = new MainWindowController;
         installPages(*window->shellViewController());
         return window;
     },
     [](QWidget *) {
         const DashboardViewController *dashboard = DashboardViewController::current;
         return dashboard && dashboard->totalNumberOfSessionsLabel->text() != QStringLiteral("…");
     },
     true});

}
