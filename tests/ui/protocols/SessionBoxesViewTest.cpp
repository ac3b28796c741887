/*
 * Drives the session editor through its real widgets and checks the effect on the items behind the
 * boxes, so each test reads both sides: what is shown and what the session holds. Setup turns a
 * template group into boxes, hands items over through a callback and keeps user input in those
 * items, which is why a rebuild can bring typed text back. The helpers below stand in for the
 * mouse, a combo choice and the wheel. Tests run from the box kinds over showing, hiding and
 * deleting to the overlay, wheel routing, the history window and the emptying before a data swap.
 */
#include "ProtocolPagesFixture.h"

#include "controls/IntelligentBlockScrollView.h"
#include "controls/NSTextFieldClickable.h"
#include "model/DatedDiff.h"
#include "model/ProtocolChangeTracker.h"
#include "protocols/DiffViewerViewController.h"
#include "protocols/SessionBoxesExpandedElement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>
#include <QPointer>

namespace {

using SessionBoxesViewTest = ProtocolPagesFixture;

// Presses 4 pixels in from the left edge at half the height, where QTest would take the centre if
// given no point. The height is read at the moment of the click, so the widget needs its layout by
// then; with a height of 20 the point is (4, 10).
void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, widget->height() / 2));
}

// Plays a user's choice. setCurrentIndex alone emits no activated signal, as Qt keeps that one for
// user interaction, so it is emitted by hand. The handler runs before this returns and may refill
// the list or reset its index; read both anew afterwards.
void choose(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

// Sends one wheel event straight to the target, without the window system. Delivery is
// synchronous, so scroll bars can be read on the next line. A deltaY of 120 is one notch of a
// common mouse: positive scrolls up, negative down.
void wheel(QWidget *target, int deltaY)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// Returns the entries in list order, including the title that a filter's lists carry at index 0;
// the first real option is therefore index 1.
QStringList entries(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out.append(combo->itemText(i));
    return out;
}

}

TEST_F(SessionBoxesViewTest, BuildsABoxOfEveryKindAndReportsEachItemOnce)
{
    SessionBoxesView view;
    showKinds(view, 500);

    EXPECT_EQ(shownIds(view), (QStringList{"k_head", "k_line", "k_check", "k_drop", "k_text", "k_more"}))
        << "collapse children start hidden; filter children without item get no box";
    // Eight items against six shown boxes: being hidden does not keep a box from having its item,
    // so k_sub and k_filter are in the session before the heading is ever opened.
    EXPECT_EQ(ids(session->prop_shortProtocols()),
              (QStringList{"k_head", "k_line", "k_check", "k_drop", "k_text", "k_more", "k_sub", "k_filter"}))
        << "the collapse child has its item; the filter children have none";
    EXPECT_EQ(itemOf(QStringLiteral("k_line"))->content(), QStringLiteral("Vorgabe"));
    EXPECT_TRUE(box<SessionBoxesText>(view, QStringLiteral("k_head")));
    EXPECT_EQ(box<SessionBoxesTextBox>(view, QStringLiteral("k_line"))->textField()->text(), QStringLiteral("Vorgabe"));
    EXPECT_TRUE(box<SessionBoxesMultilineTextBox>(view, QStringLiteral("k_text")));
    EXPECT_TRUE(box<SessionBoxesCollapse>(view, QStringLiteral("k_more")));

    // The simple kinds write their item.
    QLineEdit *line = box<SessionBoxesTextBox>(view, QStringLiteral("k_line"))->textField();
    // Typing inserts at the cursor, so the preset text has to go first or it would end up in the
    // content as well.
    line->clear();
    QTest::keyClicks(line, QStringLiteral("Schlafprobleme"));
    EXPECT_EQ(itemOf(QStringLiteral("k_line"))->content(), QStringLiteral("Schlafprobleme"));
    box<SessionBoxesCheckBox>(view, QStringLiteral("k_check"))->checkBox()->click();
    // Content is text for all kinds, so a tick is stored as the word "true".
    EXPECT_EQ(itemOf(QStringLiteral("k_check"))->content(), QStringLiteral("true"));
    QComboBox *drop = box<SessionBoxesDropdown>(view, QStringLiteral("k_drop"))->comboBox();
    EXPECT_EQ(drop->currentIndex(), -1) << "no choice made yet";
    choose(drop, 1);
    EXPECT_EQ(itemOf(QStringLiteral("k_drop"))->content(), QStringLiteral("Paar"));

    // Building again hands the same items over; the session keeps one copy.
    const QList<ProtocolItem *> before = session->prop_shortProtocols();
    // Emptied so that the count below covers the rebuild alone.
    reported.clear();
    view.BuildItems();
    // The lists hold pointers, so equality means the same objects in the same order, not merely
    // equal texts.
    EXPECT_EQ(session->prop_shortProtocols(), before);
    // The rebuild reports all eight items again although the session already has them. The
    // receiver must therefore tolerate an item it knows, or the list would double to sixteen.
    EXPECT_EQ(reported.size(), before.size());
    // Goes through the whole setup once more, not just BuildItems. The typed text has to come back
    // from the item, and the template's preset must not overwrite it.
    setUpShort(view, group(kinds(), 0));
    EXPECT_EQ(session->prop_shortProtocols(), before);
    EXPECT_EQ(box<SessionBoxesTextBox>(view, QStringLiteral("k_line"))->textField()->text(),
              QStringLiteral("Schlafprobleme"));
}

