#pragma once
// A disk of its own mounted at a folder, seen by the calling thread (and the
// threads and programs it starts meanwhile) alone: the thread moves into a
// private mount namespace while the object lives, so nothing of the machine
// sees the mount. A read-only disk, or a small one filled up to the last
// `roomLeft` bytes.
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
    enum class Disk { readOnly, full };

    PrivateMount(const QString &folder, Disk disk, off_t roomLeft = 0) : m_folder(QFile::encodeName(folder))
    {
        m_home = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (m_home < 0 || ::unshare(CLONE_NEWNS) != 0) {
            fail("unshare");
            return;
        }
        m_inOwnNamespace = true;
        // Nothing mounted here may reach the namespace it came from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            fail("private");
            return;
        }
        const unsigned long flags = disk == Disk::readOnly ? MS_RDONLY : 0;
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", flags, "size=64k,mode=0755") != 0) {
            fail("mount");
            return;
        }
        m_mounted = true;
        if (disk == Disk::full && !fill(roomLeft))
            fail("fill");
    }
    ~PrivateMount()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
        if (m_inOwnNamespace)
            ::setns(m_home, CLONE_NEWNS);
        if (m_home >= 0)
            ::close(m_home);
    }
    PrivateMount(const PrivateMount &) = delete;
    PrivateMount &operator=(const PrivateMount &) = delete;

    bool available() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }

private:
    // Fills the disk until it takes no byte more, then gives back `roomLeft`.
    bool fill(off_t roomLeft)
    {
        const QByteArray path = m_folder + "/.filler";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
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
    void fail(const char *step)
    {
        m_why = QStringLiteral("%1: %2").arg(QString::fromLatin1(step), QString::fromLocal8Bit(std::strerror(errno)));
    }

    QByteArray m_folder;
    int m_home = -1;
    bool m_inOwnNamespace = false;
    bool m_mounted = false;
    QString m_why;
};
