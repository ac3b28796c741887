/*
 * Works out where mounted images, their records and their locks lie, and checks the names and
 * folders used there. The volumes root comes from the environment, and ensureVolumesRoot creates
 * and checks it. A volume's record and lock are dot files directly in that root, while the holder
 * record lies beside the image file. No state is kept between calls: answers come from the
 * arguments, the environment and the file system.
 */
#include "diskimage/MountPaths.h"

#include "shell/SystemErrorText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace diskimage {

std::string systemReason(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return kNoSpaceAnswer;
    if (const char *german = germanSystemErrorText(error))
        return german;
    return std::strerror(error);
}

std::string defaultVolumesRoot()
{
    // A relative value counts as no runtime folder. With /run/user/1000 the result is
    // /run/user/1000/Sorvalin/Volumes.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return normalizedAbsolute(std::string(runtime) + "/Sorvalin/Volumes");
    // Without a runtime folder: a private folder in /tmp, made 0700 when the
    // volumes folder is first created below it.
    return "/tmp/sorvalin-" + std::to_string(getuid()) + "/Volumes";
}

std::string volumesRootFromEnvironment()
{
    const char *root = std::getenv("SORVALIN_VOLUMES_ROOT");
    // An empty variable counts as unset; a relative path is taken from the current directory.
    if (root && *root)
        return normalizedAbsolute(root);
    return defaultVolumesRoot();
}

