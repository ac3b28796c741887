#include "controls/DayBarChart.h"

#include "shell/Theme.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QFontMetricsF>
#include <QLegend>
#include <QPen>
#include <QValueAxis>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace DayBarChart {

QColor accent(const QWidget *widget, int alpha)
{
    QColor c = widget->palette().color(QPalette::Highlight);
    c.setAlpha(alpha);
    return c;
}

void clear(QChart *chart)
{
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
}

Bars show(QChart *chart, const QList<qreal> &values, const QColor &fill, const QColor &label)
{
    clear(chart);
    Bars bars;
    bars.set = new QBarSet(QString());
    bars.set->append(values);
    bars.set->setColor(fill);
    QColor border = fill;
    border.setAlpha(255);
    bars.set->setPen(QPen(border, 1.0));
    bars.set->setLabelColor(label);
    bars.series = new QBarSeries;
    bars.series->append(bars.set);
    bars.series->setBarWidth(1.0);
    chart->addSeries(bars.series);
    // No axis for the days: hidden, it still made a label item for each of
    // hundreds of bars on every change; the bars span the width without it.
    bars.y = new QValueAxis;
    bars.y->setGridLineColor(Theme::chartGrid);
    bars.y->setLabelsColor(label);
    bars.y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(bars.y, Qt::AlignLeft);
    bars.series->attachAxis(bars.y);
    chart->legend()->hide();
    return bars;
}

void showCounts(QValueAxis *axis, qreal top, qreal height)
{
    // A label's height and half as much again between labels keeps Qt from
    // eliding them.
    const qreal pitch = QFontMetricsF(axis->labelsFont()).height() * 1.5;
    const qint64 room = std::max<qint64>(1, qint64(height / pitch));
    const auto intervals = [top = std::max<qreal>(top, 1)](qint64 step) { return qint64(std::ceil(top / qreal(step))); };
    qint64 step = 1;
    for (qint64 power = 1; intervals(step) > room; power *= 10) {
        for (const qint64 factor : {1, 2, 5}) {
            step = factor * power;
            if (intervals(step) <= room)
                break;
        }
    }
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(qreal(step));
    axis->setRange(0, qreal(intervals(step) * step));
}

}