TEST_F(SessionBoxesViewTest, CollapseAndFilterShowHideCreateAndDelete)
{
    SessionBoxesView view;
    showKinds(view, 700);

    auto *more = box<SessionBoxesCollapse>(view, QStringLiteral("k_more"));
    ASSERT_TRUE(more && more->isClickable());
    // The state is true while the heading is shut and turns false when it opens.
    EXPECT_TRUE(more->currentState());
    click(more->textView());
    EXPECT_FALSE(more->currentState());
    // mid(5) skips the five boxes ahead of the heading, k_head to k_text, which stay the same
    // throughout this test.
    EXPECT_EQ(shownIds(view).mid(5), (QStringList{"k_more", "k_sub", "k_filter"})) << "the first click opens";

    auto *filter = box<SessionBoxesFilter>(view, QStringLiteral("k_filter"));
    ASSERT_TRUE(filter);
    EXPECT_EQ(entries(filter->addList()), (QStringList{"Weitere", "Option eins", "Option zwei"}));
    EXPECT_EQ(entries(filter->removeList()), QStringList{"Entfernen"});
    // Index 1 is "Option eins", as index 0 is the title. The chosen option then moves from the add
    // list to the remove list, so the two lists never offer it together.
    choose(filter->addList(), 1);
    ProtocolItem *first = itemOf(QStringLiteral("k_opt1"));
    ASSERT_TRUE(first) << "adding creates the item and puts it into the session";
    EXPECT_EQ(first->content(), QStringLiteral("Standard"));
    EXPECT_EQ(shownIds(view).mid(5), (QStringList{"k_more", "k_sub", "k_filter", "k_opt1"}));
    EXPECT_EQ(filter->addList()->currentIndex(), 0) << "the list returns to its title";
    EXPECT_EQ(entries(filter->addList()), (QStringList{"Weitere", "Option zwei"}));
    EXPECT_EQ(entries(filter->removeList()), (QStringList{"Entfernen", "Option eins"}));

    // Shutting the heading hides the filter's children too; opening it again
    // shows the filter but not its children.
    click(more->textView());
    EXPECT_EQ(shownIds(view).mid(5), QStringList{"k_more"});
    click(more->textView());
    EXPECT_EQ(shownIds(view).mid(5), (QStringList{"k_more", "k_sub", "k_filter"}));
    // The heading was open before this call, yet a single click afterwards shows its children: a
    // rebuild shuts it again. Both boxes are looked up anew instead of using the pointers from
    // before the rebuild.
    view.BuildItems();
    more = box<SessionBoxesCollapse>(view, QStringLiteral("k_more"));
    click(more->textView());
    filter = box<SessionBoxesFilter>(view, QStringLiteral("k_filter"));
    EXPECT_EQ(shownIds(view).mid(5), (QStringList{"k_more", "k_sub", "k_filter", "k_opt1"}))
        << "a rebuild shows the filter children that have items";
    EXPECT_EQ(entries(filter->removeList()), (QStringList{"Entfernen", "Option eins"}));

    // Removing deletes the item everywhere at once; adding again starts anew.
    first->setAttributedContent(RichText::fromPlainText(QStringLiteral("Gegenübertragung: Müdigkeit")));
    // Makes sure there is a pending change to lose; without it the check after the removal would
    // pass even if the tracker were never told.
    ASSERT_TRUE(ProtocolChangeTracker::shared().isPending(first));
    choose(filter->removeList(), 1);
    // The pointer is still read after the deletion. The item is only marked as deleted here, and
    // the context is saved at the very end, after the last use of it.
    EXPECT_TRUE(first->isDeleted());
    EXPECT_FALSE(session->prop_shortProtocols().contains(first));
    EXPECT_FALSE(view.boxes().protocols().contains(first));
    EXPECT_FALSE(ProtocolChangeTracker::shared().isPending(first));
    EXPECT_EQ(shownIds(view).mid(5), (QStringList{"k_more", "k_sub", "k_filter"}));
    choose(filter->addList(), 1);
    ProtocolItem *again = itemOf(QStringLiteral("k_opt1"));
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    // The preset again, not the text written before the removal: the old item is not revived.
    EXPECT_EQ(again->content(), QStringLiteral("Standard"));
    // save() answers with an error if there is one, so false stands for success.
    EXPECT_FALSE(context()->save()) << "the deleted item saves cleanly";
}

