#pragma once
// The main window that follows the login. It holds the shell, keeps the one
// autosave timer running, and cleans up when it closes.

#include <QMainWindow>

class ShellViewController;
class TutorialShellViewController;

class MainWindowController : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindowController(QWidget *parent = nullptr);
    ~MainWindowController() override;

    ShellViewController *shellViewController() const { return m_shell; }
    TutorialShellViewController *tutorialShell() const { return m_tutorialShell; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ShellViewController *m_shell = nullptr;
    TutorialShellViewController *m_tutorialShell = nullptr;
};
