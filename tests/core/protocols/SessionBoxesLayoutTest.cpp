/*
 * Tests three pieces of display logic without any widgets: placing boxes in rows, the add and
 * remove menus of a filter, and paging through the versions of a text. The layout cases are tables
 * that expectLayouts() runs one by one. The menu test makes a sequence of choices in which each
 * one changes the lists that the next index refers to. The viewer tests hand over a chain of
 * deltas, each applying to the text its predecessors produced, and then move through the versions
 * with the click methods.
 */
#include "protocols/DiffViewerState.h"
#include "protocols/SessionBoxesCollectionViewLayout.h"
#include "protocols/SessionBoxesModel.h"
#include "shell/LogManager.h"

#include <QMap>

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace {

using Box = SessionBoxesCollectionViewLayout::Box;

// The third value is the top margin. The needed width, a fourth value that some cases set, is left
// at its default here.
QList<Box> boxes(std::initializer_list<double> widths, double height = 40)
{
    QList<Box> out;
    for (double w : widths)
        out.append({w, height, 0});
    return out;
}

// The frames stand in the order of the boxes. There must be at least one, as expectLayouts() reads
// the last.
struct LayoutCase {
    const char *what;
    double viewWidth;
    QList<Box> boxes;
    QList<QRectF> frames;
};

template <size_t N>
void expectLayouts(const LayoutCase (&cases)[N])
{
    for (const LayoutCase &c : cases) {
        // A new layout for each case, because contentHeight never falls on one that is used again
        // and a tall case would spoil the next.
        SessionBoxesCollectionViewLayout layout;
        // QRectF compares approximately, so rounding in products such as 0.33 * 600 does not
        // matter.
        EXPECT_EQ(layout.layout(c.boxes, c.viewWidth), c.frames) << c.what;
        // Holds only while the last box reaches the lowest point of the layout; a new case has to
        // end with such a box.
        EXPECT_DOUBLE_EQ(layout.contentHeight, c.frames.last().bottom()) << c.what;
    }
}

} // namespace

TEST(SessionBoxesCollectionViewLayout, RowsByWidthFractions)
{
    const double h = 40;
    // Frames are fractions of the view width: at 600, two halves fill 300 each, and a third box of
    // 198 would end at 798, so it starts a new row at y 40. In the margin case the second box
    // begins at 10 and ends at 50, which is where the next row starts, although the first box ends
    // at 40.
    const LayoutCase cases[] = {
        {"a full row wraps", 600, boxes({0.5, 0.5, 0.33}),
         {QRectF(0, 0, 300, h), QRectF(300, 0, 300, h), QRectF(0, h, 198, h)}},
        {"1.0 fills a row by itself", 600, boxes({1.0, 0.5}), {QRectF(0, 0, 600, h), QRectF(0, h, 300, h)}},
        {"widths summing to the view width stay on one row", 600, boxes({0.25, 0.25, 0.25, 0.25}),
         {QRectF(0, 0, 150, h), QRectF(150, 0, 150, h), QRectF(300, 0, 150, h), QRectF(450, 0, 150, h)}},
        {"width 0: every box at x 0 in row one", 0, boxes({0.5, 1.0, 0.33}),
         {QRectF(0, 0, 0, h), QRectF(0, 0, 0, h), QRectF(0, 0, 0, h)}},
        {"a top margin pushes its box down and counts into the row", 600,
         {Box{0.5, 40, 0}, Box{0.5, 40, 10}, Box{1.0, 30, 0}},
         {QRectF(0, 0, 300, 40), QRectF(300, 10, 300, 40), QRectF(0, 50, 600, 30)}},
        {"a row is as tall as its tallest box", 600, {Box{0.5, 100, 0}, Box{0.5, 40, 0}, Box{1.0, 20, 0}},
         {QRectF(0, 0, 300, 100), QRectF(300, 0, 300, 40), QRectF(0, 100, 600, 20)}},
    };
    expectLayouts(cases);
}

