// The tutorial's first two chapters: a new client profile on the page
// "Profil hinzufügen", then a session with protocols on "Session hinzufügen".

#include "onboarding/TutorialShellViewController.h"

#include "clients/ClientListViewController.h"
#include "clients/ManageClientViewController.h"
#include "controls/AvatarSelectorView.h"
#include "controls/ErrorTextBox.h"
#include "onboarding/OverlayHole.h"
#include "onboarding/TutorialHooks.h"
#include "onboarding/TutorialViewController.h"
#include "protocols/AddSessionSubViewController.h"
#include "protocols/AddSessionViewController.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

// Runs the case for the current tutorialStep and returns true, or returns false when the number
// isn't one of its own. A case sets up the screen for one instruction and then stores the number
// of the next case, so tutorialStep always names what the next step() will run. A case whose check
// fails returns true before that assignment, and the same case runs again next time. The order is
// 10, 11, 12, 13, 25, 30, 31, 32, 35, 40, then on in fives to 80, which stores 85.
bool TutorialShellViewController::runProfileSessionStep()
{
    ManageClientViewController *page = manageClientView;
    AddSessionSubViewController *editor = addSessionSubView;
    // A null pointer counts as empty, so a check on an absent field holds its step and never reads
    // through the pointer.
    const auto empty = [](const QLineEdit *field) { return !field || field->text().isEmpty(); };

    switch (tutorialStep) {
    case 10:
        setProgress(3);
        setBottomViewHidden(false);
        showPanels(false, false, false);
        // The save button stays hidden from here until case 32, so the form can't be saved with it
        // while the fields are still being explained.
        page->setHideSaveButton(true);
        setHole(page->persnalView);
        setText(QStringLiteral("Hier können Sie ein neues Profil erstellen.\nAlle hier eingegebenen Daten können unter "
                               "\"Profil ansehen\" auch später bearbeitet werden."));
        setContinueHidden(false);
        setFrame(Frame::AbovePanel);
        tutorialStep = 11;
        return true;
    case 11:
        setProgress(4);
        setWarn(QString());
        setText(QStringLiteral("Der Vor- und Nachname der Person wird an vielen Orten in Sorvalin selbst und in Exporten "
                               "verwendet."));
        focus(page->tut_tbRealName);
        tutorialStep = 12;
        return true;
    case 12:
        setProgress(5);
        // Returning here leaves tutorialStep at 12. The next step() repeats this check, and case
        // 13 is reached only once both this field and tut_lastName hold text.
        if (empty(page->tut_tbRealName)) {
            setWarn(QStringLiteral("Bitte geben Sie einen Vor und Nachnamen ein."));
            focus(page->tut_tbRealName);
            return true;
        }
        setWarn(QString());
        setText(QStringLiteral("Der CodeName wird für anonymisierte Exporte verwendet und meist im Programm angezeigt."));
        if (empty(page->tut_lastName)) {
            focus(page->tut_lastName);
            return true;
        }
        setWarn(QString());
        setText(QStringLiteral("Der CodeName wird für anonymisierte Exporte verwendet und meist im Programm angezeigt. "
                               "\nAlle weiteren Informationen können zur Übersicht eingetragen werden, und werden auf "
                               "Exporten (zum Beispiel Rechnungen) verwendet."));
        focus(page->tut_tbName);
        tutorialStep = 13;
        return true;
    case 13:
    case 25: {
        // Both passes test tut_tbName and end on the cost field. With a filled name, step 13 shows
        // progress 6 and stores 25, then step 25 shows progress 7 and stores 30. The name is
        // tested again on the second pass, so emptying it in between holds the tutorial at 25.
        const bool first = tutorialStep == 13;
        setProgress(first ? 6 : 7);
        if (empty(page->tut_tbName)) {
            setWarn(first ? QStringLiteral("Bitte geben Sie einen CodeNamen ein.")
                          : QStringLiteral("Bitte geben Sie einen CodeNamen ein"));
            focus(page->tut_tbName);
            return true;
        }
        setWarn(QString());
        setText(first ? QStringLiteral("Die Kosten pro Stunde/Einheit werden zur Berechnung von Kosten für Rechnungen "
                                       "verwendet.")
                      : QStringLiteral("Die Kosten pro Stunde/Einheit werden zur Berechnung von Kosten für Rechnungen "
                                       "verwendet"));
        focus(page->tut_tbCostPerHour);
        // Only the first pass moves the hole; step 25 keeps the one set here.
        if (first)
            setHole(page->weiternView);
        tutorialStep = first ? 25 : 30;
        return true;
    }
    case 30: {
        // The check comes before any other change, so a missing cost adds only the warning and the
        // focus. Progress stays at the 7 that step 25 set.
        if (empty(page->tut_tbCostPerHour)) {
            setWarn(QStringLiteral("Bitte geben Sie die Kosten pro Stunde/Einheit ein."));
            focus(page->tut_tbCostPerHour);
            return true;
        }
        setProgress(7);
        setWarn(QString());
        setText(QStringLiteral("Hier können sie auch eine Notiz hinzufügen oder die Startzahl des Sessionzählers "
                               "definieren. "));
        setContinueHidden(false);
        page->setHideSaveButton(true);
        QPointer<TutorialShellViewController> self(this);
        // The hook is installed now but meant for later: the save button is still hidden, and the
        // user first goes through cases 31 and 32 with the continue button. By then tutorialStep
        // is 35, so the step() in this closure runs case 35. The QPointer turns null when the
        // tutorial is destroyed, which makes a late call do nothing.
        installOneShot(page->tut_addClient, [self] {
            if (!self)
                return;
            self->setProgress(8);
            // Case 35 does not bring the bottom view back while its chapter card is up; case 40
            // does.
            self->setBottomViewHidden(true);
            self->setContinueHidden(true);
            self->step();
        });
        tutorialStep = 31;
        return true;
    }
    case 31:
        setProgress(9);
        setHole(page->avatarSelector);
        setWarn(QString());
        setText(QStringLiteral("Rechts kann ein Avatar für das Profil ausgewählt werden. Die Avatare werden "
                               "standardmässig Sorvalin mit den Profilen angezeigt, können in den Einstellungen aber "
                               "auch deaktiviert werden."));
        // Saving must wait for the next case. If the hook from case 30 fired while tutorialStep
        // was still 32, its step() would run case 32 instead of case 35.
        page->setHideSaveButton(true);
        setContinueHidden(false);
        tutorialStep = 32;
        return true;
    case 32:
        setProgress(10);
        setHole(page);
        setWarn(QString());
        setText(QStringLiteral("Klicken Sie rechts unten auf \"Speichern\" um fortzufahren."));
        // The two buttons swap roles here: saving becomes possible and the continue button goes
        // away, so the way on is the tut_addClient hook from case 30.
        page->setHideSaveButton(false);
        setContinueHidden(true);
        tutorialStep = 35;
        return true;

    case 35: {
        setWarn(QString());
        // The target is passed as a function, so the place of row 1 is worked out when the
        // function is called, not fixed at this moment.
        setHole(navigationListTop, [this] { return navigationRow(navigationListTop, 1); });
        setFrame(Frame::Content);
        setText(QString());
        showPanels(false, true, false);
        setChapterCard(QStringLiteral("Session hinzufügen"),
                       QStringLiteral("Wir werden nun eine Session anlegen und Protokolle dazu schreiben.\nKlicken Sie "
                                      "dafür auf den Menüpunkt \"Session\" hinzufügen."));
        // No continue button leads on from the chapter card. The navigation callback sets progress
        // 11, hides the card's view and calls step(), which by then finds 40.
        subscribeNavigation(topTable(), [this] {
            setProgress(11);
            overlay->profileView->hide();
            step();
        });
        tutorialStep = 40;
        return true;
    }
    case 40: {
        ClientListViewController *list = manageClientClientListView;
        setHole(list);
        setText(QStringLiteral("Wählen Sie das Profil aus, bei dem Sie eine Session hinzugefügen möchten."));
        // The choice is cleared before the closure below is assigned, so a change caused by the
        // clearing itself can't reach that closure and skip the step.
        clearChoice(list->clientListView());
        QPointer<TutorialShellViewController> self(this);
        // Choosing a client takes the place of the continue button, which is hidden below. The
        // optional argument is ignored: any call counts as a choice and runs case 45.
        list->clientClectClosures = [self](std::optional<bool>) {
            if (!self)
                return;
            self->setProgress(12);
            self->step();
        };
        setContinueHidden(true);
        setBottomViewHidden(false);
        setFrame(Frame::AbovePanel);
        tutorialStep = 45;
        return true;
    }
    case 45:
        setProgress(13);
        setHole(editor->tut_sectionAudio);
        setText(QStringLiteral("Falls Sie eine Audioaufnahme der Session aufgenommen haben, können Sie diese hier "
                               "hinzufügen. Sie wird dann mit der Session verschlüsselt gespeichert."));
        setWarn(QString());
        // Case 40 hid the continue button, so it has to be shown again for the explanations that
        // follow.
        setContinueHidden(false);
        tutorialStep = 50;
        return true;
    case 50:
        setProgress(14);
        setHole(editor->tut_sectionDuration);
        setText(QStringLiteral("Darunter können Sie die Dauer der Session angeben. Ein Profil kann im Einheiten- oder "
                               "Stundenmodus betrieben werden. Sollte das der Fall sein, müssen Sie hier nur angeben um "
                               "wie viele-Einheiten es sich handelt.\nDie Dauer der Einheiten kann individuell "
                               "festgelegt werden."));
        setWarn(QString());
        setContinueHidden(false);
        tutorialStep = 55;
        return true;
    case 55:
        setProgress(15);
        setHole(editor->tut_sectionDate);
        setText(QStringLiteral("Falls die Session nicht von heute ist, können Sie hier ein anderes Datum eintragen."));
        // The warning and the continue button are left as case 50 set them; case 60 relies on the
        // same state.
        tutorialStep = 60;
        return true;
    case 60:
        setProgress(16);
        setHole(editor->tut_sessionDocument);
        setText(QStringLiteral("Hier können Sie eine beliebige Datei (Bilder, weitere Audiodateien, Sprachprotokolle "
                               "etc.) hinzufügen."));
        tutorialStep = 65;
        return true;
    case 65: {
        QTabWidget *tabs = editor->tut_noteboxes();
        // The details were shown for the steps before: another tab comes
        // to the front so that choosing "Details" is a change the page
        // reports.
        if (tabs->currentIndex() == 0)
            tabs->setCurrentIndex(1);
        QPointer<TutorialShellViewController> self(this);
        // Assigned after the tab switch above, so that switch can't trigger it. An empty optional
        // compares unequal to "details" and is ignored like any other tab. For example, with tab 0
        // in front, the code moves to tab 1, and the user's click on "Details" then arrives here
        // and runs case 70.
        editor->tut_tabChanged = [self](std::optional<QString> identifier) {
            if (!self || identifier != QStringLiteral("details"))
                return;
            self->setProgress(17);
            // This call has to stay last. Case 70 sets tut_tabChanged to null while this closure
            // may still be running, so the captured pointer must not be used afterwards.
            self->step();
        };
        setHole(tabs, [this, tabs] { return tabHeader(tabs, 0); }, true);
        setContinueHidden(true);
        setText(QStringLiteral("Klicken Sie auf \"Details\""));
        tutorialStep = 70;
        return true;
    }
    case 70:
        setProgress(18);
        setHole(editor->tut_detailList);
        // Without this, going back to "Details" while reading the explanation would call step()
        // again and jump ahead.
        editor->tut_tabChanged = nullptr;
        setContinueHidden(false);
        setText(QStringLiteral("Die Bewertungen sind eine Möglichkeit, den Verlauf und Fortschritt der Therapie oder "
                               "Beratung darzustellen. Die Titel der Bewertungen können sie in den Einstellungen "
                               "umbenennen. Diese werden in der Funktion Profil ansehen in Graphen visualisiert. Die "
                               "Bezeichnung der Dienstleistung wird zum Erstellen von Rechnungen benötigt und kann durch "
                               "Draufklicken einfach geändert werden."));
        tutorialStep = 75;
        return true;
    case 75: {
        QTabWidget *tabs = editor->tut_noteboxes();
        QPointer<TutorialShellViewController> self(this);
        editor->tut_tabChanged = [self](std::optional<QString> identifier) {
            // Either protocol tab is accepted. An empty optional differs from both names, so it
            // returns here too.
            if (!self || (identifier != QStringLiteral("shortprotocol") && identifier != QStringLiteral("longprotocol")))
                return;
            // The step clears this hook: nothing captured is used after it.
            const QPointer<TutorialShellViewController> tutorial = self;
            tutorial->step();
            // The step may have ended the tutorial, so the pointer is tested again. Progress can
            // be set after the step because case 80 sets none itself, and 19 remains.
            if (tutorial)
                tutorial->setProgress(19);
        };
        // The two header areas are joined with |, so both tabs lie within the hole and either can
        // be clicked.
        setHole(tabs, [this, tabs] { return tabHeader(tabs, 1) | tabHeader(tabs, 2); }, true);
        setText(QStringLiteral("Klicken Sie auf \"Kurzprotokoll\" oder \"Langprotokoll\""));
        setContinueHidden(true);
        tutorialStep = 80;
        return true;
    }
    case 80: {
        clearHole();
        setFrame(Frame::NavigationAndClients);
        // From here the user may switch freely between the tabs while typing; a hook left in place
        // would call step() on each protocol tab.
        editor->tut_tabChanged = nullptr;
        setText(QStringLiteral("Hier tragen Sie Ihre Protokolle zur Session ein. Es gibt die Kategorien Kurz- und "
                               "Langzeitprotokolle, welche Sie in unterschiedlichen Formaten exportieren können.\nSie "
                               "können in beiden Kategorien die Textboxen frei anpassen (Titel, Anzahl etc).\nTragen Sie "
                               "ein paar Beispieldaten ein und klicken Sie abschließend rechts unten auf \"Speichern\", "
                               "um die Session abzuschließen."));
        QPointer<TutorialShellViewController> self(this);
        // The continue button has been hidden since case 75, so storing the session is what leads
        // on.
        installOneShot(editor->tut_addSession, [self] {
            if (!self)
                return;
            self->setProgress(20);
            self->step();
        });
        // There is no case 85 here. The step() from the hook above therefore gets false from this
        // method, which leaves that number to its caller.
        tutorialStep = 85;
        return true;
    }
    default:
        return false;
    }
}
