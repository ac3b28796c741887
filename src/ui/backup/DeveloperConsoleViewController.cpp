/*
 * Builds the developer console, a window of fields, buttons and switches in four groups, wired
 * mainly to functions of DeveloperConsole that do the actual work. Fields are read at the moment
 * of a click, and switches take their first state from the program's flags when the window is
 * built. The three helpers create the widgets and connect them, so the constructor is mostly
 * layout. present() keeps a single window open at a time and builds a new one after it was closed.
 */
#include "backup/DeveloperConsoleViewController.h"

#include "backup/DeveloperConsole.h"
#include "backup/TestViewController.h"
#include "model/EncryptedTransformers.h"
#include "shell/AppState.h"
#include "shell/FileDialog.h"
#include "shell/Theme.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <functional>

namespace {

// The button's parent is also the context of the connection, so the action cannot run after the
// group box is destroyed. That matters for actions that capture the page. The object name gives
// each button a fixed key that does not depend on its German title.
QPushButton *makeButton(QWidget *parent, const QString &objectName, const QString &title,
                        const std::function<void()> &action)
{
    auto *b = new QPushButton(title, parent);
    b->setObjectName(objectName);
    QObject::connect(b, &QPushButton::clicked, parent, action);
    return b;
}

// A switch whose action may refuse to turn on (a wrong console password):
// the box then goes back to off without running the action again.
QCheckBox *makeSwitch(QWidget *parent, const QString &objectName, const QString &title, bool checked,
                      const std::function<bool(bool)> &action)
{
    auto *box = new QCheckBox(title, parent);
    box->setObjectName(objectName);
    // The first state is set before connecting, and clicked reacts to the user only, not to
    // setChecked. Building the window therefore never runs an action.
    box->setChecked(checked);
    QObject::connect(box, &QCheckBox::clicked, parent, [box, action](bool on) {
        if (!action(on)) {
            // The box has already changed when clicked arrives, so a refusal has to undo it: with
            // the box off, a click passes true, the action returns false, and the box is set back
            // to off. A refused switching off is undone in the same way. The blocker keeps toggled
            // from being sent for this correction.
            const QSignalBlocker quiet(box);
            box->setChecked(!on);
        }
    });
    return box;
}

// The caller keeps the returned pointer in a member, because the button beside the field reads its
// text later.
QLineEdit *makeField(QWidget *parent, const QString &objectName, const QString &placeholder)
{
    auto *f = new QLineEdit(parent);
    f->setObjectName(objectName);
    f->setPlaceholderText(placeholder);
    return f;
}

}

