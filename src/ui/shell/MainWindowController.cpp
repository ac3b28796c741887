#include "shell/MainWindowController.h"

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

    m_shell = new ShellViewController(this);
    setCentralWidget(m_shell);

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
    RunMainWindowCloseSteps();
    event->accept();
}
