// Pictures of the tutorial's main states on the real main window.

#include "TutorialFixture.h"

#include "Screenshots.h"

#include "clients/ManageClientViewController.h"

namespace {

class TutorialScreenshots : public TutorialFixture
{
protected:
    // Runs one step without walking there. The page is selected before the step runs and an old
    // warning is cleared, so neither spoils the picture. tutorialStep holds the step to run next,
    // and step() may itself move it on.
    void jumpTo(Tab tab, int step)
    {
        shell()->SelectTab(tab);
        settle();
        panel()->setTutorialWarn(QString());
        tutorial()->tutorialStep = step;
        tutorial()->step();
        settle();
    }
};

}

TEST_F(TutorialScreenshots, MainStates)
{
    client(QStringLiteral("kl01"));
    openAndStart();
    saveScreenshot(window.get(), QStringLiteral("tutorial_intro"));

    click(overlay()->findChild<QPushButton *>(QStringLiteral("overlayConfirm")));
    saveScreenshot(window.get(), QStringLiteral("tutorial_chapter_card"));
    clickRow(tutorial()->navigationListBottom, 1);
    next();
    next(); // the names are still empty
    ASSERT_FALSE(panel()->tutorialWarn().isEmpty());
    saveScreenshot(window.get(), QStringLiteral("tutorial_profile_warning"));

    jumpTo(Tab::addSession, 65);
    ASSERT_TRUE(overlay()->outlined);
    saveScreenshot(window.get(), QStringLiteral("tutorial_step65_details_tab"));

    // Opening the new transaction tab while the machine stands at 129 takes it back to 126, and
    // the picture is of that state.
    jumpTo(Tab::finances, 129);
    clickTab(tutorial()->financesView->tut_tabview, FinancesViewController::NewTransactionTab);
    ASSERT_EQ(tutorial()->tutorialStep, 126);
    saveScreenshot(window.get(), QStringLiteral("tutorial_step126_new_transaction"));

    jumpTo(Tab::export_, 150);
    saveScreenshot(window.get(), QStringLiteral("tutorial_end"));
}
