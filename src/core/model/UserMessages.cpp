/*
 * Picks the route at each call, so a handler installed later takes over.
 */
#include "model/UserMessages.h"

#include "shell/LogManager.h"

void UserMessages::show(const QString &text)
{
    if (showHandler)
        showHandler(text);
    else
        LOG_ERROR(text);
}
