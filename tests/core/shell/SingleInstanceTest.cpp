#include "TempHome.h"
#include "WithoutPermissionOverride.h"

#include "shell/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

TEST(SingleInstance, SecondClaimFailsAndActivatesTheFirst)
{
    TempHome home;
    SingleInstance first;
    ASSERT_EQ(first.claim({home.dataFolder()}), SingleInstance::Claim::First);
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
        secondClaimed = other.claim({home.dataFolder()}) == SingleInstance::Claim::First;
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
    EXPECT_EQ(fresh.claim({home.dataFolder()}), SingleInstance::Claim::First);
}

// The runtime folder and the data folder are the environment's; the save
// folder of the documents lies in the home. A second copy with a runtime
// folder and a data folder of its own (another XDG_DATA_HOME) on the same
// home is refused by the save folder's lock, and a copy on other data in
// the same runtime folder by the socket.
TEST(SingleInstance, ASecondCopyOnTheSameDocumentsIsRefusedWhateverItsEnvironment)
{
    TempHome home;
    const QString saveFolder = home.path() + QStringLiteral("/.Sorvalin");
    SingleInstance first;
    ASSERT_EQ(first.claim({home.dataFolder(), saveFolder}), SingleInstance::Claim::First);
    EXPECT_TRUE(QFileInfo::exists(SingleInstance::lockFilePath(home.dataFolder())));
    EXPECT_TRUE(QFileInfo::exists(SingleInstance::lockFilePath(saveFolder)));

    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString otherRuntime = home.path() + QStringLiteral("/other-runtime");
    ASSERT_TRUE(QDir().mkpath(otherRuntime));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(otherRuntime));
    {
        SingleInstance sameData;
        EXPECT_EQ(sameData.claim({home.dataFolder(), home.path() + QStringLiteral("/anderes Zuhause/.Sorvalin")}),
                  SingleInstance::Claim::AnotherRuns);
        SingleInstance otherDataHome;
        EXPECT_EQ(otherDataHome.claim({home.path() + QStringLiteral("/andere Daten"), saveFolder}),
                  SingleInstance::Claim::AnotherRuns);
        EXPECT_FALSE(QFileInfo::exists(SingleInstance::socketPath())) << "refused before it listens";
        SingleInstance elsewhere;
        EXPECT_EQ(elsewhere.claim({home.path() + QStringLiteral("/andere Daten"),
                                   home.path() + QStringLiteral("/anderes Zuhause/.Sorvalin")}),
                  SingleInstance::Claim::First);
    }
    qputenv("XDG_RUNTIME_DIR", runtime);
    SingleInstance sameRuntime;
    EXPECT_EQ(sameRuntime.claim({home.path() + QStringLiteral("/dritte Daten")}), SingleInstance::Claim::AnotherRuns);
}

// A folder or a link where the lock file belongs can hold no lock: no copy
// starts (none could tell it is the only one), whatever lies there.
TEST(SingleInstance, ALockPathThatIsNoRegularFileIsRefused)
{
    TempHome home;
    const QString data = home.dataFolder();
    const QString lock = SingleInstance::lockFilePath(data);
    ASSERT_TRUE(QDir().mkpath(data));
    const QList<std::function<bool()>> places = {
        [&] { return QDir().mkpath(lock); },
        [&] { return QFile::link(home.path() + QStringLiteral("/x"), lock); },
        [&] { return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0; },
    };
    for (const auto &place : places) {
        ASSERT_TRUE(place());
        SingleInstance instance;
        EXPECT_EQ(instance.claim({data}), SingleInstance::Claim::LockUnusable);
        EXPECT_EQ(instance.unusableLock(), lock);
        SingleInstance again;
        EXPECT_EQ(again.claim({data}), SingleInstance::Claim::LockUnusable) << "no copy starts";
        QDir(lock).removeRecursively();
        QFile::remove(lock);
    }
    // The same folder named twice is locked once.
    SingleInstance instance;
    EXPECT_EQ(instance.claim({data, data + QStringLiteral("/")}), SingleInstance::Claim::First);
}

// A lock file that cannot be opened (another user's, as a start under sudo
// leaves it) holds no lock either: no copy starts, and the path is named.
TEST(SingleInstance, ALockFileThatCannotBeOpenedIsRefused)
{
    TempHome home;
    const QString data = home.dataFolder();
    const QString lock = SingleInstance::lockFilePath(data);
    ASSERT_TRUE(QDir().mkpath(data));
    QFile file(lock);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(file.setPermissions(QFileDevice::Permissions()));
    const WithoutPermissionOverride asTheUser;
    SingleInstance instance;
    EXPECT_EQ(instance.claim({data}), SingleInstance::Claim::LockUnopenable);
    EXPECT_EQ(instance.unusableLock(), lock);
    SingleInstance again;
    EXPECT_EQ(again.claim({data}), SingleInstance::Claim::LockUnopenable) << "no copy starts";
}