bool ensureVolumesRoot(const std::string &root, std::string &error)
{
    std::error_code ec;
    const std::string parentPath = std::filesystem::path(root).parent_path().string();
    // Asked before create_directories, which makes the parent too: only a parent that was missing
    // is set to 0700, an existing one keeps its mode.
    const bool parentIsNew = !std::filesystem::exists(parentPath, ec);
    std::filesystem::create_directories(root, ec);
    if (parentIsNew)
        chmod(parentPath.c_str(), 0700);
    struct stat st {};
    // lstat looks at a link itself, so a symlink fails the S_ISDIR test even when it leads to a
    // folder of ours.
    if (lstat(root.c_str(), &st) != 0) {
        error = "Der Ordner für eingebundene Images kann nicht angelegt werden: " + systemReason(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        error = "Der Ordner für eingebundene Images ist kein eigener Ordner: " + quotedName(root);
        return false;
    }
    // Whoever owns the parent could swap the folder for another; only we or
    // the system may.
    struct stat parent {};
    if (lstat(parentPath.c_str(), &parent) != 0 || (parent.st_uid != getuid() && parent.st_uid != 0)) {
        error = "Der Ordner über dem Ordner für eingebundene Images gehört einem anderen Benutzer: " + quotedName(parentPath);
        return false;
    }
    // The mask takes in the setuid, setgid and sticky bits, so 02700 is reset to 0700 as well.
    if ((st.st_mode & 07777) != 0700 && chmod(root.c_str(), 0700) != 0) {
        error = "Die Rechte des Ordners für eingebundene Images können nicht gesetzt werden";
        return false;
    }
    return true;
}

bool isValidVolumeName(const std::string &name)
{
    // Refusing a leading dot covers "." and "..", and also keeps a volume from taking the name of
    // a record or lock, which start with a dot in the same root.
    return !name.empty() && name.size() <= 255 && name[0] != '.' && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

bool isSafeRelativePath(const std::string &path)
{
    if (path.empty() || path.size() > 4000 || path.front() == '/' || path.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (true) {
        const size_t end = path.find('/', start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty part comes from a doubled or a trailing slash, so "a//b" and "a/" are refused
        // just like "a/../b".
        if (part.empty() || part == "." || part == ".." || part.size() > 255)
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

std::string normalizedAbsolute(const std::string &path)
{
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        p = std::filesystem::current_path(ec) / p;
    }
    // Symbolic links are not followed here: "/a/link/../b" becomes "/a/b" wherever the link leads.
    // A trailing slash survives lexically_normal and is cut below, but "/" itself stays.
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

bool isInside(const std::string &path, const std::string &folder)
{
    const std::string p = normalizedAbsolute(path);
    const std::string f = normalizedAbsolute(folder);
    if (p == f)
        return true;
    if (f == "/")
        return true;
    // The slash after the prefix decides: "/a/bc" starts with "/a/b" but is not inside it. The
    // root folder needs its own case above, since its slash is already part of the prefix.
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

bool isSameImageFile(const std::string &recordedPath, const std::string &path)
{
    struct stat recorded {};
    struct stat asked {};
    if (::stat(recordedPath.c_str(), &recorded) != 0 || ::stat(path.c_str(), &asked) != 0
        || !S_ISREG(recorded.st_mode) || recorded.st_dev != asked.st_dev || recorded.st_ino != asked.st_ino)
        return false;
    // With one name only, any path that reaches the file (a link to it, a
    // folder mounted twice) goes through that name.
    if (recorded.st_nlink == 1)
        return true;
    std::error_code ec;
    // With several hard links the inode no longer tells the names apart, so the fully resolved
    // paths must match. A path that cannot be resolved counts as a different image.
    const std::filesystem::path a = std::filesystem::canonical(recordedPath, ec);
    if (ec)
        return false;
    const std::filesystem::path b = std::filesystem::canonical(path, ec);
    return !ec && a == b;
}

std::string mountRecordPath(const std::string &root, const std::string &volumeName)
{
    return root + "/." + volumeName + ".svmount";
}

bool isDamagedAnswer(const std::string &errorText)
{
    // Searched as a part of the text, since an answer may stand inside a longer message.
    for (const char *answer : {kDamagedAnswer, kNotAnImageAnswer, kDamagedFilesAnswer})
        if (errorText.find(answer) != std::string::npos)
            return true;
    return false;
}

std::string quotedName(const std::string &name)
{
    const std::string close = "“";
    std::string out = "„";
    for (size_t at = 0; at < name.size();) {
        // The quotation mark is several bytes long in UTF-8, so it is compared as a whole and
        // other bytes are copied singly. The name a“b comes out as „a”b“.
        if (name.compare(at, close.size(), close) == 0) {
            out += "”";
            at += close.size();
        } else {
            out += name[at++];
        }
    }
    return out + close;
}

std::string holderRecordPath(const std::string &imagePath)
{
    struct stat st {};
    if (::stat(imagePath.c_str(), &st) != 0)
        return {};
    return holderRecordPath(imagePath, st.st_dev, st.st_ino);
}

namespace {

// The image file's path with every link resolved: a symbolic link to the
// file, or to its folder, leads to the same records.
std::string resolvedImagePath(const std::string &imagePath)
{
    std::error_code ec;
    // A file that cannot be resolved, for instance because it is gone, still gets a path, only
    // without its links followed.
    std::string path = std::filesystem::canonical(imagePath, ec).string();
    return ec ? normalizedAbsolute(imagePath) : path;
}

}

std::string legacyHolderRecordPath(const std::string &imagePath)
{
    const std::string path = resolvedImagePath(imagePath);
    const size_t slash = path.find_last_of('/');
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".attached";
}

std::string holderRecordPath(const std::string &imagePath, uint64_t device, uint64_t inode)
{
    const std::string path = resolvedImagePath(imagePath);
    char name[64];
    // Device 2049 and inode 42 give ".sorvalin-image-801-2a.attached". Two full 64-bit numbers
    // make 58 characters, which fit the buffer with the closing zero.
    std::snprintf(name, sizeof name, ".sorvalin-image-%llx-%llx.attached", static_cast<unsigned long long>(device),
                  static_cast<unsigned long long>(inode));
    return path.substr(0, path.find_last_of('/') + 1) + name;
}

std::string mountLockPath(const std::string &root, const std::string &volumeName)
{
    return root + "/." + volumeName + ".lock";
}

}
