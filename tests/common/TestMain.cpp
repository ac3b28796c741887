#include <QApplication>
#include <QDir>
#include "shell/GermanLocale.h"
#include "shell/LocalTimeZone.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    // gtest_discover_tests runs the binary at build time without the ctest
    // environment, so the platform plugin must be chosen here as well.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Everything the code under test puts into the temporary folder (mail
    // attachments, staging folders, scratch homes) lands in one folder of
    // this run, removed at the end, so runs leave nothing behind in /tmp.
    const QByteArray base = qEnvironmentVariableIsEmpty("TMPDIR") ? QByteArray("/tmp") : qgetenv("TMPDIR");
    QByteArray scratch = base + "/sorvalin-test-XXXXXX";
    if (!mkdtemp(scratch.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    setenv("TMPDIR", scratch.constData(), 1);
    pinLocalTimeZone(); // as the program does
    GermanLocale::use();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorvalin"));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The verdict is in once the tests ran. Tearing down the application and
    // the statics behind it here races with the network stack's threads of
    // the service tests (a rare crash after every test passed), so the suite
    // ends without it. The program's own shutdown order has its tests in
    // child processes (see LoginAndQuitTest).
    QDir(QString::fromLocal8Bit(scratch)).removeRecursively();
    std::fflush(nullptr);
    std::_Exit(result);
}
