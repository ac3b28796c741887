/*
 * Exercises two pickers, partly with real mouse clicks and key presses. The avatar selector is
 * read from several sides that have to agree: the pictures pressed in its four lists, the two
 * observable names, and the list and row numbers behind them. It is driven by clicks, by names
 * written from outside and by switching between single and double mode, and each step builds on
 * the selection left by the one before. The selection list is filtered through its search field
 * and then clicked, which has to report an index into the full list and close the popup.
 */
#include "controls/AvatarSelectorView.h"
#include "controls/SelectionList.h"

#include "Screenshots.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Goes through the lists 1 to 4 and their rows in order, so the names come back by position and
// not in the order they were clicked.
QStringList pressed(const AvatarSelectorView &selector)
{
    QStringList out;
    for (int n = 1; n <= 4; ++n) {
        const AvatarSelectorBaseListView *list = selector.list(n);
        for (int row = 0; row < list->imagesCount(); ++row)
            if (list->isPressed(row))
                out.append(list->imageName(row));
    }
    return out;
}

// Looks the name up in the lists in turn and calls itemClicked for its row. No mouse event is
// involved, so the selector need not be shown; a name found nowhere fails the test instead of
// passing as a click without effect.
void click(AvatarSelectorView &selector, const QString &name)
{
    for (int n = 1; n <= 4; ++n) {
        AvatarSelectorBaseListView *list = selector.list(n);
        if (const auto row = list->rowOf(name)) {
            list->itemClicked(list->item(*row));
            return;
        }
    }
    ADD_FAILURE() << "no picture " << name.toStdString();
}

}

TEST(AvatarSelector, SingleAndDoubleMode)
{
    AvatarSelectorView selector;
    EXPECT_TRUE(selector.selected1Name.value().isEmpty());
    EXPECT_TRUE(selector.selected2Name.value().isEmpty());
    EXPECT_FALSE(selector.selectedItem1());
    EXPECT_FALSE(selector.selectedItem2());
    EXPECT_EQ(selector.AvatarSelectorWoman()->imagesCount(), 33);
    // Rows count from 0 and the names from 1, so row 7 holds child_8.
    EXPECT_EQ(selector.AvatarSelectorChildren()->imageName(7), QStringLiteral("child_8"));

    // A real click on the second picture of the men's list.
    selector.resize(420, 320);
    selector.show();
    AvatarSelectorBaseListView *men = selector.AvatarSelectorMan();
    // The pending layout has to be done before the list can tell where a row is drawn.
    QApplication::processEvents();
    QTest::mouseClick(men->viewport(), Qt::LeftButton, {}, men->visualRect(men->model()->index(1, 0)).center());
    EXPECT_EQ(selector.selected1Name.value(), QStringLiteral("man_2"));
    click(selector, QStringLiteral("child_5"));
    EXPECT_EQ(pressed(selector), QStringList{"child_5"});
    EXPECT_EQ(selector.selected1Name.value(), QStringLiteral("child_5"));
    EXPECT_EQ(selector.selected2Name.value(), QString());
    // Lists are numbered from 1 and rows from 0: child_5 is row 4 of list 4.
    EXPECT_EQ(selector.selected1List, 4);
    EXPECT_EQ(selector.selected1, 4);

    // Switching the mode drops the single selection: child_5 is let go and name 1 returns to
    // man_default, which leaves no picture pressed.
    selector.setDoubleSelect(true);
    EXPECT_EQ(selector.selected1Name.value(), QStringLiteral("man_default"));
    EXPECT_EQ(selector.selected2Name.value(), QString()) << "from single mode selection 2 goes empty";
    EXPECT_TRUE(pressed(selector).isEmpty());
    QStringList seen;
    // The tags put both observers into one list, so the order of the writes can be read from it.
    selector.selected2Name.observe(&selector, [&](const QString &v) { seen.append(QStringLiteral("2:") + v); });
    selector.selected1Name.observe(&selector, [&](const QString &v) { seen.append(QStringLiteral("1:") + v); });
    // A new picture becomes selection 1 and the former selection 1 moves to 2. After man_1 and
    // woman_4 the pair is woman_4, man_1; other_2 then pushes man_1 out and leaves other_2,
    // woman_4.
    click(selector, QStringLiteral("man_1"));
    click(selector, QStringLiteral("woman_4"));
    click(selector, QStringLiteral("other_2"));
    EXPECT_EQ(pressed(selector), (QStringList{"woman_4", "other_2"}));
    EXPECT_EQ(selector.selected1Name.value(), QStringLiteral("other_2"));
    EXPECT_EQ(selector.selected2Name.value(), QStringLiteral("woman_4"));
    EXPECT_EQ(seen.mid(seen.size() - 2), (QStringList{"2:woman_4", "1:other_2"})) << "selection 2 is written first";
    const QStringList before = seen;
    click(selector, QStringLiteral("woman_4"));
    EXPECT_EQ(seen, before) << "clicking a chosen picture changes nothing";

    // On the way back to single mode both names get the default, unlike the switch to double mode,
    // which left name 2 empty.
    selector.setDoubleSelect(false);
    EXPECT_EQ(selector.selected1Name.value(), QStringLiteral("man_default"));
    EXPECT_EQ(selector.selected2Name.value(), QStringLiteral("man_default"));
    EXPECT_TRUE(pressed(selector).isEmpty());
    saveScreenshot(&selector, QStringLiteral("avatar-selector"));
}

