/*
 * Draws the shell's windows and alerts, saves them as pictures, and checks what can be read off
 * the widgets: the selected row, the answers of buttons, icons, and whether labels have room for
 * their texts. An alert blocks the test until it is answered, so a timer is set up before each
 * one; it finds the active modal widget, looks at it and presses a button or key, which lets the
 * blocked call return. Presenter, save hook, app delegate, profile provider and style sheet are
 * shared by the whole process, so a test that sets one puts it back in its last lines.
 */
#include "TempHome.h"
#include "WaitUntil.h"

#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/MainWindowController.h"
#include "shell/NavigationBarViewController.h"
#include "shell/PreferencesWindowController.h"
#include "shell/PreferencesTherapistViewController.h"
#include "CallbackSaveHook.h"
#include "shell/ShellViewController.h"
#include "shell/TherapistProfile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QTabWidget>

#include <gtest/gtest.h>

// Renders the main window and the therapist pane offscreen, so they can be
// looked at; the pictures land in /tmp/sorvalin-shell-*.png.
TEST(ShellScreenshots, MainWindowAndTherapistPane)
{
    TempHome home;
    CallbackSaveHook hook;
    // The hook and the delegate are locals handed over by address. Both are unset at the end of
    // the test, before they are destroyed.
    SaveHook::setCurrent(&hook);
    AppDelegate delegate;
    AppState::appDelegate = &delegate;
    {
        // The window lives in a block of its own, so it is gone while the delegate and the hook
        // are still set.
        MainWindowController window;
        window.resize(1280, 800);
        window.show();
        // Lets the pending show and layout events run, so that the grab gets the finished window.
        QApplication::processEvents();
        ShellViewController *shell = window.shellViewController();
        EXPECT_TRUE(window.grab().save(QStringLiteral("/tmp/sorvalin-shell-main-dashboard.png")));
        shell->SelectTab(ShellViewController::navigationTabs::finances);
        QApplication::processEvents();
        EXPECT_TRUE(window.grab().save(QStringLiteral("/tmp/sorvalin-shell-main-finances.png")));
        // Without a selection, value(0) yields an invalid index whose row is -1, so the check
        // fails instead of reading past an empty list.
        EXPECT_EQ(shell->navigationBar()->navbarBottom()->selectionModel()->selectedRows().value(0).row(), 3);
    }

    auto profile = std::make_shared<InMemoryTherapistProfile>();
    profile->name = QStringLiteral("Mag. Dora Lindqvist");
    profile->adressStreetHouse = QStringLiteral("Kastanienallee 12");
    profile->adressVillage = QStringLiteral("1090 Wien");
    profile->profession = QStringLiteral("Psychotherapeutin");
    profile->therapyType = QStringLiteral("Systemische Familientherapie");
    profile->bankData = QStringLiteral("Musterbank\nIBAN AT12 3456 7890 1234 5678");
    profile->daysForPayment = 14;
    // Set before the preferences window is made, so that the pane can find the name it is checked
    // against. The lambda holds its own share of the profile, which lasts until the provider is
    // replaced.
    TherapistProfile::setProvider([profile] { return profile; });
    {
        PreferencesWindowController prefs;
        prefs.showWindow(PreferencesWindowController::TherapistPane);
        QApplication::processEvents();
        EXPECT_EQ(prefs.tabView()->currentIndex(), 1);
        auto *pane = qobject_cast<PreferencesTherapistViewController *>(prefs.tabView()->currentWidget());
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->tbName->text(), profile->name);
        EXPECT_TRUE(prefs.grab().save(QStringLiteral("/tmp/sorvalin-shell-preferences-therapist.png")));
    }
    TherapistProfile::setProvider({});
    AppState::appDelegate = nullptr;
    SaveHook::setCurrent(nullptr);
}

#include "shell/QtMessageBoxPresenter.h"
#include "Screenshots.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <memory>

#include <sqlite3.h>

namespace {
// Runs `act` once on the alert as soon as it is up and has the focus (or,
// should it never get it, once a generous wait is over): on a loaded machine
// that may take longer than any fixed delay.
template<class Act>
void whenAlertIsUp(Act act)
{
    // The timer has no parent. It frees itself with deleteLater, as it must not be deleted while
    // its own signal is being delivered.
    auto *poll = new QTimer;
    // Shared, because the lambda outlives this function. The time runs from this call on, not from
    // the moment the alert appears.
    const auto deadline = std::make_shared<QDeadlineTimer>(kGenerousWaitMs);
    QObject::connect(poll, &QTimer::timeout, [poll, deadline, act] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The deadline stands in for the focus only. While no message box is up, the poll goes on
        // however late it is.
        if (!box || (!box->isActiveWindow() && !deadline->hasExpired()))
            return;
        // Stopped before act runs: act may process events, and a further tick would then run it a
        // second time.
        poll->stop();
        poll->deleteLater();
        act(box);
    });
    // Returns at once, so the call has to come before the alert that blocks. Each call needs an
    // alert of its own to follow, or the poll left over would answer a later one.
    poll->start(20);
}
}

