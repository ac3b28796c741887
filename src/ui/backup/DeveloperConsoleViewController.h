#pragma once
// The hidden maintenance window for support work, opened from the login
// window when the console name is typed as the user name. Its buttons and
// check boxes run the operations of DeveloperConsole with the texts of its
// fields; the window keeps no state of its own beyond them.

#include <QWidget>

class QLineEdit;

class DeveloperConsoleViewController : public QWidget
{
    Q_OBJECT
public:
    explicit DeveloperConsoleViewController(QWidget *parent = nullptr);

    // Opens the console window, or raises the one already open.
    static DeveloperConsoleViewController *present();

    QLineEdit *textBoxReferencenumber = nullptr;
    QLineEdit *refNrChangePaid = nullptr;
    QLineEdit *refNr = nullptr;
    QLineEdit *tbChangeRefNrSource = nullptr;
    QLineEdit *tbChangeRefNrTarget = nullptr;
    QLineEdit *deleteRefOfSesionName = nullptr;

    // Chooses a backup archive and unpacks it beside itself.
    void extractBackup();
};
