#pragma once
// The balloon over the selected point of a line chart: a filled rectangle
// with a small arrow pointing at the point, holding the date of the record
// behind the point. It lies on the chart's scene; the chart page places it
// with showAt() and hides it when nothing is selected. The geometry is kept in
// static functions so it can be checked without a chart.
//
// Coordinates are the scene's: x grows to the right, y downward.

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QMarginsF>
#include <QPointF>
#include <QPolygonF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace store {
class ManagedObject;
}

class ChartBalloonMarker : public QGraphicsItem
{
public:
    ChartBalloonMarker(const QColor &color, const QFont &font, const QColor &textColor, const QMarginsF &insets);

    QColor color;
    QSizeF arrowSize{15, 11};
    QFont font;
    QColor textColor;
    QMarginsF insets;
    QSizeF minimumSize{0, 0};
    std::optional<QString> label;

    // The balloon's size after the last updateLabel().
    QSizeF size() const { return m_size; }
    void updateLabel(const QString &text);
    // Takes the label from the record behind the selected point; a record
    // that gives none keeps the previous label.
    virtual void refresh(store::ManagedObject *record) = 0;

    // Shows the balloon for the point at `point`, kept inside `chartSize`
    // when that is known.
    void showAt(const QPointF &point, const std::optional<QSizeF> &chartSize);
    QPointF point() const { return m_point; }

    // Where to move the balloon so that it stays inside the chart.
    static QPointF offsetForDrawing(const QPointF &point, const QSizeF &size, const std::optional<QSizeF> &chartSize);
    static QRectF balloonRect(const QPointF &point, const QPointF &offset, const QSizeF &size);
    // The outline with its arrow: on the top edge when the balloon is below
    // the point, else on the bottom edge.
    static QPolygonF balloonPath(const QPointF &point, const QPointF &offset, const QSizeF &size, const QSizeF &arrow);
    static QRectF labelRect(const QPointF &point, const QPointF &offset, const QSizeF &size, const QSizeF &arrow,
                            const QMarginsF &insets);
    static QSizeF balloonSize(const QSizeF &labelSize, const QMarginsF &insets, const QSizeF &minimumSize);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    QSizeF m_size{0, 0};
    QPointF m_point;
    std::optional<QSizeF> m_chartSize;
};

// Points carry sessions: "dd.MM.yy" of the session's date.
class ViewClientSuccessBalloonMarker : public ChartBalloonMarker
{
public:
    using ChartBalloonMarker::ChartBalloonMarker;
    void refresh(store::ManagedObject *record) override;
};

// Points carry PID entries: "dd.MM.yy" of the entry's date.
class ViewClientPIDBaloonMarker : public ChartBalloonMarker
{
public:
    using ChartBalloonMarker::ChartBalloonMarker;
    void refresh(store::ManagedObject *record) override;
};

// Axis labels for dates: the short date format of the user's locale.
class ChartsXAxisDateFormatter
{
public:
    // The format for a date axis, so the axis shows what stringForValue gives.
    static QString format();
    // `seconds` since 1 January 1970 UTC, shown in the local time zone.
    static QString stringForValue(double seconds);
};
