// The balloon over a selected chart point and the date axis labels.

#include "controls/ChartBalloonMarker.h"
#include "controls/ChartLines.h"
#include "shell/Theme.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Makes the marker usable in a test: it supplies the colours, font and insets of 2 on each side,
// and an empty refresh, so the label changes only when the test calls updateLabel.
class TestMarker : public ChartBalloonMarker
{
public:
    TestMarker() : ChartBalloonMarker(Theme::chartBalloon, QFont(), Theme::chartBalloonText, QMarginsF(2, 2, 2, 2)) {}
    void refresh(store::ManagedObject *) override {}
};

// Half the width is the 37.5 in the cases below. With no offset the balloon spans x - 37.5 to x +
// 37.5 and ends at the point's y.
const QSizeF balloon(75, 40);

TEST(ChartBalloonMarker, StaysInsideTheChart)
{
    // The offset is the shift away from the place centred above the point. At the right edge the
    // balloon would span 352.5 to 427.5 in a chart 400 wide; the shift of -35.5 ends it at 392, 8
    // inside.
    struct Case
    {
        const char *name;
        QPointF point;
        std::optional<QSizeF> chart;
        QPointF offset;
    } cases[] = {
        {"centred above", {200, 100}, QSizeF(400, 300), {0, 0}},
        // Left edge: the balloon starts 8 from the chart's left edge.
        {"left edge", {10, 100}, QSizeF(400, 300), {8 - (10 - 37.5), 0}},
        // Top edge: below the point, its top 8 under it.
        {"top edge", {200, 20}, QSizeF(400, 300), {0, 48}},
        {"right edge", {390, 100}, QSizeF(400, 300), {400 - (390 - 37.5) - 75 - 8, 0}},
        // Without a known chart view nothing moves at the right or bottom.
        {"no chart view", {390, 100}, std::nullopt, {0, 0}},
    };
    for (const Case &c : cases) {
        const QPointF offset = ChartBalloonMarker::offsetForDrawing(c.point, balloon, c.chart);
        EXPECT_DOUBLE_EQ(offset.x(), c.offset.x()) << c.name;
        EXPECT_DOUBLE_EQ(offset.y(), c.offset.y()) << c.name;
        const QRectF r = ChartBalloonMarker::balloonRect(c.point, offset, balloon);
        if (c.chart)
            EXPECT_TRUE(QRectF(QPointF(0, 0), *c.chart).contains(r)) << c.name;
    }
    // The left edge once more in plain numbers: 10 - 37.5 is -27.5, and the offset of 35.5 brings
    // it to 8.
    const QRectF left = ChartBalloonMarker::balloonRect({10, 100}, ChartBalloonMarker::offsetForDrawing({10, 100}, balloon, QSizeF(400, 300)), balloon);
    EXPECT_DOUBLE_EQ(left.left(), 8);
}

TEST(ChartBalloonMarker, ArrowPointsAtThePointFromTheNearEdge)
{
    const QSizeF arrow(15, 11);
    const QMarginsF insets(2, 2, 2, 2);
    const QPointF top(200, 20);
    const QPointF below = ChartBalloonMarker::offsetForDrawing(top, balloon, QSizeF(400, 300));
    // The offset is 48 here, so the balloon's top is at 28 and the arrow's base at 39, while the
    // tip reaches back up to the point at 20. The label starts below the arrow, at 28 + 2 + 11 =
    // 41.
    const QPolygonF path = ChartBalloonMarker::balloonPath(top, below, balloon, arrow);
    EXPECT_EQ(path.at(2), top);
    const QRectF r = ChartBalloonMarker::balloonRect(top, below, balloon);
    EXPECT_DOUBLE_EQ(path.at(1).y(), r.top() + arrow.height()); // arrow on the top edge
    EXPECT_DOUBLE_EQ(ChartBalloonMarker::labelRect(top, below, balloon, arrow, insets).top(), r.top() + 2 + 11);

    const QPointF middle(200, 150);
    // Above the point the tip is the path's point 4 instead of 2, and the arrow's base lies at 150
    // - 11 = 139.
    const QPolygonF above = ChartBalloonMarker::balloonPath(middle, {0, 0}, balloon, arrow);
    EXPECT_EQ(above.at(4), middle);
    EXPECT_DOUBLE_EQ(above.at(3).y(), middle.y() - arrow.height()); // arrow on the bottom edge
}

TEST(ChartBalloonMarker, SizeIsTheMinimumOrTheLabelWithInsets)
{
    TestMarker marker;
    marker.minimumSize = balloon;
    EXPECT_FALSE(marker.label);
    marker.updateLabel(QStringLiteral("05.03.24"));
    EXPECT_EQ(marker.size(), balloon);
    // The margins are left, top, right, bottom: 200 + 2 + 4 = 206 and 50 + 3 + 5 = 58. Both exceed
    // the minimum, so the label decides.
    const QSizeF grown = ChartBalloonMarker::balloonSize({200, 50}, QMarginsF(2, 3, 4, 5), balloon);
    EXPECT_EQ(grown, QSizeF(206, 58));
}

TEST(ChartsXAxisDateFormatter, ShortDateOfTheLocale)
{
    // Value 0 is midnight UTC, which is still 31 December west of Greenwich, so the expected day
    // is taken after the change to local time.
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).toLocalTime();
    EXPECT_EQ(ChartsXAxisDateFormatter::stringForValue(0), QLocale().toString(epoch.date(), QLocale::ShortFormat));
    // Noon keeps the date away from the day's borders. The axis counts in seconds, hence the
    // division by 1000.
    const QDateTime march(QDate(2024, 3, 5), QTime(12, 0));
    EXPECT_EQ(ChartsXAxisDateFormatter::stringForValue(march.toMSecsSinceEpoch() / 1000.0), QStringLiteral("05.03.24"));
}

TEST(ChartLines, SmoothCurvePassesThroughThePoints)
{
    const QList<QPointF> points = {{0, 1}, {1, 0}, {2, 1}, {3, 1}};
    const QList<QPointF> curve = ChartLines::sampledSpline(points, 4);
    // Three stretches of 4 samples each plus the last point make 13, so sample i * 4 has to be the
    // given point i. A single point has no stretch and comes back alone.
    ASSERT_EQ(curve.size(), 3 * 4 + 1);
    for (int i = 0; i < points.size(); ++i)
        EXPECT_EQ(curve.at(i * 4), points.at(i));
    EXPECT_EQ(ChartLines::sampledSpline({{0, 1}}), (QList<QPointF>{{0, 1}}));
}

}
