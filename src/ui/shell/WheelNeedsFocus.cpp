#include "shell/WheelNeedsFocus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>

namespace {

// The date fields are date edits, and so spin boxes.
bool takesWheelSteps(const QObject *o)
{
    return qobject_cast<const QComboBox *>(o) || qobject_cast<const QAbstractSpinBox *>(o);
}

bool holdsFocus(const QWidget *box)
{
    const QWidget *focus = QApplication::focusWidget();
    return box->hasFocus() || (focus && box->isAncestorOf(focus));
}

}

WheelNeedsFocus::WheelNeedsFocus(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

bool WheelNeedsFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (!takesWheelSteps(watched))
        return false;
    auto *box = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::Polish:
        // Qt gives these boxes the focus on a wheel over them, before any
        // filter sees the wheel.
        if (box->focusPolicy() == Qt::WheelFocus)
            box->setFocusPolicy(Qt::StrongFocus);
        return false;
    case QEvent::Wheel:
        if (holdsFocus(box))
            return false;
        // Handled here but not taken: the application hands the wheel on
        // to the parents, up to the scrolling page.
        event->ignore();
        return true;
    default:
        return false;
    }
}
