/*
 * Builds the line, area and dots of each chart line and puts them on a chart. make() creates the
 * three series from the same points, using sampledSpline() for the area's edge when the line is
 * smooth; addAll() then hands them to the chart, which owns them from there on. The spline is
 * solved for x and y separately by firstControlPoints() and evaluated by bezier().
 */
#include "controls/ChartLines.h"

#include <QAreaSeries>
#include <QChart>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QSplineSeries>

#include <vector>

namespace {

// The first control points of the Bezier segments through the knots, from the
// tridiagonal system of a smooth spline (one coordinate).
std::vector<double> firstControlPoints(const std::vector<double> &rhs)
{
    // Forward elimination, then back substitution; rhs must not be empty. The diagonal is 2, then
    // 4, and 3.5 in the last row. For knots 0, 1, 2 rhs is {2, 5}: the sweep gives 1 and 4/3, and
    // going back turns the 1 into 1/3, so evenly spaced knots stay evenly spaced.
    const size_t n = rhs.size();
    std::vector<double> x(n), tmp(n);
    double b = 2.0;
    x[0] = rhs[0] / b;
    for (size_t i = 1; i < n; ++i) {
        tmp[i] = 1 / b;
        b = (i < n - 1 ? 4.0 : 3.5) - tmp[i];
        x[i] = (rhs[i] - x[i - 1]) / b;
    }
    for (size_t i = 1; i < n; ++i)
        x[n - i - 1] -= tmp[n - i] * x[n - i];
    return x;
}

QPointF bezier(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p1, double t)
{
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p1;
}

}

namespace ChartLines {

QList<QPointF> sampledSpline(const QList<QPointF> &k, int steps)
{
    if (k.size() < 2 || steps < 1)
        return k;
    const int n = int(k.size()) - 1;
    QList<QPointF> first(n), second(n);
    if (n == 1) {
        // With a single segment the control points lie at one and two thirds of the way, which
        // makes a straight line.
        first[0] = (2 * k[0] + k[1]) / 3;
        second[0] = 2 * first[0] - k[0];
    } else {
        std::vector<double> rx(n), ry(n);
        for (int i = 1; i < n - 1; ++i) {
            rx[i] = 4 * k[i].x() + 2 * k[i + 1].x();
            ry[i] = 4 * k[i].y() + 2 * k[i + 1].y();
        }
        rx[0] = k[0].x() + 2 * k[1].x();
        ry[0] = k[0].y() + 2 * k[1].y();
        rx[n - 1] = (8 * k[n - 1].x() + k[n].x()) / 2.0;
        ry[n - 1] = (8 * k[n - 1].y() + k[n].y()) / 2.0;
        const std::vector<double> x = firstControlPoints(rx);
        const std::vector<double> y = firstControlPoints(ry);
        for (int i = 0; i < n; ++i) {
            first[i] = QPointF(x[i], y[i]);
            // Each second control point mirrors the next segment's first one across their shared
            // knot, so the curve passes through without a kink. The last lies halfway between its
            // first control point and the end knot, which leaves no curvature at the end.
            second[i] = i < n - 1 ? 2 * k[i + 1] - QPointF(x[i + 1], y[i + 1]) : (k[n] + first[n - 1]) / 2;
        }
    }
    QList<QPointF> out;
    out.reserve(n * steps + 1);
    for (int i = 0; i < n; ++i) {
        // The segment's end is left out because the next segment starts with it; the last knot is
        // added after the loop. Three points at 12 steps give 2 * 12 + 1 = 25.
        for (int s = 0; s < steps; ++s)
            out.append(bezier(k[i], first[i], second[i], k[i + 1], double(s) / steps));
    }
    out.append(k.last());
    return out;
}

ChartLine make(const QList<QPointF> &points, const QColor &color, const QString &name, bool smooth)
{
    ChartLine out;
    QXYSeries *line = smooth ? static_cast<QXYSeries *>(new QSplineSeries) : new QLineSeries;
    line->append(points);
    line->setName(name);
    QPen pen(color);
    pen.setWidthF(2);
    line->setPen(pen);

    auto *upper = new QLineSeries;
    upper->append(smooth ? sampledSpline(points) : points);
    auto *area = new QAreaSeries(upper);
    // Ties the edge series to the area, so it is deleted along with it.
    upper->setParent(area);
    QColor fill = color;
    fill.setAlphaF(areaOpacity);
    area->setBrush(fill);
    area->setPen(Qt::NoPen);

    auto *dots = new QScatterSeries;
    dots->append(points);
    dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    dots->setMarkerSize(dotSize);
    dots->setColor(color);
    dots->setBorderColor(color);

    out.line = line;
    out.area = area;
    out.dots = dots;
    return out;
}

void addAll(QChart *chart, const QList<ChartLine> &lines, QAbstractAxis *x, QAbstractAxis *y)
{
    QList<QAbstractSeries *> ordered;
    for (const ChartLine &l : lines)
        ordered.append(l.area);
    for (const ChartLine &l : lines)
        ordered.append(l.line);
    for (const ChartLine &l : lines)
        ordered.append(l.dots);
    // A series can only be attached to axes of its own chart, so it is added first, and x and y
    // must already belong to the chart.
    for (QAbstractSeries *s : ordered) {
        chart->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(y);
    }
    // Legend markers exist only once their series is in the chart, so hiding them comes last.
    for (const ChartLine &l : lines) {
        for (QAbstractSeries *hidden : {static_cast<QAbstractSeries *>(l.area), static_cast<QAbstractSeries *>(l.dots)}) {
            for (QLegendMarker *marker : chart->legend()->markers(hidden))
                marker->setVisible(false);
        }
    }
}

}
