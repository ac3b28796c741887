/*
 * Tries the German table first, as UTF-8; strerror's text comes in the locale's encoding.
 */
#include "shell/SystemErrorText.h"

#include <QString>

#include <cstring>

QString systemErrorText(int error)
{
    if (const char *german = germanSystemErrorText(error))
        return QString::fromUtf8(german);
    return QString::fromLocal8Bit(std::strerror(error));
}
