#pragma once
// A folder put on a disk of another kind, seen by the calling thread (and the
// threads and programs it starts meanwhile) alone: the thread moves into a
// mount namespace of its own while the object lives, so nothing of the
// machine sees the mount, and it is undone when the object goes.
//   readOnly: the folder, with what it holds, bound onto itself read-only,
//             as a disk mounted read-only is;
//   bound:    the same, writable: a folder mounted from elsewhere, as a
//             network drive is;
//   full:     a small empty disk (`size` bytes) at the folder, filled up to
//             the last `roomLeft` bytes; fill() fills it again after the
//             test put files on it.
// Mounting needs the right to (root, or CAP_SYS_ADMIN); without it nothing
// changes and why() says so.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

class PrivateMount
{
public:
    enum class Disk { readOnly, bound, full };

    PrivateMount(const QString &folder, Disk disk, off_t roomLeft = 0, off_t size = 64 * 1024)
        : m_folder(QFile::encodeName(folder))
    {
        m_home = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        m_cwd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_home < 0 || m_cwd < 0 || ::unshare(CLONE_NEWNS) != 0) {
            fail("a mount namespace of its own");
            return;
        }
        m_inOwnNamespace = true;
        // Nothing mounted here may reach the namespace it came from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            fail("its mounts private");
            return;
        }
        if (disk != Disk::full) {
            if (::mount(m_folder.constData(), m_folder.constData(), nullptr, MS_BIND, nullptr) != 0) {
                fail("a bind mount");
                return;
            }
            m_mounted = true;
            if (disk == Disk::readOnly
                && ::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                fail("a read-only mount");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(qint64(size)) + ",mode=0755";
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) != 0) {
            fail("a small disk");
            return;
        }
        m_mounted = true;
        if (!fill(roomLeft))
            fail("a full disk");
    }
    ~PrivateMount()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
        // Back in its namespace the thread starts at its root: the folder it
        // was in is given back.
        if (m_inOwnNamespace && ::setns(m_home, CLONE_NEWNS) == 0)
            (void)::fchdir(m_cwd);
        for (const int fd : {m_home, m_cwd})
            if (fd >= 0)
                ::close(fd);
    }
    PrivateMount(const PrivateMount &) = delete;
    PrivateMount &operator=(const PrivateMount &) = delete;

    bool available() const { return m_why.isEmpty(); }
    // Why there is no such disk, for the test's skip message.
    QString why() const { return m_why; }

    // Fills the disk until it takes no byte more, then gives back `roomLeft`.
    bool fill(off_t roomLeft = 0)
    {
        const QByteArray path = m_folder + "/.filler";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        ssize_t n = 0;
        while ((n = ::write(fd, block.constData(), size_t(block.size()))) > 0) {
        }
        const bool full = n < 0 && errno == ENOSPC;
        // Bytes of a last block that fitted in part.
        while (full && ::write(fd, block.constData(), 1) == 1) {
        }
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const bool ok = full && size >= roomLeft && ::ftruncate(fd, size - roomLeft) == 0;
        ::close(fd);
        return ok;
    }
private:
    void fail(const char *what)
    {
        m_why = QStringLiteral("the tests may not make %1 (%2)")
                    .arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
    }

    QByteArray m_folder;
    int m_home = -1;
    int m_cwd = -1;
    bool m_inOwnNamespace = false;
    bool m_mounted = false;
    QString m_why;
};
