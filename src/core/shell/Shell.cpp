#include "shell/Shell.h"

#include "diskimage/MountPaths.h"
#include "shell/DeveloperLog.h"
#include "shell/LogManager.h"
#include "shell/SetupProgress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <mutex>

namespace {

struct ShellSettings
{
    std::mutex mutex;
    QString toolFolder;
    QHash<QString, QString> environment;
    int timeoutMs = 15 * 60 * 1000;
};

ShellSettings &settings()
{
    static ShellSettings s;
    return s;
}

const QString kEnv = QStringLiteral("/usr/bin/env");

QProcessEnvironment childEnvironment(const QHash<QString, QString> &extra = {})
{
    ShellSettings &s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Writing back documents still open elsewhere is the user's choice at
    // the quit, made for that one run; one left in the program's own
    // environment (a launcher, a shell profile) would make it for every run.
    env.remove(QString::fromUtf8(diskimage::kDetachOpenFilesVariable));
    QString folder = s.toolFolder;
    if (folder.isEmpty() && QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath();
    if (!folder.isEmpty()) {
        const QString path = env.value(QStringLiteral("PATH"));
        env.insert(QStringLiteral("PATH"), path.isEmpty() ? folder : folder + QLatin1Char(':') + path);
    }
    for (auto it = s.environment.cbegin(); it != s.environment.cend(); ++it)
        env.insert(it.key(), it.value());
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Waits for the started command to end; false after the time-out. On the
// main thread the window waiting for the work after a login gets its turns
// meanwhile (SetupProgress), as a tool may run for a long while.
bool waitForEnd(QProcess &process, int timeoutMs)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return process.waitForFinished(timeoutMs);
    constexpr int turnMs = 50;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const qint64 left = timeoutMs < 0 ? turnMs : timeoutMs - waited.elapsed();
        if (process.waitForFinished(int(std::clamp<qint64>(left, 0, turnMs))))
            return true;
        // It may have ended during the window's turn.
        if (process.state() == QProcess::NotRunning)
            return true;
        if (timeoutMs >= 0 && waited.elapsed() >= timeoutMs)
            return false;
        SetupProgress::keepAnswering();
    }
}

// Starts the command, hands over the input, waits. false after a time-out or
// when the command could not be started.
bool execute(QProcess &process, const QStringList &arguments, const QByteArray *input,
             const QHash<QString, QString> &environment = {})
{
    process.setProgram(kEnv);
    process.setArguments(arguments);
    process.setProcessEnvironment(childEnvironment(environment));
    process.start();
    if (!process.waitForStarted(30000))
        return false;
    if (input) {
        process.write(*input);
        process.closeWriteChannel();
    }
    if (!waitForEnd(process, Shell::timeoutMs())) {
        process.kill();
        process.waitForFinished(5000);
        LOG_ERROR(QStringLiteral("Command stopped after the time-out: ") + arguments.value(0));
        return false;
    }
    return true;
}

// Why a command that ran to its end failed by how it ended: killed by a
// signal, or an exit status other than 0. None for a normal end with 0.
std::optional<QString> abnormalEnd(const QProcess &process)
{
    if (process.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("Der Befehl wurde vorzeitig beendet");
    if (process.exitCode() != 0)
        return QStringLiteral("Der Befehl endete mit dem Status %1").arg(process.exitCode());
    return std::nullopt;
}

std::optional<QString> runCapturingError(const QByteArray &input, const QStringList &arguments)
{
    QProcess process;
    QByteArray data = input;
    const bool finished = execute(process, arguments, &data);
    data.fill('\0');
    if (!finished) {
        // The callers judge an empty error output a success; a command that
        // never ran or never ended must not look like one.
        const QString reason = process.error() == QProcess::FailedToStart
            ? QStringLiteral("Der Befehl konnte nicht gestartet werden")
            : QStringLiteral("Der Befehl wurde nach zu langer Laufzeit abgebrochen");
        return reason;
    }
    // What the tool reports on success ("created: …", a mount folder) is for
    // developers, not for the terminal the program was started from.
    const QByteArray output = process.readAllStandardOutput().trimmed();
    if (!output.isEmpty())
        LOG_DEVELOPER(QString::fromUtf8(output));
    std::optional<QString> error = decodeUtf8(process.readAllStandardError());
    // A tool killed half-way has said nothing, as one that succeeded: only
    // its end tells them apart.
    if (const std::optional<QString> failed = abnormalEnd(process); failed && (!error || error->isEmpty()))
        return failed;
    return error;
}

}

int Shell::run(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    if (!execute(process, arguments, nullptr) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

QString Shell::runReadingOutput(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    if (!execute(process, arguments, nullptr) || abnormalEnd(process))
        return QString();
    return decodeUtf8(process.readAllStandardOutput()).value_or(QString());
}

std::optional<QString> Shell::runWithInput(const QString &input, const QStringList &arguments)
{
    QByteArray bytes = input.toUtf8();
    auto result = runCapturingError(bytes, arguments);
    bytes.fill('\0');
    return result;
}

std::optional<QString> Shell::runWithInputs(const QString &first, const QString &second,
                                            const QStringList &arguments)
{
    QByteArray bytes = first.toUtf8();
    bytes.append('\0');
    bytes.append(second.toUtf8());
    bytes.append('\0');
    auto result = runCapturingError(bytes, arguments);
    bytes.fill('\0');
    return result;
}

Shell::Output Shell::runCapturing(const QStringList &arguments, const QByteArray &input,
                                  const QHash<QString, QString> &environment)
{
    QProcess process;
    QByteArray data = input;
    Output out;
    out.finished = execute(process, arguments, &data, environment);
    data.fill('\0');
    if (out.finished && process.exitStatus() == QProcess::NormalExit)
        out.exitCode = process.exitCode();
    out.standardOutput = process.readAllStandardOutput();
    out.standardError = process.readAllStandardError();
    return out;
}

void Shell::setToolFolder(const QString &folder)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().toolFolder = folder;
}

QString Shell::toolFolder()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    if (!settings().toolFolder.isEmpty())
        return settings().toolFolder;
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

void Shell::setChildEnvironmentValue(const QString &name, const QString &value)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().environment.insert(name, value);
}

void Shell::setTimeoutMs(int milliseconds)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().timeoutMs = milliseconds;
}

int Shell::timeoutMs()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().timeoutMs;
}
