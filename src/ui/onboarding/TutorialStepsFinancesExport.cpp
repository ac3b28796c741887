// The tutorial's last chapters: a transaction with its invoice for the new
// session, the finances (open it, mark it paid, book a spending) and an
// export.

#include "onboarding/TutorialShellViewController.h"

#include "model/AccElement.h"
#include "clients/ClientListViewController.h"
#include "exports/ExportSubViewController.h"
#include "exports/ExportViewController.h"
#include "finances/BillCreation.h"
#include "finances/CreateBillViewController.h"
#include "finances/FinancesViewController.h"
#include "onboarding/OverlayHole.h"
#include "onboarding/TutorialHooks.h"
#include "protocols/SessionListViewController.h"
#include "shell/AppState.h"
#include "shell/CountryLocalization.h"

#include <QListView>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

#include <cmath>

namespace {

// Step 129 shows this text, and step 126 shows it again when it refuses the payer or finds no
// receiver name.
const QString payerText = QStringLiteral(
    "Jede Transaktion hat eine Herkunft (die zahlende Person) und Begünstigte (die bezahlte Person).\nWählen sie bitte "
    "\"Ich\" als Herkunft und geben einen beliebigen Empfänger bei \"Begünstigte\" ein, und klicken dann auf "
    "\"Weiter\"");

// With no tab selected the index is -1 and tabText() returns an empty string, the same as for a
// missing widget. Step 126 then matches none of its labels and goes on to the receiver name.
QString selectedTabLabel(const QTabWidget *tabs)
{
    return tabs ? tabs->tabText(tabs->currentIndex()) : QString();
}

}

// Whether the export panel has at least one export chosen that counts in
// the active country: DATEV in Germany, BMD elsewhere.
bool tutorialExportChosen(const ExportSubViewController &panel)
{
    using F = ExportSubViewController;
    // One of these is enough in whatever country; the country decides just about the last flag
    // below.
    for (F::Flag flag : {F::exportFinanceExport, F::exportShortProtocol, F::exportSessionRecordings,
                         F::exportSessionDocuments, F::exportProf, F::exportLongProtocol, F::exportBillsClient,
                         F::exportBillsFinance, F::exportAllBillsFinance, F::exportAllBillsClient, F::exportAllProtocols})
        if (panel.flag(flag))
            return true;
    const auto localization = activeLocalization();
    // Without an active localization this is false and the BMD flag decides. With "de" and nothing
    // but exportBmdFinance set the result is false; with another code the same choice gives true.
    const bool germany = localization && localization->CountryCode == QLatin1String("de");
    return panel.flag(germany ? F::exportDatevFinance : F::exportBmdFinance);
}