// Boxes whose content needs more than their share (a title's longest word,
// the buttons "Versionen" and "Vergrößern") get the next wider share of the
// form 1/n; the boxes of one share stay alike.
TEST(SessionBoxesCollectionViewLayout, AShareTooNarrowForItsBoxesWidens)
{
    const double h = 40;
    // A third of 400 is about 133, less than the 180 needed, so the share becomes 1/2 with 200.
    // The box that needs nothing widens along with the others, which pushes the third box to a
    // second row. At 300 a half is 150, short of 160, so the share becomes the full width. At 150
    // even the full width is less than 200, and the box stays limited to the view.
    const LayoutCase cases[] = {
        {"thirds that need 180 of 400 become halves", 400,
         {Box{1 / 3.0, h, 0, 180}, Box{1 / 3.0, h, 0, 120}, Box{1 / 3.0, h, 0, 0}},
         {QRectF(0, 0, 200, h), QRectF(200, 0, 200, h), QRectF(0, h, 200, h)}},
        {"thirds that fit stay thirds and one row", 600,
         {Box{1 / 3.0, h, 0, 180}, Box{1 / 3.0, h, 0, 180}, Box{1 / 3.0, h, 0, 180}},
         {QRectF(0, 0, 200, h), QRectF(200, 0, 200, h), QRectF(400, 0, 200, h)}},
        {"halves too narrow take a row each; the full row keeps its width", 300,
         {Box{0.5, h, 0, 160}, Box{0.5, h, 0, 0}, Box{1.0, h, 0, 0}},
         {QRectF(0, 0, 300, h), QRectF(0, h, 300, h), QRectF(0, 2 * h, 300, h)}},
        {"a box wider than the view gets the view", 150, {Box{0.5, h, 0, 200}}, {QRectF(0, 0, 150, h)}},
    };
    expectLayouts(cases);
}

// The padding surrounds each box on all sides: a box of 40 takes 50 in height, so the second one
// starts at 50 + 5 = 55, and its width is 200 - 2 * 5 = 190. The same layout object is used
// throughout, since the second half is about what it keeps between calls.
TEST(SessionBoxesCollectionViewLayout, PaddingAndAContentHeightThatNeverShrinks)
{
    SessionBoxesCollectionViewLayout layout;
    layout.cellPadding = 5;
    EXPECT_EQ(layout.layout(boxes({1.0, 1.0}), 200), (QList<QRectF>{QRectF(5, 5, 190, 40), QRectF(5, 55, 190, 40)}));
    EXPECT_DOUBLE_EQ(layout.contentHeight, 100);

    layout.layout(boxes({1.0}), 200);
    EXPECT_DOUBLE_EQ(layout.contentHeight, 100) << "hiding boxes keeps the content as tall";
    layout.layout({}, 200);
    EXPECT_DOUBLE_EQ(layout.contentHeight, 100);
    // The frames are dropped when there are no boxes; only the height stays.
    EXPECT_TRUE(layout.cache.isEmpty());
    layout.layout(boxes({1.0, 1.0, 1.0}), 200);
    EXPECT_DOUBLE_EQ(layout.contentHeight, 150);
}

TEST(SessionBoxesFilterLists, AddAndRemoveLists)
{
    const QMap<QString, QString> headers{{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}};
    // Tells an unknown id from one with an empty header, which value() alone would not.
    const auto headerOf = [&](const QString &id) -> std::optional<QString> {
        if (!headers.contains(id))
            return std::nullopt;
        return headers.value(id);
    };
    struct Case {
        const char *what;
        QStringList children;
        QStringList visible;
        QStringList add;
        QStringList remove;
    };
    // Entry 0 is the title, and the others follow the order of the children, even when visibleIds
    // is ordered differently, as in "all shown". An unknown child keeps an empty entry in the add
    // list so that the entries after it keep their index.
    const Case cases[] = {
        {"none shown", {"a", "b", "c"}, {}, {"Weitere", "Alpha", "Beta", "Gamma"}, {"Entfernen"}},
        {"all shown", {"a", "b", "c"}, {"c", "a", "b"}, {"Weitere"}, {"Entfernen", "Alpha", "Beta", "Gamma"}},
        {"some shown, in the style's order", {"a", "b", "c"}, {"c"}, {"Weitere", "Alpha", "Beta"},
         {"Entfernen", "Gamma"}},
        {"an unknown child gets an empty entry", {"a", "x", "c"}, {}, {"Weitere", "Alpha", "", "Gamma"}, {"Entfernen"}},
    };
    for (const Case &c : cases) {
        SessionBoxesFilterLists lists{c.children, c.visible};
        EXPECT_EQ(lists.addItemsName(QStringLiteral("Weitere"), headerOf), c.add) << c.what;
        EXPECT_EQ(lists.removeItemsName(headerOf), c.remove) << c.what;
    }
    const SessionBoxesFilterLists untitled{{"a"}, {}};
    EXPECT_EQ(untitled.addItemsName(std::nullopt, headerOf), (QStringList{"", "Alpha"}))
        << "a filter without header has an empty title";

    // Choosing: the unknown child changes nothing, the later ones still
    // choose their own child.
    QStringList calls;
    // Both flags are written as 1 or 0, so "c 0 1" means that c was hidden with createOrDelete
    // set.
    const auto record = [&](const QString &id, bool visible, bool createOrDelete) {
        calls.append(QStringLiteral("%1 %2 %3").arg(id).arg(visible).arg(createOrDelete));
    };
    // The add list is title, Alpha, empty, Gamma. Index 2 hits the unknown x and is refused, index
    // 3 shows c. The list then shrinks to title, Alpha, empty, and after index 1 has shown a, only
    // the title and the empty entry are left, so index 2 lies outside.
    SessionBoxesFilterLists lists{{"a", "x", "c"}, {}};
    EXPECT_FALSE(lists.chooseAdd(2, record, headerOf));
    EXPECT_TRUE(lists.chooseAdd(3, record, headerOf));
    EXPECT_EQ(lists.visibleIds, QStringList{"c"});
    EXPECT_EQ(lists.addItemsName({}, headerOf), (QStringList{"", "Alpha", ""}));
    EXPECT_TRUE(lists.chooseAdd(1, record, headerOf));
    EXPECT_FALSE(lists.chooseAdd(0, record, headerOf)) << "the title chooses nothing";
    EXPECT_FALSE(lists.chooseAdd(2, record, headerOf)) << "outside the list";
    EXPECT_EQ(lists.removeItemsName(headerOf), (QStringList{"Entfernen", "Alpha", "Gamma"}));
    EXPECT_TRUE(lists.chooseRemove(2, record, headerOf));
    // Removing c has shortened the list to the title and Alpha, so the same index is now refused.
    EXPECT_FALSE(lists.chooseRemove(2, record, headerOf));
    EXPECT_EQ(lists.visibleIds, QStringList{"a"});
    // Refused choices must not reach the callback: just the three successful ones are recorded.
    EXPECT_EQ(calls, (QStringList{"c 1 1", "a 1 1", "c 0 1"}));
}

