#pragma once
// A scrolling text inside a scrolling list (the session boxes): the wheel
// scrolls the text until it reaches its top or bottom and then moves the
// outer list; a text that fits never takes the wheel.

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollArea>

class IntelligentBlockScrollView : public QScrollArea
{
    Q_OBJECT
public:
    explicit IntelligentBlockScrollView(QWidget *parent = nullptr);

    // Receives the wheel events this view does not use; without one they are
    // dropped rather than handed to the parent.
    QPointer<QAbstractScrollArea> rederictedScrolllView;

protected:
    void wheelEvent(QWheelEvent *event) override;
};