// Returns true for a number it handles and false for others. The numbers are not in running order:
// after 125 comes 129, then 126, 127, 128 and 130. A step that leaves its own number in place is
// run again by the next step(), which is how the input checks repeat.
bool TutorialShellViewController::runFinancesExportStep()
{
    FinancesViewController *finances = financesView;
    CreateBillSubViewController *bill = createBillSubView;
    ExportSubViewController *exporter = exportSubView;
    QPointer<TutorialShellViewController> self(this);

    switch (tutorialStep) {
    case 85:
        setBottomViewHidden(true);
        setHole(navigationListTop, [this] { return navigationRow(navigationListTop, 3); });
        setText(QString());
        showPanels(false, true, false);
        setChapterCard(QStringLiteral("Sessiontransaktionen erstellen"),
                       QStringLiteral("Nun werden wir zu der angelegten Session eine Transaktion und Rechnung "
                                      "erstellen.\nKlicken Sie auf \"Transaktionen erstellen\"."));
        // 85 stays current until a row is reported. The callback does not ask which row it was,
        // because the overlay swallows clicks on the others.
        subscribeNavigation(topTable(), [this] {
            setProgress(21);
            runStep(86);
        });
        setFrame(Frame::Content);
        return true;
    case 86: {
        overlay->profileView->hide();
        ClientListViewController *list = createBillView->clientList();
        setHole(list);
        // Cleared before the closure below is set, so that the clearing cannot set it off and
        // picking the formerly selected profile is a change again.
        clearChoice(list->clientListView());
        list->clientClectClosures = [self](std::optional<bool>) {
            if (self)
                self->runStep(90);
        };
        setContinueHidden(true);
        setBottomViewHidden(false);
        setFrame(Frame::AbovePanel);
        setText(QStringLiteral("Wählen Sie das Profil aus, bei dem Sie eine Session hinzugefügen möchten."));
        return true;
    }
    case 90:
        overlay->profileView->hide();
        setHole(createBillSessionList);
        setText(QStringLiteral("Wählen Sie die Session aus, die Sie auf mit einer Transaktion verbuchen wollen.\nSie "
                               "können, wenn vorhanden, hier auch durch halten der Strg-Taste mehrere auf einmal "
                               "auswählen"));
        // 95 is stored below before the user selects anything; the hook then calls step(), and 95
        // checks the selection.
        createBillSessionList->sessionSelectCluser = [self](std::optional<bool>) {
            if (!self)
                return;
            self->setProgress(22);
            self->step();
        };
        setBottomViewHidden(false);
        setFrame(Frame::AbovePanel);
        setContinueHidden(true);
        tutorialStep = 95;
        return true;
    case 95:
        setProgress(23);
        // With nothing selected, 90 runs again inside this step and stores 95, so the next report
        // is checked anew. 90 does not touch the warning, which therefore stays up until a
        // selection is found.
        if (createBillSessionList->selectedSessions.value().isEmpty()) {
            setWarn(QStringLiteral("Zum Fortfahren mindestens eine Session auswählen"));
            runStep(90);
            return true;
        }
        setWarn(QString());
        setHole(bill, [this, bill] { return unionOf(bill->tut_section1); });
        setText(QStringLiteral("Hier erhalten Sie einen Überblick über Ihre getroffene Auswahl."));
        // From here the user moves on with the panel's button, which stays available through 100
        // until 105 hides it.
        setContinueHidden(false);
        tutorialStep = 100;
        return true;
    case 100:
        setProgress(24);
        setHole(bill, [this, bill] { return unionOf(bill->tut_section2); });
        setText(QStringLiteral("Wählen Sie nun aus, ob Sie nur eine Transaktion erstellen, oder auch eine Rechnung "
                               "generieren wollen.\nBei anonymen Rechnungen wird der Name und die Adresse geschwärzt."));
        tutorialStep = 105;
        return true;
    case 105:
        setHole(bill, [this, bill] { return unionOf(bill->tut_section3); });
        // The hook empties itself before it runs step(), so another creation later does not
        // advance the tutorial. With "Weiter" hidden below, the creation is the way on to 110.
        installOneShot(bill->creation().tut_createBill, [self] {
            if (!self)
                return;
            self->setProgress(25);
            self->step();
        });
        setText(QStringLiteral("Klicken Sie auf \"Transaktion erstellen!\" \nEs wird sich dann ein Entwurf der Rechnung "
                               "in Excel öffnen.\nDiesen können sie einfach wieder schließen."));
        setContinueHidden(true);
        tutorialStep = 110;
        return true;

    // Frame::Content puts the overlay over the panel's area again while the chapter card is shown.
    // 110 stays current until the navigation reports a row and runStep(115) replaces it.
    case 110:
        setBottomViewHidden(true);
        setFrame(Frame::Content);
        showPanels(false, true, false);
        setChapterCard(QStringLiteral("Finanzen verwalten"),
                       QStringLiteral("Um die Rechnung nun zu verschicken und als bezahlt zu markieren gehen wir in den "
                                      "Finanzbereich. \nHier werden wir auch eine Ausgabe anlegen. Klicken Sie auf "
                                      "\"Finanzen\"."));
        setText(QString());
        setContinueHidden(true);
        setHole(navigationListBottom, [this] { return navigationRow(navigationListBottom, 3); });
        subscribeNavigation(bottomTable(), [this] {
            setProgress(26);
            runStep(115);
        });
        return true;
    case 115: {
        overlay->profileView->hide();
        setText(QStringLiteral("Wie werden nun die Transaktion verschicken und als bezahlt markieren.\nKlicken Sie dafür "
                               "auf den Tab \"Einnahmen\""));
        QTabWidget *tabs = finances->tut_tabview;
        setHole(tabs, [this, tabs] { return tabHeader(tabs, FinancesViewController::TakingsTab); }, true);
        finances->tut_tabChanged = [self, finances](std::optional<QString> identifier) {
            // An empty optional compares unequal to any string, so it is ignored like a foreign
            // identifier. That also covers a report caused by the switch to the overview at the
            // end of this step, when this hook is already in place.
            if (!self || identifier != QStringLiteral("taking"))
                return;
            // A step reached through runStep() may assign tut_tabChanged and so destroy this
            // closure with its captures. The copy of self and the table pointer are locals and
            // outlast that; the copy also tells whether the tutorial widget still exists.
            const QPointer<TutorialShellViewController> tutorial = self;
            QWidget *table = finances->tut_takingTable;
            tutorial->setProgress(28);
            tutorial->runStep(120);
            if (!tutorial)
                return;
            // 120 sets no hole of its own, so the tab header would still be highlighted. step()
            // has already applied the overlay by now, hence the second call.
            tutorial->setHole(table);
            tutorial->applyOverlay();
        };
        setContinueHidden(true);
        setBottomViewHidden(false);
        setFrame(Frame::AbovePanel);
        // The earnings may be in front already; choosing them must be a
        // change the page reports.
        if (tabs->currentIndex() == FinancesViewController::TakingsTab)
            tabs->setCurrentIndex(FinancesViewController::OverviewTab);
        return true;
    }
    case 120: {
        setText(QStringLiteral("Hier werden alle erstellten Transaktionen aufgelistet. Nach dem Auswählen können diese "
                               "bearbeitet werden.\nKlicken Sie jetzt bitte auf die erste Transaktion. Rechts oben "
                               "können Sie nach Referenznummern suchen."));
        setContinueHidden(true);
        // Connected once even if 120 runs again; a second connection would call step() twice for
        // one selection. endTutorial() cuts it.
        if (!m_takingSubscription) {
            QTableView *table = finances->tut_takingTable;
            m_takingSubscription = connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                                           [this, table] {
                                               // selectionChanged is also emitted when a selection
                                               // is emptied, as clearSelection() below can do.
                                               // Without this check that would count as choosing a
                                               // transaction.
                                               if (!AppState::tutorialActive || !table->selectionModel()->hasSelection())
                                                   return;
                                               tutorialStep = 125;
                                               setProgress(29);
                                               step();
                                           });
        }
        finances->tut_takingTable->clearSelection();
        return true;
    }
    case 125: {
        // The earnings list with its commands; the payment button alone
        // where the page has one.
        QWidget *markPaid = finances->findChild<QWidget *>(QStringLiteral("markPaidButton"));
        // A button that exists but is not visible would give an empty hole, so the whole takings
        // tab is opened instead.
        setHole(markPaid && markPaid->isVisible() ? markPaid
                                                  : finances->tut_tabview->widget(FinancesViewController::TakingsTab));
        setContinueHidden(true);
        setText(QStringLiteral("Bitte klicken sie auf den Button \"als bezahlt markieren\", um die Zahlung der "
                               "Transaktion zu bestätigen"));
        finances->tut_tabChanged = [self](std::optional<QString> identifier) {
            // runStep(129) assigns this same hook, so it has to be the last statement: the
            // captures must not be used after it.
            if (self && identifier == QStringLiteral("PaidCheck"))
                self->runStep(129);
        };
        return true;
    }
    case 129: {
        QTabWidget *tabs = finances->tut_tabview;
        setHole(tabs, [this, tabs] { return tabHeader(tabs, FinancesViewController::NewTransactionTab); }, true);
        setText(QStringLiteral("Wir werden nun eine Ausgabe hinzufügen.\nKlicken Sie auf dafür auf \"Transaktion "
                               "Hinzufügen\""));
        finances->tut_tabChanged = [self, finances, tabs](std::optional<QString> identifier) {
            if (!self || identifier != QStringLiteral("Transaktion"))
                return;
            // Stored but not run: 126 checks what the user has entered, so it has to wait for
            // "Weiter". Since step() is not involved, panel, frame, hole and overlay are all set
            // right here.
            self->tutorialStep = 126;
            self->setProgress(30);
            self->setBottomViewHidden(false);
            self->setFrame(Frame::AbovePanel);
            if (tabs->currentIndex() != FinancesViewController::NewTransactionTab)
                tabs->setCurrentIndex(FinancesViewController::NewTransactionTab);
            self->setText(payerText);
            self->setContinueHidden(false);
            self->setHole(tabs->currentWidget(), [self, finances] {
                return self->unionOf({finances->tabViewSource, finances->tabViewReceiver});
            });
            self->applyOverlay();
        };
        // If the tab is in front already, clicking it would be no change. The takings go in front
        // instead, and the hook ignores their identifier.
        if (tabs->currentIndex() == FinancesViewController::NewTransactionTab)
            tabs->setCurrentIndex(FinancesViewController::TakingsTab);
        return true;
    }
    // Each refusal returns with 126 still current, so "Weiter" repeats the checks. The payer is
    // looked at first, then the receiver's tab, then the receiver's name. Payer "Ich" and receiver
    // "Andere" without a name gets as far as the last check and is refused there.
    case 126: {
        const QString payer = selectedTabLabel(finances->tabViewSource);
        if (payer == QLatin1String("KlientIn") || payer == QLatin1String("Andere")) {
            setWarn(QStringLiteral("Bitte wählen sie \"Ich\" als \"Herkunft\" aus."));
            setText(payerText);
            return true;
        }
        if (selectedTabLabel(finances->tabViewReceiver) == QLatin1String("Ich")) {
            setWarn(QStringLiteral("Bitte wählen sie \"Andere\" als \"Begünstigte\" aus."));
            return true;
        }
        setWarn(QString());
        setText(QString());
        AccElement *element = finances->newAccountingElement;
        if (!element || element->receiverName().isEmpty()) {
            setWarn(QStringLiteral("Bitte geben sie einen Namen bei \"Begünstigte\" ein."));
            // The text was blanked above, so the instruction has to be put back.
            setText(payerText);
            return true;
        }
        setText(QStringLiteral("In diesem Feld können Sie sonstige Details wie Kosten, Rechnungstyp oder Bezahldatum "
                               "bestimmen.\nDie Referenznummer wird automatisch gesetzt.\n Geben sie bitte einen "
                               "beliebigen Betrag als Kosten an, und klicken dann auf \"Weiter\"."));
        setContinueHidden(false);
        setHole(finances->tut_DateAmountView);
        setProgress(31);
        // 127 runs at once and stays current until its amount check passes.
        runStep(127);
        return true;
    }
    case 127: {
        AccElement *element = finances->newAccountingElement;
        const double gross = element ? element->prop_cbt().value_or(0) : 0;
        // A missing element or amount counts as 0. Cutting off the decimals asks for at least one
        // whole unit: 0.99 becomes 0 and is refused, as is -5, while 1.00 and 12.50 pass.
        if (std::trunc(gross) <= 0) {
            setWarn(QString());
            setText(QStringLiteral("Bitte geben sie einen positiven Betrage bei \"Betrag\" ein"));
            return true;
        }
        setWarn(QString());
        setHole(finances);
        setText(QStringLiteral("Falls sie möchten, können Sie in dieser Transaktion auch Notizen hinzufügen oder einen "
                               "Beleg hochladen.\n Es lohnt sich, sowohl die Einnahmen und Ausgaben gründlich zu "
                               "dokumentieren.\n Klicken sie bitte auf \"Weiter\" und fügen dann die Transaktion mit "
                               "\"Speichern\" hinzu."));
        setProgress(32);
        runStep(128);
        return true;
    }
    case 128:
        setHole(finances);
        setText(QStringLiteral("Klicken Sie rechts auf \"Speichern\" um fortzufahren."));
        setContinueHidden(true);
        // Takes any identifier, unlike the hooks of 115, 125 and 129. 130 is stored below, so the
        // report leads straight to the export chapter.
        finances->tut_tabChanged = [self](std::optional<QString>) {
            if (!self)
                return;
            self->setProgress(33);
            self->step();
        };
        tutorialStep = 130;
        return true;

    case 130:
        showPanels(false, true, false);
        setChapterCard(QStringLiteral("Dateien exportieren"),
                       QStringLiteral("Als letzten Schritt werden wir Daten aus Sorvalin heraus exportieren, sodass sie "
                                      "außerhalb zugänglich sind.\nDas ist nützlich für Finanzexporte, oder um "
                                      "Klientendaten einzusehen.\n\nKlicken Sie auf \"Dateien exportieren\"."));
        setText(QString());
        setFrame(Frame::Content);
        setBottomViewHidden(true);
        setHole(navigationListBottom, [this] { return navigationRow(navigationListBottom, 2); });
        // 135 is stored right away, so a plain step() is enough here; 85 and 110 keep their own
        // number and need runStep().
        subscribeNavigation(bottomTable(), [this] {
            setProgress(34);
            step();
        });
        setContinueHidden(true);
        tutorialStep = 135;
        return true;
    case 135: {
        setProgress(35);
        showPanels(false, false, false);
        setText(QStringLiteral("Wählen Sie als erstes alle gewünschten Profile aus.\n Die darauffolgende Auswahl "
                               "betrifft dann nur die ausgewählten Profile (Diese Regel hat allerdings Ausnahmen)."));
        ClientListViewController *list = exportViewClientList;
        setHole(list);
        setContinueHidden(true);
        setBottomViewHidden(false);
        setFrame(Frame::AbovePanel);
        clearChoice(list->clientListView());
        list->clientClectClosures = [self](std::optional<bool>) {
            if (self)
                self->runStep(140);
        };
        return true;
    }
    case 140:
        setProgress(36);
        setContinueHidden(false);
        // With no profile selected, 135 runs again inside this step, hides the button that was
        // just shown and waits for another choice.
        if (exportViewClientList->selectedClients.value().isEmpty()) {
            setWarn(QStringLiteral("Bitte mindestens einen Klienten auswählen."));
            runStep(135);
            return true;
        }
        setHole(exporter, [this, exporter] { return unionOf({exporter->tut_section1, exporter->tut_section2}); });
        setText(QStringLiteral("Wählen Sie die Art des Exports aus. Sie erhalten weitere Informationen über alle "
                               "Exporte auf unserer Hilfeseite."));
        tutorialStep = 145;
        return true;
    case 145:
        // Without a counting export, 140 runs again and stores 145, so the next "Weiter" repeats
        // this check. 140 sets a warning of its own just when no profile is selected; otherwise
        // this one stays visible.
        if (!tutorialExportChosen(*exporter)) {
            setWarn(QStringLiteral("Zum Forttahren mindestens einen Export auswählen"));
            runStep(140);
            return true;
        }
        setWarn(QString());
        setText(QStringLiteral("Kontrollieren Sie die zu erstellenden Dateien und drücken Sie auf \"Exportieren\"\nWenn "
                               "Sie wollen können Sie später auch die jeweiligen Vorlagen an Ihre Bedürfnisse "
                               "anpassen.\nEine detaillierte Erklärung dazu finden Sie auf unserer Hilfeseite."));
        setHole(exporter);
        setContinueHidden(true);
        // Works once, so a further export does not move the tutorial. 150, stored below, is
        // handled by step() itself and shows the end panel.
        installOneShot(exporter->tut_export, [self] {
            if (!self)
                return;
            self->setProgress(37);
            self->step();
        });
        tutorialStep = 150;
        return true;
    default:
        return false;
    }
}