DeveloperConsoleViewController::DeveloperConsoleViewController(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Entwicklerkonsole"));
    // A window of its own: the main window's theme does not reach it.
    setStyleSheet(Theme::styleSheet());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(Theme::pageMargin, Theme::pageMargin, Theme::pageMargin, Theme::pageMargin);
    outer->setSpacing(Theme::spacing);
    auto *title = new QLabel(QStringLiteral("Entwicklerkonsole"), this);
    title->setProperty("role", "pageTitle");
    outer->addWidget(title);

    // Reference numbers: one field and its buttons per row.
    auto *numbers = new QGroupBox(QStringLiteral("Rechnungsnummern"), this);
    auto *grid = new QGridLayout(numbers);
    grid->setSpacing(Theme::spacing);
    textBoxReferencenumber = makeField(numbers, QStringLiteral("textBoxReferencenumber"), QStringLiteral("Nummer"));
    refNrChangePaid = makeField(numbers, QStringLiteral("refNrChangePaid"), QStringLiteral("Nummer"));
    refNr = makeField(numbers, QStringLiteral("refNr"), QStringLiteral("Nummer"));
    tbChangeRefNrSource = makeField(numbers, QStringLiteral("tbChangeRefNrSource"), QStringLiteral("Alte Nummer"));
    tbChangeRefNrTarget = makeField(numbers, QStringLiteral("tbChangeRefNrTarget"), QStringLiteral("Neue Nummer"));
    deleteRefOfSesionName = makeField(numbers, QStringLiteral("deleteRefOfSesionName"), QStringLiteral("Sessionname"));

    // row moves on only with the last widget of a line, through row++; widgets before it use the
    // same value. The reference number fields take rows 0 to 4 and the list buttons row 5. A
    // widget added to a line must come before the one that increments.
    int row = 0;
    grid->addWidget(textBoxReferencenumber, row, 0);
    // The text is read inside the lambda, at the click, and handed over as typed. An empty field
    // passes an empty string, so checking the input is left to the called function. The button
    // spans columns 1 and 2, as this line has only one action.
    grid->addWidget(makeButton(numbers, QStringLiteral("btnResetPassword"), QStringLiteral("Betrag auf 0 setzen"),
                               [this] { DeveloperConsole::btnResetPassword(textBoxReferencenumber->text()); }),
                    row++, 1, 1, 2);
    grid->addWidget(refNrChangePaid, row, 0);
    // Cash and bank share the field refNrChangePaid. This button leaves row unchanged so that the
    // second one lands beside it in column 2.
    grid->addWidget(makeButton(numbers, QStringLiteral("SetCashPaid"), QStringLiteral("Bar bezahlt"),
                               [this] { DeveloperConsole::SetCashPaid(refNrChangePaid->text()); }),
                    row, 1);
    grid->addWidget(makeButton(numbers, QStringLiteral("SetBankPaid"), QStringLiteral("Bank bezahlt"),
                               [this] { DeveloperConsole::SetBankPaid(refNrChangePaid->text()); }),
                    row++, 2);
    grid->addWidget(refNr, row, 0);
    grid->addWidget(makeButton(numbers, QStringLiteral("deleteRefNr"), QStringLiteral("Nummer löschen"),
                               [this] { DeveloperConsole::deleteRefNr(refNr->text()); }),
                    row++, 1, 1, 2);
    // The old and the new number sit together in one cell, which keeps the grid at three columns.
    auto *change = new QHBoxLayout;
    change->addWidget(tbChangeRefNrSource);
    change->addWidget(tbChangeRefNrTarget);
    grid->addLayout(change, row, 0);
    grid->addWidget(makeButton(numbers, QStringLiteral("changeRefNr"), QStringLiteral("Nummer ändern"), [this] {
                        // The old number comes first, the new one second; both are texts, so the
                        // compiler would not notice a swap.
                        DeveloperConsole::changeRefNr(tbChangeRefNrSource->text(), tbChangeRefNrTarget->text());
                    }),
                    row++, 1, 1, 2);
    grid->addWidget(deleteRefOfSesionName, row, 0);
    grid->addWidget(makeButton(numbers, QStringLiteral("deleteRefOfSession"), QStringLiteral("Nummer der Session entfernen"),
                               [this] { DeveloperConsole::deleteRefOfSession(deleteRefOfSesionName->text()); }),
                    row++, 1, 1, 2);
    auto *lists = new QHBoxLayout;
    // These two actions need no input, so the functions are passed directly instead of through a
    // lambda.
    lists->addWidget(makeButton(numbers, QStringLiteral("refNr_Click"), QStringLiteral("Vergebene Nummern anzeigen"),
                                &DeveloperConsole::refNr_Click));
    lists->addWidget(makeButton(numbers, QStringLiteral("fixRefNr_Click"), QStringLiteral("Nummernliste neu aufbauen"),
                                &DeveloperConsole::fixRefNr_Click));
    lists->addStretch();
    grid->addLayout(lists, row++, 0, 1, 3);
    // Extra width goes to the column with the fields, while the button columns keep the size they
    // need.
    grid->setColumnStretch(0, 1);
    outer->addWidget(numbers);

    auto *encryption = new QGroupBox(QStringLiteral("Verschlüsselung"), this);
    auto *encryptionLayout = new QVBoxLayout(encryption);
    // The flag is read once, while the window is built; if it changes elsewhere, the open box does
    // not follow. The function's return value tells makeSwitch whether the change was accepted,
    // and false puts the box back.
    encryptionLayout->addWidget(makeSwitch(encryption, QStringLiteral("SaveCoreDataDecrypted"),
                                           QStringLiteral("Daten unverschlüsselt speichern"),
                                           Encryption::storeUnencrypted, &DeveloperConsole::SaveCoreDataDecrypted));
    // This works like the switch above: its state comes from acceptUnencryptedValues, and the
    // function may refuse the change.
    encryptionLayout->addWidget(makeSwitch(encryption, QStringLiteral("tryEncryptedAndNotEncryptedImport"),
                                           QStringLiteral("Nicht entschlüsselbare Werte unverändert lesen"),
                                           Encryption::acceptUnencryptedValues,
                                           &DeveloperConsole::tryEncryptedAndNotEncryptedImport));
    // The left alignment keeps the button at its own width; without it the vertical layout would
    // stretch it across the whole group. The 0 is the stretch factor.
    encryptionLayout->addWidget(makeButton(encryption, QStringLiteral("saveAllCoreData"),
                                           QStringLiteral("Alle Daten neu verschlüsselt speichern"),
                                           &DeveloperConsole::saveAllCoreData),
                                0, Qt::AlignLeft);
    outer->addWidget(encryption);

    auto *data = new QGroupBox(QStringLiteral("Daten"), this);
    auto *dataLayout = new QGridLayout(data);
    // This goes through the page's own extractBackup, since a file has to be chosen before the
    // console function can run.
    dataLayout->addWidget(makeButton(data, QStringLiteral("extractBackup"), QStringLiteral("Backup entpacken …"),
                                     [this] { extractBackup(); }),
                          0, 0);
    dataLayout->addWidget(makeButton(data, QStringLiteral("compresImages"), QStringLiteral("Image verkleinern"),
                                     &DeveloperConsole::compresImages),
                          0, 1);
    dataLayout->addWidget(makeButton(data, QStringLiteral("restoreProtocols"), QStringLiteral("Protokolle wiederherstellen"),
                                     [] { DeveloperConsole::restoreProtocols(); }),
                          1, 0);
    dataLayout->addWidget(makeButton(data, QStringLiteral("allSessionsToQUELBSystem"),
                                     QStringLiteral("Alle Sessions auf QUELB umstellen"),
                                     &DeveloperConsole::allSessionsToQUELBSystem),
                          1, 1);
    // The action here does not report a refusal, so the lambda returns true for both directions
    // and the box keeps the state the user gave it.
    dataLayout->addWidget(makeSwitch(data, QStringLiteral("demoMode"), QStringLiteral("Demo-Modus beim nächsten Login"),
                                     AppState::demoModeActive,
                                     [](bool on) {
                                         DeveloperConsole::demoMode(on);
                                         return true;
                                     }),
                          2, 0);
    dataLayout->addWidget(makeButton(data, QStringLiteral("resetDemoMode"), QStringLiteral("Demo-Benutzer löschen"),
                                     &DeveloperConsole::resetDemoMode),
                          2, 1);
    outer->addWidget(data);

    auto *folders = new QGroupBox(QStringLiteral("Ordner und Sonstiges"), this);
    auto *folderLayout = new QGridLayout(folders);
    folderLayout->addWidget(makeButton(folders, QStringLiteral("openCoreDataPath"), QStringLiteral("Datenbankordner"),
                                       &DeveloperConsole::openCoreDataPath),
                            0, 0);
    folderLayout->addWidget(makeButton(folders, QStringLiteral("openTempPath"), QStringLiteral("Temporärer Ordner"),
                                       &DeveloperConsole::openTempPath),
                            0, 1);
    folderLayout->addWidget(makeButton(folders, QStringLiteral("btnFilesOpenFolder"), QStringLiteral("Ordner .Sorvalin"),
                                       &DeveloperConsole::btnFilesOpenFolder),
                            0, 2);
    folderLayout->addWidget(makeButton(folders, QStringLiteral("requestCalendarAccess"),
                                       QStringLiteral("Kalenderzugriff anfragen"),
                                       &DeveloperConsole::requestCalendarAccess),
                            1, 0);
    folderLayout->addWidget(makeButton(folders, QStringLiteral("openTestPage"), QStringLiteral("Testseite öffnen"),
                                       [] { TestViewController::present(); }),
                            1, 1);
    outer->addWidget(folders);
    // The stretch takes up spare height at the bottom, so the groups stay together at the top when
    // the window is made taller.
    outer->addStretch();
}

DeveloperConsoleViewController *DeveloperConsoleViewController::present()
{
    // The guarded pointer becomes null by itself once the window is deleted. A call while it is
    // open brings the same window to the front, with the text typed into its fields intact; a call
    // after closing builds a new one.
    static QPointer<DeveloperConsoleViewController> open;
    if (!open) {
        open = new DeveloperConsoleViewController;
        // Closing must delete the window and not just hide it. Otherwise the pointer would stay
        // set, and the next call would show the old window with switches that were not read again
        // from the flags.
        open->setAttribute(Qt::WA_DeleteOnClose);
    }
    open->show();
    open->raise();
    open->activateWindow();
    return open;
}

void DeveloperConsoleViewController::extractBackup()
{
    // Only one file with the extension svbackup can be chosen here, not the disk images the import
    // sheet also takes. If the dialog returns nothing, nothing happens; otherwise the console
    // function gets a local path, not a URL.
    const std::optional<QUrl> chosen =
        FileDialog::OpenFile(QStringLiteral("Backup auswählen"), false, QStringList{QStringLiteral("svbackup")});
    if (chosen)
        DeveloperConsole::extractBackup(chosen->toLocalFile());
}
