#pragma once
// A disk that is full for SQLite's files past `bytes`, while the object
// lives: a write that would reach beyond fails with ENOSPC, as on a real
// full disk, which SQLite reports as SQLITE_FULL. (A file size limit fails
// with EFBIG, which SQLite reports as a mere I/O error.) Another `error`
// fails them as that failure of the disk would (EIO: the drive gone). The
// writes go through the system calls that SQLite's own unix file layer lets
// a test replace; nothing else of the process is touched.

#include <sqlite3.h>

#include <atomic>
#include <cerrno>

#include <sys/types.h>
#include <unistd.h>

class SqliteDiskFull
{
public:
    explicit SqliteDiskFull(off_t bytes, int error = ENOSPC)
    {
        limit() = bytes;
        failure() = error;
        m_vfs = sqlite3_vfs_find(nullptr);
        write() = reinterpret_cast<Write>(m_vfs->xGetSystemCall(m_vfs, "write"));
        pwrite64() = reinterpret_cast<PositionedWrite>(m_vfs->xGetSystemCall(m_vfs, "pwrite64"));
        if (write())
            m_vfs->xSetSystemCall(m_vfs, "write", reinterpret_cast<sqlite3_syscall_ptr>(&fullWrite));
        if (pwrite64())
            m_vfs->xSetSystemCall(m_vfs, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&fullPositionedWrite));
    }
    ~SqliteDiskFull() { m_vfs->xSetSystemCall(m_vfs, nullptr, nullptr); }
    SqliteDiskFull(const SqliteDiskFull &) = delete;
    SqliteDiskFull &operator=(const SqliteDiskFull &) = delete;

private:
    using Write = ssize_t (*)(int, const void *, size_t);
    using PositionedWrite = ssize_t (*)(int, const void *, size_t, off_t);

    static std::atomic<off_t> &limit()
    {
        static std::atomic<off_t> bytes{0};
        return bytes;
    }
    static Write &write()
    {
        static Write call = nullptr;
        return call;
    }
    static PositionedWrite &pwrite64()
    {
        static PositionedWrite call = nullptr;
        return call;
    }
    static std::atomic<int> &failure()
    {
        static std::atomic<int> error{ENOSPC};
        return error;
    }
    static ssize_t noSpace()
    {
        errno = failure();
        return -1;
    }
    static ssize_t fullWrite(int fd, const void *data, size_t count)
    {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        return at >= 0 && at + off_t(count) > limit() ? noSpace() : write()(fd, data, count);
    }
    static ssize_t fullPositionedWrite(int fd, const void *data, size_t count, off_t at)
    {
        return at + off_t(count) > limit() ? noSpace() : pwrite64()(fd, data, count, at);
    }

    sqlite3_vfs *m_vfs = nullptr;
};
