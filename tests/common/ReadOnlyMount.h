#pragma once
// A folder made read-only as a disk mounted read-only is, for the calling
// thread alone: the thread gets a mount namespace of its own, in which the
// folder is bound onto itself read-only. Nothing of it is seen outside the
// thread, and it is undone when the object goes. Where the tests may not
// mount (not root, no CAP_SYS_ADMIN), nothing changes and whyNot() says so.

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

class ReadOnlyMount
{
public:
    explicit ReadOnlyMount(const QString &folder) : m_folder(QFile::encodeName(folder))
    {
        m_home = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        m_cwd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_home < 0 || m_cwd < 0 || ::unshare(CLONE_NEWNS) != 0) {
            m_why = failure("a mount namespace of its own");
            return;
        }
        m_unshared = true;
        // Kept from the system's mounts: what is bound here stays here.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(m_folder.constData(), m_folder.constData(), nullptr, MS_BIND, nullptr) != 0) {
            m_why = failure("a bind mount");
            return;
        }
        m_bound = true;
        if (::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            m_why = failure("a read-only mount");
    }
    ~ReadOnlyMount()
    {
        if (m_bound)
            ::umount2(m_folder.constData(), MNT_DETACH);
        // Back in its namespace the thread starts at its root: the folder it
        // was in is given back.
        if (m_unshared && ::setns(m_home, CLONE_NEWNS) == 0)
            (void)::fchdir(m_cwd);
        for (const int fd : {m_home, m_cwd})
            if (fd >= 0)
                ::close(fd);
    }
    ReadOnlyMount(const ReadOnlyMount &) = delete;
    ReadOnlyMount &operator=(const ReadOnlyMount &) = delete;

    bool mounted() const { return m_why.isEmpty(); }
    // Why there is no read-only mount, for the test's skip message.
    QString whyNot() const { return m_why; }

private:
    static QString failure(const char *what)
    {
        return QStringLiteral("the tests may not make %1 (%2); a real read-only disk is not tried")
            .arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
    }

    QByteArray m_folder;
    int m_home = -1;
    int m_cwd = -1;
    bool m_unshared = false;
    bool m_bound = false;
    QString m_why;
};
