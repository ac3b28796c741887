/*
 * Paints a filled ellipse as large as the widget, so a square widget shows a round dot.
 */
#include "shell/NewNotificationDot.h"

#include <QPaintEvent>
#include <QPainter>

NewNotificationDot::NewNotificationDot(QWidget *parent)
    : QWidget(parent)
{
    // Outside the ellipse, what lies beneath shows through.
    setAttribute(Qt::WA_TranslucentBackground);
}

void NewNotificationDot::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawEllipse(QRectF(rect()));
    painter.restore();
}
