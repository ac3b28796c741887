/*
 * Paints a filled ellipse with optional centred text, either as this widget's own content or,
 * through the static paintCircle(), with a painter that the caller supplies.
 */
#include "account/NotificationCircle.h"

#include <QPaintEvent>
#include <QPainter>

NotificationCircle::NotificationCircle(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("NotificationCircle"));
    setAttribute(Qt::WA_TranslucentBackground);
}

void NotificationCircle::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void NotificationCircle::setText(const QString &text)
{
    m_text = text;
    update();
}

void NotificationCircle::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void NotificationCircle::paintCircle(QPainter &painter, const QRectF &rect, const QColor &fill, const QString &text,
                                     const QColor &textColor)
{
    // The painter may be the caller's, so its pen, brush, font and hints are restored at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(rect);
    if (!text.isEmpty()) {
        QFont font = painter.font();
        font.setBold(true);
        // The text takes 60 percent of the height but at least 8 pixels: a height of 20 gives 12,
        // a height of 10 would give 6 and gets 8.
        font.setPixelSize(qMax(8, int(rect.height() * 0.6)));
        painter.setFont(font);
        painter.setPen(textColor);
        painter.drawText(rect, Qt::AlignCenter, text);
    }
    painter.restore();
}

void NotificationCircle::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    paintCircle(painter, QRectF(rect()), m_color, m_text, m_textColor);
}
