/*
 * Checks the segues, which hand data from one screen to the next and then bring that screen up.
 * The first test runs three kinds of segue on one page and one dialog, so the dialog carries what
 * an earlier step left into the next. The others use real widgets: one switches windows, two
 * follow a page sliding in along the right edge of its presenting view and check where it ends up.
 */
#include "shell/Segues.h"
#include "shell/VerticalPageAnimation.h"
#include "store/ManagedObject.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QPointer>
#include <QPropertyAnimation>

#include <gtest/gtest.h>

namespace {
// Hands out whatever session the test has set, and null until then.
struct Page : SegueEnclosureSource, SegueObjectSource
{
    QObject *activeSession() const override { return session; }
    QObject *session = nullptr;
};
struct Dialog : SegueEnclosureDestination, SetSourceViewControllerTarget, SegueObjectDestination
{
};

}

TEST(Segues, HandOverBeforePresenting)
{
    Page page;
    Dialog dialog;
    QWidget dialogWidget;
    int presented = 0;
    // Shared by the enclosure, source and object segues below. Two, two and one calls make the
    // five expected at the end, so a segue that presented twice or not at all would show there.
    const SeguePresentation present = [&](QWidget *w) {
        EXPECT_EQ(w, &dialogWidget);
        ++presented;
    };

    // Written only by the page's callback, so finding the record here proves that the dialog's
    // function leads back to the page.
    store::ManagedObject *made = nullptr;
    page.SegueEnclosureFunction = [&](store::ManagedObject *record, const QVariantList &) { made = record; };
    EnclosureEndingSegue::perform(page, dialog, &dialogWidget, present);
    ASSERT_TRUE(dialog.SegueEnclosureFunction);
    store::ManagedObject record;
    dialog.SegueEnclosureFunction(&record, {});
    EXPECT_EQ(made, &record);
    // A page without callback replaces the dialog's earlier one by none.
    page.SegueEnclosureFunction = nullptr;
    EnclosureEndingSegue::perform(page, dialog, &dialogWidget, present);
    EXPECT_FALSE(dialog.SegueEnclosureFunction);

    QWidget sourceWidget;
    SetSourceViewControllerSegue::perform(&sourceWidget, dialog, &dialogWidget, QStringLiteral("paySegue"), present);
    EXPECT_EQ(dialog.sourceViewController.data(), &sourceWidget);
    EXPECT_EQ(dialog.segueIdentifier, QStringLiteral("paySegue"));
    // A plain QObject is no widget and cannot be a source view. Together with the missing
    // identifier it must clear both values the call before had set, not leave them standing.
    QObject menuEntry;
    SetSourceViewControllerSegue::perform(&menuEntry, dialog, &dialogWidget, std::nullopt, present);
    EXPECT_FALSE(dialog.sourceViewController);
    EXPECT_FALSE(dialog.segueIdentifier);

    QObject session;
    page.session = &session;
    ObjectSegue::perform(page, dialog, &dialogWidget, present);
    EXPECT_EQ(dialog.segueObject.data(), &session);
    EXPECT_EQ(presented, 5);
}

TEST(Segues, SwitchWindowClosesTheSourceWindow)
{
    QWidget login;
    // The segue gets a widget inside the window, not the window itself, and still has to close the
    // whole window.
    auto *field = new QWidget(&login);
    login.show();
    QWidget main;
    SwitchWindowSegue::perform(field, &main);
    EXPECT_FALSE(login.isVisible());
    EXPECT_TRUE(main.isVisible());
}

TEST(Segues, PageSlidesInFromTheRightAndStaysPinned)
{
    QWidget presenting;
    presenting.resize(800, 500);
    presenting.show();
    auto *narrow = new QWidget;
    narrow->resize(300, 100);
    VerticalPageAnimation *animation = VerticalPageAnimationSegue::perform(&presenting, narrow);
    EXPECT_EQ(narrow->geometry(), QRect(800, 0, 300, 500)) << "starts beyond the right edge, full height";
    // The end position is the view's width less the page's: 800 - 300 = 500.
    EXPECT_TRUE(waitUntil([&] { return narrow->geometry() == QRect(500, 0, 300, 500); })) << "slides in";
    // The window's new size reaches it through the window system's events.
    presenting.resize(900, 600);
    EXPECT_TRUE(waitUntil([&] { return narrow->geometry() == QRect(600, 0, 300, 600); }))
        << "pinned to the right edge at full height";

    animation->animateDismissal(narrow, &presenting);
    EXPECT_EQ(narrow->parentWidget(), &presenting) << "removed only when the slide has finished";
    EXPECT_TRUE(waitUntil([&] { return narrow->parentWidget() == nullptr; }));
    // The dismissal has left the page without a parent, so no other widget deletes it.
    delete narrow;

    auto *wide = new QWidget;
    wide->resize(1000, 100);
    // The view is 900 wide by now, so a page of 1000 starts at 900 - 1000 = -100 and keeps its own
    // width.
    VerticalPageAnimationSegue::perform(&presenting, wide);
    EXPECT_TRUE(waitUntil([&] { return wide->geometry() == QRect(-100, 0, 1000, 600); }))
        << "a wider page sticks out on the left";
}

// The presenting view changes its size while the page slides in (the window
// resized, or its window system's resize arriving late): the page ends at the
// view's new right edge and height, and stays pinned there.
TEST(Segues, APageResizedWhileSlidingInEndsPinnedToTheNewSize)
{
    QWidget window;
    window.resize(1000, 700);
    auto *presenting = new QWidget(&window);
    presenting->setGeometry(0, 0, 800, 500);
    window.show();
    auto *page = new QWidget;
    page->resize(300, 100);
    VerticalPageAnimation *animation = VerticalPageAnimationSegue::perform(presenting, page);
    // The animation may be deleted once it has run. The guarded pointer then turns null, which the
    // wait below takes as finished.
    const QPointer<QPropertyAnimation> slide = animation->findChild<QPropertyAnimation *>();
    ASSERT_TRUE(slide);
    // A child's new size reaches it at once, before the slide's first frame.
    presenting->resize(900, 600);
    ASSERT_TRUE(waitUntil([&] { return !slide || slide->state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(page->geometry(), QRect(600, 0, 300, 600));
    presenting->resize(700, 400);
    // Checked without waiting, since the slide is over and the page has to follow the resize
    // directly: 700 - 300 = 400.
    EXPECT_EQ(page->geometry(), QRect(400, 0, 300, 400));
}
