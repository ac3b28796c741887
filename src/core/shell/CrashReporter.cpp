/*
 * Writes crash reports along two separate paths. install prepares plain static buffers, the
 * terminate handler and the signal handlers. After a fatal signal, onFatalSignal works from those
 * buffers alone and writes with raw system calls, because the heap or a lock may be in a broken
 * state. After an uncaught exception, normal code can still run, so that path uses Qt, logs the
 * call stack and saves the error log. The flag handlingSignal joins the two, so that one death
 * does not produce two reports.
 */
#include "shell/CrashReporter.h"

#include "shell/LogManager.h"
#include "shell/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Passed to LogError as the function name for both entries about an uncaught exception.
const char *const launchFunction = "applicationDidFinishLaunching(_:)";

// Everything the signal handler needs, prepared beforehand: it may neither
// allocate nor take locks.
char reportFolder[4096];
char programVersion[64];
// Added to UTC to get local time; measured in install because the C library's local time
// conversion may take locks.
long utcOffsetSeconds = 0;
// volatile sig_atomic_t is the type the language lets a signal handler write and read back.
volatile sig_atomic_t handlingSignal = 0;
QString &folderSetting()
{
    static QString folder;
    return folder;
}

// install registers the same handler for each of these; a signal added here also needs its name in
// signalName.
constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Small writers into a fixed buffer; no formatting functions of the C library.
struct Buffer
{
    // Not initialised: call add or addNumber once before reading the data. Text beyond 511
    // characters is dropped and the content stays zero-terminated.
    char data[512];
    size_t length = 0;
    void add(const char *text)
    {
        while (*text && length + 1 < sizeof data)
            data[length++] = *text++;
        data[length] = '\0';
    }
    // Collects the digits from the last to the first, pads with zeros up to width, then copies
    // them out in reverse: 7 with width 2 is stored as "7", "0" and written as "07". The minus
    // sign does not count towards the width.
    void addNumber(long value, int width = 0)
    {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        unsigned long v = negative ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
        // A do loop, so that zero still yields one digit.
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v && n < 23);
        while (n < width && n < 23)
            digits[n++] = '0';
        if (negative)
            add("-");
        while (n > 0 && length + 1 < sizeof data)
            data[length++] = digits[--n];
        data[length] = '\0';
    }
};

// Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm).
void civilFromDays(long z, long &year, long &month, long &day)
{
    // Moves day 0 to 1 March of year 0, which puts the leap day at the end of each counted year.
    // For 1970-01-01, z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, giving day 1,
    // month 1 and year 369 + 1600 + 1 = 1970.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// "Sorvalin_yyyy-MM-dd-HHmmss_<pid>.crash" for the local time now.
void reportName(Buffer &name)
{
    const long now = long(::time(nullptr)) + utcOffsetSeconds;
    long days = now / 86400;
    long seconds = now % 86400;
    // Division rounds towards zero, so a time before 1970 leaves a negative remainder: -1 becomes
    // second 86399 of day -1.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    long year, month, day;
    civilFromDays(days, year, month, day);
    name.add("Sorvalin_");
    name.addNumber(year, 4);
    name.add("-");
    name.addNumber(month, 2);
    name.add("-");
    name.addNumber(day, 2);
    name.add("-");
    name.addNumber(seconds / 3600, 2);
    name.addNumber(seconds % 3600 / 60, 2);
    name.addNumber(seconds % 60, 2);
    name.add("_");
    name.addNumber(long(::getpid()));
    name.add(".crash");
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

// write may take only part of the data, so the rest is offered again; an error ends the attempt
// silently, as the handler has nobody to tell.
void writeAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, std::strlen(text));
}

void writeSignalReport(int signal)
{
    if (reportFolder[0] == '\0')
        return;
    ::mkdir(reportFolder, 0700);
    Buffer name;
    reportName(name);
    // Written under a name the upload skips, then renamed: never half a report.
    char temporary[4700];
    char target[4700];
    const size_t folderLength = std::strlen(reportFolder);
    // The temporary path is the longer one: beyond folder and name it needs a slash, a dot and the
    // terminating zero, hence 3.
    if (folderLength + name.length + 3 >= sizeof temporary)
        return;
    std::memcpy(target, reportFolder, folderLength);
    target[folderLength] = '/';
    // The extra byte copies the terminating zero of the name along with it.
    std::memcpy(target + folderLength + 1, name.data, name.length + 1);
    std::memcpy(temporary, reportFolder, folderLength);
    temporary[folderLength] = '/';
    temporary[folderLength + 1] = '.';
    std::memcpy(temporary + folderLength + 2, name.data, name.length + 1);

    // O_EXCL refuses a file that already exists, and mode 0600 keeps the report readable by its
    // owner only.
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    Buffer head;
    head.add("Sorvalin crash report\nVersion: ");
    head.add(programVersion);
    head.add("\nSignal: ");
    head.addNumber(signal);
    head.add(" (");
    head.add(signalName(signal));
    head.add(")\nProcess: ");
    head.addNumber(long(::getpid()));
    head.add("\n\nCallstack:\n");
    writeAll(fd, head.data, head.length);
    void *frames[64];
    // At most 64 frames are kept. They go straight to the descriptor, because backtrace_symbols,
    // as used in callStack, would allocate memory.
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    writeText(fd, "\n");
    ::fsync(fd);
    ::close(fd);
    ::rename(temporary, target);
}

