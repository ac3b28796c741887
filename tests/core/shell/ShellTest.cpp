/*
 * Runs real commands through Shell and checks status, output, error text, time-out and
 * environment. run gives the exit status, runReadingOutput the standard output, and the
 * runWithInput forms feed standard input and return the error text, where an empty text means
 * success. The time-out, the tool folder and the progress handler are static, so a test that
 * changes one puts it back before it ends.
 */
#include "shell/SetupProgress.h"
#include "shell/Shell.h"

#include "WaitUntil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Wraps a script for sh -c. Arguments appended to the list reach the script as $0, $1 and so on.
QStringList sh(const QString &script)
{
    return {QStringLiteral("sh"), QStringLiteral("-c"), script};
}

TEST(Shell, RunReturnsTheExitStatusAndEnvReportsUnknownCommands)
{
    EXPECT_EQ(Shell::run(sh(QStringLiteral("exit 0"))), 0);
    EXPECT_EQ(Shell::run(sh(QStringLiteral("exit 1"))), 1);
    // 127 is the status env ends with when it cannot find the command.
    EXPECT_EQ(Shell::run({QStringLiteral("sorvalin-no-such-command")}), 127);
}

TEST(Shell, ArgumentsReachTheCommandUnchangedWithoutAShell)
{
    // The space, $HOME and the quotes come back untouched, so each list element arrives as one
    // argument and nothing expands it.
    EXPECT_EQ(Shell::runReadingOutput({QStringLiteral("printf"), QStringLiteral("%s|%s"), QStringLiteral("a b $HOME"),
                                       QStringLiteral("'*'")}),
              QStringLiteral("a b $HOME|'*'"));
}

TEST(Shell, InputFormsWriteExactlyTheirBytes)
{
    // Prints the received bytes as hex, on the error output because that is what the input forms
    // return.
    const QString dumpToError = QStringLiteral("od -An -tx1 | tr -d ' \\n' >&2");
    // Each of the two inputs is followed by a zero byte: 61 00 for a, 62 00 for b.
    EXPECT_EQ(Shell::runWithInputs(QStringLiteral("a"), QStringLiteral("b"), sh(dumpToError)),
              std::optional<QString>(QStringLiteral("61006200")));
    // A single input gets no zero byte, and ä is sent as the two UTF-8 bytes c3 a4.
    EXPECT_EQ(Shell::runWithInput(QStringLiteral("Päss"), sh(dumpToError)),
              std::optional<QString>(QStringLiteral("50c3a47373")));
}

TEST(Shell, ErrorOutputIsEmptyTextOrNoneWhenNotUtf8)
{
    EXPECT_EQ(Shell::runWithInput(QString(), sh(QStringLiteral("cat >/dev/null"))), std::optional<QString>(QString()));
    // Octal 377 is the byte ff, which never occurs in UTF-8, so there is no text to return
    // although the command ended with 0.
    EXPECT_EQ(Shell::runWithInput(QString(), sh(QStringLiteral("printf 'Fehler \\377' >&2"))), std::nullopt);
    EXPECT_EQ(Shell::runReadingOutput(sh(QStringLiteral("printf '\\377'"))), QString());
}

// A tool killed half-way, or ending with a status other than 0, has failed
// whatever it said: nothing on its error output is no success, and what it
// printed before it died is no answer.
TEST(Shell, ACommandThatDoesNotEndWellHasFailedWhateverItsOutput)
{
    // A readable error text is returned as it stands, as in the last row. Without one the message
    // is made from how the command ended: the third row writes only an invalid byte and so gets
    // the text for status 2.
    const struct
    {
        const char *script;
        const char *failure;
    } cases[] = {
        {"cat >/dev/null; kill -9 $$", "Der Befehl wurde vorzeitig beendet"},
        {"cat >/dev/null; exit 3", "Der Befehl endete mit dem Status 3"},
        {"cat >/dev/null; printf '\\377' >&2; exit 2", "Der Befehl endete mit dem Status 2"},
        {"cat >/dev/null; echo 'Image beschädigt' >&2; exit 1", "Image beschädigt\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(Shell::runWithInput(QStringLiteral("Passwort"), sh(QString::fromUtf8(c.script))),
                  std::optional<QString>(QString::fromUtf8(c.failure)));
        EXPECT_EQ(Shell::runWithInputs(QStringLiteral("alt"), QStringLiteral("neu"), sh(QString::fromUtf8(c.script))),
                  std::optional<QString>(QString::fromUtf8(c.failure)));
    }
    EXPECT_EQ(Shell::runReadingOutput(sh(QStringLiteral("printf 'encrypted: YES'; kill -9 $$"))), QString());
    EXPECT_EQ(Shell::runReadingOutput(sh(QStringLiteral("printf 'encrypted: YES'; exit 1"))), QString());
}

