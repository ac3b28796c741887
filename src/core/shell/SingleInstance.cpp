#include "shell/SingleInstance.h"

#include "shell/LogManager.h"
#include "shell/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray activateMessage("activate\n");
const QByteArray activatedAnswer("ok\n");

bool othersAnswer(const QString &path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    return socket.waitForConnected(1000);
}
}

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    for (int fd : std::as_const(m_locks))
        ::close(fd);
}

const QString &SingleInstance::lockFileName()
{
    static const QString name = QStringLiteral(".Sorvalin.lock");
    return name;
}

QString SingleInstance::lockFilePath(const QString &folder)
{
    return QDir(folder).filePath(lockFileName());
}

SingleInstance::Claim SingleInstance::lockFolder(const QString &folder)
{
    PrivateFiles::makePrivateFolder(folder);
    const QString lockPath = lockFilePath(folder);
    const QByteArray path = QFile::encodeName(lockPath);
    // A folder or a link in its place would make every copy think it is the
    // only one: none may start until it is gone.
    const auto unusable = [&] {
        m_unusableLock = lockPath;
        LOG_ERROR(QStringLiteral("The lock path is no regular file: ") + logName(lockPath));
        return Claim::LockUnusable;
    };
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return unusable();
    // Not inherited by the tools the program starts: a tool that outlives
    // a killed program must not keep its data locked.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP || error == EISDIR)
            return unusable();
        // Unlocked, a second copy would run unnoticed beside this one.
        m_unusableLock = lockPath;
        m_lockError = error;
        LOG_ERROR(QStringLiteral("The lock file cannot be opened: ") + logName(lockPath) + QStringLiteral(": ")
                  + QString::fromLocal8Bit(std::strerror(error)));
        return Claim::LockUnopenable;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return unusable();
    }
    for (int held : std::as_const(m_locks)) {
        struct stat other {};
        if (::fstat(held, &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino) {
            ::close(fd);
            return Claim::First;
        }
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Claim::AnotherRuns;
        LOG_ERROR(QStringLiteral("A data folder cannot be locked: ") + QString::fromLocal8Bit(std::strerror(error)));
        return Claim::First;
    }
    m_locks.append(fd);
    return Claim::First;
}

QString SingleInstance::socketPath()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QDir(base).exists())
        base = QDir::tempPath() + QStringLiteral("/sorvalin-") + QString::number(getuid());
    const QString folder = base + QStringLiteral("/Sorvalin");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder + QStringLiteral("/instance");
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (!client->canReadLine())
                    return;
                if (client->readLine() == activateMessage) {
                    client->write(activatedAnswer);
                    client->flush();
                    Q_EMIT activationRequested();
                }
                client->disconnectFromServer();
            });
        }
    });
    return true;
}

SingleInstance::Claim SingleInstance::claim(const QStringList &folders)
{
    // A refused start keeps none of its locks: they would refuse the next.
    const auto refused = [this](Claim claim) {
        for (int fd : std::as_const(m_locks))
            ::close(fd);
        m_locks.clear();
        return claim;
    };
    for (const QString &folder : folders) {
        const Claim locked = lockFolder(folder);
        if (locked != Claim::First)
            return refused(locked);
    }
    const QString path = socketPath();
    if (othersAnswer(path))
        return refused(Claim::AnotherRuns);
    if (listen())
        return Claim::First;
    // Either another start won the race, or a crashed run left its socket.
    if (othersAnswer(path))
        return refused(Claim::AnotherRuns);
    QLocalServer::removeServer(path);
    if (listen())
        return Claim::First;
    LOG_ERROR(QStringLiteral("Could not listen for other starts: ") + logName(path));
    // Better one program too many than none.
    return Claim::First;
}

bool SingleInstance::activateRunningInstance()
{
    // A running copy answers from its event loop; on a busy machine that
    // may take a while, and nothing else waits for this.
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(5000))
        return false;
    socket.write(activateMessage);
    if (!socket.waitForBytesWritten(5000))
        return false;
    if (!socket.waitForReadyRead(10000))
        return false;
    return socket.readLine() == activatedAnswer;
}