// The widget alerts: the input field and the scrollable text sit under the
// texts; the first button answers 1000.
TEST(ShellScreenshots, Alerts)
{
    QtMessageBoxPresenter presenter;
    MessageBoxPresenter::setCurrent(&presenter);
    // Finds the button by its text, not by its position: 0 stands for "OK" or "Ok", 1 for
    // "Abbrechen". If no text matches, nothing is clicked and the alert stays up. The inner lambda
    // copies its values, since it runs after this one has returned.
    const auto grabAndPress = [](const QString &file, int buttonIndex, const QString &typed = {}) {
        whenAlertIsUp([=](QMessageBox *box) {
            // Typed before the grab, so the picture shows the filled field.
            if (!typed.isEmpty()) {
                if (auto *edit = box->findChild<QLineEdit *>())
                    edit->setText(typed);
            }
            box->grab().save(file);
            const QList<QAbstractButton *> buttons = box->findChildren<QAbstractButton *>();
            for (QAbstractButton *b : buttons) {
                if ((buttonIndex == 0 && b->text() == QStringLiteral("OK"))
                    || (buttonIndex == 1 && b->text() == QStringLiteral("Abbrechen"))
                    || (buttonIndex == 0 && b->text() == QStringLiteral("Ok"))) {
                    b->click();
                    return;
                }
            }
        });
    };
    grabAndPress(QStringLiteral("/tmp/sorvalin-shell-alert-input.png"), 0, QStringLiteral("praxis@example.org"));
    EXPECT_EQ(MessageBox::Input(QStringLiteral("E-Mail-Adresse"), QStringLiteral("An welche Adresse soll die Rechnung gehen?")),
              QStringLiteral("praxis@example.org"));
    // Text is typed here as well, so the empty answer comes from cancelling and not from an empty
    // field.
    grabAndPress(QStringLiteral("/tmp/sorvalin-shell-alert-input-cancel.png"), 1, QStringLiteral("x"));
    EXPECT_FALSE(MessageBox::PasswordInput(QStringLiteral("Passwort"), QStringLiteral("Backup-Passwort eingeben")));
    grabAndPress(QStringLiteral("/tmp/sorvalin-shell-alert-scroll.png"), 0);
    QString longText;
    for (int i = 1; i <= 40; ++i)
        longText += QStringLiteral("Zeile %1 des Änderungsprotokolls\n").arg(i);
    MessageBox::ShowScrollableText(longText, QStringLiteral("Änderungen"));
    grabAndPress(QStringLiteral("/tmp/sorvalin-shell-alert-warning-details.png"), 0);
    MessageBox::Warning(QStringLiteral("Es konnte keine Datei des Exports geschrieben werden.\n\nDie unten genannten "
                                       "Dateien wurden nicht geschrieben. Bitte prüfen Sie, ob im Export-Ordner genug "
                                       "Speicherplatz frei ist und ob Sie dort schreiben dürfen."),
                        QStringLiteral("Export fehlgeschlagen"),
                        QStringLiteral("Finanzzusammenfassung.xlsx\nDATEVExport/EXTF_DATEVExport.csv\n"
                                       "Alle_Rechnungen_Einnahmen/Rechnung_E24001_Eigene.pdf"));

    // Three buttons of its own: the first answers 0, Escape the last.
    const QString header = QStringLiteral("„Notiz Ärztin.txt“ ist in diesem Ordner bereits vorhanden.");
    const QString text = QStringLiteral("Soll das vorhandene Dokument durch das neue ersetzt werden? Wenn Sie beide "
                                        "behalten, wird das neue als „Notiz Ärztin (1).txt“ hinzugefügt.");
    const QStringList buttons = {QStringLiteral("Beide behalten"), QStringLiteral("Ersetzen"), QStringLiteral("Abbrechen")};
    // Escape has to give the index of the last of the three buttons, 2. The picture is taken
    // first, because the key closes the alert.
    whenAlertIsUp([](QMessageBox *box) {
        QDir().mkpath(screenshotFolder());
        box->grab().save(screenshotFolder() + QStringLiteral("/shell-alert-three-buttons.png"));
        QTest::keyClick(box, Qt::Key_Escape);
        // Keeps the test from hanging: if the key has no effect, a click still ends the blocking
        // call.
        if (box->isVisible()) // Escape did not close it
            box->buttons().constFirst()->click();
    });
    EXPECT_EQ(MessageBox::Choose(header, text, buttons), 2);
    // Return presses the default button, which has to be the first one, index 0.
    whenAlertIsUp([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_EQ(MessageBox::Choose(header, text, buttons), 0);
    MessageBoxPresenter::setCurrent(nullptr);
}

// An alert with no window of ours under it (the second start) opens in front
// of other programs' windows and takes the focus.
TEST(ShellScreenshots, AnAlertWithoutOurWindowComesToTheFront)
{
    // Run directly and never made the current presenter, so there is nothing to reset afterwards.
    QtMessageBoxPresenter presenter;
    bool onTop = false;
    bool active = false;
    // Both values are read while the alert is still up, before the click ends it. Capturing by
    // reference works because run() is still blocked at that point and the locals are alive.
    whenAlertIsUp([&](QMessageBox *box) {
        onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        active = box->isActiveWindow();
        box->buttons().first()->click();
    });
    AlertRequest request;
    request.messageText = QStringLiteral("Das Programm Sorvalin ist bereits geöffnet.");
    presenter.run(request);
    EXPECT_TRUE(onTop);
    EXPECT_TRUE(active);
}

#include "Screenshots.h"
#include "shell/Theme.h"

#include <QLabel>

// Success messages as the program draws them, with its style sheet: the
// information icon, not the warning triangle, and a box wide enough for its
// title beside a window manager's buttons and for its texts without clipping.
TEST(ShellScreenshots, MessagesFitTheirTextsAndTellWithTheInformationIcon)
{
    QtMessageBoxPresenter presenter;
    MessageBoxPresenter::setCurrent(&presenter);
    // The style sheet belongs to the whole application, so the earlier one is kept and put back
    // for the tests that follow.
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(Theme::styleSheet());
    // What is read off an alert before it closes. The defaults fail the checks at the end, so an
    // alert that was never looked at cannot pass.
    struct Shown
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int width = 0;
        int titleWidth = 0;
        bool textsFit = false;
    };
    // Has to be called before the alert: the timer fires once the alert's own event loop runs. It
    // doesn't wait for the focus, as a click on the button works without it. The result is written
    // through the pointer, so its target must outlive the alert.
    const auto look = [](const QString &name, Shown *shown) {
        QTimer::singleShot(0, [=] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            shown->icon = box->icon();
            shown->width = box->width();
            // The title bar is not part of the box's own layout, so the room for the title is
            // estimated with the box's font in bold.
            QFont title = box->font();
            title.setBold(true);
            shown->titleWidth = QFontMetrics(title).horizontalAdvance(box->windowTitle());
            shown->textsFit = true;
            for (QLabel *label : box->findChildren<QLabel *>()) {
                // Hidden labels and those without text, such as one that holds only a picture,
                // have nothing to clip.
                if (label->text().isEmpty() || !label->isVisible())
                    continue;
                // A text is clipped when its label is narrower than its minimum hint, or lower
                // than the text needs once it is wrapped at the label's present width.
                if (label->width() < label->minimumSizeHint().width()
                    || label->height() < label->heightForWidth(label->width()))
                    shown->textsFit = false;
            }
            saveScreenshot(box, name);
            box->buttons().first()->click();
        });
    };

    Shown password;
    look(QStringLiteral("message-password-changed"), &password);
    MessageBox::Show(QStringLiteral("Passwort erfolgreich geändert!"), QStringLiteral("Erfolgreich!"));
    Shown backup;
    look(QStringLiteral("message-backup-saved"), &backup);
    MessageBox::Show(QStringLiteral("Backup wurde in /home/praxis/Dokumente/Sicherungen/Sorvalin gespeichert"));
    Shown code;
    look(QStringLiteral("message-email-confirm"), &code);
    MessageBox::Show(QStringLiteral("Ihnen wurde per Email ein Code geschickt.\nGeben Sie diesen, und alle restlichen "
                                    "Daten ein und klicken Sie auf \"Passwort ändern\""),
                     QStringLiteral("Email bestätigen"));
    Shown added;
    look(QStringLiteral("message-client-added"), &added);
    // This one is built by hand and given to the presenter itself, so the style and the button
    // come from the request and not from MessageBox::Show.
    AlertRequest info;
    info.style = AlertRequest::Style::Informational;
    info.messageText = QStringLiteral("KlientIn hinzugefügt");
    info.informativeText = QStringLiteral("KlientIn anna wurde erfolgreich hinzugefügt!");
    info.buttons = {QStringLiteral("OK")};
    presenter.run(info);

    // Looked at only after the alerts have closed. A title 200 pixels wide, for example, asks for
    // a box of at least 350.
    for (const Shown &shown : {password, backup, code, added}) {
        EXPECT_EQ(shown.icon, QMessageBox::Information);
        // Window managers put up to three buttons beside the title.
        EXPECT_GE(shown.width, shown.titleWidth + 150);
        EXPECT_TRUE(shown.textsFit);
    }
    qApp->setStyleSheet(sheet);
    MessageBoxPresenter::setCurrent(nullptr);
}

