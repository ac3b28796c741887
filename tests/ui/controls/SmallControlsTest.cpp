/*
 * Checks small widgets by sending them events directly and reading the state afterwards. A scroll
 * view has to hand the wheel to an outer list when its text cannot move further, a button fills
 * two labels when the mouse enters, and a table cell shows its views only while the mouse is over
 * it. A stack takes its preferred width from a property, and a preview button opens its file
 * through the desktop opener. The events are built by hand and sent synchronously, so the outcome
 * can be checked right after each one.
 */
#include "controls/ChangeTextOnHoverNSButton.h"
#include "controls/IntelligentBlockScrollView.h"
#include "controls/IntrinsicWidthNSStackView.h"
#include "controls/OpenPreviewButton.h"
#include "controls/TableViewCell_UnhideOnHover.h"
#include "shell/DesktopOpener.h"

#include <QApplication>
#include <QEnterEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// The outer list: counts the wheel events it receives.
class RecordingScrollArea : public QScrollArea
{
public:
    QList<int> deltas;

protected:
    // The base is not called, so the outer area only records and does not scroll itself.
    void wheelEvent(QWheelEvent *event) override { deltas.append(event->angleDelta().y()); }
};

// Sends one wheel event to the middle of the target. The movement is given as an angle, 120 being
// one notch of a common wheel, and the pixel movement stays empty.
void wheel(QWidget *target, int deltaY)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

}

TEST(IntelligentBlockScrollView, WheelGoesToTheOuterListAtTheEnds)
{
    RecordingScrollArea outer;
    IntelligentBlockScrollView view;
    // The outer area is not a parent of the view, so events can reach it only through this
    // pointer.
    view.rederictedScrolllView = &outer;
    auto *text = new QWidget;
    // 600 of text in a view 150 high gives the bar a range. The range is worked out with the
    // layout, so events are processed before it is read.
    text->setFixedSize(200, 600);
    view.setWidget(text);
    view.resize(220, 150);
    view.show();
    QApplication::processEvents();
    QScrollBar *bar = view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    struct Case {
        int position; // -1 top, 0 middle, 1 bottom
        int delta;
        bool passedOn;
    };
    const Case cases[] = {
        {-1, 120, true},   // at the top, scrolling up: the list moves
        {-1, 0, true},     // no vertical movement at an end
        {-1, -120, false}, // at the top, scrolling down: the text moves
        {0, 120, false},
        {0, -120, false},
        {1, -120, true},
        {1, 0, true},
        {1, 120, false},
    };
    for (const Case &c : cases) {
        // The position is set anew for each case, because the case before may have scrolled the
        // text.
        bar->setValue(c.position < 0 ? 0 : c.position > 0 ? bar->maximum() : bar->maximum() / 2);
        const int before = bar->value();
        outer.deltas.clear();
        wheel(view.viewport(), c.delta);
        EXPECT_EQ(!outer.deltas.isEmpty(), c.passedOn) << c.position << " " << c.delta;
        if (!c.passedOn)
            EXPECT_NE(bar->value(), before) << "the text itself scrolls: " << c.position << " " << c.delta;
    }

    // A text that fits never takes the wheel.
    text->setFixedSize(200, 100);
    QApplication::processEvents();
    // A text 100 high leaves the bar no range: it is at the top and the bottom at once, so each
    // direction, and 0 as well, has to arrive outside exactly once.
    for (int delta : {120, 0, -120}) {
        outer.deltas.clear();
        wheel(view.viewport(), delta);
        EXPECT_EQ(outer.deltas, QList<int>{delta});
    }
    // Without an outer list the event is dropped, not passed to the parent.
    view.rederictedScrolllView = nullptr;
    wheel(view.viewport(), 120);
}

TEST(SmallControls, HoverButtonAndHoverCell)
{
    QLabel body(QStringLiteral("alt"));
    QLabel header(QStringLiteral("alt"));
    ChangeTextOnHoverNSButton button(QStringLiteral("Export"));
    button.textView = &body;
    button.headerTextView = &header;
    button.titleText = QStringLiteral("DATEV");
    // A stack object will do because sendEvent returns only after delivery; the same event is used
    // again for the cell below.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(body.text(), QString()) << "no body text empties the field";
    EXPECT_EQ(header.text(), QStringLiteral("DATEV"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(header.text(), QStringLiteral("DATEV")) << "leaving keeps the texts";

    TableViewCell_UnhideOnHover cell;
    QWidget *views[5];
    // Slots count from 1, so the views fill slots 1, 2, 4 and 5, and slot 3 stays unset. The views
    // are children of the cell and are deleted with it.
    for (int i = 0; i < 5; ++i) {
        views[i] = new QWidget(&cell);
        if (i != 2)
            cell.setView(i + 1, views[i]);
    }
    cell.show();
    views[2]->show();
    // Asks for the view's own hidden flag, which does not depend on whether the cell itself is
    // visible.
    EXPECT_TRUE(views[0]->isHidden());
    QApplication::sendEvent(&cell, &enter);
    for (int i : {0, 1, 3, 4})
        EXPECT_FALSE(views[i]->isHidden()) << i;
    QApplication::sendEvent(&cell, &leave);
    for (int i : {0, 1, 3, 4})
        EXPECT_TRUE(views[i]->isHidden()) << i;
    EXPECT_FALSE(views[2]->isHidden()) << "an unset slot is left alone";
}

TEST(SmallControls, StackWidthAndPreviewButton)
{
    IntrinsicWidthNSStackView stack;
    EXPECT_EQ(stack.sizeHint(), QSize(1, 10));
    // Only the width follows the property, from 1 to 240; the height of the hint stays 10.
    stack.setProperty("width", 240);
    EXPECT_EQ(stack.sizeHint(), QSize(240, 10));

    // Nothing hands the opener to the button: while it exists, the addresses to be opened land in
    // its list. It therefore has to be created before showPreview is called.
    RecordingDesktopOpener opener;
    AudioPlayButton play(QStringLiteral("Abspielen"));
    EXPECT_FALSE(play.previewItem(0));
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/aufnahme.m4a"));
    // One call does two things: it keeps the file as preview item 0 and opens it.
    play.showPreview(file);
    EXPECT_EQ(play.previewItem(0), file);
    EXPECT_EQ(opener.opened, QList<QUrl>{file});
}
