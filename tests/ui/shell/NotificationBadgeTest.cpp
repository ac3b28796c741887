/*
 * Follows news messages from the logged-in therapist to the screen: as a count on the Dashboard
 * entry and as cells that show one message each. The tests get their lists from listOf, then
 * change single messages and check that the widgets follow. Both also save pictures of the
 * widgets, and a picture that cannot be saved fails the test.
 */
#include "CallbackSaveHook.h"
#include "ModelFixture.h"
#include "NewsMessages.h"

#include "account/NewsTableCell.h"
#include "account/WebNotification.h"
#include "account/WebNotifications.h"
#include "shell/DesktopOpener.h"
#include "shell/NavigationBarViewController.h"
#include "shell/ShellViewController.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace {

// Uses the folder named by the environment variable, or one beside the binary folder when that is
// unset or empty. mkpath also makes missing parent folders and accepts an existing one, so saving
// does not fail for want of a folder.
QString screenshot(const QString &name)
{
    QString folder = qEnvironmentVariable("SORVALIN_SCREENSHOTS");
    if (folder.isEmpty())
        folder = QStringLiteral(SORVALIN_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

class NotificationBadgeTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        SaveHook::setCurrent(&hook);
        therapist = login(QStringLiteral("probe"));
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the shell is destroyed while the hook and the model are still
        // there, and the base fixture goes last.
        shell.reset();
        SaveHook::setCurrent(nullptr);
        ModelFixture::TearDown();
    }
    CallbackSaveHook hook;
    Therapist *therapist = nullptr;
    // Built by the test that needs it, not in SetUp; for the other test the reset in TearDown does
    // nothing.
    std::unique_ptr<ShellViewController> shell;
};

TEST_F(NotificationBadgeTest, TheDashboardItemCountsTheNewMessages)
{
    shell = std::make_unique<ShellViewController>();
    shell->resize(1100, 700);
    shell->show();
    NavigationBarViewController *bar = shell->navigationBar();
    EXPECT_EQ(bar->badgeCount(), 0) << "no list before the download";

    // The third argument of the second kind matters here: display "1" counts as new and "3" as
    // read, so the values 1, 1 and 3 give a badge of 2.
    auto list = listOf({message(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Neu"), QStringLiteral("a")),
                        message(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("Auch neu"), QStringLiteral("b")),
                        message(QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("Gelesen"), QStringLiteral("c"))});
    therapist->setWebNotifications(list);
    // Read without running the event loop, so a new list must be counted at once, unlike a change
    // inside a message, which is waited for below.
    EXPECT_EQ(bar->badgeCount(), 2);
    const QModelIndex dashboard = bar->navbarTop()->model()->index(0, 0);
    EXPECT_EQ(dashboard.data(NavigationItemModel::BadgeCountRole).toInt(), 2);
    EXPECT_EQ(bar->navbarTop()->model()->index(1, 0).data(NavigationItemModel::BadgeCountRole).toInt(), 0);
    QApplication::processEvents();
    EXPECT_TRUE(shell->grab().save(screenshot(QStringLiteral("navigation-badge.png"))));

    // Reading one lowers the count once the change has settled; a new list replaces the old.
    list->elements()[0]->setDisplay_(QStringLiteral("3"));
    ASSERT_TRUE(waitUntil([&] { return bar->badgeCount() == 1; }));
    therapist->setWebNotifications(listOf({}));
    EXPECT_EQ(bar->badgeCount(), 0);
    // The local pointer keeps the replaced list alive, so its messages can still report changes,
    // and a connection left over would show up in the badge.
    list->elements()[1]->setDisplay_(QStringLiteral("3"));
    // There is no condition to wait for when nothing should happen, so a short run of the event
    // loop gives a late update the chance to arrive.
    QTest::qWait(20);
    EXPECT_EQ(bar->badgeCount(), 0) << "the replaced list is no longer followed";
}

TEST_F(NotificationBadgeTest, NewsCellsShowPlainTextAndTheirButtonsAct)
{
    RecordingDesktopOpener opener;
    AppState::loginUserName = QStringLiteral("probe");
    auto list = listOf({message(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Neue Funktion: <b>Rechnungen per Email</b>"),
                                QStringLiteral("Rechnungen gehen jetzt als PDF direkt an Ihre Klientinnen und Klienten.<br>"
                                               "Excel-Rechnungen werden vorher umgewandelt."),
                                QStringLiteral("sorvalin.example/neu")),
                        message(QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("Wartung am Sonntag"),
                                QStringLiteral("Der Server ist am Sonntag zwischen 6 und 7 Uhr nicht erreichbar."))});
    NewsTableCell fresh;
    // The cell gets a bare pointer and keeps following the message, so the list is declared before
    // the cells and is destroyed after them.
    fresh.setNotification(list->elements()[0].get());
    // The height is asked for only after the message is set, because it depends on the text.
    fresh.resize(460, fresh.sizeHint().height());
    NewsTableCell read;
    read.setNotification(list->elements()[1].get());
    read.resize(460, read.sizeHint().height());

    EXPECT_EQ(fresh.newsHeader->textFormat(), Qt::PlainText);
    // The tags must appear as typed characters; the bold font checked next marks an unread message
    // and does not come from them.
    EXPECT_EQ(fresh.newsHeader->text(), QStringLiteral("Neue Funktion: <b>Rechnungen per Email</b>"));
    EXPECT_TRUE(fresh.newsHeader->font().bold());
    EXPECT_FALSE(read.newsHeader->font().bold());
    // The cells are not shown yet, so isVisible would be false for both buttons; isHidden tells
    // whether the button itself was hidden.
    EXPECT_FALSE(fresh.callToActionButton->isHidden());
    EXPECT_EQ(fresh.callToActionButton->text(), QStringLiteral("Mehr erfahren"));
    EXPECT_TRUE(read.callToActionButton->isHidden());
    fresh.show();
    read.show();
    QApplication::processEvents();
    EXPECT_TRUE(fresh.grab().save(screenshot(QStringLiteral("news-cell-new.png"))));
    EXPECT_TRUE(read.grab().save(screenshot(QStringLiteral("news-cell-read.png"))));

    QTest::mouseClick(fresh.callToActionButton, Qt::LeftButton);
    // The link in the message has no scheme, so https is put in front before it is opened.
    EXPECT_EQ(opener.opened, (QList<QUrl>{QUrl(QStringLiteral("https://sorvalin.example/neu"))}));
    list->elements()[0]->SetAsRead();
    EXPECT_FALSE(fresh.newsHeader->font().bold()) << "the cell follows the message";
    QTest::mouseClick(read.hideButton, Qt::LeftButton);
    EXPECT_TRUE(list->elements()[1]->isHidden());
}

}
