#include "brunnelhaven/Export.h"

extern "C" BRUNNELHAVEN_EXPORT const char *brunnelhavenVersion()
{
    return SORVALIN_VERSION;
}
