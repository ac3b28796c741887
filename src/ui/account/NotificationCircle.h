#pragma once
// The circle of the notification badge: after the base class has drawn, the
// widget's rectangle is filled with an ellipse in `color` (white unless set),
// with an optional short text centred in it. The navigation bar paints its
// badge with paintCircle().

#include <QColor>
#include <QWidget>

class QPainter;

class NotificationCircle : public QWidget
{
    Q_OBJECT
public:
    explicit NotificationCircle(QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    void setText(const QString &text);
    QString text() const { return m_text; }
    void setTextColor(const QColor &color);

    static void paintCircle(QPainter &painter, const QRectF &rect, const QColor &fill, const QString &text = {},
                            const QColor &textColor = Qt::black);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color = Qt::white;
    QColor m_textColor = Qt::black;
    QString m_text;
};