TEST(DiffViewerState, NoRecord)
{
    DiffViewerState viewer;
    viewer.setCrushedDiffs({});
    EXPECT_EQ(viewer.selectionStatus(), QStringLiteral("Keine Änderungen anzuzeigen"));
    EXPECT_FALSE(viewer.prevBtnEnabled());
    EXPECT_FALSE(viewer.nextBtnEnabled());
    EXPECT_EQ(viewer.diffText(), QString());
    EXPECT_FALSE(viewer.diffHtml());
    EXPECT_EQ(viewer.totalNumberOfDiffs(), 0);
}

TEST(DiffViewerState, OneRecord)
{
    DiffViewerState viewer;
    // In a delta, "+" inserts the text that follows. The first record applies to an empty text and
    // therefore holds the whole first version.
    viewer.setCrushedDiffs({{QStringLiteral("+Hallo"), QDateTime(QDate(2026, 3, 2), QTime(9, 5))}});
    EXPECT_EQ(viewer.selectionStatus(), QStringLiteral("Änderung 1/1 am 02.03.2026 09:05"));
    EXPECT_EQ(viewer.diffText(), QStringLiteral("Hallo"));
    EXPECT_FALSE(viewer.diffHtml()) << "the first version has no predecessor";
    EXPECT_FALSE(viewer.prevBtnEnabled());
    EXPECT_FALSE(viewer.nextBtnEnabled());
}

