// The tutorial's machine on the real main window: start, skip, end and the
// quitting path, the overlay's hole, and the checks of its steps.

#include "TutorialFixture.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "clients/ManageClientViewController.h"
#include "controls/ErrorTextBox.h"
#include "exports/ExportSubViewController.h"
#include "onboarding/OnboardingEvents.h"
#include "protocols/SessionListViewController.h"
#include "shell/AppDelegate.h"

#include <QLineEdit>
#include <QSplitter>

#include <functional>

namespace {

class TutorialShellTest : public TutorialFixture
{
protected:
    // Adds income of 90 or a spending of -20 to the therapist. The bill code decides what the end
    // of the tutorial does with it: "TutorialElement" marks the tutorial's own transactions, while
    // other codes must survive. The counter gives each element its own id even when bill codes
    // repeat.
    AccElement *booking(const QString &billCode, bool spending = false)
    {
        auto *e = context()->insert<AccElement>();
        e->setId(QStringLiteral("T") + QString::number(++counter));
        e->setBillCode(billCode);
        e->setType(QStringLiteral("Fortbildung"));
        e->setCbt(spending ? -20 : 90);
        e->setDateTime(QDateTime::currentDateTime());
        therapist->addAccElement(e);
        return e;
    }
    // Sorted, so a comparison does not depend on the order of insertion. Duplicates stay in the
    // list, and a cancelled element is told apart by its suffix, as in
    // "TutorialElement/cancelled".
    static QStringList codes(const QList<AccElement *> &elements)
    {
        QStringList out;
        for (const AccElement *e : elements)
            out << e->billCode() + (e->isCancelled() ? QStringLiteral("/cancelled") : QString());
        out.sort();
        return out;
    }
};

}

TEST_F(TutorialShellTest, DormantWithoutTheFlag)
{
    openWindow();
    EXPECT_FALSE(AppState::tutorialActive);
    EXPECT_EQ(TutorialShellViewController::shared, tutorial()) << "pages can register";
    EXPECT_FALSE(panel()->isVisible()) << "no lower pane outside the tutorial";
    EXPECT_FALSE(overlay()->isVisible());
    // Called directly to show that step() itself respects the inactive state: the counter stays at
    // 0 and no overlay appears.
    tutorial()->step();
    EXPECT_EQ(tutorial()->tutorialStep, 0);
    EXPECT_FALSE(overlay()->isVisible());
}

TEST_F(TutorialShellTest, TheEndOfTheFirstRunWizardStartsTheTutorial)
{
    openWindow();
    // Emitting the signal stands in for the wizard. The machine then waits at 5, with the
    // introduction shown, until it is confirmed.
    Q_EMIT OnboardingEvents::instance().profileWizardFinished();
    settle();
    EXPECT_TRUE(AppState::tutorialActive);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_TRUE(overlay()->isVisible());
    EXPECT_TRUE(overlay()->introView->isVisible());
    EXPECT_EQ(tutorial()->tutorialStep, 5);
}

TEST_F(TutorialShellTest, StepsWithoutACaseAndAMissingPageDoNothing)
{
    openAndStart();
    // Numbers between, just after and far beyond the steps in use: each must leave the counter as
    // it was.
    for (int step : {7, 156, 1000}) {
        tutorial()->tutorialStep = step;
        tutorial()->step();
        EXPECT_EQ(tutorial()->tutorialStep, step);
    }
    // A page that has not registered: the step is logged and nothing moves.
    tutorial()->tutorialStep = 10;
    // Keeps the page so it can be put back. A QPointer turns null if the page is destroyed
    // meanwhile, where a plain pointer would dangle.
    QPointer<ExportSubViewController> exporter = tutorial()->exportSubView;
    tutorial()->exportSubView = nullptr;
    tutorial()->step();
    EXPECT_EQ(tutorial()->tutorialStep, 10);
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("Tutorial Step failed: Something not initialized")));
    tutorial()->exportSubView = exporter;
    // The same step with the page back goes from 10 to 11, which shows that the failed attempt
    // left the machine able to repeat it.
    tutorial()->step();
    EXPECT_EQ(tutorial()->tutorialStep, 11);
}