TEST_F(SessionBoxesViewTest, ACollapseWithoutChildrenOnlyTogglesItsState)
{
    // A parent names its children in item elements. The heading here has none, so the text box
    // behind it is a sibling and must stay visible whatever the heading's state.
    auto tpl = Template::ReadXml(R"(<T id="x"><ProtocolStyles><ProtocolStyleGroup>
        <ProtocolElementStyle id="c" type="Collapse" header="Leer"/>
        <ProtocolElementStyle id="t" type="TextBox" header="Text"/></ProtocolStyleGroup></ProtocolStyles></T>)");
    SessionBoxesView view;
    view.resize(400, 300);
    setUpShort(view, group(tpl, 0));
    auto *collapse = box<SessionBoxesCollapse>(view, QStringLiteral("c"));
    ASSERT_TRUE(collapse);
    EXPECT_FALSE(collapse->isClickable());
    EXPECT_FALSE(collapse->textView()->onClick());
    // Called directly because the label has no click handler to go through. The state flips from
    // true to false and nothing else moves.
    collapse->onTextClicked();
    EXPECT_FALSE(collapse->currentState());
    EXPECT_EQ(shownIds(view), (QStringList{"c", "t"}));
}

TEST_F(SessionBoxesViewTest, TextWhoseBoxLeftTheTemplateShowsAsADeletedBox)
{
    // Puts an item into the session as if it came from an earlier template. The list is changed as
    // a copy and set back, since appending to the copy alone would leave the session untouched.
    const auto stored = [&](const QString &id, const QString &text) {
        auto *item = context()->insert<ProtocolItem>();
        item->setXmlElementId(id);
        item->setContent(text);
        QList<ProtocolItem *> list = session->prop_shortProtocols();
        list.append(item);
        session->setProp_shortProtocols(list);
        return item;
    };
    // Both items have to exist before showKinds, which builds the boxes from what the session
    // holds at that time.
    ProtocolItem *old = stored(QStringLiteral("alt"), QStringLiteral("Erstgespräch vom März"));
    stored(QStringLiteral("leer"), QString());

    SessionBoxesView view;
    showKinds(view, 800);
    ASSERT_EQ(shownIds(view).last(), QStringLiteral("alt")) << "after the template's boxes, only the one with text";
    EXPECT_FALSE(shownIds(view).contains(QStringLiteral("leer")));
    auto *deleted = box<SessionBoxesMultilineTextBox>(view, QStringLiteral("alt"));
    ASSERT_TRUE(deleted);
    // The box works on the stored item itself, not on a copy, so edits made there would reach the
    // old text.
    EXPECT_EQ(deleted->save, old);
    EXPECT_EQ(deleted->style->header(), QStringLiteral("(Gelöschte Box)"));
    EXPECT_EQ(deleted->textBox()->toPlainText(), QStringLiteral("Erstgespräch vom März"));
    EXPECT_EQ(deleted->x(), 0);
    // A third of the viewport, with one pixel allowed for rounding: a viewport 605 wide gives
    // 199.65, and 199 or 200 both pass.
    EXPECT_NEAR(deleted->width(), 0.33 * view.scrollArea()->viewport()->width(), 1.0);
    EXPECT_EQ(deleted->height(), 100);

    old->setContent(QString());
    view.BuildItems();
    EXPECT_FALSE(shownIds(view).contains(QStringLiteral("alt"))) << "emptied, it is no longer shown";
}

