#pragma once
// The filled lines of the client charts: a line (straight or smooth), the
// area below it in the same colour, and solid dots that can be clicked.
// QAreaSeries fills along straight segments, so a smooth line's area is
// filled along the sampled curve.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

class QAbstractAxis;
class QAreaSeries;
class QChart;
class QScatterSeries;
class QXYSeries;

struct ChartLine
{
    QXYSeries *line = nullptr;
    QAreaSeries *area = nullptr;
    QScatterSeries *dots = nullptr;
};

namespace ChartLines {

// Dot diameter in pixels (radius 5).
constexpr double dotSize = 10;
constexpr double areaOpacity = 0.7;

// The smooth curve that QSplineSeries draws through the points, sampled with
// `steps` points per segment (the points themselves included).
QList<QPointF> sampledSpline(const QList<QPointF> &points, int steps = 12);

// The three series of one line; `name` is the legend label of the line.
ChartLine make(const QList<QPointF> &points, const QColor &color, const QString &name, bool smooth);
// Adds the lines to the chart with their axes: all areas first, then the
// lines, then the dots, so every dot lies on top and can be clicked. The
// areas and dots stay out of the legend.
void addAll(QChart *chart, const QList<ChartLine> &lines, QAbstractAxis *x, QAbstractAxis *y);

}
