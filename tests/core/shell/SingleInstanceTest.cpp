#include "TempHome.h"

#include "shell/SingleInstance.h"

#include <QCoreApplication>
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
    ASSERT_TRUE(first.claim());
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
        secondClaimed = other.claim();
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
    SingleInstance fresh;
    EXPECT_TRUE(fresh.claim());
}