TEST_F(SessionBoxesViewTest, TypingWritesTheRichTextAndTheTickRecordsOneChange)
{
    SessionBoxesView view;
    showKinds(view, 500);
    auto *multiline = box<SessionBoxesMultilineTextBox>(view, QStringLiteral("k_text"));
    ASSERT_TRUE(multiline);
    ProtocolItem *item = multiline->save;

    QTest::keyClicks(multiline->textBox(), QStringLiteral("Klientin berichtet"));
    ASSERT_TRUE(item->attributedContent());
    // Each keystroke updates the rich text and the plain content together, while the change
    // history stays empty until the tick.
    EXPECT_EQ(item->attributedContent()->string(), QStringLiteral("Klientin berichtet"));
    EXPECT_EQ(item->content(), QStringLiteral("Klientin berichtet"));
    EXPECT_TRUE(item->changes().isEmpty());

    // The tick is called by hand so the test need not wait for a timer. Auto-save is stopped
    // before the first ASSERT that follows, since a failing one leaves the test at once and would
    // keep it running.
    CoreDataManager::shared().startAutoSave();
    CoreDataManager::shared().autoSaveTick();
    CoreDataManager::shared().stopAutoSave();
    ASSERT_EQ(item->changes().size(), 1);
    // Eighteen keystrokes end up as a single diff, its added text marked by a leading plus.
    EXPECT_EQ(item->changes().first()->crushedDiffv2(), QStringLiteral("+Klientin berichtet"));
}

TEST_F(SessionBoxesViewTest, TheOverlayMirrorsOnlyIntoTheLastExpandedBox)
{
    SessionBoxesView view;
    showKinds(view, 700);
    // k_sub lies under this heading and starts hidden, so the heading is opened before its box is
    // used.
    click(box<SessionBoxesCollapse>(view, QStringLiteral("k_more"))->textView());
    auto *a = box<SessionBoxesMultilineTextBox>(view, QStringLiteral("k_text"));
    auto *b = box<SessionBoxesMultilineTextBox>(view, QStringLiteral("k_sub"));
    ASSERT_TRUE(a && b);
    QTest::keyClicks(a->textBox(), QStringLiteral("Text A"));
    QTest::keyClicks(b->textBox(), QStringLiteral("Text B"));
    SessionBoxesExpandedElement *overlay = view.expandedElement();

    click(a->expandButton());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->titleHeader()->text(), QStringLiteral("Verlauf"));
    EXPECT_EQ(overlay->textBox()->toPlainText(), QStringLiteral("Text A"));
    // The overlay is still open for the first box. It changes over without being collapsed in
    // between, and must drop its link to that box while doing so.
    click(b->expandButton());
    EXPECT_EQ(overlay->titleHeader()->text(), QStringLiteral("Unterpunkt"));
    EXPECT_EQ(overlay->textBox()->toPlainText(), QStringLiteral("Text B"));

    // Keys go in at the cursor, so it is moved behind the mirrored text first; otherwise the
    // addition could land in front of "Text B".
    overlay->textBox()->moveCursor(QTextCursor::End);
    QTest::keyClicks(overlay->textBox(), QStringLiteral(" und mehr"));
    // Typing in the overlay has to reach the item and the small text box alike. The first box was
    // mirrored a moment ago and must keep its text.
    EXPECT_EQ(b->save->content(), QStringLiteral("Text B und mehr"));
    EXPECT_EQ(b->textBox()->toPlainText(), QStringLiteral("Text B und mehr"));
    EXPECT_EQ(a->save->content(), QStringLiteral("Text A"));

    click(overlay->collapseButton());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(overlay->isMirrored());
    // A second collapse has to be harmless and must not toggle the overlay open.
    overlay->collapseOverlay();
    EXPECT_FALSE(overlay->isVisible());
    QTest::keyClicks(overlay->textBox(), QStringLiteral("!"));
    EXPECT_EQ(b->save->content(), QStringLiteral("Text B und mehr")) << "a collapsed overlay reaches nobody";
}