TEST_F(TutorialShellTest, ShowingTheWindowAgainRunsTheCurrentStep)
{
    openAndStart();
    ASSERT_EQ(tutorial()->tutorialStep, 5);
    // The first show came before the tutorial was started. This second one finds it active and
    // runs step 5, which leads to 10 just as the confirm button does.
    window->hide();
    window->show();
    settle();
    EXPECT_EQ(tutorial()->tutorialStep, 10) << "step 5 ran without the intro's confirm";
}

TEST_F(TutorialShellTest, SkippingAtTheStartDeletesNothingAndShowsTheDashboard)
{
    AccElement *old = booking(QStringLiteral("2026-0001"));
    openAndStart();
    // Leaves the dashboard first, so that finding it active afterwards proves the skip switched to
    // it. The alerts are cleared for the same reason: what is counted below comes from the skip.
    shell()->SelectTab(Tab::finances);
    boxes.alerts.clear();
    click(overlay()->findChild<QPushButton *>(QStringLiteral("overlaySkip")));
    EXPECT_FALSE(AppState::tutorialActive);
    EXPECT_FALSE(TutorialShellViewController::shared);
    EXPECT_FALSE(overlay()->isVisible());
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(shell()->activeView(), Tab::dashboard);
    EXPECT_EQ(therapist->accElements(), QList<AccElement *>{old});
    EXPECT_TRUE(boxes.alerts.isEmpty()) << "no question";
    // The panel's buttons do nothing any more.
    panel()->btnContinue_Click();
    // The handlers are called directly because a hidden panel cannot be clicked. The counter keeps
    // the 5 it had when the introduction was skipped.
    panel()->btnSkip_Click();
    EXPECT_EQ(tutorial()->tutorialStep, 5);
}

// Once begun, the tutorial can be ended on any step: the panel's "Tutorial
// beenden", usable where the overlay covers the panel too, or Escape, also
// while a field of a page has the focus. It ends at once and takes its
// transactions with it.
TEST_F(TutorialShellTest, EndingMidwayFromThePanelOrWithEscape)
{
    // Both ways of ending go through the same checks, each in a new window. The transactions are
    // booked after the start, one with an ordinary bill code and one with the tutorial's.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "panel");
        openAndStart();
        AccElement *kept = booking(QStringLiteral("2026-0001"));
        AccElement *made = booking(QStringLiteral("TutorialElement"));
        click(overlay()->findChild<QPushButton *>(QStringLiteral("overlayConfirm")));
        ASSERT_EQ(tutorial()->tutorialStep, 10);
        ASSERT_EQ(overlay()->geometry(), tutorial()->rect()) << "the chapter card covers the panel as well";
        QPushButton *end = panel()->endButton;
        EXPECT_FALSE(panel()->skipButton->isVisible());
        ASSERT_TRUE(end->isVisible());
        EXPECT_EQ(end->text(), QStringLiteral("Tutorial beenden"));
        // The overlay's geometry spans the whole shell, yet the topmost widget at the button's
        // centre must be the button itself, or a user could not press it.
        EXPECT_EQ(tutorial()->childAt(end->mapTo(tutorial(), end->rect().center())), end);
        QWidget *field = nullptr;
        // Walks on to step 12, where the name field has the focus. The key is then sent to that
        // field and not to the shell, so the test fails if Escape works only while no field is
        // being edited.
        if (escape) {
            clickRow(tutorial()->navigationListBottom, 1);
            next();
            ASSERT_EQ(tutorial()->tutorialStep, 12);
            field = QApplication::focusWidget();
            ASSERT_EQ(field, tutorial()->manageClientView->tut_tbRealName);
        }
        boxes.alerts.clear();
        if (escape)
            QTest::keyClick(field, Qt::Key_Escape);
        else
            click(end);
        settle();
        EXPECT_TRUE(boxes.alerts.isEmpty()) << "the tutorial ends without a question";
        EXPECT_FALSE(AppState::tutorialActive);
        EXPECT_FALSE(TutorialShellViewController::shared);
        EXPECT_FALSE(overlay()->isVisible());
        EXPECT_FALSE(panel()->isVisible());
        EXPECT_EQ(shell()->activeView(), Tab::dashboard);
        EXPECT_TRUE(therapist->accElements().contains(kept));
        // made is compared by address and never dereferenced, because ending the tutorial may have
        // destroyed it.
        EXPECT_FALSE(therapist->accElements().contains(made));
        // Removes the surviving transaction so that the second round starts with the same bookings
        // as the first.
        kept->removeAccountElement();
    }
    // Outside the tutorial Escape belongs to the pages again.
    shell()->SelectTab(Tab::manageProfile);
    QLineEdit *field = tutorial()->manageClientView->tut_tbRealName;
    field->setFocus();
    bool reached = false;
    // Notes whether an Escape press is delivered to the field and returns false, so the field
    // still handles it. Filters on the application run before those on an object, so a key
    // swallowed there would never be seen here.
    struct Watch : QObject
    {
        bool *reached;
        explicit Watch(bool *r) : reached(r) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape)
                *reached = true;
            return false;
        }
    } watch(&reached);
    field->installEventFilter(&watch);
    QTest::keyClick(field, Qt::Key_Escape);
    field->removeEventFilter(&watch);
    EXPECT_TRUE(reached);
}

