#pragma once
// One running program per practice: the first instance holds a lock on a
// file in each of its folders (the data folder of the stores and the save
// folder of the documents) for as long as it runs, so a second copy on the
// same data is refused whatever its environment (another XDG_DATA_HOME on
// the same home finds the save folder locked); the locks go with the
// process, also when it is killed. The first instance also listens on a
// local socket in the user's runtime folder, where a later start finds it,
// asks it to come to the front and ends.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        First,         // this process holds the locks and listens
        AnotherRuns,   // another copy holds a lock or answers in the runtime folder
        LockUnusable,  // a lock path is no regular file (a folder, a link): no lock can be held
        LockUnopenable // a lock file cannot be opened (another user's, left by a start under sudo)
    };
    // Locks every folder (made when missing); the same folder twice counts once.
    Claim claim(const QStringList &folders);
    // After LockUnusable or LockUnopenable: the lock file's path.
    QString unusableLock() const { return m_unusableLock; }
    // After LockUnopenable: the system's errno of the refusal (EROFS: the
    // folder lies on a read-only disk).
    int lockError() const { return m_lockError; }
    // Asks the running instance to come to the front; true when it answered.
    bool activateRunningInstance();

    // The socket path, in a folder only the user can enter.
    static QString socketPath();
    // The file in a folder that a running copy holds locked. Nothing else
    // may move or remove it while the program runs: a second copy would
    // make a new one and find it free.
    static QString lockFilePath(const QString &folder);
    static const QString &lockFileName();

Q_SIGNALS:
    // Another start of the program asked this one to come to the front.
    void activationRequested();

private:
    bool listen();
    Claim lockFolder(const QString &folder);
    QLocalServer *m_server = nullptr;
    QList<int> m_locks;
    QString m_unusableLock;
    int m_lockError = 0;
};
