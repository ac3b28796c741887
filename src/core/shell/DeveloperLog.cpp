/*
 * Defines the category with warnings as its lowest enabled level, which keeps qCInfo messages
 * silent by default.
 */
#include "shell/DeveloperLog.h"

Q_LOGGING_CATEGORY(developerLog, "sorvalin.developer", QtWarningMsg)