#include "model/StoreFailureTexts.h"
#include "shell/SaveHook.h"

#include <cerrno>

// What is said when the store cannot take what the user types, as the
// program draws it: at the login (a store file that may not be written, one
// on a read-only disk, one that another program holds), the notice of a failing save where no
// notification service runs, and the quit with changes the store does not
// take (a full disk). Each box is wide enough for its texts, long path and
// all.
TEST(ShellScreenshots, StoreFailureMessagesFitTheirTexts)
{
    QtMessageBoxPresenter presenter;
    MessageBoxPresenter::setCurrent(&presenter);
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(Theme::styleSheet());
    // Waits for the focus, unlike the look of the test before, and presses the last button. On an
    // alert with one button that is the only choice; on the quit question it decides the answer.
    const auto look = [](const QString &name, bool *textsFit) {
        whenAlertIsUp([=](QMessageBox *box) {
            *textsFit = true;
            for (QLabel *label : box->findChildren<QLabel *>()) {
                if (label->text().isEmpty() || !label->isVisible())
                    continue;
                if (label->width() < label->minimumSizeHint().width()
                    || label->height() < label->heightForWidth(label->width()))
                    *textsFit = false;
            }
            saveScreenshot(box, name);
            box->buttons().last()->click();
        });
    };
    TempHome home;
    const QString store = home.path() + QStringLiteral("/.local/share/Sorvalin/Sorvalin.sqlite");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(store).path()));
    // The file is merely created, empty. The failures below are made by hand as StoreError values;
    // no store is opened, locked or filled up.
    QFile made(store);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    // All start as false, so a message that was never looked at fails in the loop at the end. The
    // slots are filled in the order 0, 4, 1, 2, 3.
    bool fits[5] = {};

    look(QStringLiteral("message-store-not-writable"), &fits[0]);
    const store::StoreError readOnly{store::ErrorCode::NotWritable, QStringLiteral("The store file is open read-only")};
    MessageBox::Warning(StoreFailureTexts::notOpened(readOnly, store, false), StoreFailureTexts::notOpenedTitle(readOnly));
    look(QStringLiteral("message-store-on-read-only-disk"), &fits[4]);
    // Has the same error code as the case before. What sets it apart is the errno in the last
    // field, EROFS for a read-only file system; the 0 before it is the place where the full disk
    // cases below carry SQLITE_FULL.
    const store::StoreError onReadOnlyDisk{store::ErrorCode::NotWritable, QStringLiteral("The store file may not be written"),
                                           0, EROFS};
    MessageBox::Warning(StoreFailureTexts::notOpened(onReadOnlyDisk, store, false),
                        StoreFailureTexts::notOpenedTitle(onReadOnlyDisk));
    look(QStringLiteral("message-store-held"), &fits[1]);
    const store::StoreError held{store::ErrorCode::Busy, QStringLiteral("database is locked")};
    MessageBox::Warning(StoreFailureTexts::notOpened(held, store, true), StoreFailureTexts::notOpenedTitle(held));
    look(QStringLiteral("message-save-failed"), &fits[2]);
    MessageBox::Show(StoreFailureTexts::saveFailed({store::ErrorCode::SaveFailed, QStringLiteral("database or disk is full"), SQLITE_FULL},
                                                   store),
                     QStringLiteral("Fehler"));

    CallbackSaveHook hook;
    // The hook reports changes and then fails to save them, so the delegate has something to lose
    // and must ask. A filled optional from saveUser means failure.
    hook.changes = [] { return true; };
    hook.saveUser = [] {
        const store::StoreError full{store::ErrorCode::SaveFailed, QStringLiteral("database or disk is full"), SQLITE_FULL};
        return std::optional(SaveHook::SaveFailure{full.description, QString(),
                                                   StoreFailureTexts::lostAtQuit(full, QStringLiteral("Sorvalin.sqlite"), false)});
    };
    SaveHook::setCurrent(&hook);
    AppDelegate delegate;
    look(QStringLiteral("message-quit-with-unsaved-changes"), &fits[3]);
    // Called on the delegate directly, without a real quit. The answer false comes from the last
    // button, which look presses.
    EXPECT_FALSE(delegate.confirmLosingUnsavedChanges()) << "the last button goes back";
    SaveHook::setCurrent(nullptr);

    for (bool fit : fits)
        EXPECT_TRUE(fit);
    qApp->setStyleSheet(sheet);
    MessageBoxPresenter::setCurrent(nullptr);
}
