#pragma once
// Runs external commands through /usr/bin/env and waits for them (on the
// main thread giving the login window, while it waits for the work after a
// login, its turns: SetupProgress). Secrets go to the command's standard
// input, never onto its command line.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class Shell
{
public:
    // The exit status; -1 when the command could not be started or was stopped
    // after the time-out.
    static int run(const QStringList &arguments);
    // Standard output as UTF-8; the empty text when it is not valid UTF-8.
    static QString runReadingOutput(const QStringList &arguments);
    // Writes `input` to standard input and closes it; returns standard error,
    // none when that is not valid UTF-8.
    static std::optional<QString> runWithInput(const QString &input, const QStringList &arguments);
    // Standard input: first, NUL, second, NUL.
    static std::optional<QString> runWithInputs(const QString &first, const QString &second,
                                                const QStringList &arguments);

    // One run that hands back both answers, with `input` on standard input
    // and `environment` added to the variables of this run only (safe from a
    // worker thread while other runs use other values).
    struct Output
    {
        bool finished = false; // false: not started, or stopped after the time-out
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
    };
    static Output runCapturing(const QStringList &arguments, const QByteArray &input,
                               const QHash<QString, QString> &environment = {});

    // Put first on the command's PATH so our own tools win; by default the
    // folder of the running program.
    static void setToolFolder(const QString &folder);
    static QString toolFolder();
    // A variable handed to every command started from now on.
    static void setChildEnvironmentValue(const QString &name, const QString &value);
    // A command still running after this long is killed; nothing may hang the
    // program forever. Default 15 minutes (an image of many gigabytes).
    static void setTimeoutMs(int milliseconds);
    static int timeoutMs();
};
