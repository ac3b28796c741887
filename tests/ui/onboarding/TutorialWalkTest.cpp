// A new practitioner walks the whole tutorial on the real main window with
// clicks and typing, from the introduction to the dashboard.

#include "TutorialFixture.h"

#include "model/AccElement.h"
#include "clients/ClientListFilterModel.h"
#include "clients/ManageClientViewController.h"
#include "controls/ErrorTextBox.h"
#include "exports/ExportSubViewController.h"
#include "protocols/AddSessionSubViewController.h"
#include "protocols/SessionListViewController.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>

namespace {

// Adds one joint check to the fixture: step, progress, text, warning and buttons are compared
// together, so a step that moves on but leaves an old text or button behind still fails.
class TutorialWalkTest : public TutorialFixture
{
protected:
    // What the panel shows after a step.
    void expectPanel(int step, int progress, const QString &textStart, const QString &warn, bool continueShown,
                     int line)
    {
        // The checks below sit in one function with many callers, so a failure would only name a
        // line in here; the trace adds the line of the caller.
        SCOPED_TRACE(testing::Message() << "checked at line " << line);
        // Step and progress are separate counts and both need checking: step 12 is seen with
        // progress 4 and then 5, and progress 5 with step 12 and then 13.
        EXPECT_EQ(tutorial()->tutorialStep, step);
        EXPECT_EQ(panel()->progress(), progress);
        // An empty textStart demands an empty panel. It needs its own branch because startsWith()
        // with an empty string is true for whatever text is shown.
        if (textStart.isEmpty())
            EXPECT_TRUE(panel()->tutorialText().isEmpty()) << panel()->tutorialText().toStdString();
        else
            EXPECT_TRUE(panel()->tutorialText().startsWith(textStart)) << panel()->tutorialText().toStdString();
        // The warning is compared as a whole, so passing "" asserts that no warning is shown.
        EXPECT_EQ(panel()->tutorialWarn(), warn);
        EXPECT_EQ(panel()->continueButton->isVisible(), continueShown);
        // A way out on every step; once begun, usable over the overlay.
        EXPECT_NE(panel()->skipButton->isVisible(), panel()->endButton->isVisible());
        // childAt() returns the topmost visible child at a point, so getting the button itself
        // back proves that nothing covers its centre and a real click would reach it.
        if (QPushButton *end = panel()->endButton; end->isVisible())
            EXPECT_EQ(tutorial()->childAt(end->mapTo(tutorial(), end->rect().center())), end);
    }
};

// A macro, because __LINE__ has to expand where the check is written. Text and warning must be
// string literals for QStringLiteral.
#define EXPECT_PANEL(step, progress, text, warn, continueShown)                                                        \
    expectPanel(step, progress, QStringLiteral(text), QStringLiteral(warn), continueShown, __LINE__)

// Finds a client by code name, passing over clients without a person. Returns null if there is no
// match, so callers assert on the result before using it.
Client *clientNamed(const Therapist *t, const QString &codeName)
{
    for (Client *c : t->clients())
        if (c->person() && c->person()->codeName() == codeName)
            return c;
    return nullptr;
}

}