// Steps that wait for an action hide "Weiter" and show "Tutorial beenden":
// the end button never lies where "Weiter" was, so a click meant for it
// ends nothing.
TEST_F(TutorialShellTest, TheEndButtonNeverTakesThePlaceOfWeiter)
{
    // A panel on its own, without a main window. It hides the fixture's panel(), and helpers that
    // need window cannot be used in this test.
    TutorialViewController panel;
    panel.resize(1280, 150);
    panel.show();
    settle();
    // Taken while the button is visible, as the place the end button must keep clear of in both
    // layouts below.
    const QRect weiter = panel.continueButton->geometry();
    for (const bool bottomHidden : {true, false}) {
        panel.setContinueIsHidden(true);
        panel.setSkipIsHidden(true);
        // The end button is checked with the bottom view hidden and shown, since hiding it can
        // change the layout around the button.
        panel.tut_bottomView->setHidden(bottomHidden);
        settle();
        ASSERT_TRUE(panel.endButton->isVisible());
        EXPECT_FALSE(panel.endButton->geometry().intersects(weiter));
        EXPECT_NE(panel.childAt(weiter.center()), panel.endButton);
        EXPECT_TRUE(panel.rect().contains(panel.endButton->geometry())) << "whole within the panel";
        panel.setContinueIsHidden(false);
        panel.setSkipIsHidden(false);
        settle();
        // The button has to come back to the same place, otherwise the rectangle measured at the
        // start would be wrong for the second round.
        EXPECT_EQ(panel.continueButton->geometry(), weiter);
    }
}