TEST_F(SessionBoxesViewTest, TheWheelLeavesTheTextAtItsEdges)
{
    SessionBoxesView view;
    showKinds(view, 200);
    // Lets pending layout work finish, as the scroll ranges used below depend on it.
    QApplication::processEvents();
    auto *multiline = box<SessionBoxesMultilineTextBox>(view, QStringLiteral("k_text"));
    ASSERT_TRUE(multiline);
    EXPECT_EQ(multiline->textScrollView()->rederictedScrolllView, view.scrollArea());
    // Thirty lines are meant to overflow the box; the ASSERTs below confirm that both the text and
    // the editor have room to scroll.
    multiline->textBox()->setPlainText(QStringList(30, QStringLiteral("Zeile")).join(QLatin1Char('\n')));
    QApplication::processEvents();
    QScrollBar *inner = multiline->textScrollView()->verticalScrollBar();
    QScrollBar *outer = view.scrollArea()->verticalScrollBar();
    ASSERT_GT(inner->maximum(), 0);
    ASSERT_GT(outer->maximum(), 0);

    // The middle leaves the editor room in both directions, so a missing movement cannot be blamed
    // on its own end.
    outer->setValue(outer->maximum() / 2);
    inner->setValue(0);
    int before = outer->value();
    wheel(multiline->textScrollView()->viewport(), 120);
    EXPECT_LT(outer->value(), before) << "at the text's top, up moves the editor";
    before = outer->value();
    // The text still has room below, so it takes the event itself and the editor must not move
    // along.
    wheel(multiline->textScrollView()->viewport(), -120);
    EXPECT_GT(inner->value(), 0) << "down scrolls the text";
    EXPECT_EQ(outer->value(), before);

    inner->setValue(inner->maximum());
    // Compared with the same value as before, which still holds because the previous step left the
    // editor where it was.
    wheel(multiline->textScrollView()->viewport(), -120);
    EXPECT_GT(outer->value(), before) << "at the text's bottom, down moves the editor";
}

