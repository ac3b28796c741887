#include "controls/DayBarChart.h"

#include "shell/Theme.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QLegend>
#include <QPen>
#include <QValueAxis>
#include <QWidget>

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

}
