#pragma once
// Leaves a crash report when the program dies: an uncaught exception (the
// terminate handler writes the exception and the error log) or a fatal signal
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT: only async-signal-safe calls,
// then the signal is raised again so the process still ends as it would have).
// Reports are named "Sorvalin_<yyyy-MM-dd-HHmmss>_<pid>.crash" in local time;
// the crash-report upload sends them at the next login.

#include <QString>

namespace CrashReporter {

// Installs both handlers, writing into `folder` (created now); the empty
// text means Paths::diagnosticReportsFolder(). Call once, early in main.
void install(const QString &folder = QString());

// The report of an uncaught exception; also what the terminate handler
// writes before it aborts. Returns the file written, empty on failure.
QString writeExceptionReport(const QString &what);

}
