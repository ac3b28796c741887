#pragma once
// One running program per data folder: the first instance holds a lock on a
// file in the data folder for as long as it runs, so a second copy on the
// same data is refused whatever its environment; the lock goes with the
// process, also when it is killed. The first instance also listens on a
// local socket in the user's runtime folder, where a later start finds it,
// asks it to come to the front and ends.

#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // true when this process is the first instance (it then holds the lock
    // of `dataFolder`, made when missing, and listens); false when another
    // copy runs on the same data folder or answers in the same runtime folder.
    bool claim(const QString &dataFolder);
    // Asks the running instance to come to the front; true when it answered.
    bool activateRunningInstance();

    // The socket path, in a folder only the user can enter.
    static QString socketPath();
    // The file in the data folder that a running copy holds locked.
    static QString lockFilePath(const QString &dataFolder);

Q_SIGNALS:
    // Another start of the program asked this one to come to the front.
    void activationRequested();

private:
    bool listen();
    bool lockDataFolder(const QString &dataFolder);
    QLocalServer *m_server = nullptr;
    int m_lock = -1;
};