TEST_F(TutorialShellTest, TheEndRemovesOnlyLiveTutorialTransactions)
{
    // Six bookings go in and three remain. The two plain tutorial ones and the tutorial spending
    // are removed; the cancelled one, the one of type "Storno" and the ordinary 2026-0001 stay.
    openAndStart();
    booking(QStringLiteral("TutorialElement"));
    booking(QStringLiteral("TutorialElement"));
    booking(QStringLiteral("TutorialElement"))->setIsCancelled(true);
    AccElement *storno = booking(QStringLiteral("TutorialElement"));
    storno->setType(QStringLiteral("Storno"));
    booking(QStringLiteral("TutorialElement"), true);
    booking(QStringLiteral("2026-0001"));
    tutorial()->tutorialStep = 155;
    tutorial()->step();
    EXPECT_EQ(codes(therapist->accElements()),
              (QStringList{QStringLiteral("2026-0001"), QStringLiteral("TutorialElement"),
                           QStringLiteral("TutorialElement/cancelled")}));
    // The list of codes cannot tell a "Storno" from a plain tutorial transaction, so the pointer
    // proves which "TutorialElement" is the one left.
    EXPECT_TRUE(therapist->accElements().contains(storno));
    EXPECT_TRUE(therapist->accElementsSpendings().isEmpty());
    EXPECT_FALSE(AppState::tutorialActive);
}

TEST_F(TutorialShellTest, ClosingTheWindowMidwayTakesTheTutorialTransactionsAlong)
{
    openAndStart();
    booking(QStringLiteral("TutorialElement"));
    booking(QStringLiteral("TutorialElement"), true);
    booking(QStringLiteral("2026-0001"));
    // close() delivers the close event before it returns, and no events are processed afterwards.
    // The transactions must therefore be gone by the end of the close itself, not in some later
    // pass of the event loop.
    window->close();
    EXPECT_EQ(codes(therapist->accElements()), QStringList{QStringLiteral("2026-0001")});
    EXPECT_TRUE(therapist->accElementsSpendings().isEmpty());
}

TEST_F(TutorialShellTest, ClicksReachOnlyTheControlInTheHole)
{
    openAndStart();
    // The introduction: no hole, the whole window is covered.
    QListView *bottom = tutorial()->navigationListBottom;
    const QRect row1 = bottom->visualRect(bottom->model()->index(1, 0));
    QWidget *hit = tutorial()->childAt(bottom->viewport()->mapTo(tutorial(), row1.center()));
    // The point may lie on the overlay or on one of its children, such as the introduction. Either
    // way the list below does not get the press.
    EXPECT_TRUE(hit == overlay() || overlay()->isAncestorOf(hit));

    tutorial()->step(); // the chapter card, the hole on "Profil hinzufügen"
    settle();
    const QRect row3 = bottom->visualRect(bottom->model()->index(3, 0));
    // Inside the hole the topmost widget is the list's viewport again, so a press there reaches
    // the list, while row 3 is still covered.
    EXPECT_EQ(tutorial()->childAt(bottom->viewport()->mapTo(tutorial(), row1.center())), bottom->viewport());
    hit = tutorial()->childAt(bottom->viewport()->mapTo(tutorial(), row3.center()));
    EXPECT_TRUE(hit == overlay() || overlay()->isAncestorOf(hit)) << "Finanzen lies outside the hole";
    // A smaller window: the overlay and the hole follow.
    window->resize(1100, 700);
    settle();
    EXPECT_EQ(overlay()->geometry(), tutorial()->rect());
    // The row's rectangle is asked for again, because the resize can move the list and its rows.
    EXPECT_TRUE(holeShows(bottom->viewport(), bottom->visualRect(bottom->model()->index(1, 0))));
    // The same gesture on two rows: row 3 is covered and changes neither page nor step, row 1 lies
    // in the hole, opens the profile page and moves the machine from 10 to 11.
    clickRow(bottom, 3);
    EXPECT_EQ(shell()->activeView(), Tab::dashboard) << "the press outside the hole reached nothing";
    EXPECT_EQ(tutorial()->tutorialStep, 10);
    clickRow(bottom, 1);
    EXPECT_EQ(shell()->activeView(), Tab::manageProfile);
    EXPECT_EQ(tutorial()->tutorialStep, 11);
}