TEST(DiffViewerState, ThreeRecordsOpenOnTheNewest)
{
    const QDateTime day(QDate(2026, 3, 2), QTime(9, 0));
    DiffViewerState viewer;
    // "=n" keeps n characters, "-n" deletes n, and tabs separate the steps. "=5" keeps Hallo
    // before " Welt" is added; then "-5" drops Hallo, "+Servus" takes its place and "=5" keeps "
    // Welt" with its leading space. The viewer opens on the last version.
    viewer.setCrushedDiffs({{QStringLiteral("+Hallo"), day},
                            {QStringLiteral("=5\t+ Welt"), day.addSecs(60)},
                            {QStringLiteral("-5\t+Servus\t=5"), day.addSecs(3600)}});
    EXPECT_EQ(viewer.totalNumberOfDiffs(), 3);
    EXPECT_EQ(viewer.selectionStatus(), QStringLiteral("Änderung 3/3 am 02.03.2026 10:00"));
    EXPECT_EQ(viewer.diffText(), QStringLiteral("Servus Welt"));
    EXPECT_TRUE(viewer.prevBtnEnabled());
    EXPECT_FALSE(viewer.nextBtnEnabled());

    viewer.prevChange_Click();
    EXPECT_EQ(viewer.selectionStatus(), QStringLiteral("Änderung 2/3 am 02.03.2026 09:01"));
    EXPECT_EQ(viewer.diffText(), QStringLiteral("Hallo Welt"));
    // The markup compares the shown version with the one just before it, not with the newest.
    EXPECT_EQ(viewer.diffHtml(), QStringLiteral("<span>Hallo</span><ins style=\"background:#e6ffe6;\"> Welt</ins>"));
    EXPECT_TRUE(viewer.nextBtnEnabled());
    // One click more than there are versions, here and in the other direction below: the index
    // stops at 0 and at 2 and does not wrap around.
    viewer.prevChange_Click();
    viewer.prevChange_Click();
    EXPECT_EQ(viewer.currentDiffIndex, 0);
    EXPECT_FALSE(viewer.diffHtml());
    viewer.nextChange_Click();
    viewer.nextChange_Click();
    viewer.nextChange_Click();
    EXPECT_EQ(viewer.currentDiffIndex, 2);

    // A record without date names none.
    viewer.setCrushedDiffs({{QStringLiteral("+a"), {}}, {QStringLiteral("=1\t+b"), {}}});
    EXPECT_EQ(viewer.selectionStatus(), QStringLiteral("Änderung 2/2 am "));
}

TEST(DiffViewerState, ACorruptedRecordIsLeftOutAndLogged)
{
    // The log is shared beyond this test, and the count of entries at the end needs it to start
    // empty.
    LogManager::clearForTests();
    const QDateTime day(QDate(2026, 3, 2), QTime(9, 0));
    DiffViewerState viewer;
    // "=99" wants to keep 99 characters of a text that has 5, so this record cannot be applied.
    // The third must then build on "Hallo", the last version that worked, and the versions are
    // numbered without a gap.
    viewer.setCrushedDiffs({{QStringLiteral("+Hallo"), day},
                            {QStringLiteral("=99\t+x"), day.addDays(1)},
                            {QStringLiteral("=5\t+ Welt"), day.addDays(2)}});
    EXPECT_EQ(viewer.totalNumberOfDiffs(), 2);
    // Text, difference and date of each version come from the same record.
    EXPECT_EQ(viewer.selectionStatus(), QStringLiteral("Änderung 2/2 am 04.03.2026 09:00"));
    EXPECT_EQ(viewer.diffText(), QStringLiteral("Hallo Welt"));
    EXPECT_EQ(viewer.diffHtml(), QStringLiteral("<span>Hallo</span><ins style=\"background:#e6ffe6;\"> Welt</ins>"));
    viewer.prevChange_Click();
    EXPECT_EQ(viewer.selectionStatus(), QStringLiteral("Änderung 1/2 am 02.03.2026 09:00"));
    EXPECT_EQ(viewer.diffText(), QStringLiteral("Hallo"));
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral(" : update() -> ")));
    EXPECT_EQ(LogManager::errorLog().count(QStringLiteral("update()")), 1);

    // Setting the records again starts from an empty list of versions.
    viewer.setCrushedDiffs({{QStringLiteral("+Neu"), day}});
    EXPECT_EQ(viewer.totalNumberOfDiffs(), 1);
    EXPECT_EQ(viewer.diffText(), QStringLiteral("Neu"));
}

TEST(DiffViewerState, DifferenceMarkup)
{
    DiffViewerState viewer;
    // Line ends appear as a paragraph sign with a line break, and the characters special to HTML
    // are escaped. In the second pair the deleted part is "x" with its line end, so the paragraph
    // sign must lie inside the del element.
    viewer.setCrushedDiffs({{TextDiff::Delta({}, QStringLiteral("a<b\nc")).value(), {}},
                            {TextDiff::Delta(QStringLiteral("a<b\nc"), QStringLiteral("a<b & d\nc")).value(), {}}});
    EXPECT_EQ(viewer.diffHtml(),
              QStringLiteral("<span>a&lt;b</span><ins style=\"background:#e6ffe6;\"> &amp; d</ins><span>&para;<br>c</span>"));
    viewer.setCrushedDiffs({{TextDiff::Delta({}, QStringLiteral("x\ny>")).value(), {}},
                            {TextDiff::Delta(QStringLiteral("x\ny>"), QStringLiteral("y>")).value(), {}}});
    EXPECT_EQ(viewer.diffHtml(),
              QStringLiteral("<del style=\"background:#ffe6e6;\">x&para;<br></del><span>y&gt;</span>"));
}
