#include "KillPoints.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Shared with the parent so that it learns how far a killed child got.
struct Counter
{
    std::atomic<long> steps{0};
};

Counter *g_counter = nullptr; // set in the child only
long g_killAt = 0;

void step()
{
    if (!g_counter)
        return;
    const long n = g_counter->steps.load() + 1;
    // The whole group: the programs the work started die with it, as they
    // would not go on writing after the kill.
    if (n == g_killAt)
        ::kill(0, SIGKILL);
    g_counter->steps.store(n);
}

template<typename Fn>
Fn next(const char *name)
{
    void *fn = ::dlsym(RTLD_NEXT, name);
    if (!fn) {
        std::fprintf(stderr, "KillPoints: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(fn);
}

}

namespace killpoints {

Run runKilledAt(const std::function<bool()> &work, long killAt)
{
    void *shared = ::mmap(nullptr, sizeof(Counter), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        std::abort();
    auto *counter = new (shared) Counter;
    // Programs started by the child are reparented to us when it dies, so
    // they can be waited for below.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        g_killAt = killAt;
        g_counter = counter;
        const bool ok = work();
        g_counter = nullptr;
        ::_exit(ok ? 0 : 1);
    }
    Run run;
    int status = 0;
    if (child > 0) {
        ::setpgid(child, child);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // Nothing of the run may go on behind the next one's back.
        ::kill(-child, SIGKILL);
        while (::waitpid(-child, nullptr, 0) > 0 || errno == EINTR) {
        }
    }
    run.steps = counter->steps.load();
    ::munmap(shared, sizeof(Counter));
    return run;
}

void killAtStepFromNow(long n)
{
    if (g_counter)
        g_killAt = g_counter->steps.load() + n;
}

}

// The wrapped calls. The test binary's own definitions take the place of the
// C library's for every caller in the process.
extern "C" {

ssize_t write(int fd, const void *data, size_t n)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    step();
    return real(fd, data, n);
}

ssize_t pwrite(int fd, const void *data, size_t n, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    step();
    return real(fd, data, n, offset);
}

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    step();
    return real(fd);
}

int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    step();
    return real(fd);
}

int ftruncate(int fd, off_t length)
{
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    step();
    return real(fd, length);
}

int rename(const char *from, const char *to)
{
    static const auto real = next<int (*)(const char *, const char *)>("rename");
    step();
    return real(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    static const auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
    step();
    return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags)
{
    static const auto real = next<int (*)(int, const char *, int, const char *, unsigned)>("renameat2");
    step();
    return real(fromDir, from, toDir, to, flags);
}

int unlink(const char *path)
{
    static const auto real = next<int (*)(const char *)>("unlink");
    step();
    return real(path);
}

int unlinkat(int dir, const char *path, int flags)
{
    static const auto real = next<int (*)(int, const char *, int)>("unlinkat");
    step();
    return real(dir, path, flags);
}

int rmdir(const char *path)
{
    static const auto real = next<int (*)(const char *)>("rmdir");
    step();
    return real(path);
}

int remove(const char *path)
{
    static const auto real = next<int (*)(const char *)>("remove");
    step();
    return real(path);
}
}