// Each row: the step to run, what the page holds before, and what the panel
// and the machine show after.
struct FailureCase
{
    const char *name;
    int step;
    // Runs after tutorialStep is set and before step(), so handlers that it triggers on a page
    // already see the row's step.
    std::function<void(TutorialShellTest &, TutorialShellViewController &)> prepare;
    // Equals step where the check holds the user back. It differs where the machine returns, as
    // from 140 to 135 without a client, or goes on, as from 145 to 150 with an accepted export.
    int expectedStep;
    // Compared in full; empty means that no warning may be shown.
    QString warn;
    // Compared as a prefix; empty matches any text and so leaves the text unchecked.
    QString textStart;
};

TEST_F(TutorialShellTest, FailedChecksWarnAndStay)
{
    // The returned function keeps copies of the names, since the arguments are gone by the time a
    // row runs.
    const auto names = [](const QString &first, const QString &last) {
        return [first, last](TutorialShellTest &, TutorialShellViewController &t) {
            t.manageClientView->tut_tbRealName->setText(first);
            t.manageClientView->tut_lastName->setText(last);
        };
    };
    // Step 126 accepts index 1 on both sides and needs a name. So (0, 1) is stopped at the source,
    // (1, 0) at the receiver, and (1, 1) with an empty name at the name.
    const auto payer = [](int source, int receiver, const QString &receiverName) {
        return [=](TutorialShellTest &, TutorialShellViewController &t) {
            FinancesViewController *f = t.financesView;
            f->tut_tabview->setCurrentIndex(FinancesViewController::NewTransactionTab);
            f->tabViewSource->setCurrentIndex(source);
            f->tabViewReceiver->setCurrentIndex(receiver);
            f->newAccountingElement->setReceiverName(receiverName);
        };
    };
    // Used with 0.5, which is above zero but still not accepted: the machine stays at 127 and
    // changes the text without a warning.
    const auto amount = [](double value) {
        return [=](TutorialShellTest &, TutorialShellViewController &t) {
            t.financesView->tut_tabview->setCurrentIndex(FinancesViewController::NewTransactionTab);
            t.financesView->newAccountingElement->setCbt(value);
        };
    };
    // Clears each flag before setting one, so an export left over from an earlier row cannot pass
    // the check. All clients are selected, which leaves the export type and the country to decide:
    // DATEV passes with "de" and BMD with "at", the reverse pairs stay at 145. The country stays
    // set for later rows until TearDown.
    const auto exportOnly = [](ExportSubViewController::Flag flag, const QString &country) {
        return [=](TutorialShellTest &, TutorialShellViewController &t) {
            SetLocalization(country);
            for (int f = 0; f < ExportSubViewController::FlagCount; ++f)
                t.exportSubView->setFlag(ExportSubViewController::Flag(f), false);
            t.exportSubView->setFlag(flag, true);
            t.exportViewClientList->selectedClients.setValue({t.exportViewClientList->therapist()->clients()});
        };
    };
    const auto none = [](TutorialShellTest &, TutorialShellViewController &) {};
    const QString payerText = QStringLiteral("Jede Transaktion hat eine Herkunft");
    // The rows share one window and run in this order, so page state carries over. "no client" has
    // to come before the export rows, because those select clients and nothing clears the
    // selection again.
    const std::vector<FailureCase> cases = {
        {"both names empty", 12, names({}, {}), 12, QStringLiteral("Bitte geben Sie einen Vor und Nachnamen ein."), {}},
        {"last name empty", 12, names(QStringLiteral("Maria"), {}), 12, {},
         QStringLiteral("Der CodeName wird für anonymisierte Exporte verwendet und meist im Programm angezeigt.")},
        {"code name emptied again", 25,
         [](TutorialShellTest &, TutorialShellViewController &t) { t.manageClientView->tut_tbName->clear(); }, 25,
         QStringLiteral("Bitte geben Sie einen CodeNamen ein"), {}},
        {"no cost", 30,
         [](TutorialShellTest &, TutorialShellViewController &t) { t.manageClientView->tut_tbCostPerHour->clear(); },
         30, QStringLiteral("Bitte geben Sie die Kosten pro Stunde/Einheit ein."), {}},
        {"no session", 95, none, 95, QStringLiteral("Zum Fortfahren mindestens eine Session auswählen"),
         QStringLiteral("Wählen Sie die Session aus")},
        {"payer KlientIn", 126, payer(0, 1, QStringLiteral("Huber")), 126,
         QStringLiteral("Bitte wählen sie \"Ich\" als \"Herkunft\" aus."), payerText},
        {"receiver Ich", 126, payer(1, 0, QStringLiteral("Huber")), 126,
         QStringLiteral("Bitte wählen sie \"Andere\" als \"Begünstigte\" aus."), {}},
        {"no receiver name", 126, payer(1, 1, {}), 126,
         QStringLiteral("Bitte geben sie einen Namen bei \"Begünstigte\" ein."), payerText},
        {"half a euro", 127, amount(0.5), 127, {}, QStringLiteral("Bitte geben sie einen positiven Betrage")},
        {"no client", 140, none, 135, QStringLiteral("Bitte mindestens einen Klienten auswählen."),
         QStringLiteral("Wählen Sie als erstes")},
        {"DATEV in Austria", 145, exportOnly(ExportSubViewController::exportDatevFinance, QStringLiteral("at")), 145,
         QStringLiteral("Zum Forttahren mindestens einen Export auswählen"), QStringLiteral("Wählen Sie die Art")},
        {"BMD in Germany", 145, exportOnly(ExportSubViewController::exportBmdFinance, QStringLiteral("de")), 145,
         QStringLiteral("Zum Forttahren mindestens einen Export auswählen"), QStringLiteral("Wählen Sie die Art")},
        {"DATEV in Germany", 145, exportOnly(ExportSubViewController::exportDatevFinance, QStringLiteral("de")), 150,
         {}, QStringLiteral("Kontrollieren Sie")},
        {"BMD in Austria", 145, exportOnly(ExportSubViewController::exportBmdFinance, QStringLiteral("at")), 150, {},
         QStringLiteral("Kontrollieren Sie")},
    };
    // Created before the window opens; the export rows select the therapist's clients and need at
    // least one.
    Client *c = client(QStringLiteral("kl01"));
    Q_UNUSED(c);
    openAndStart();
    for (const FailureCase &row : cases) {
        SCOPED_TRACE(row.name);
        // Emptied for each row, so that a warning or text left by the previous one cannot satisfy
        // the comparison.
        panel()->setTutorialWarn(QString());
        panel()->setTutorialText(QString());
        tutorial()->tutorialStep = row.step;
        row.prepare(*this, *tutorial());
        tutorial()->step();
        EXPECT_EQ(tutorial()->tutorialStep, row.expectedStep);
        EXPECT_EQ(panel()->tutorialWarn(), row.warn);
        EXPECT_TRUE(panel()->tutorialText().startsWith(row.textStart)) << panel()->tutorialText().toStdString();
    }
}

TEST_F(TutorialShellTest, HelpButtonsOpenTheHelpSite)
{
    openAndStart();
    click(overlay()->findChild<QPushButton *>(QStringLiteral("tutorialHelp2")));
    // An ASSERT, because last() on an empty list is not allowed and the lines below use it.
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.last().path(), QStringLiteral("/support/solutions/folders/62000167023"));
    // The host is compared with the configured link, so changing the help site there does not
    // break the test; the path is fixed.
    EXPECT_EQ(opener.opened.last().host(), AppDelegate::links().help.host());
    EXPECT_EQ(OverlayHole::helpPath(5), OverlayHole::helpPath(1)) << "unknown tags open the first page";
    EXPECT_EQ(OverlayHole::helpPath(4),
              QStringLiteral("/support/solutions/articles/62000217007-6-1-sorvalin-kalender"));
}
