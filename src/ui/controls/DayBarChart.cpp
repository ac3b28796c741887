#include "controls/DayBarChart.h"

#include "shell/Theme.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QPen>
#include <QValueAxis>
#include <QWidget>

#include <algorithm>

namespace DayBarChart {

QColor accent(const QWidget *widget, int alpha)
{
    QColor c = widget->palette().color(QPalette::Highlight);
    c.setAlpha(alpha);
    return c;
}

namespace {

// Marks the text items showTexts adds to a chart.
constexpr int roleKey = 0;
const char *const barTextRole = "dayBarText";

}

void clear(QChart *chart)
{
    for (QGraphicsItem *item : chart->childItems()) {
        if (item->data(roleKey).toString() == QLatin1String(barTextRole))
            delete item;
    }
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
    // Bars that are all 0 (a payment and its Storno on one day) leave the
    // axis no span to draw: show 0 to 1.
    if (std::all_of(values.cbegin(), values.cend(), [](qreal v) { return v == 0; })) {
        bars.y->setRange(0, 1);
        bars.y->setTickCount(2);
    }
    chart->legend()->hide();
    return bars;
}

void showTexts(QChart *chart, const Bars &bars, const QStringList &texts)
{
    QList<QGraphicsSimpleTextItem *> items;
    for (const QString &text : texts) {
        auto *item = new QGraphicsSimpleTextItem(text, chart);
        item->setData(roleKey, QLatin1String(barTextRole));
        item->setFont(bars.set->labelFont());
        item->setBrush(bars.set->labelColor());
        item->setZValue(10);
        items.append(item);
    }
    const auto place = [chart, series = bars.series, set = bars.set, items] {
        constexpr qreal gap = 2;
        for (qsizetype i = 0; i < items.size() && i < set->count(); ++i) {
            const qreal value = set->at(int(i));
            const QPointF end = chart->mapToPosition(QPointF(qreal(i), value), series);
            const QRectF box = items[i]->boundingRect();
            items[i]->setPos(end.x() - box.width() / 2, value < 0 ? end.y() + gap : end.y() - gap - box.height());
        }
    };
    // The series goes with the next drawing, and the connection with it.
    QObject::connect(chart, &QChart::plotAreaChanged, bars.series, place);
    place();
}

}
