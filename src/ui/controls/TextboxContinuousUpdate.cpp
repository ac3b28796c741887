/*
 * An accepted key release does not travel on to the parent.
 */
#include "controls/TextboxContinuousUpdate.h"

#include <QKeyEvent>

void TextboxContinuousUpdate::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
}