// One long walk in which the chapters build on each other: the profile saved first is picked for
// the session, that session is billed, the resulting entry is marked as paid, and the profile is
// exported at the end. The order can't be changed, and the ASSERTs stop the test where later steps
// would have nothing to work on.
TEST_F(TutorialWalkTest, FromTheIntroductionToTheDashboard)
{
    // A booking from before the tutorial stays whatever happens.
    openAndStart();
    ASSERT_TRUE(AppState::tutorialActive);
    ASSERT_TRUE(tutorial()->tutorialView->isVisible());

    // Introduction.
    EXPECT_PANEL(5, 1, "", "", false);
    EXPECT_TRUE(overlay()->isVisible());
    EXPECT_TRUE(overlay()->introView->isVisible());
    EXPECT_TRUE(hole().isEmpty());
    click(overlay()->findChild<QPushButton *>(QStringLiteral("overlayConfirm")));

    // Profile chapter.
    EXPECT_PANEL(10, 2, "", "", false);
    EXPECT_TRUE(overlay()->profileView->isVisible());
    QListView *bottom = tutorial()->navigationListBottom;
    // The hole in the overlay must lie over the row that is clicked next, here row 1 of the bottom
    // navigation list.
    EXPECT_TRUE(holeShows(bottom->viewport(), bottom->visualRect(bottom->model()->index(1, 0))));
    clickRow(bottom, 1);
    ManageClientViewController *form = tutorial()->manageClientView;
    ASSERT_TRUE(form->isVisible());
    EXPECT_PANEL(11, 3, "Hier können Sie ein neues Profil erstellen.", "", true);
    EXPECT_FALSE(form->btnSaveButton->isVisible());
    EXPECT_TRUE(holeShows(form->persnalView));
    next();
    EXPECT_PANEL(12, 4, "Der Vor- und Nachname", "", true);
    // Continuing with empty name fields must not leave step 12: only the warning appears, while
    // the progress still rises from 4 to 5.
    next();
    EXPECT_PANEL(12, 5, "Der Vor- und Nachname", "Bitte geben Sie einen Vor und Nachnamen ein.", true);
    QTest::keyClicks(form->tut_tbRealName, QStringLiteral("Maria"));
    QTest::keyClicks(form->tut_lastName, QStringLiteral("Muster"));
    next();
    EXPECT_PANEL(13, 5, "Der CodeName wird für anonymisierte Exporte verwendet und meist im Programm angezeigt. \n", "",
                 true);
    // keyClicks() types into what the field already holds, so it is emptied first to end up with
    // exactly "MaMu", the name the client is looked up by later.
    form->tut_tbName->clear();
    QTest::keyClicks(form->tut_tbName, QStringLiteral("MaMu"));
    next();
    EXPECT_PANEL(25, 6, "Die Kosten pro Stunde/Einheit", "", true);
    EXPECT_TRUE(holeShows(form->weiternView));
    // Steps 25 and 30 begin with the same text, so only the step and the progress (6, then 7) show
    // that the panel moved on.
    next();
    EXPECT_PANEL(30, 7, "Die Kosten pro Stunde/Einheit", "", true);
    form->tut_tbCostPerHour->clear();
    QTest::keyClicks(form->tut_tbCostPerHour, QStringLiteral("90"));
    next();
    EXPECT_PANEL(31, 7, "Hier können sie auch eine Notiz", "", true);
    next();
    EXPECT_PANEL(32, 9, "Rechts kann ein Avatar", "", true);
    EXPECT_TRUE(holeShows(reinterpret_cast<QWidget *>(form->avatarSelector)));
    EXPECT_FALSE(form->btnSaveButton->isVisible());
    next();
    // The save button was hidden up to here, and now the continue button is: saving is the way on,
    // so the profile can't be skipped over.
    EXPECT_PANEL(35, 10, "Klicken Sie rechts unten auf \"Speichern\"", "", false);
    ASSERT_TRUE(form->btnSaveButton->isVisible());
    EXPECT_TRUE(holeShows(form->btnSaveButton));
    // click() returns the widget that was hit. Comparing it with the button shows that the click
    // went through the hole and did not land on the overlay.
    QWidget *hitSave = click(form->btnSaveButton);
    ASSERT_EQ(hitSave, form->btnSaveButton) << (hitSave ? hitSave->objectName().toStdString() : "none");
    // The save is proven by finding the client under the typed code name. If it is not there, the
    // last alert's text tells why the form refused.
    Client *client = clientNamed(therapist, QStringLiteral("MaMu"));
    ASSERT_TRUE(client) << "the profile is saved; "
                        << (boxes.alerts.isEmpty() ? std::string() : boxes.alerts.last().messageText.toStdString());

    // Session chapter.
    EXPECT_PANEL(40, 8, "", "", false);
    EXPECT_EQ(overlay()->proTitle->text(), QStringLiteral("Session hinzufügen"));
    QListView *top = tutorial()->navigationListTop;
    EXPECT_TRUE(holeShows(top->viewport(), top->visualRect(top->model()->index(1, 0))));
    clickRow(top, 1);
    EXPECT_PANEL(45, 11, "Wählen Sie das Profil aus", "", false);
    ClientListViewController *sessionClients = tutorial()->manageClientClientListView;
    EXPECT_TRUE(holeShows(sessionClients->clientListView()));
    // The row is asked from the list's own controller, so the test does not depend on where the
    // new client is sorted in.
    clickRow(sessionClients->clientListView(), sessionClients->clientsArrayController()->rowOf(client));
    AddSessionSubViewController *editor = tutorial()->addSessionSubView;
    EXPECT_PANEL(50, 13, "Falls Sie eine Audioaufnahme", "", true);
    next();
    EXPECT_PANEL(55, 14, "Darunter können Sie die Dauer", "", true);
    EXPECT_TRUE(holeShows(editor->tut_sectionDuration));
    next();
    EXPECT_PANEL(60, 15, "Falls die Session nicht von heute ist", "", true);
    EXPECT_TRUE(holeShows(editor->tut_sectionDate));
    next();
    EXPECT_PANEL(65, 16, "Hier können Sie eine beliebige Datei", "", true);
    next();
    EXPECT_PANEL(70, 16, "Klicken Sie auf \"Details\"", "", false);
    QTabWidget *notes = editor->tut_noteboxes();
    EXPECT_TRUE(overlay()->outlined);
    EXPECT_TRUE(holeShows(notes->tabBar(), notes->tabBar()->tabRect(0)));
    clickTab(notes, 0);
    EXPECT_PANEL(75, 18, "Die Bewertungen sind", "", true);
    next();
    EXPECT_PANEL(80, 18, "Klicken Sie auf \"Kurzprotokoll\" oder \"Langprotokoll\"", "", false);
    clickTab(notes, 1);
    EXPECT_PANEL(85, 19, "Hier tragen Sie Ihre Protokolle", "", false);
    // At step 85 there is no hole, yet the editor must be usable, so the hit test checks that the
    // save button is what lies on top at its centre.
    EXPECT_TRUE(hole().isEmpty());
    EXPECT_EQ(tutorial()->childAt(centreIn(editor->saveButton(), editor->saveButton()->rect().center())),
              editor->saveButton())
        << "the editor is free";
    click(editor->saveButton());
    ASSERT_EQ(client->sessions().size(), 1) << "the session is saved";

    // Transaction chapter.
    EXPECT_PANEL(85, 20, "", "", false);
    EXPECT_EQ(overlay()->proTitle->text(), QStringLiteral("Sessiontransaktionen erstellen"));
    clickRow(top, 3);
    EXPECT_EQ(tutorial()->tutorialStep, 86);
    EXPECT_EQ(panel()->progress(), 21);
    ClientListViewController *billClients = tutorial()->createBillView->clientList();
    clickRow(billClients->clientListView(), billClients->clientsArrayController()->rowOf(client));
    EXPECT_PANEL(95, 21, "Wählen Sie die Session aus", "", false);
    EXPECT_TRUE(panel()->tutorialText().contains(QStringLiteral("Strg-Taste")));
    // Row 0 is the session saved above, the only one this client has.
    clickRow(tutorial()->createBillSessionList->sessionListTable(), 0);
    EXPECT_PANEL(100, 23, "Hier erhalten Sie einen Überblick", "", true);
    next();
    EXPECT_PANEL(105, 24, "Wählen Sie nun aus", "", true);
    CreateBillSubViewController *bill = tutorial()->createBillSubView;
    click(bill->billModeButton(2));
    EXPECT_TRUE(bill->billModeButton(2)->isChecked()) << "the choices lie in the hole";
    next();
    EXPECT_PANEL(110, 24, "Klicken Sie auf \"Transaktion erstellen!\"", "", false);
    click(bill->createButton());
    ASSERT_EQ(therapist->accElements().size(), 1);
    AccElement *earning = therapist->accElements().first();
    // This code marks entries made during the tutorial; the last checks look for it again to see
    // that none are left.
    EXPECT_EQ(earning->billCode(), QStringLiteral("TutorialElement"));

    // Finances chapter.
    EXPECT_PANEL(110, 25, "", "", false);
    clickRow(bottom, 3);
    EXPECT_PANEL(115, 26, "Wie werden nun die Transaktion", "", false);
    FinancesViewController *finances = tutorial()->financesView;
    EXPECT_TRUE(holeShows(finances->tut_tabview->tabBar(),
                          finances->tut_tabview->tabBar()->tabRect(FinancesViewController::TakingsTab)));
    clickTab(finances->tut_tabview, FinancesViewController::TakingsTab);
    EXPECT_PANEL(120, 28, "Hier werden alle erstellten Transaktionen", "", false);
    clickRow(finances->tut_takingTable, 0);
    EXPECT_PANEL(125, 29, "Bitte klicken sie auf den Button", "", false);
    ASSERT_TRUE(finances->markPaidButton);
    EXPECT_TRUE(holeShows(finances->markPaidButton));
    click(finances->markPaidButton);
    // The payment sheet is a window of its own, so its button is searched for through the
    // application's top-level widgets by its visible label. Hidden buttons are passed over.
    QPushButton *bank = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        for (QPushButton *b : top->findChildren<QPushButton *>())
            if (b->isVisible() && b->text() == QStringLiteral("Unbar bezahlt"))
                bank = b;
    ASSERT_TRUE(bank) << "the payment sheet is open";
    QTest::mouseClick(bank, Qt::LeftButton);
    settle();
    EXPECT_TRUE(earning->paid());
    // Step numbers do not follow the order of the walk: 129 comes before 126, 127 and 130.
    EXPECT_PANEL(129, 29, "Wir werden nun eine Ausgabe", "", false);
    clickTab(finances->tut_tabview, FinancesViewController::NewTransactionTab);
    EXPECT_PANEL(126, 30, "Jede Transaktion hat eine Herkunft", "", true);
    EXPECT_TRUE(holeShows(finances->tabViewSource->tabBar()));
    // From "Ich" to "Andere" makes the booking an expense, which is why it is later expected among
    // the spendings and not among the earnings.
    clickTab(finances->tabViewSource, 1); // "Ich"
    clickTab(finances->tabViewReceiver, 1); // "Andere"
    // The search is limited to the current page, so the receiver tab has to be switched before it;
    // otherwise the field of another page could be found.
    QLineEdit *receiverName = finances->tabViewReceiver->currentWidget()->findChild<QLineEdit *>();
    ASSERT_TRUE(receiverName);
    QTest::keyClicks(receiverName, QStringLiteral("Praxis Huber"));
    next();
    EXPECT_PANEL(127, 31, "Bitte geben sie einen positiven Betrage", "", true);
    finances->amountField->clear();
    QTest::keyClicks(finances->amountField, QStringLiteral("12"));
    next();
    EXPECT_PANEL(130, 32, "Klicken Sie rechts auf \"Speichern\"", "", false);
    // The answer is set before the click because saving asks for confirmation while the click is
    // still being handled.
    boxes.answer(AlertResponse::FirstButton); // "Ja" to the booking
    click(finances->saveButton);
    ASSERT_EQ(therapist->accElementsSpendings().size(), 1);

    // Export chapter.
    EXPECT_PANEL(135, 33, "", "", false);
    EXPECT_EQ(overlay()->proTitle->text(), QStringLiteral("Dateien exportieren"));
    clickRow(bottom, 2);
    EXPECT_PANEL(135, 35, "Wählen Sie als erstes alle gewünschten Profile aus.", "", false);
    ClientListViewController *exportClients = tutorial()->exportViewClientList;
    clickRow(exportClients->clientListView(), exportClients->clientsArrayController()->rowOf(client));
    EXPECT_PANEL(145, 36, "Wählen Sie die Art des Exports aus.", "", true);
    ExportSubViewController *exporter = tutorial()->exportSubView;
    QCheckBox *shortProtocols = exporter->checkBox(ExportSubViewController::exportShortProtocol);
    // A check box only reacts on its indicator and label. If it is stretched wider than those, its
    // centre would miss, so the click goes 8 pixels from the left edge.
    clickAt(shortProtocols, QPoint(8, shortProtocols->height() / 2)); // on its box
    ASSERT_TRUE(exporter->flag(ExportSubViewController::exportShortProtocol));
    next();
    EXPECT_PANEL(150, 36, "Kontrollieren Sie die zu erstellenden Dateien", "", false);
    click(exporter->exportButton);
    // The export asks for a target exactly once; the fixture's picker counts the requests.
    EXPECT_EQ(picker.asked, 1);

    // The end.
    EXPECT_PANEL(155, 38, "", "", false);
    EXPECT_TRUE(overlay()->endTutView->isVisible());
    click(overlay()->findChild<QPushButton *>(QStringLiteral("overlayEnd")));

    // Ending must undo the tutorial as a whole: the flag, the shared controller, overlay and panel
    // are gone, and the shell is back on the dashboard.
    EXPECT_FALSE(AppState::tutorialActive);
    EXPECT_FALSE(TutorialShellViewController::shared);
    EXPECT_FALSE(overlay()->isVisible());
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(shell()->activeView(), Tab::dashboard);
    // Earnings and spendings are both searched, and by prefix, so a code with something appended
    // to "TutorialElement" would be caught too.
    for (const AccElement *e : therapist->accElements() + therapist->accElementsSpendings())
        EXPECT_FALSE(e->billCode().startsWith(QLatin1String("TutorialElement")));
    EXPECT_TRUE(clientNamed(therapist, QStringLiteral("MaMu"))) << "the profile and its session stay";
    EXPECT_EQ(client->sessions().size(), 1);
}
