#include "controls/NSTextFieldClickable.h"

#include <QMouseEvent>

NSTextFieldClickable::NSTextFieldClickable(QWidget *parent) : QLabel(parent) {}

NSTextFieldClickable::NSTextFieldClickable(const QString &text, QWidget *parent) : QLabel(text, parent) {}

void NSTextFieldClickable::setOnClick(std::function<void()> onClick)
{
    m_onClick = std::move(onClick);
    if (m_onClick)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void NSTextFieldClickable::mousePressEvent(QMouseEvent *event)
{
    if (!m_onClick) {
        QLabel::mousePressEvent(event);
        return;
    }
    event->accept();
    m_onClick();
}