TEST_F(SessionBoxesViewTest, TheHistoryButtonFollowsTheSettingAndOpensTheViewer)
{
    SessionBoxesView view;
    showKinds(view, 500);
    auto *multiline = box<SessionBoxesMultilineTextBox>(view, QStringLiteral("k_text"));
    EXPECT_TRUE(multiline->historyButton()->isVisible()) << "on for a new practice";
    // The button has to follow the setting on the existing box; no rebuild happens in between.
    therapist->settings()->setShowProtocolDiffUI(false);
    EXPECT_FALSE(multiline->historyButton()->isVisible());
    therapist->settings()->setShowProtocolDiffUI(true);
    EXPECT_TRUE(multiline->historyButton()->isVisible());

    QTest::keyClicks(multiline->textBox(), QStringLiteral("Erste Fassung"));
    // Typing alone leaves the history empty, so the change is recorded here to give the viewer its
    // one diff.
    multiline->save->RecordChange();
    click(multiline->historyButton());
    // The button hands no window back, so the viewer is looked for among the visible top-level
    // widgets. A dialog with a parent is still listed there.
    DiffViewerViewController *viewer = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<DiffViewerViewController *>(w); v && v->isVisible())
            viewer = v;
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Protokollverlauf: Verlauf"));
    EXPECT_EQ(viewer->state().totalNumberOfDiffs(), 1);
    EXPECT_EQ(viewer->state().diffText(), QStringLiteral("Erste Fassung"));
    // A window of the editor's window, kept in front of it: the window
    // manager is told so for dialog-type windows only.
    EXPECT_EQ(viewer->parentWidget(), view.window());
    // The native window handle exists only once the window has been created, and the two checks on
    // it below would dereference null without this.
    ASSERT_TRUE(viewer->windowHandle());
    EXPECT_EQ(viewer->windowHandle()->transientParent(), view.window()->windowHandle());
    EXPECT_EQ(viewer->windowType(), Qt::Dialog);
    EXPECT_EQ(viewer->windowHandle()->type(), Qt::Dialog);
    EXPECT_TRUE(viewer->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(viewer->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Escape closes it, whatever has the focus; so does its button.
    QPointer<DiffViewerViewController> escaped(viewer);
    // Sent to the text view inside the window, not to the window, to show that the key works from
    // a focused child.
    QTest::keyClick(viewer->differenceView(), Qt::Key_Escape);
    // A deleteLater is not carried out without an event loop to return to, so the deferred
    // deletion is delivered explicitly. The QPointer then turns null; the raw viewer pointer must
    // not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(escaped.isNull());
    click(multiline->historyButton());
    QPointer<DiffViewerViewController> closed;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<DiffViewerViewController *>(w); v && v->isVisible())
            closed = v;
    ASSERT_TRUE(closed);
    // Found by its object name, so the lookup does not depend on the translated caption, which is
    // checked separately.
    QPushButton *close = closed->findChild<QPushButton *>(QStringLiteral("close"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->text(), QStringLiteral("Schließen"));
    QTest::mouseClick(close, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
}

TEST_F(SessionBoxesViewTest, AFilterOfTheAnamnesisAddsItsBoxes)
{
    // The filter's children live in the anamnesis template only.
    therapist->settings()->templateLibrary().anamneseTemplate =
        Template::ReadXml(R"(<SessionTemplate name="Anamnese" id="Anamnese"><ProtocolStyles><ProtocolStyleGroup>
            <ProtocolElementStyle id="a_f" type="Filter" header="Zusätzlich"><item>a_sucht</item></ProtocolElementStyle>
            <ProtocolElementStyle id="a_sucht" type="MultilineTextBox" header="Suchtanamnese"/>
          </ProtocolStyleGroup></ProtocolStyles></SessionTemplate>)");
    SessionBoxesView view;
    view.resize(600, 400);
    // Setup gets the existing items, the style group and a callback for items to be stored. The
    // callback extends a copy of the client's list and sets it back, so the view itself needs no
    // knowledge of where anamnesis items are kept.
    view.Setup(anna->prop_anamnese(),
               group(therapist->settings()->templateLibrary().anamneseTemplate, 0), [this](ProtocolItem *item) {
                   QList<ProtocolItem *> list = anna->prop_anamnese();
                   list.append(item);
                   anna->setProp_anamnese(list);
               });
    auto *filter = box<SessionBoxesFilter>(view, QStringLiteral("a_f"));
    ASSERT_TRUE(filter);
    EXPECT_EQ(entries(filter->addList()), (QStringList{"Zusätzlich", "Suchtanamnese"}));
    choose(filter->addList(), 1);
    // The filter's own item arrived during Setup, the second one with the choice just made.
    EXPECT_EQ(ids(anna->prop_anamnese()), (QStringList{"a_f", "a_sucht"}));
    EXPECT_EQ(shownIds(view), (QStringList{"a_f", "a_sucht"}));
}

TEST_F(SessionBoxesViewTest, ARestoreEmptiesTheEditor)
{
    SessionBoxesView view;
    view.resize(600, 400);
    setUpShort(view, group(kinds(), 0));
    ASSERT_FALSE(view.shownBoxes().isEmpty());
    // Emitted by hand, with no real restore behind it. The view has to let go of items, boxes and
    // shown boxes by the time the emit returns, as it must not keep pointers into data that is
    // about to be replaced.
    Q_EMIT CoreDataManager::shared().userDataWillSwap();
    EXPECT_TRUE(view.boxes().protocols().isEmpty());
    EXPECT_TRUE(view.boxes().items().empty());
    EXPECT_TRUE(view.shownBoxes().isEmpty());
}