TEST(Shell, LongErrorOutputDoesNotBlockTheCommand)
{
    // Far more than a pipe holds by default, so the command can finish only if its error output is
    // read while it runs.
    const auto text = Shell::runWithInput(QString(), sh(QStringLiteral("head -c 300000 /dev/zero | tr '\\000' x >&2")));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 300000);
}

TEST(Shell, AHangingCommandIsStoppedAfterTheTimeOut)
{
    // Commands that would end long after the time-out (a command waited for
    // to its end would hold this test past ctest's limit).
    const int old = Shell::timeoutMs();
    Shell::setTimeoutMs(300);
    // exec replaces the shell, so the process that is stopped is the sleep itself and no child of
    // the shell lives on.
    EXPECT_EQ(Shell::run(sh(QStringLiteral("exec sleep 600"))), -1);
    const auto error = Shell::runWithInput(QStringLiteral("x"), sh(QStringLiteral("exec sleep 600")));
    Shell::setTimeoutMs(old);
    EXPECT_EQ(error, QStringLiteral("Der Befehl wurde nach zu langer Laufzeit abgebrochen"));
}

// A tool run while the login window waits for the work after a login (an
// image attached during the one-time conversion) gives the window its turns:
// these commands end only once the window has had one.
TEST(Shell, ACommandLetsTheWaitingWindowAnswerWhileItRuns)
{
    QTemporaryDir dir;
    const QString answered = dir.filePath(QStringLiteral("answered"));
    int turns = 0;
    // Each turn creates the file the commands below wait for.
    SetupProgress::setHandler([&](const QString &) {
        ++turns;
        QFile(answered).open(QIODevice::WriteOnly);
    });
    const int old = Shell::timeoutMs();
    // Long enough that a slow machine does not end the commands by time-out before the window gets
    // its turn.
    Shell::setTimeoutMs(kGenerousWaitMs);
    const QStringList waitForTurn = sh(QStringLiteral("while [ ! -e \"$1\" ]; do sleep 0.01; done"))
        << QStringLiteral("sh") << answered;
    EXPECT_EQ(Shell::run(waitForTurn), 0);
    // Without this the second command would find the file and end at once, without needing a turn
    // of its own.
    QFile::remove(answered);
    EXPECT_EQ(Shell::runWithInput(QStringLiteral("Passwort"), waitForTurn), std::optional<QString>(QString()));
    Shell::setTimeoutMs(old);
    // The handler refers to local variables of this test and must be gone before they are.
    SetupProgress::setHandler({});
    EXPECT_GE(turns, 2);
}

TEST(Shell, ToolFolderComesFirstOnThePathAndVariablesArePassed)
{
    Shell::setToolFolder(QStringLiteral("/opt/sorvalin-tools"));
    Shell::setChildEnvironmentValue(QStringLiteral("SORVALIN_TEST_VALUE"), QStringLiteral("42"));
    // ${PATH%%:*} cuts everything from the first colon on, which leaves the first folder of the
    // path.
    const QString out = Shell::runReadingOutput(sh(QStringLiteral("printf '%s %s' \"${PATH%%:*}\" \"$SORVALIN_TEST_VALUE\"")));
    Shell::setToolFolder(QString());
    EXPECT_EQ(out, QStringLiteral("/opt/sorvalin-tools 42"));
}

}
