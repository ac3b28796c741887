#pragma once
// The bar chart of days on the dashboard and the finances page: one set of
// bars in the chart accent, each filling its slot, no axis for the days, a
// value axis on the left with grid lines, no legend. Pick a bar through the
// set's clicked(index).

#include <QColor>
#include <QList>

class QBarSeries;
class QBarSet;
class QChart;
class QValueAxis;
class QWidget;

namespace DayBarChart {

// The desktop's highlight colour at the given strength (0-255).
QColor accent(const QWidget *widget, int alpha);

struct Bars
{
    QBarSeries *series = nullptr;
    QBarSet *set = nullptr;
    QValueAxis *y = nullptr;
};

// Removes every series, axis and bar text of the chart.
void clear(QChart *chart);
// Clears the chart and shows one bar per value, filled with `fill` and edged
// in `fill` at full strength; axis labels and values are written in `label`.
Bars show(QChart *chart, const QList<qreal> &values, const QColor &fill, const QColor &label);
// Writes texts[i] over bar i, under it when its value is negative, in the
// set's label font and colour; in place of the series' own labels, which
// write bare numbers. The texts follow the plot area.
void showTexts(QChart *chart, const Bars &bars, const QStringList &texts);

}
