/*
 * Defines the library's version number and version text as exported constants.
 */
#include "brunnelhaven/Version.h"

extern "C" const double BrunnelhavenVersionNumber = 1.0;
extern "C" const char BrunnelhavenVersionString[] = "Brunnelhaven library, project Brunnelhaven-1\n";
