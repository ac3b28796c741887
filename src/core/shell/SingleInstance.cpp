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
    if (m_lock >= 0)
        ::close(m_lock);
}

QString SingleInstance::lockFilePath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral(".Sorvalin.lock"));
}

bool SingleInstance::lockDataFolder(const QString &dataFolder)
{
    PrivateFiles::makePrivateFolder(dataFolder);
    const QByteArray path = QFile::encodeName(lockFilePath(dataFolder));
    // Not inherited by the tools the program starts: a tool that outlives
    // a killed program must not keep its data locked.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        LOG_ERROR(QStringLiteral("The data folder cannot be locked: ") + QString::fromLocal8Bit(std::strerror(errno)));
        // Better one program too many than none.
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return false;
        LOG_ERROR(QStringLiteral("The data folder cannot be locked: ") + QString::fromLocal8Bit(std::strerror(error)));
        return true;
    }
    m_lock = fd;
    return true;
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

bool SingleInstance::claim(const QString &dataFolder)
{
    if (!lockDataFolder(dataFolder))
        return false;
    const QString path = socketPath();
    if (othersAnswer(path))
        return false;
    if (listen())
        return true;
    // Either another start won the race, or a crashed run left its socket.
    if (othersAnswer(path))
        return false;
    QLocalServer::removeServer(path);
    if (listen())
        return true;
    LOG_ERROR(QStringLiteral("Could not listen for other starts: ") + path);
    // Better one program too many than none.
    return true;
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
