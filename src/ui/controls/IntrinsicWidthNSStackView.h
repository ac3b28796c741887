#pragma once
// A row of widgets whose preferred size is `width` × 10 points, so a layout
// can be told how wide it wants to be.

#include <QWidget>

class QHBoxLayout;

class IntrinsicWidthNSStackView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qint64 width READ intrinsicWidth WRITE setIntrinsicWidth)
public:
    explicit IntrinsicWidthNSStackView(QWidget *parent = nullptr);

    qint64 intrinsicWidth() const { return m_width; }
    void setIntrinsicWidth(qint64 width);
    QHBoxLayout *stack() const { return m_stack; }

    QSize sizeHint() const override;

private:
    qint64 m_width = 1;
    QHBoxLayout *m_stack;
};
