#include "controls/IntelligentBlockScrollView.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>

IntelligentBlockScrollView::IntelligentBlockScrollView(QWidget *parent) : QScrollArea(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void IntelligentBlockScrollView::wheelEvent(QWheelEvent *event)
{
    QWidget *document = widget();
    if (!document) {
        event->accept();
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    // The top and the bottom as the user sees them.
    if (bar->value() <= 0)
        bar->setValue(0);
    const bool atTop = bar->value() <= 0;
    const int bottomLimit = document->height() - viewport()->height();
    if (bar->value() >= bottomLimit)
        bar->setValue(bar->maximum());
    const bool atBottom = bar->value() >= bottomLimit;

    // A positive delta scrolls up (towards the top of the text).
    const int delta = event->angleDelta().y();
    const bool fits = viewport()->height() >= document->height();
    const bool passOn = fits || (atTop && delta >= 0) || (atBottom && delta <= 0);
    if (!passOn) {
        QScrollArea::wheelEvent(event);
        return;
    }
    event->accept();
    if (rederictedScrolllView) {
        QWheelEvent copy(event->position(), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                         event->buttons(), event->modifiers(), event->phase(), event->inverted(), event->source());
        QCoreApplication::sendEvent(rederictedScrolllView->viewport(), &copy);
    }
}
