#pragma once
// One running program per user: the first instance listens on a local socket
// in the user's runtime folder; a later one finds it there, asks it to come
// to the front and ends.

#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // true when this process is the first instance (it then listens); false
    // when another instance of the same user runs.
    bool claim();
    // Asks the running instance to come to the front; true when it answered.
    bool activateRunningInstance();

    // The socket path, in a folder only the user can enter.
    static QString socketPath();

Q_SIGNALS:
    // Another start of the program asked this one to come to the front.
    void activationRequested();

private:
    bool listen();
    QLocalServer *m_server = nullptr;
};
