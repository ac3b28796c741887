#pragma once
// Another program beside the one under test: a shell script run as a child
// process (an editor that keeps a document open, a run that is killed), with
// its standard output gathered as it comes.

#include "WaitUntil.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

struct ShellProgram
{
    QProcess process;
    QByteArray out;

    // `arguments` are $0, $1, … of the script.
    ShellProgram(const QString &script, const QStringList &arguments, const QString &volumesRoot = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!volumesRoot.isEmpty())
            env.insert(QStringLiteral("SORVALIN_VOLUMES_ROOT"), volumesRoot);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script} + arguments);
    }
    ~ShellProgram()
    {
        process.kill();
        process.waitForFinished(-1);
    }
    ShellProgram(const ShellProgram &) = delete;
    ShellProgram &operator=(const ShellProgram &) = delete;

    // Waits until the program has said `word`; false when it ended first.
    bool said(const QByteArray &word)
    {
        return waitUntil([&] {
                   out += process.readAllStandardOutput();
                   return out.contains(word) || process.state() == QProcess::NotRunning;
               })
            && out.contains(word);
    }

    // An editor that saves in place: it holds `file` open for writing, says
    // "offen", writes each line it is given into the file and says
    // "gespeichert", and ends (closing it) on an empty line.
    static inline const QString kEditor = QStringLiteral(
        "exec 3<>\"$0\"; echo offen; while read line && [ -n \"$line\" ]; do printf '%s' \"$line\" >&3; "
        "echo gespeichert; done");
    // What the editor is told: save `text` (one line), or end.
    bool save(const QByteArray &text)
    {
        out.clear();
        process.write(text + '\n');
        return said("gespeichert");
    }
    bool close()
    {
        process.write("\n");
        return process.waitForFinished(-1);
    }
};
