/*
 * Exports the library's symbols while it is built; imports them elsewhere.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(BRUNNELHAVEN_BUILD)
#define BRUNNELHAVEN_EXPORT Q_DECL_EXPORT
#else
#define BRUNNELHAVEN_EXPORT Q_DECL_IMPORT
#endif
