#include "shell/LogManager.h"

#include "shell/AppState.h"

#include <QRegularExpression>

#include <execinfo.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex &logMutex()
{
    static std::mutex m;
    return m;
}

QString &logText()
{
    static QString text;
    return text;
}

LogManager::Uploader &uploader()
{
    static LogManager::Uploader u;
    return u;
}

QString &reservedName()
{
    static QString name = QStringLiteral("svsupport");
    return name;
}

QString callStackText()
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    char **symbols = backtrace_symbols(frames, count);
    QString out = QStringLiteral("[");
    for (int i = 0; i < count; ++i) {
        QString frame = symbols ? QString::fromLocal8Bit(symbols[i]) : QString();
        frame.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        frame.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        if (i > 0)
            out += QStringLiteral(", ");
        out += QLatin1Char('"') + frame + QLatin1Char('"');
    }
    std::free(symbols);
    out += QLatin1Char(']');
    return out;
}

QString linePrefix(const char *file, int line, const char *function)
{
    return QStringLiteral("ERROR at") + QString::fromUtf8(file) + QLatin1Char(':') + QString::number(line)
        + QStringLiteral(" : ") + QString::fromUtf8(function) + QStringLiteral(" -> ");
}

void writeEntry(const QString &logLine)
{
    const QString stack = callStackText();
    {
        std::lock_guard<std::mutex> lock(logMutex());
        logText() += QLatin1Char('\n') + logLine;
    }
    {
        std::lock_guard<std::mutex> lock(logMutex());
        logText() += QStringLiteral("\nCallstack:") + stack;
    }
    // The line is passed as an argument, never as the format.
    syslog(LOG_ERR, "%s", logLine.toUtf8().constData());
}

}

void LogError(const char *file, int line, const char *function, const QString &message)
{
    writeEntry(linePrefix(file, line, function) + message);
}

void LogError(const char *file, int line, const char *function, const ErrorDescription &error)
{
    writeEntry(linePrefix(file, line, function) + LogManager::scrubErrorText(error.text));
}

void LogError(const char *file, int line, const char *function, const ErrorDescription &error,
              const QString &message)
{
    writeEntry(linePrefix(file, line, function) + QStringLiteral("[msg:]") + message
               + QStringLiteral("\n\n[error:]\n") + LogManager::scrubErrorText(error.text));
}

void LogFailure(const char *file, int line, const char *function, const ErrorDescription &error)
{
    writeEntry(linePrefix(file, line, function) + LogManager::scrubErrorText(error.text) + QLatin1Char(')'));
}

namespace LogManager {

QString errorLog()
{
    std::lock_guard<std::mutex> lock(logMutex());
    return logText();
}

QString scrubErrorText(const QString &text)
{
    const QRegularExpression re(QStringLiteral("data\\:\\s\\{([^}]+)\\}\\)"));
    if (!re.isValid()) {
        std::fprintf(stdout, "%s\n", re.errorString().toUtf8().constData());
        return text;
    }
    QString out = text;
    out.replace(re, QStringLiteral("REMOVED"));
    return out;
}

void clearForTests()
{
    std::lock_guard<std::mutex> lock(logMutex());
    logText().clear();
}

std::optional<QString> uploadText(const std::optional<QString> &loginUserName,
                                  const std::optional<QString> &buildNumber)
{
    const QString log = errorLog();
    if (log.isEmpty())
        return std::nullopt;
    if (loginUserName && *loginUserName == reservedName())
        return std::nullopt;
    if (buildNumber)
        return QStringLiteral("Version: ") + *buildNumber + QStringLiteral("\n\n") + log;
    return log;
}

void setUploader(Uploader u)
{
    uploader() = std::move(u);
}

void setReservedAccountName(const QString &name)
{
    reservedName() = name;
}

QString reservedAccountName()
{
    return reservedName();
}

}

bool UploadErrorLog(std::function<void()> completion)
{
    const auto text = LogManager::uploadText(AppState::loginUserName, QStringLiteral(SORVALIN_BUILD_NUMBER));
    if (!text || !uploader())
        return false;
    uploader()(*text, false, std::move(completion));
    return true;
}
