#pragma once
// What a dashboard pie's legend shows: one "name: count" per slice, its
// colour mark left out.

#include <QLabel>
#include <QStringList>
#include <QTextDocument>

inline QStringList pieLegend(const QLabel *legend)
{
    QTextDocument shown;
    shown.setHtml(legend->text());
    QStringList lines = shown.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = line.section(QLatin1Char(' '), 1);
    return lines;
}
