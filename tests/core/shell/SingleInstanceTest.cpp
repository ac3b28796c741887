#include "TempHome.h"

#include "shell/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

TEST(SingleInstance, SecondClaimFailsAndActivatesTheFirst)
{
    TempHome home;
    SingleInstance first;
    ASSERT_TRUE(first.claim(home.dataFolder()));
    EXPECT_TRUE(SingleInstance::socketPath().startsWith(home.path()));
    EXPECT_EQ(QFileInfo(QFileInfo(SingleInstance::socketPath()).path()).permissions()
                  & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });

    // The second start talks to the first from its own thread, as another
    // process would; the first answers from this thread's event loop.
    bool secondClaimed = true;
    bool answered = false;
    QThread *second = QThread::create([&] {
        SingleInstance other;
        secondClaimed = other.claim(home.dataFolder());
        answered = other.activateRunningInstance();
    });
    second->start();
    while (!second->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    delete second;
    EXPECT_FALSE(secondClaimed);
    EXPECT_TRUE(answered);
    EXPECT_EQ(activations, 1);
}

TEST(SingleInstance, LeftoverSocketOfACrashedRunIsTakenOver)
{
    TempHome home;
    // A crashed run leaves its socket file behind with nobody listening.
    const QByteArray path = QFile::encodeName(SingleInstance::socketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(SingleInstance::socketPath()));
    // And its lock file, which nobody holds any more.
    QDir().mkpath(home.dataFolder());
    QFile lock(SingleInstance::lockFilePath(home.dataFolder()));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    SingleInstance fresh;
    EXPECT_TRUE(fresh.claim(home.dataFolder()));
}

// The runtime folder is the environment's; the data are the same. A second
// copy with a runtime folder of its own is refused by the data folder's lock,
// and a copy on other data in the same runtime folder by the socket.
TEST(SingleInstance, ASecondCopyOnTheSameDataIsRefusedWhateverItsRuntimeFolder)
{
    TempHome home;
    SingleInstance first;
    ASSERT_TRUE(first.claim(home.dataFolder()));
    EXPECT_TRUE(QFileInfo::exists(SingleInstance::lockFilePath(home.dataFolder())));

    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString otherRuntime = home.path() + QStringLiteral("/other-runtime");
    ASSERT_TRUE(QDir().mkpath(otherRuntime));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(otherRuntime));
    {
        SingleInstance second;
        EXPECT_FALSE(second.claim(home.dataFolder()));
        EXPECT_FALSE(QFileInfo::exists(SingleInstance::socketPath())) << "refused before it listens";
        SingleInstance elsewhere;
        EXPECT_TRUE(elsewhere.claim(home.path() + QStringLiteral("/andere Daten")));
    }
    qputenv("XDG_RUNTIME_DIR", runtime);
    SingleInstance sameRuntime;
    EXPECT_FALSE(sameRuntime.claim(home.path() + QStringLiteral("/dritte Daten")));
}
