/*
 * Keeps the program's files to their owner, through the process umask for new files and through
 * chmod for existing ones. protectProgramFiles must run before a UserUmask is made, because it
 * stores the starting umask that UserUmask later puts in force for its lifetime.
 */
#include "shell/PrivateFiles.h"

#include "model/CoreDataManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The umask found at start; the program's own is 077 after protectProgramFiles.
mode_t &userUmask()
{
    // umask() reveals the mask only by replacing it, so it is 0 for a moment and then put back.
    static mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

void tightenAt(const QByteArray &path, int depth)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || depth > 64)
        return;
    if (S_ISREG(st.st_mode)) {
        // 0644 becomes 0600; an owner's missing right is not added.
        if ((st.st_mode & 0077) != 0)
            ::chmod(path.constData(), st.st_mode & 0700);
        return;
    }
    if (!S_ISDIR(st.st_mode))
        return;
    // Only others' rights go: what the owner may do in a folder is the
    // user's choice (a calendar folder made unreadable on purpose stays so).
    if ((st.st_mode & 07077) != 0)
        ::chmod(path.constData(), st.st_mode & 0700);
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        tightenAt(path + '/' + name, depth + 1);
    }
    ::closedir(dir);
}

}

namespace PrivateFiles {

void protectProgramFiles()
{
    // Must come before the next line, or 077 would be remembered as the user's mask.
    userUmask();
    ::umask(077);
    tighten(CoreDataManager::dataFolder());
    tighten(QDir::home().filePath(QStringLiteral(".Sorvalin")));
    tighten(QDir::home().filePath(QStringLiteral(".SorvalinDemo")));
}

void tighten(const QString &path)
{
    if (!path.isEmpty())
        tightenAt(QFile::encodeName(path), 0);
}

bool makePrivateFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).path();
    // Parents are made first; the recursion ends at an existing folder or at the root, which is
    // its own parent.
    if (parent != clean && !makePrivateFolder(parent))
        return false;
    // The second isDir() accepts a folder that someone else made in the meantime.
    return ::mkdir(QFile::encodeName(clean).constData(), 0700) == 0 || QFileInfo(clean).isDir();
}

bool createPrivateFile(const QString &path)
{
    // Without O_TRUNC an existing file keeps its content and mode; O_NOFOLLOW makes a symbolic
    // link fail.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

UserUmask::UserUmask() : m_program(::umask(userUmask())) {}

UserUmask::~UserUmask()
{
    ::umask(m_program);
}

}
