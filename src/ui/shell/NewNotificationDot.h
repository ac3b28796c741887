#pragma once
// The dot that marks a new message: after the base class has drawn, the
// ellipse inscribed in the widget is filled with the desktop's accent colour
// (the palette's highlight). Nothing else.

#include <QWidget>

class NewNotificationDot : public QWidget
{
    Q_OBJECT
public:
    explicit NewNotificationDot(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
