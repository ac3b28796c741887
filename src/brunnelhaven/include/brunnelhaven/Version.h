#pragma once
#include "brunnelhaven/Export.h"

extern "C" BRUNNELHAVEN_EXPORT const double BrunnelhavenVersionNumber;
extern "C" BRUNNELHAVEN_EXPORT const char BrunnelhavenVersionString[];
