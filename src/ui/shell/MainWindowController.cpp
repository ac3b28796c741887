#include "shell/MainWindowController.h"

#include "onboarding/TutorialShellViewController.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/SaveHook.h"
#include "shell/ShellHooks.h"
#include "shell/ShellViewController.h"

#include <QCloseEvent>
#include <QPointer>

MainWindowController::MainWindowController(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Sorvalin"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(1280, 800);
    setMinimumSize(980, 640);

    SaveHook::current().startAutoSave();
    // A document image left mounted by an earlier run holds decrypted files.
    if (shellHooks().detachAllMountedDevices)
        shellHooks().detachAllMountedDevices();

    // The shell, with the tutorial's panel below it while that runs.
    m_tutorialShell = new TutorialShellViewController(this);
    m_shell = m_tutorialShell->shell();
    setCentralWidget(m_tutorialShell);
    if (TutorialShellViewController::shared)
        TutorialShellViewController::shared->mainWindow = this;

    if (AppState::appDelegate)
        AppState::appDelegate->populateMenuBar(this);

    QPointer<MainWindowController> self(this);
    AppState::closeMainWindowAction = [self] {
        if (self)
            self->close();
    };
}

MainWindowController::~MainWindowController() = default;

void MainWindowController::closeEvent(QCloseEvent *event)
{
    // The window is the way back to changes that cannot be saved now: once
    // it is closed, the program ends. "Abbrechen" keeps it open.
    if (!AppState::closeStepsRan && AppState::appDelegate && !AppState::appDelegate->confirmLosingUnsavedChanges()) {
        event->ignore();
        return;
    }
    // The quit that follows the last window's closing finds them done.
    if (!AppState::closeStepsRan) {
        AppState::closeStepsRan = true;
        RunMainWindowCloseSteps();
    }
    event->accept();
}