TEST(AvatarSelector, AWrittenNameSelectsItsPictureAndLetsTheOldOneGo)
{
    AvatarSelectorView selector;
    // Writing the name alone is enough, without a click and before the selector is shown. The
    // numbers follow it: woman_3 is row 2 of list 2.
    selector.selected1Name.setValue(QStringLiteral("woman_3"));
    ASSERT_TRUE(selector.selectedItem1());
    EXPECT_EQ(selector.selected1List, 2);
    EXPECT_EQ(selector.selected1, 2);
    EXPECT_EQ(pressed(selector), QStringList{"woman_3"});

    // The profile screen shows client A (man_1, man_2), then client B
    // (woman_5 only). A click then must not hand A's picture to B.
    selector.setDoubleSelect(true);
    selector.selected1Name.setValue(QStringLiteral("man_1"));
    selector.selected2Name.setValue(QStringLiteral("man_2"));
    EXPECT_EQ(pressed(selector), (QStringList{"man_1", "man_2"}));
    selector.selected1Name.setValue(QStringLiteral("woman_5"));
    selector.selected2Name.setValue(QString());
    EXPECT_EQ(pressed(selector), QStringList{"woman_5"});
    // -1 says that no picture stands behind the name. Had the row of man_2 been kept here, the
    // next click could have brought it back.
    EXPECT_EQ(selector.selected2List, -1);
    EXPECT_EQ(selector.selected2Name.value(), QString()) << "the written name stays";
    // Selection 1 moves over as with any click: woman_5 goes to 2 and child_1 takes 1.
    click(selector, QStringLiteral("child_1"));
    EXPECT_EQ(selector.selected2Name.value(), QStringLiteral("woman_5"));
    EXPECT_EQ(selector.selected1Name.value(), QStringLiteral("child_1"));
    EXPECT_EQ(pressed(selector), (QStringList{"woman_5", "child_1"}));
}

TEST(SelectionList, SearchesByNameAndReportsTheFullIndex)
{
    const QStringList names = {"Xyz", "Xaby", "Anna", "Berta", "Carla", "Dora Abel", "Emil"};
    QList<QPixmap> images;
    for (int i = 0; i < names.size(); ++i) {
        QPixmap p(20, 20);
        p.fill(Qt::gray);
        images.append(p);
    }
    QWidget popup;
    QList<int> reported;
    bool visibleWhenReported = false;
    // Notes whether the popup is still visible at the moment of the call, since afterwards it is
    // closed either way.
    auto *list = new SelectionList(images, names, [&](int i) {
        reported.append(i);
        visibleWhenReported = popup.isVisible();
    }, &popup);
    popup.resize(200, 150);
    list->resize(200, 150);
    popup.show();
    EXPECT_EQ(list->shownIndexes().size(), names.size());
    EXPECT_EQ(list->searchField()->placeholderText(), QStringLiteral("Suchen"));

    QTest::keyClicks(list->searchField(), QStringLiteral("aB"));
    EXPECT_EQ(list->shownIndexes(), (QList<int>{1, 5})) << "Xaby and Dora Abel; case plays no part";
    list->searchField()->clear();
    QTest::keyClicks(list->searchField(), QStringLiteral("dora"));
    ASSERT_EQ(list->shownIndexes(), QList<int>{5});
    QListWidget *rows = list->list();
    QApplication::processEvents();
    // Rows that do not match are hidden, not removed, so Dora Abel is still item 5 although it is
    // the only one shown. That is also why the reported index fits the full list.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->item(5)).center());
    EXPECT_EQ(reported, QList<int>{5});
    EXPECT_TRUE(visibleWhenReported) << "the callback runs before the list closes";
    EXPECT_FALSE(popup.isVisible());

    // With no names and no images the list still has to build its search field.
    SelectionList empty({}, {}, [](int) {});
    EXPECT_EQ(empty.list()->count(), 0);
    EXPECT_TRUE(empty.searchField());
}
