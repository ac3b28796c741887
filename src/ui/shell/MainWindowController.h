#pragma once
// The main window that follows the login. It holds the shell, keeps the one
// autosave timer running, and cleans up when it closes.

#include <QMainWindow>

class ShellViewController;

class MainWindowController : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindowController(QWidget *parent = nullptr);
    ~MainWindowController() override;

    ShellViewController *shellViewController() const { return m_shell; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ShellViewController *m_shell = nullptr;
};
