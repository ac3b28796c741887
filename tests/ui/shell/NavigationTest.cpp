/*
 * Checks that the two navigation lists and the page stack stay in step, whether a tab is chosen in
 * code or by a mouse click. The free helpers read a list's selection and click one of its rows;
 * the fixture gives each test a freshly shown window. Both lists share one tab numbering: the five
 * top entries come first, so the first bottom entry is tab 5.
 */
#include "shell/NavigationBarViewController.h"
#include "CallbackSaveHook.h"
#include "shell/ShellViewController.h"

#include <QApplication>
#include <QListView>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// An empty result means that nothing is selected, which keeps that case apart from row 0.
std::optional<int> selectedRow(QListView *list)
{
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().row();
}

void clickRow(QListView *list, int row)
{
    // visualRect answers in viewport coordinates, so the click must go to the viewport and not to
    // the list widget around it.
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}
}

class NavigationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hook is in place before the shell is built, so the shell finds it from its
        // constructor on.
        SaveHook::setCurrent(&hook);
        shell = std::make_unique<ShellViewController>();
        shell->resize(1100, 700);
        shell->show();
        // Runs the pending show and layout events, so that the rows have their real geometry
        // before a test clicks them.
        QApplication::processEvents();
        bar = shell->navigationBar();
    }
    void TearDown() override
    {
        // The shell goes first, while the hook is still installed; the global pointer is then
        // cleared before the hook member dies with the fixture.
        shell.reset();
        SaveHook::setCurrent(nullptr);
    }
    CallbackSaveHook hook;
    std::unique_ptr<ShellViewController> shell;
    NavigationBarViewController *bar = nullptr;
};

TEST_F(NavigationTest, EntriesOfBothLists)
{
    QStringList top, bottom;
    for (const auto &item : bar->topNavigationItems())
        top << item.Name + QLatin1Char('/') + item.Tag;
    for (const auto &item : bar->bottomNavigationItems())
        bottom << item.Name + QLatin1Char('/') + item.Tag;
    EXPECT_EQ(top, (QStringList{QStringLiteral("Dashboard/Dashboard"), QStringLiteral("Session hinzufügen/addSession"),
                                QStringLiteral("Session bearbeiten/viewSession"),
                                QStringLiteral("Transaktion erstellen/createBill"),
                                QStringLiteral("Profil ansehen/viewClient")}));
    EXPECT_EQ(bottom, (QStringList{QStringLiteral("Kalender/calendar"), QStringLiteral("Profil hinzufügen/manageClient"),
                                   QStringLiteral("Dateien exportieren/export"), QStringLiteral("Finanzen/finance")}));
    // Comparing the two booleans checks both directions: the Dashboard entry must show
    // notifications and the other entries must not.
    for (const auto &item : bar->topNavigationItems() + bar->bottomNavigationItems()) {
        EXPECT_EQ(item.showNotification(), item.Tag == QStringLiteral("Dashboard")) << item.Tag.toStdString();
        EXPECT_FALSE(item.Image.pixmap(22, 22).isNull()) << item.Tag.toStdString();
    }
}

TEST_F(NavigationTest, StartsAtTheDashboard)
{
    EXPECT_EQ(shell->activeView(), ShellViewController::navigationTabs::dashboard);
    EXPECT_EQ(shell->activeViewIndex(), 0);
    EXPECT_EQ(selectedRow(bar->navbarTop()), 0);
    EXPECT_EQ(selectedRow(bar->navbarBottom()), std::nullopt);
    EXPECT_EQ(shell->tabViewItem()->currentIndex(), 0);
    EXPECT_EQ(shellView.data(), shell.get());
}

TEST_F(NavigationTest, SelectTabMarksTheRowInEitherList)
{
    using T = ShellViewController::navigationTabs;
    // Each case names a tab and the row expected in each list; exactly one of the two is set,
    // since marking a row in one list must clear the other.
    const struct { T tab; std::optional<int> top; std::optional<int> bottom; } cases[] = {
        {T::addTransaction, 3, std::nullopt}, {T::export_, std::nullopt, 2}, {T::finances, std::nullopt, 3},
        {T::viewProfile, 4, std::nullopt},    {T::calendar, std::nullopt, 0}, {T::dashboard, 0, std::nullopt},
    };
    for (const auto &c : cases) {
        shell->SelectTab(c.tab);
        EXPECT_EQ(shell->activeView(), c.tab);
        EXPECT_EQ(shell->activeViewIndex(), int(c.tab));
        EXPECT_EQ(shell->tabViewItem()->currentIndex(), int(c.tab));
        EXPECT_EQ(selectedRow(bar->navbarTop()), c.top) << int(c.tab);
        EXPECT_EQ(selectedRow(bar->navbarBottom()), c.bottom) << int(c.tab);
    }
    // This is the bar's own selectedRow, not the helper above: it stays empty although the calls
    // to SelectTab moved the highlight in the lists.
    EXPECT_EQ(bar->selectedRow(), std::nullopt) << "switches in code are not the user's choice";
}

TEST_F(NavigationTest, ClickingSwitchesPagesAndClearsTheOtherList)
{
    clickRow(bar->navbarBottom(), 0);  // Kalender
    // Bottom row 0 follows five top entries, so its tab number is 5 + 0 = 5.
    EXPECT_EQ(shell->activeViewIndex(), 5);
    EXPECT_EQ(bar->selectedRow(), 5);
    EXPECT_EQ(selectedRow(bar->navbarTop()), std::nullopt);
    EXPECT_EQ(selectedRow(bar->navbarBottom()), 0);

    clickRow(bar->navbarTop(), 0);  // Dashboard
    EXPECT_EQ(shell->activeViewIndex(), 0);
    EXPECT_EQ(bar->selectedRow(), 0);
    EXPECT_EQ(selectedRow(bar->navbarBottom()), std::nullopt);

    clickRow(bar->navbarTop(), 2);
    EXPECT_EQ(shell->activeView(), ShellViewController::navigationTabs::viewSession);
}

TEST_F(NavigationTest, PagesOfLaterPartsCanBePluggedIn)
{
    auto *page = new QWidget;
    shell->setPage(ShellViewController::navigationTabs::calendar, page);
    shell->SelectTab(ShellViewController::navigationTabs::calendar);
    EXPECT_EQ(shell->tabViewItem()->currentWidget(), page);
    // Still nine pages, so setPage replaced the old calendar page instead of adding one; 9 and -1
    // are the nearest numbers outside 0 to 8.
    EXPECT_EQ(shell->tabViewItem()->count(), 9);
    EXPECT_FALSE(ShellViewController::tabFromRawValue(9));
    EXPECT_FALSE(ShellViewController::tabFromRawValue(-1));
}