// The signal being handled is blocked until this function returns, so the raised one takes effect
// just afterwards, with the default action.
void onFatalSignal(int signal)
{
    // A different fatal signal that strikes while the report is being written comes back here,
    // skips the writing and ends the process.
    if (!handlingSignal) {
        handlingSignal = 1;
        writeSignalReport(signal);
    }
    // The default action ends the process as it would have without us.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Allocates memory, so it belongs to the exception path and must not be called from the signal
// handler.
QString callStack()
{
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    char **symbols = ::backtrace_symbols(frames, count);
    QString stack;
    for (int i = 0; symbols && i < count; ++i)
        stack += LogManager::frameText(symbols[i]) + QLatin1Char('\n');
    // backtrace_symbols returns one block holding the array and its texts, so a single free
    // releases both; if it returned null, the loop did not run and free does nothing.
    std::free(symbols);
    return stack;
}

// Also reached when terminate is called without an exception. In that case, and for a thrown type
// not derived from std::exception, the text stays empty and the report has no "Exception" line.
[[noreturn]] void onUncaughtException()
{
    QString what;
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
        }
    }
    // Both entries come before the report, which copies the error log as it stands at that point.
    LogError(__FILE__, __LINE__, launchFunction, QStringLiteral("UncaughtException"));
    LogError(__FILE__, __LINE__, launchFunction, callStack());
    CrashReporter::writeExceptionReport(what);
    // The report is written; abort must not write a second one.
    handlingSignal = 1;
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

// Cuts the text to size - 1 bytes and always terminates it; size must be at least 1.
void copyInto(char *target, size_t size, const QByteArray &text)
{
    const size_t n = std::min(size - 1, size_t(text.size()));
    std::memcpy(target, text.constData(), n);
    target[n] = '\0';
}

}

namespace CrashReporter {

void install(const QString &folder)
{
    // The buffers are filled before any handler is registered, since a signal may arrive right
    // after that.
    folderSetting() = folder.isEmpty() ? Paths::diagnosticReportsFolder() : folder;
    QDir().mkpath(folderSetting());
    copyInto(reportFolder, sizeof reportFolder, QFile::encodeName(folderSetting()));
    copyInto(programVersion, sizeof programVersion, QByteArrayLiteral(SORVALIN_VERSION));
    utcOffsetSeconds = QDateTime::currentDateTime().offsetFromUtc();

    // The first backtrace loads the unwinder; in the handler it must not.
    void *frames[4];
    ::backtrace(frames, 4);

    std::set_terminate(onUncaughtException);

    // A stack overflow leaves no stack for the handler: give it its own.
    static char alternateStack[64 * 1024];
    // sigaltstack applies to the calling thread alone.
    stack_t stack = {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK makes the handler use the alternate stack; SA_RESETHAND restores the default
    // action on entry.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const int signal : fatalSignals)
        ::sigaction(signal, &action, nullptr);
}

QString writeExceptionReport(const QString &what)
{
    // Falls back to the default folder when install has not run.
    const QString folder = folderSetting().isEmpty() ? Paths::diagnosticReportsFolder() : folderSetting();
    QDir().mkpath(folder);
    const QString name = QStringLiteral("Sorvalin_")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")) + QLatin1Char('_')
        + QString::number(::getpid()) + QStringLiteral(".crash");
    // QSaveFile writes to a temporary file and renames it in commit, so a failed write leaves no
    // partial report under the final name.
    QSaveFile report(QDir(folder).filePath(name));
    if (!report.open(QIODevice::WriteOnly))
        return {};
    QByteArray text = "Sorvalin crash report\nVersion: " SORVALIN_VERSION "\n";
    if (!what.isEmpty())
        text += "Exception: " + what.toUtf8() + "\n";
    text += "\n" + LogManager::errorLog().toUtf8();
    report.write(text);
    if (!report.commit())
        return {};
    return report.fileName();
}

}
