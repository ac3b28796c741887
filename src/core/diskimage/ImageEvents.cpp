/*
 * Gives every caller one shared emitter, created on first use.
 */
#include "diskimage/ImageEvents.h"

ImageEvents &ImageEvents::instance()
{
    static ImageEvents events;
    return events;
}
