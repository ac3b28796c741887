#include "shell/SingleInstance.h"

#include "shell/LogManager.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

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

SingleInstance::~SingleInstance() = default;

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

bool SingleInstance::claim()
{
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
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(activateMessage);
    if (!socket.waitForBytesWritten(1000))
        return false;
    if (!socket.waitForReadyRead(2000))
        return false;
    return socket.readLine() == activatedAnswer;
}
