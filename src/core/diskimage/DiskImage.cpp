#include "diskimage/DiskImage.h"

#include "diskimage/ByteCodec.h"
#include "diskimage/ImageCrypto.h"
#include "diskimage/MountPaths.h"
#include "diskimage/MountRecord.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace diskimage {

namespace {

constexpr char kMagic[8] = {'S', 'V', 'D', 'I', 'M', 'A', 'G', 'E'};
// The version of the header fields the key wrap vouches for; it stays 1, as
// a detach has no password to wrap a changed one.
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kHeaderSize = 512;
// Everything before this offset is authenticated by the key wrap.
constexpr size_t kWrapOffset = 320;
constexpr size_t kWrapEnd = kWrapOffset + kNonceSize + kKeySize + kTagSize;
// The commit record in the header's tail: which sealed index is the current
// state, and its generation. An image has two header slots; the one with the
// higher generation and a correct checksum counts.
constexpr size_t kCommitOffset = 384;
constexpr char kCommitMagic[8] = {'S', 'V', 'C', 'O', 'M', 'M', 'I', 'T'};
constexpr uint32_t kLayoutVersion = 2;
constexpr size_t kCommitFieldsSize = sizeof kCommitMagic + 4 + 8 + 8 + 8;
constexpr size_t kChecksumSize = 32;
constexpr size_t kCommitEnd = kCommitOffset + kCommitFieldsSize + kChecksumSize;
constexpr unsigned kSlotCount = 2;
constexpr uint64_t kDataStart = kSlotCount * kHeaderSize;
// Images of the first layout: one header without commit record, blobs from
// byte 512, and a trailer at the end of the file that points at the index.
constexpr uint64_t kLegacyDataStart = kHeaderSize;
constexpr char kTrailerMagic[8] = {'S', 'V', 'D', 'I', 'E', 'N', 'D', '1'};
constexpr size_t kTrailerSize = 24;
// Replaced blobs stay in the file until they outweigh both this and a
// quarter of the live bytes; then a detach rewrites the image whole.
constexpr uint64_t kCompactionSlack = uint64_t(16) << 20;
constexpr size_t kChunk = size_t(1) << 20;
constexpr size_t kChunkOverhead = kNonceSize + kTagSize;
constexpr uint32_t kFlagEncrypted = 1;
constexpr uint8_t kEntryFile = 1;
constexpr uint8_t kEntryFolder = 2;
// A symbolic link: its target follows in the index, it has no blob. Readers
// of images from before links were kept take it for damage.
constexpr uint8_t kEntryLink = 3;
constexpr size_t kMaxLinkTarget = 4095;
constexpr uint32_t kIndexMagic = 0x58495653; // "SVIX"
uint64_t maxIndexSize = DiskImage::kMaxIndexSize;

std::atomic<uint64_t> linkCheckStepCount{0};

const char *const kWrongPassword = kWrongPasswordAnswer;
const char *const kDamaged = kDamagedAnswer;

using BlobId = std::array<unsigned char, 16>;

class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

bool pwriteAll(int fd, const void *data, size_t n, uint64_t offset)
{
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
        offset += static_cast<uint64_t>(w);
    }
    return true;
}

bool preadAll(int fd, void *data, size_t n, uint64_t offset)
{
    char *p = static_cast<char *>(data);
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            errno = 0; // the file ends first: bytes are missing, none failed to read
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
        offset += static_cast<uint64_t>(r);
    }
    return true;
}

// Fills the buffer unless the file ends first; returns the bytes read or -1.
ssize_t readFull(int fd, char *data, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, data + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

uint64_t blobLengthFor(uint64_t size)
{
    return size + ((size + kChunk - 1) / kChunk) * kChunkOverhead;
}

void chunkAad(const BlobId &id, uint64_t index, unsigned char out[24])
{
    std::memcpy(out, id.data(), id.size());
    for (int i = 0; i < 8; ++i)
        out[16 + i] = static_cast<unsigned char>((index >> (8 * i)) & 0xff);
}

std::string baseName(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string dirName(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string errnoText()
{
    return systemReason(errno);
}

// Whether the process whose pid starts `text` has ended.
bool ownerIsGone(const char *text)
{
    const long pid = std::strtol(text, nullptr, 10);
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

constexpr const char *kStagingMark = ".attaching-";
constexpr const char *kTemporaryMark = ".tmp-";
constexpr const char *kRemovingMark = ".removing-";
// Appended to a folder of those whose remains the user has been told of.
constexpr const char *kToldMark = "-told";

// The pid first: a later writer removes temporaries of writers that died.
std::string randomSuffix()
{
    unsigned char rnd[6];
    randomBytes(rnd, sizeof rnd);
    char text[40];
    std::snprintf(text, sizeof text, "%d-%02x%02x%02x%02x%02x%02x", int(getpid()), rnd[0], rnd[1], rnd[2], rnd[3],
                  rnd[4], rnd[5]);
    return text;
}

// Goes from folder to folder below a top folder one name at a time, never
// through a link: the work grows with the names passed, not with the depth
// of each path. However deep it goes it holds two descriptors, the top
// folder's and the current one's; the way back up opens ".." and checks that
// it is the folder passed on the way down, so a folder moved meanwhile fails
// instead of leading elsewhere.
class FolderCursor
{
public:
    explicit FolderCursor(int top) : m_top(top) {}

    int fd() const { return m_levels.empty() ? m_top : m_current.get(); }
    // Relative to the top folder; empty there.
    const std::string &path() const { return m_path; }

    // Into `folder` (relative to the top, empty for the top itself) through
    // the folders it shares with the current one; `create` makes those missing.
    bool moveTo(std::string_view folder, bool create)
    {
        const size_t shorter = std::min(folder.size(), m_path.size());
        const size_t common = static_cast<size_t>(
            std::mismatch(folder.begin(), folder.begin() + static_cast<std::ptrdiff_t>(shorter), m_path.begin()).first
            - folder.begin());
        while (!m_levels.empty()) {
            const size_t end = m_levels.back().end;
            if (end < common || (end == common && (folder.size() == end || folder[end] == '/')))
                break;
            if (!up())
                return false;
        }
        for (size_t at = m_path.empty() ? 0 : m_path.size() + 1; at < folder.size();) {
            const size_t end = std::min(folder.find('/', at), folder.size());
            if (!down(folder.substr(at, end - at), create))
                return false;
            at = end + 1;
        }
        return true;
    }

    bool down(std::string_view name, bool create)
    {
        const std::string child(name);
        if (create && ::mkdirat(fd(), child.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        return enter(child, ::openat(fd(), child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }

    // Into the folder `name` of the current one, opened already as `folder`
    // (taken over; -1 fails).
    bool enter(const std::string &name, int folder)
    {
        Fd next(folder);
        struct stat st {};
        if (!next.valid() || ::fstat(next.get(), &st) != 0)
            return false;
        m_path += m_path.empty() ? name : "/" + name;
        m_levels.push_back(Level{m_path.size(), st.st_dev, st.st_ino});
        m_current.reset(next.release());
        return true;
    }

    // Should ".." not be the folder passed on the way down, the cursor is
    // back at the top.
    bool up()
    {
        m_levels.pop_back();
        m_path.resize(m_levels.empty() ? 0 : m_levels.back().end);
        if (m_levels.empty()) {
            m_current.reset();
            return true;
        }
        Fd parent(::openat(m_current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!parent.valid() || ::fstat(parent.get(), &st) != 0 || st.st_dev != m_levels.back().device
            || st.st_ino != m_levels.back().inode) {
            if (parent.valid())
                errno = ESTALE;
            m_levels.clear();
            m_path.clear();
            m_current.reset();
            return false;
        }
        m_current.reset(parent.release());
        return true;
    }

private:
    struct Level
    {
        size_t end; // of its name in m_path
        dev_t device;
        ino_t inode;
    };
    int m_top;
    Fd m_current;
    std::string m_path;
    std::vector<Level> m_levels;
};

// The names in a folder, without "." and "..".
bool listFolder(int folder, std::vector<std::string> &names)
{
    names.clear();
    Fd own(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = own.valid() ? ::fdopendir(own.get()) : nullptr;
    if (!dir)
        return false;
    own.release();
    while (true) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    const int failure = errno;
    ::closedir(dir);
    errno = failure;
    return failure == 0;
}

// Visits everything below the folder `top`, each folder before what it holds,
// each entry through the folder that holds it (see FolderCursor); links are
// not followed. `visit(at, name, st)` returns false to stop. False when
// `visit` stopped or a folder cannot be read (errno says why); with
// `skipUnreadable` such a folder is passed over instead.
template<typename Visit>
bool walkBelow(int top, bool skipUnreadable, Visit visit)
{
    FolderCursor cursor(top);
    // For each folder on the way down, its names and how many are done.
    std::vector<std::pair<std::vector<std::string>, size_t>> levels(1);
    if (!listFolder(top, levels.back().first))
        return false;
    while (!levels.empty()) {
        auto &[names, done] = levels.back();
        if (done == names.size()) {
            levels.pop_back();
            if (!levels.empty() && !cursor.up())
                return false;
            continue;
        }
        const std::string name = std::move(names[done++]);
        struct stat st {};
        if (::fstatat(cursor.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (skipUnreadable)
                continue;
            return false;
        }
        if (!visit(static_cast<const FolderCursor &>(cursor), name, st))
            return false;
        if (!S_ISDIR(st.st_mode))
            continue;
        std::vector<std::string> inside;
        if (!cursor.down(name, false)) {
            if (skipUnreadable)
                continue;
            return false;
        }
        if (!listFolder(cursor.fd(), inside)) {
            if (!skipUnreadable || !cursor.up())
                return false;
            continue;
        }
        levels.emplace_back(std::move(inside), 0);
    }
    return true;
}

// Tests take chosen folders for folders of another file system.
std::function<bool(uint64_t device, uint64_t inode)> otherFileSystemForTests;

// Where a folder lies, as a removal compares it with the folder it empties:
// its device, and its mount where the system tells (a folder of the same
// device bound to a second place is another mount).
struct Place
{
    uint64_t device = 0;
    uint64_t mount = 0;
    bool operator==(const Place &) const = default;
};

// Opens the folder `name` in `at` for emptying, never through a link. The
// first folder of a removal gives `place`; one below it that lies elsewhere,
// and that first folder where it is mounted itself, is neither entered nor
// changed (errno EBUSY, as removing a mount point answers): what is mounted
// there (a bind, network or FUSE mount) belongs to another place. A folder
// of this user's is given what emptying it takes (read, write, enter) where
// it lacks it: the user may have made it read-only, in the file manager say;
// never another user's folder. The checks and the change concern the folder
// found, not whatever may take its name meanwhile.
int openToEmpty(int at, const char *name, std::optional<Place> &place)
{
    Fd found(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct statx sx {};
    if (!found.valid() || ::statx(found.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0)
        return -1;
    const Place here{makedev(sx.stx_dev_major, sx.stx_dev_minor), (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0};
    bool elsewhere = place ? here != *place : (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    if (otherFileSystemForTests)
        elsewhere = elsewhere || otherFileSystemForTests(here.device, sx.stx_ino);
    if (elsewhere) {
        errno = EBUSY;
        return -1;
    }
    place = here;
    if (sx.stx_uid == ::geteuid() && (sx.stx_mode & S_IRWXU) != S_IRWXU)
        ::chmod(("/proc/self/fd/" + std::to_string(found.get())).c_str(), (sx.stx_mode & 07777) | S_IRWXU);
    return ::openat(found.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void noteLeft(DiskImage::LeftOver *left, std::string entry, int reason)
{
    if (!left)
        return;
    if (left->count++ == 0)
        left->reason = reason;
    // What the system will not remove as it is in use: a mount (see openToEmpty).
    if (reason == EBUSY)
        ++left->mounts;
    if (left->entries.size() < DiskImage::LeftOver::kNamed)
        left->entries.push_back(std::move(entry));
}

// Removes a folder and all it holds, each entry through the folder that
// holds it (see FolderCursor), never into another file system (see
// openToEmpty). Something gone already counts as removed. An entry that will
// not go is passed over and noted in `left`; false when anything stays.
bool removeTree(const std::string &path, DiskImage::LeftOver *left = nullptr)
{
    std::optional<Place> place;
    Fd top(openToEmpty(AT_FDCWD, path.c_str(), place));
    if (!top.valid()) {
        if (errno == ENOENT || ((errno == ENOTDIR || errno == ELOOP) && ::unlink(path.c_str()) == 0))
            return true;
        noteLeft(left, std::string(), errno);
        return false;
    }
    FolderCursor cursor(top.get());
    bool whole = true;
    const auto stays = [&](const std::string &name, int reason) {
        whole = false;
        noteLeft(left, cursor.path().empty() || name.empty() ? cursor.path() + name : cursor.path() + "/" + name,
                 reason);
    };
    // For each folder on the way down, its folders not yet emptied.
    std::vector<std::vector<std::string>> folders;
    std::vector<std::string> names;
    bool listed = false;
    while (true) {
        if (!listed) {
            folders.emplace_back();
            if (!listFolder(cursor.fd(), names)) {
                stays(std::string(), errno);
                names.clear();
            }
            for (const std::string &name : names) {
                if (::unlinkat(cursor.fd(), name.c_str(), 0) == 0 || errno == ENOENT)
                    continue;
                if (errno == EISDIR)
                    folders.back().push_back(name);
                else
                    stays(name, errno);
            }
            listed = true;
        }
        if (!folders.back().empty()) {
            const std::string name = std::move(folders.back().back());
            folders.back().pop_back();
            if (!cursor.enter(name, openToEmpty(cursor.fd(), name.c_str(), place))) {
                if (errno != ENOENT)
                    stays(name, errno);
                continue;
            }
            listed = false;
            continue;
        }
        folders.pop_back();
        if (folders.empty())
            break;
        const std::string name = baseName(cursor.path());
        if (!cursor.up()) {
            // The folder was moved meanwhile: the way back up is lost.
            noteLeft(left, std::string(), errno);
            return false;
        }
        // Not empty: what stays inside is noted already.
        if (::unlinkat(cursor.fd(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            if (errno == ENOTEMPTY)
                whole = false;
            else
                stays(name, errno);
        }
    }
    top.reset();
    if (::rmdir(path.c_str()) == 0 || errno == ENOENT)
        return whole;
    if (errno != ENOTEMPTY)
        noteLeft(left, std::string(), errno);
    return false;
}

// The folder a detach leaves once the image holds its content, with its record.
// It is first moved aside, under a name no mount uses, so that the mount path
// is free whatever will not go: the next clean-up tries again and tells the
// user what stays. With `removeLater` it is only moved aside.
bool removeLeftover(const std::string &mount, const std::string &recordPath, std::string *removeLater,
                    std::string &error)
{
    const std::string aside = dirName(mount) + "/." + baseName(mount) + kRemovingMark + randomSuffix();
    if (::renameat2(AT_FDCWD, mount.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
        ::unlink(recordPath.c_str());
        if (removeLater)
            *removeLater = aside;
        else
            removeTree(aside);
        return true;
    }
    DiskImage::LeftOver left;
    if (!removeTree(mount, &left)) {
        error = "Der Ordner des Images kann nicht entfernt werden"
            + (left.reason ? ": " + systemReason(left.reason) : std::string());
        return false;
    }
    ::unlink(recordPath.c_str());
    return true;
}

struct Header
{
    uint32_t kind = 0;
    uint32_t flags = 0;
    uint32_t iterations = 0;
    unsigned char salt[16]{};
    unsigned char volumeId[16]{};
    std::string volumeName;
    unsigned char wrapNonce[kNonceSize]{};
    unsigned char wrappedKey[kKeySize]{};
    unsigned char wrapTag[kTagSize]{};
    std::string raw; // the bytes as stored
    // From the commit record; an image of the first layout has none.
    bool committed = false;
    uint64_t generation = 0;
    uint64_t indexOffset = 0;
    uint64_t indexLength = 0;
    unsigned slot = 0; // where it was read

    bool encrypted() const { return flags & kFlagEncrypted; }
    uint64_t end() const { return indexOffset + indexLength; }

    std::string encode() const
    {
        ByteWriter w;
        w.raw(kMagic, sizeof kMagic);
        w.u32(kFormatVersion);
        w.u32(kind);
        w.u32(flags);
        w.u32(iterations);
        w.raw(salt, sizeof salt);
        w.raw(volumeId, sizeof volumeId);
        w.u16(static_cast<uint16_t>(volumeName.size()));
        w.raw(volumeName.data(), volumeName.size());
        w.bytes().resize(kWrapOffset, '\0');
        w.raw(wrapNonce, sizeof wrapNonce);
        w.raw(wrappedKey, sizeof wrappedKey);
        w.raw(wrapTag, sizeof wrapTag);
        w.bytes().resize(kHeaderSize, '\0');
        return w.bytes();
    }

    bool decode(const std::string &bytes)
    {
        if (bytes.size() != kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
            return false;
        ByteReader r(bytes.data() + sizeof kMagic, kHeaderSize - sizeof kMagic);
        if (r.u32() != kFormatVersion)
            return false;
        kind = r.u32();
        flags = r.u32();
        iterations = r.u32();
        r.raw(salt, sizeof salt);
        r.raw(volumeId, sizeof volumeId);
        const uint16_t nameLength = r.u16();
        if (nameLength > 255)
            return false;
        volumeName.assign(nameLength, '\0');
        r.raw(volumeName.data(), nameLength);
        ByteReader wrap(bytes.data() + kWrapOffset, kHeaderSize - kWrapOffset);
        wrap.raw(wrapNonce, sizeof wrapNonce);
        wrap.raw(wrappedKey, sizeof wrappedKey);
        wrap.raw(wrapTag, sizeof wrapTag);
        raw = bytes;
        // The count is used before the key wrap can vouch for it: a damaged
        // one must not keep the tool busy for minutes. The bytes after the
        // wrap are not authenticated: they must be what we write, zeros and
        // a commit record whose checksum matches (a slot torn by a crash
        // while it was written fails here and the other slot counts).
        auto clear = [&bytes](size_t from, size_t to) {
            return std::all_of(bytes.begin() + from, bytes.begin() + to, [](char c) { return c == 0; });
        };
        committed = std::memcmp(bytes.data() + kCommitOffset, kCommitMagic, sizeof kCommitMagic) == 0;
        bool tailOk = clear(kWrapEnd, kCommitOffset);
        if (committed) {
            ByteReader c(bytes.data() + kCommitOffset + sizeof kCommitMagic, kCommitFieldsSize - sizeof kCommitMagic);
            const uint32_t layout = c.u32();
            generation = c.u64();
            indexOffset = c.u64();
            indexLength = c.u64();
            tailOk = tailOk && layout == kLayoutVersion && indexOffset <= UINT64_MAX - indexLength
                && checksum(bytes.substr(0, kCommitOffset + kCommitFieldsSize))
                    == bytes.substr(kCommitOffset + kCommitFieldsSize, kChecksumSize)
                && clear(kCommitEnd, kHeaderSize);
        } else {
            tailOk = tailOk && clear(kCommitOffset, kHeaderSize);
        }
        return !r.failed() && !wrap.failed() && iterations >= 1 && iterations <= DiskImage::kMaxKdfIterations
            && tailOk;
    }

    // The header's bytes with a commit record that makes `indexOffset` the
    // current state; the fields the key wrap covers stay as they are.
    std::string slotBytes(uint64_t newGeneration, uint64_t newIndexOffset, uint64_t newIndexLength) const
    {
        ByteWriter w;
        w.bytes() = raw.substr(0, kCommitOffset);
        w.bytes().resize(kCommitOffset, '\0');
        w.raw(kCommitMagic, sizeof kCommitMagic);
        w.u32(kLayoutVersion);
        w.u64(newGeneration);
        w.u64(newIndexOffset);
        w.u64(newIndexLength);
        const std::string sum = checksum(w.bytes());
        if (sum.empty())
            return {};
        w.raw(sum.data(), sum.size());
        w.bytes().resize(kHeaderSize, '\0');
        return w.bytes();
    }

    static std::string checksum(const std::string &bytes)
    {
        std::string out(kChecksumSize, '\0');
        unsigned int length = 0;
        if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char *>(out.data()), &length,
                       EVP_sha256(), nullptr)
            != 1)
            return {};
        return out;
    }

    // Seals the volume key under the password; fills the wrap fields and `raw`.
    bool wrap(const std::string &password, const Key &volumeKey)
    {
        iterations = password.empty() ? 1 : DiskImage::kKdfIterations;
        flags = password.empty() ? (flags & ~kFlagEncrypted) : (flags | kFlagEncrypted);
        Key kek;
        if (!randomBytes(salt, sizeof salt) || !randomBytes(wrapNonce, sizeof wrapNonce)
            || !deriveKey(password, salt, sizeof salt, iterations, kek))
            return false;
        const std::string prefix = encode().substr(0, kWrapOffset);
        Gcm gcm;
        if (!gcm.seal(kek, wrapNonce, prefix.data(), prefix.size(), volumeKey.bytes.data(), kKeySize,
                      wrappedKey, wrapTag))
            return false;
        raw = encode();
        return true;
    }

    bool unwrap(const std::string &password, Key &volumeKey) const
    {
        Key kek;
        if (!deriveKey(password, salt, sizeof salt, iterations, kek))
            return false;
        Gcm gcm;
        return gcm.open(kek, wrapNonce, raw.data(), kWrapOffset, wrappedKey, kKeySize, volumeKey.bytes.data(),
                        wrapTag);
    }
};

struct Entry
{
    uint8_t type = kEntryFile;
    std::string path;
    int64_t mtimeSec = 0;
    uint32_t mtimeNsec = 0;
    uint64_t size = 0;
    uint64_t blobOffset = 0;
    uint64_t blobLength = 0;
    BlobId blobId{};
    std::string target; // of a link

    bool operator==(const Entry &) const = default;
};

// The index's authenticated data binds it to its volume and, in the
// two-slot layout, to the generation of the slot that points at it.
std::string indexAad(const Header &header, uint64_t generation, bool committed)
{
    ByteWriter w;
    w.raw(header.volumeId, sizeof header.volumeId);
    if (committed)
        w.u64(generation);
    return w.bytes();
}

// The one test of an index's size, on its sealed length: the reader takes a
// larger one for damage, so a detach refuses a folder whose index would be
// larger (reckoned with indexEntryBytes before anything is written).
bool indexFits(uint64_t sealedLength)
{
    return sealedLength <= maxIndexSize;
}

// What encodeIndex writes before the entries, and for each entry; a detach
// reckons the size of its index with these.
constexpr uint64_t kIndexHeadBytes = 4 + 4;
uint64_t indexEntryBytes(uint8_t type, uint64_t pathSize, uint64_t targetSize)
{
    return 1 + 4 + pathSize + 8 + 4 + 8 + 8 + 8 + sizeof(BlobId) + (type == kEntryLink ? 4 + targetSize : 0);
}

std::string encodeIndex(const std::vector<Entry> &entries)
{
    ByteWriter w;
    w.u32(kIndexMagic);
    w.u32(static_cast<uint32_t>(entries.size()));
    for (const Entry &e : entries) {
        w.u8(e.type);
        w.text(e.path);
        w.i64(e.mtimeSec);
        w.u32(e.mtimeNsec);
        w.u64(e.size);
        w.u64(e.blobOffset);
        w.u64(e.blobLength);
        w.raw(e.blobId.data(), e.blobId.size());
        if (e.type == kEntryLink)
            w.text(e.target);
    }
    return w.bytes();
}

std::string sealIndex(const std::string &plain, const Header &header, uint64_t generation, const Key &key, Gcm &gcm)
{
    const std::string aad = indexAad(header, generation, true);
    std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    if (!randomBytes(out, kNonceSize)
        || !gcm.seal(key, out, aad.data(), aad.size(), plain.data(), plain.size(), out + kNonceSize,
                     out + kNonceSize + plain.size()))
        return {};
    return sealed;
}

// The header slots that may hold the current state, newest first. An image of
// the first layout has exactly one.
bool readSlots(int fd, std::vector<Header> &headers, std::string &error)
{
    headers.clear();
    std::string bytes(kDataStart, '\0');
    Header first;
    Header second;
    const bool firstOk = preadAll(fd, bytes.data(), kHeaderSize, 0) && first.decode(bytes.substr(0, kHeaderSize));
    const bool secondOk = preadAll(fd, bytes.data() + kHeaderSize, kHeaderSize, kHeaderSize)
        && second.decode(bytes.substr(kHeaderSize)) && second.committed;
    second.slot = 1;
    if (firstOk && !first.committed && !secondOk) {
        headers.push_back(std::move(first));
        return true;
    }
    if (firstOk && first.committed)
        headers.push_back(std::move(first));
    if (secondOk) {
        if (!headers.empty() && second.generation > headers.front().generation)
            headers.insert(headers.begin(), std::move(second));
        else
            headers.push_back(std::move(second));
    }
    if (headers.empty()) {
        error = kNotAnImageAnswer;
        return false;
    }
    return true;
}

// Whether the entries can all be unpacked: each path once, and nothing below
// a file or a link. A detach never writes anything else; an image that says
// otherwise could pass a check and still never attach. In sorted order (as a
// detach writes them) a path's twin lies next to it and what lies below a
// path follows as one run, so the work grows with the index, not with the
// depth of its paths.
bool isOneTree(const std::vector<Entry> &entries)
{
    std::vector<std::string_view> paths;
    paths.reserve(entries.size());
    for (const Entry &e : entries)
        paths.emplace_back(e.path);
    if (!std::is_sorted(paths.begin(), paths.end()))
        std::sort(paths.begin(), paths.end());
    if (std::adjacent_find(paths.begin(), paths.end()) != paths.end())
        return false;
    std::string below;
    for (const Entry &e : entries) {
        if (e.type == kEntryFolder)
            continue;
        below = e.path + "/";
        const auto first = std::lower_bound(paths.begin(), paths.end(), std::string_view(below));
        if (first != paths.end() && first->substr(0, below.size()) == below)
            return false;
    }
    return true;
}

bool readIndex(int fd, const Header &header, const Key &key, std::vector<Entry> &entries, std::string &error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = kDamaged;
        return false;
    }
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    uint64_t offset = header.indexOffset;
    uint64_t length = header.indexLength;
    const uint64_t dataStart = header.committed ? kDataStart : kLegacyDataStart;
    if (!header.committed) {
        char trailer[kTrailerSize];
        if (fileSize < kHeaderSize + kTrailerSize || !preadAll(fd, trailer, kTrailerSize, fileSize - kTrailerSize)
            || std::memcmp(trailer + 16, kTrailerMagic, sizeof kTrailerMagic) != 0) {
            error = kDamaged;
            return false;
        }
        ByteReader tr(trailer, 16);
        offset = tr.u64();
        length = tr.u64();
        if (offset > fileSize - kTrailerSize || length != fileSize - kTrailerSize - offset) {
            error = kDamaged;
            return false;
        }
    }
    if (offset < dataStart || length < kNonceSize + kTagSize || !indexFits(length) || offset > fileSize
        || length > fileSize - offset) {
        error = kDamaged;
        return false;
    }
    const std::string aad = indexAad(header, header.generation, header.committed);
    std::string sealed(length, '\0');
    std::string plain(length - kNonceSize - kTagSize, '\0');
    const auto *in = reinterpret_cast<const unsigned char *>(sealed.data());
    Gcm gcm;
    if (!preadAll(fd, sealed.data(), length, offset)
        || !gcm.open(key, in, aad.data(), aad.size(), in + kNonceSize, plain.size(), plain.data(),
                     in + length - kTagSize)) {
        error = kDamaged;
        return false;
    }
    ByteReader r(plain);
    const bool magicOk = r.u32() == kIndexMagic;
    const uint32_t count = r.u32();
    entries.clear();
    for (uint32_t i = 0; magicOk && !r.failed() && i < count; ++i) {
        Entry e;
        e.type = r.u8();
        e.path = r.text(4096);
        e.mtimeSec = r.i64();
        e.mtimeNsec = r.u32();
        e.size = r.u64();
        e.blobOffset = r.u64();
        e.blobLength = r.u64();
        r.raw(e.blobId.data(), e.blobId.size());
        if (e.type == kEntryLink)
            e.target = r.text(kMaxLinkTarget);
        // A name that climbs out of the mount folder, a blob outside the
        // data area, or a link to nothing means the image was not written by us.
        const bool blobOk = e.type == kEntryFolder
            || (e.type == kEntryFile && e.blobLength == blobLengthFor(e.size) && e.blobOffset >= dataStart
                && e.blobOffset <= offset && e.blobLength <= offset - e.blobOffset)
            || (e.type == kEntryLink && !e.target.empty() && e.target.find('\0') == std::string::npos
                && e.size == 0 && e.blobLength == 0);
        if (!isSafeRelativePath(e.path) || !blobOk) {
            error = kDamaged;
            return false;
        }
        entries.push_back(std::move(e));
    }
    if (!magicOk || r.failed() || !r.atEnd() || !isOneTree(entries)) {
        error = kDamaged;
        return false;
    }
    return true;
}

// The newest state. A slot torn by a crash fails its checksum and never gets
// here; a newest index that does not open is damage, and falling back to the
// state before it would silently drop the documents it added.
bool readActive(int fd, const std::vector<Header> &headers, const Key &key, Header &active,
                std::vector<Entry> &entries, std::string &error)
{
    if (!readIndex(fd, headers.front(), key, entries, error))
        return false;
    active = headers.front();
    return true;
}

// Bytes of the data area that no entry uses: replaced blobs and old indexes.
uint64_t unusedBytes(const Header &active, const std::vector<Entry> &entries)
{
    uint64_t used = 0;
    for (const Entry &e : entries)
        used += e.type == kEntryFile ? e.blobLength : 0;
    const uint64_t data = active.indexOffset - (active.committed ? kDataStart : kLegacyDataStart);
    return data > used ? data - used : 0;
}

bool worthCompacting(uint64_t unused, uint64_t live)
{
    return unused > kCompactionSlack && unused > live / 4;
}

// Writes blobs and a new sealed index, then makes them the image's state in
// one step; a crash or a kill at any point leaves the old state readable.
// Either a whole new image beside the old one, renamed over it at the end, or
// an update in place: blobs and index go after the current state's end (no
// byte of the current state is touched) and are flushed; then the header slot
// that does not name the current state is written with the next generation
// and flushed, and the other one after it.
class ImageWriter
{
public:
    ~ImageWriter()
    {
        if (!m_temp.empty())
            ::unlink(m_temp.c_str());
    }

    bool begin(const std::string &target, std::string &error)
    {
        m_target = target;
        DiskImage::removeStaleTemporaries(dirName(target));
        m_temp = DiskImage::temporaryPath(target);
        m_owned.reset(::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!m_owned.valid()) {
            m_temp.clear();
            error = "Das Image kann nicht geschrieben werden: " + errnoText();
            return false;
        }
        m_fd = m_owned.get();
        m_offset = kDataStart;
        return true;
    }

    // `image` is open for writing and locked; `active` is its current state.
    void beginInPlace(int image, const Header &active)
    {
        m_fd = image;
        m_offset = active.end();
        m_slot = active.slot == 0 ? 1 : 0;
    }

    bool inPlace() const { return m_temp.empty(); }
    uint64_t offset() const { return m_offset; }

    bool write(const void *data, size_t n, std::string &error)
    {
        if (!pwriteAll(m_fd, data, n, m_offset)) {
            error = "Das Image kann nicht geschrieben werden: " + errnoText();
            return false;
        }
        m_offset += n;
        return true;
    }

    // Copies sealed bytes over unchanged; the kernel may share the blocks.
    bool copyRaw(int source, uint64_t offset, uint64_t length, std::string &error)
    {
        loff_t in = static_cast<loff_t>(offset);
        loff_t out = static_cast<loff_t>(m_offset);
        uint64_t left = length;
        while (left > 0) {
            const ssize_t n = ::copy_file_range(source, &in, m_fd, &out, left, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            left -= static_cast<uint64_t>(n);
        }
        m_offset = static_cast<uint64_t>(out);
        std::vector<char> buffer;
        while (left > 0) {
            buffer.resize(kChunk);
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
            if (!preadAll(source, buffer.data(), n, static_cast<uint64_t>(in)) || !write(buffer.data(), n, error)) {
                error = "Das Image kann nicht geschrieben werden: " + errnoText();
                return false;
            }
            in += static_cast<loff_t>(n);
            left -= n;
        }
        return true;
    }

    // Seals a plain file chunk by chunk; `size` is what was read.
    bool sealFile(int source, const Key &key, Gcm &gcm, const BlobId &id, uint64_t &size, std::string &error)
    {
        m_plain.resize(kChunk);
        m_sealed.resize(kChunk + kChunkOverhead);
        size = 0;
        for (uint64_t chunk = 0;; ++chunk) {
            const ssize_t n = readFull(source, m_plain.data(), kChunk);
            if (n < 0) {
                error = "Eine Datei des Ordners kann nicht gelesen werden: " + errnoText();
                return false;
            }
            if (n == 0)
                return true;
            unsigned char aad[24];
            chunkAad(id, chunk, aad);
            auto *out = reinterpret_cast<unsigned char *>(m_sealed.data());
            if (!randomBytes(out, kNonceSize)
                || !gcm.seal(key, out, aad, sizeof aad, m_plain.data(), static_cast<size_t>(n), out + kNonceSize,
                             out + kNonceSize + n)) {
                error = "Verschlüsselung fehlgeschlagen";
                return false;
            }
            if (!write(m_sealed.data(), static_cast<size_t>(n) + kChunkOverhead, error))
                return false;
            size += static_cast<uint64_t>(n);
            if (static_cast<size_t>(n) < kChunk)
                return true;
        }
    }

    // Appends the sealed index of `entries` and switches the image to it.
    bool finish(const Header &header, uint64_t generation, const std::vector<Entry> &entries, const Key &key,
                Gcm &gcm, std::string &error)
    {
        return finishWithIndex(header, generation, encodeIndex(entries), key, gcm, error);
    }

    // The same with the index's plain bytes as given.
    bool finishWithIndex(const Header &header, uint64_t generation, const std::string &plainIndex, const Key &key,
                         Gcm &gcm, std::string &error)
    {
        const std::string index = sealIndex(plainIndex, header, generation, key, gcm);
        const uint64_t indexOffset = m_offset;
        const std::string slot = header.slotBytes(generation, indexOffset, index.size());
        if (index.empty() || slot.empty()) {
            error = "Verschlüsselung fehlgeschlagen";
            return false;
        }
        if (!write(index.data(), index.size(), error))
            return false;
        if (!inPlace()) {
            for (unsigned i = 0; i < kSlotCount; ++i) {
                if (!pwriteAll(m_fd, slot.data(), slot.size(), i * kHeaderSize)) {
                    error = "Das Image kann nicht geschrieben werden: " + errnoText();
                    return false;
                }
            }
            return commit(error);
        }
        // The new blobs and index must be on disk before the slot that names
        // them, and the slot before the caller lets go of the plain files.
        // Then the other slot follows, so that both hold the new state and
        // damage to one of them later loses nothing.
        for (const unsigned position : {m_slot, 1 - m_slot}) {
            if (::fdatasync(m_fd) != 0 || !pwriteAll(m_fd, slot.data(), slot.size(), position * kHeaderSize)) {
                error = "Das Image kann nicht gesichert werden: " + errnoText();
                return false;
            }
        }
        if (::fdatasync(m_fd) != 0) {
            error = "Das Image kann nicht gesichert werden: " + errnoText();
            return false;
        }
        // What a detach cut off earlier left behind the old end.
        struct stat st {};
        if (::fstat(m_fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > m_offset)
            (void)::ftruncate(m_fd, static_cast<off_t>(m_offset));
        return true;
    }

private:
    bool commit(std::string &error)
    {
        if (::fsync(m_fd) != 0) {
            error = "Das Image kann nicht gesichert werden: " + errnoText();
            return false;
        }
        m_owned.reset();
        struct stat before {};
        const bool replacing = ::stat(m_target.c_str(), &before) == 0;
        if (std::rename(m_temp.c_str(), m_target.c_str()) != 0) {
            error = "Das Image kann nicht ersetzt werden: " + errnoText();
            return false;
        }
        m_temp.clear();
        // The record of a live mount is named by the file: it goes with the
        // image to its new file, or a second attach would get past it.
        if (replacing)
            std::rename(holderRecordPath(m_target, before.st_dev, before.st_ino).c_str(),
                        holderRecordPath(m_target).c_str());
        Fd folder(::open(dirName(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.valid())
            ::fsync(folder.get());
        return true;
    }

    Fd m_owned;
    int m_fd = -1;
    unsigned m_slot = 0;
    std::string m_temp;
    std::string m_target;
    uint64_t m_offset = 0;
    std::vector<char> m_plain;
    std::vector<char> m_sealed;
};

// Writes the blobs of `entries` into a new image in their order, with a new
// index: what is left once replaced blobs are dropped.
bool rewriteImage(const std::string &path, int source, const Header &header, uint64_t generation,
                  std::vector<Entry> entries, const Key &key, std::string &error)
{
    ImageWriter writer;
    Gcm gcm;
    if (!writer.begin(path, error))
        return false;
    for (Entry &e : entries) {
        if (e.type != kEntryFile)
            continue;
        const uint64_t from = e.blobOffset;
        e.blobOffset = writer.offset();
        if (!writer.copyRaw(source, from, e.blobLength, error))
            return false;
    }
    return writer.finish(header, generation, entries, key, gcm, error);
}

// Opens the image for an update and takes its write lock, so that a detach,
// a password change and a compaction never write over each other. One that
// waited may find the file replaced by the other's rename: then it opens the
// new one. A missing image leaves `fd` closed; one that cannot be written is
// opened for reading (it can only be replaced whole), and so is one reached
// through more than one name: the restore of a backup attaches a hard link
// of the user's file, which must keep what it held.
bool openForUpdate(const std::string &path, Fd &fd, bool &writable, std::string &error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        writable = true;
        fd.reset(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd.valid() && (errno == EACCES || errno == EROFS)) {
            writable = false;
            fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        }
        if (!fd.valid()) {
            if (errno == ENOENT)
                return true;
            error = "Das Image kann nicht geöffnet werden: " + errnoText();
            return false;
        }
        struct stat held {};
        if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) {
            error = "Das Image ist keine Datei";
            return false;
        }
        while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat now {};
        if (::stat(path.c_str(), &now) != 0 && errno == ENOENT) {
            fd.reset();
            return true;
        }
        if (now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
            writable = writable && held.st_nlink == 1;
            return true;
        }
    }
    error = "Das Image kann nicht gesperrt werden";
    return false;
}

// Two tool runs on one volume (the app detaching all while a background task
// attaches) take turns instead of reading a folder the other is removing.
bool lockVolume(const std::string &root, const std::string &name, Fd &lock, std::string &error)
{
    lock.reset(::open(mountLockPath(root, name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    while (lock.valid() && ::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            lock.reset();
            break;
        }
    }
    if (!lock.valid()) {
        error = "Das Image kann nicht gesperrt werden: " + errnoText();
        return false;
    }
    return true;
}

// `headers.front()` is the header to unlock with.
bool openImage(const std::string &path, Fd &fd, std::vector<Header> &headers, std::string &error)
{
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        error = "Das Image kann nicht geöffnet werden: " + errnoText();
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "Das Image ist keine Datei";
        return false;
    }
    return readSlots(fd.get(), headers, error);
}

bool unlock(const Header &header, const std::optional<std::string> &password, Key &key, std::string &error)
{
    if (header.encrypted() && !password) {
        error = "Das Image ist verschlüsselt; ein Passwort wird benötigt";
        return false;
    }
    if (!header.unwrap(header.encrypted() ? *password : std::string(), key)) {
        error = kWrongPassword;
        return false;
    }
    return true;
}

// Recreates a link in `folder` with its time, so that detaching an untouched
// one finds it as it was. Nothing is followed.
bool makeLink(int folder, const std::string &name, const Entry &entry, std::string &error)
{
    if (::symlinkat(entry.target.c_str(), folder, name.c_str()) != 0) {
        error = "Eine Verknüpfung kann nicht angelegt werden: " + errnoText();
        return false;
    }
    const timespec times[2] = {{entry.mtimeSec, static_cast<long>(entry.mtimeNsec)},
                               {entry.mtimeSec, static_cast<long>(entry.mtimeNsec)}};
    ::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return true;
}

// The links (path in the mount -> target) that lead out of the mount when
// followed as the system would, through every link met on the way: an
// absolute target, one that climbs above the mount, a loop, or a path
// through more than 40 links. Such a link would let documents be written or
// read as the image's outside the image. Where each link leads is worked out
// once and reused wherever another path passes through it, so the work grows
// with the length of the paths and targets, not with how deep they are or how
// often they pass through each other.
std::set<std::string> linksLeadingOut(const std::map<std::string, std::string> &links)
{
    constexpr unsigned kMaxLinksInAPath = 40;
    constexpr size_t kNone = size_t(-1);
    // The folders and links of the mount that the link paths name, as a tree.
    struct Node
    {
        size_t parent = kNone;
        std::map<std::string_view, size_t> children;
        size_t link = kNone;
    };
    // A place while a path is followed: a node of the tree and, below it,
    // `below` more names that no link path goes through.
    struct Place
    {
        size_t node = 0;
        size_t below = 0;
    };
    enum class State { Open, Following, Inside, Outside };
    struct Link
    {
        std::string_view path;
        std::string_view target;
        size_t node = 0;
        State state = State::Open;
        Place leadsTo;
        unsigned passes = 0; // links its target passes through
    };
    std::vector<Node> nodes(1);
    std::vector<Link> all;
    all.reserve(links.size());
    const auto nextPart = [](std::string_view text, size_t &pos) {
        const size_t end = std::min(text.find('/', pos), text.size());
        const std::string_view part = text.substr(pos, end - pos);
        pos = end + 1;
        ++linkCheckStepCount;
        return part;
    };
    for (const auto &[path, target] : links) {
        size_t node = 0;
        for (size_t pos = 0; pos <= path.size();) {
            const std::string_view part = nextPart(path, pos);
            const auto [child, added] = nodes[node].children.emplace(part, nodes.size());
            if (added)
                nodes.push_back(Node{node, {}, kNone});
            node = child->second;
        }
        nodes[node].link = all.size();
        all.push_back(Link{path, target, node, State::Open, {}, 0});
    }

    // Followed without recursion: a link met on the way whose place is not
    // known yet is followed first, and its follower resumes after it.
    struct Step
    {
        size_t link;
        size_t pos = 0;
        Place at;
        size_t waitingFor = kNone;
    };
    std::vector<Step> stack;
    const auto settle = [&](State state) {
        Link &link = all[stack.back().link];
        link.state = state;
        link.leadsTo = stack.back().at;
        stack.pop_back();
    };
    for (size_t first = 0; first < all.size(); ++first) {
        if (all[first].state != State::Open)
            continue;
        stack.push_back(Step{first, 0, {}, kNone});
        while (!stack.empty()) {
            Step &step = stack.back();
            Link &link = all[step.link];
            if (link.state == State::Open) {
                link.state = State::Following;
                if (link.target.empty() || link.target.front() == '/') {
                    settle(State::Outside);
                    continue;
                }
                step.at = Place{nodes[link.node].parent, 0};
            }
            if (step.waitingFor != kNone) {
                const Link &met = all[step.waitingFor];
                step.waitingFor = kNone;
                link.passes += 1 + met.passes;
                if (met.state != State::Inside || link.passes > kMaxLinksInAPath) {
                    settle(State::Outside);
                    continue;
                }
                step.at = met.leadsTo;
            }
            if (step.pos > link.target.size()) {
                settle(State::Inside);
                continue;
            }
            const std::string_view part = nextPart(link.target, step.pos);
            if (part.empty() || part == ".")
                continue;
            Place &at = step.at;
            if (part == "..") {
                if (at.below > 0) {
                    --at.below;
                } else if (at.node == 0) {
                    settle(State::Outside);
                } else {
                    at.node = nodes[at.node].parent;
                }
                continue;
            }
            if (at.below > 0) {
                ++at.below;
                continue;
            }
            const auto child = nodes[at.node].children.find(part);
            if (child == nodes[at.node].children.end()) {
                at.below = 1;
                continue;
            }
            at.node = child->second;
            const size_t met = nodes[at.node].link;
            if (met == kNone)
                continue;
            // A link met again while it is being followed is a loop.
            if (all[met].state == State::Following) {
                settle(State::Outside);
                continue;
            }
            step.waitingFor = met;
            if (all[met].state == State::Open)
                stack.push_back(Step{met, 0, {}, kNone});
        }
    }
    std::set<std::string> out;
    for (const Link &link : all)
        if (link.state == State::Outside)
            out.emplace(link.path);
    return out;
}

enum class BlobRead {
    Opened,
    Damaged,    // bytes missing (the file is cut off) or not what was sealed
    Unreadable, // the system failed to read them; they may be whole
    Stopped,    // `take` said stop
};

// Opens a blob chunk by chunk into `plain`; `take(n)` gets each chunk's length.
template<typename Take>
BlobRead openBlob(int image, const Entry &entry, const Key &key, Gcm &gcm, std::vector<char> &sealed,
                  std::vector<char> &plain, Take take)
{
    sealed.resize(kChunk + kChunkOverhead);
    plain.resize(kChunk);
    uint64_t left = entry.size;
    uint64_t at = entry.blobOffset;
    for (uint64_t chunk = 0; left > 0; ++chunk) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
        unsigned char aad[24];
        chunkAad(entry.blobId, chunk, aad);
        const auto *in = reinterpret_cast<const unsigned char *>(sealed.data());
        if (!preadAll(image, sealed.data(), n + kChunkOverhead, at))
            return errno == 0 ? BlobRead::Damaged : BlobRead::Unreadable;
        if (!gcm.open(key, in, aad, sizeof aad, in + kNonceSize, n, plain.data(), in + kNonceSize + n))
            return BlobRead::Damaged;
        if (!take(n))
            return BlobRead::Stopped;
        at += n + kChunkOverhead;
        left -= n;
    }
    return BlobRead::Opened;
}

// The files of `entries` whose data do not open: damaged or cut off. A read
// failure of the system is no damage: it fails the whole check.
bool findDamagedFiles(int image, const std::vector<Entry> &entries, const Key &key, std::vector<std::string> &damaged,
                      std::string &error)
{
    Gcm gcm;
    std::vector<char> sealed;
    std::vector<char> plain;
    for (const Entry &e : entries) {
        if (e.type != kEntryFile)
            continue;
        const BlobRead read = openBlob(image, e, key, gcm, sealed, plain, [](size_t) { return true; });
        if (read == BlobRead::Unreadable) {
            error = "Das Image kann nicht gelesen werden: " + errnoText();
            return false;
        }
        if (read == BlobRead::Damaged)
            damaged.push_back(e.path);
    }
    return true;
}

// The answer for an image that holds damaged files, naming the first of them.
std::string damagedFilesAnswer(const std::vector<std::string> &damaged)
{
    constexpr size_t kNamed = 20;
    std::string text = std::string(kDamagedFilesAnswer) + ":";
    for (size_t i = 0; i < damaged.size() && i < kNamed; ++i)
        text += (i == 0 ? " " : ", ") + quotedName(damaged[i]);
    if (damaged.size() > kNamed)
        text += " und " + std::to_string(damaged.size() - kNamed) + " weitere";
    return text;
}

// A check, a compaction or a password change of an image with damaged files
// would otherwise report success for an image whose documents are partly
// lost: they stop, change nothing and name those files (all of them in
// `named`).
bool refuseDamage(int image, const std::vector<Entry> &entries, const Key &key, std::string &error,
                  std::vector<std::string> *named = nullptr)
{
    std::vector<std::string> damaged;
    if (!findDamagedFiles(image, entries, key, damaged, error))
        return false;
    if (damaged.empty())
        return true;
    error = damagedFilesAnswer(damaged);
    if (named)
        *named = std::move(damaged);
    return false;
}

// Unpacks the file as `name` in `folder`. A file whose data are damaged sets
// `damaged` and leaves nothing there.
bool extractFile(int image, const Entry &entry, const Key &key, Gcm &gcm, int folder, const std::string &name,
                 MountedFile &mounted, std::vector<char> &sealed, std::vector<char> &plain, bool &damaged,
                 std::string &error)
{
    Fd out(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) {
        error = "Eine Datei kann nicht angelegt werden: " + errnoText();
        return false;
    }
    uint64_t written = 0;
    const BlobRead read = openBlob(image, entry, key, gcm, sealed, plain, [&](size_t n) {
        if (pwriteAll(out.get(), plain.data(), n, written)) {
            written += n;
            return true;
        }
        error = "Eine Datei kann nicht geschrieben werden: " + errnoText();
        return false;
    });
    if (read != BlobRead::Opened) {
        if (read == BlobRead::Unreadable)
            error = "Das Image kann nicht gelesen werden: " + errnoText();
        damaged = read == BlobRead::Damaged;
        if (damaged)
            ::unlinkat(folder, name.c_str(), 0);
        return false;
    }
    const timespec times[2] = {{entry.mtimeSec, static_cast<long>(entry.mtimeNsec)},
                               {entry.mtimeSec, static_cast<long>(entry.mtimeNsec)}};
    ::futimens(out.get(), times);
    struct stat st {};
    if (::fstat(out.get(), &st) != 0) {
        error = "Eine Datei kann nicht gelesen werden: " + errnoText();
        return false;
    }
    mounted.path = entry.path;
    mounted.blobId = entry.blobId;
    mounted.size = static_cast<uint64_t>(st.st_size);
    mounted.mtimeSec = st.st_mtim.tv_sec;
    mounted.mtimeNsec = st.st_mtim.tv_nsec;
    mounted.ctimeSec = st.st_ctim.tv_sec;
    mounted.ctimeNsec = st.st_ctim.tv_nsec;
    mounted.inode = st.st_ino;
    return true;
}

// The app never puts mount folders into the save folder or ~/.Sorvalin; the
// tool refuses it as well, so plain files cannot end up next to backups.
bool mountFolderAllowed(const std::string &mountPath, const std::string &imagePath, std::string &error)
{
    const char *home = std::getenv("HOME");
    if (isInside(mountPath, dirName(normalizedAbsolute(imagePath)))
        || (home && *home && isInside(mountPath, std::string(home) + "/.Sorvalin"))) {
        error = "Der Ordner für eingebundene Images darf nicht im Sicherungsordner liegen";
        return false;
    }
    return true;
}

// Opens the image with its write lock held and reads its current state.
bool openForRewrite(const std::string &path, const std::optional<std::string> &password, Fd &fd, Header &active,
                    std::vector<Entry> &entries, Key &key, std::string &error)
{
    bool writable = false;
    std::vector<Header> headers;
    if (!openForUpdate(path, fd, writable, error))
        return false;
    if (!fd.valid()) {
        error = "Das Image kann nicht geöffnet werden: " + systemReason(ENOENT);
        return false;
    }
    return readSlots(fd.get(), headers, error) && unlock(headers.front(), password, key, error)
        && readActive(fd.get(), headers, key, active, entries, error);
}

// Writes the image anew at `target` with its key wrapped under `newPassword`.
bool rewriteWithPassword(const std::string &path, const std::optional<std::string> &oldPassword,
                         const std::string &newPassword, const std::string &target, bool checkDamage,
                         std::string &error)
{
    Fd fd;
    Header header;
    Key key;
    std::vector<Entry> entries;
    if (!openForRewrite(path, oldPassword, fd, header, entries, key, error)
        || (checkDamage && !refuseDamage(fd.get(), entries, key, error)))
        return false;
    if (!header.wrap(newPassword, key)) {
        error = "Der Schlüssel des Images kann nicht neu verpackt werden";
        return false;
    }
    return rewriteImage(target, fd.get(), header, header.generation + 1, entries, key, error);
}

int holdingProgram = 0;

// A program as "pid start boot": its start time since boot and the boot's id
// tell it apart from a later process that got the same pid. Empty when it
// cannot be read.
std::string programIdentity(long pid)
{
    std::string stat;
    std::string boot;
    const auto readSmall = [](const std::string &path, std::string &out) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        char text[1024];
        const ssize_t n = fd.valid() ? readFull(fd.get(), text, sizeof text - 1) : -1;
        out.assign(text, n > 0 ? static_cast<size_t>(n) : 0);
        return n > 0;
    };
    if (!readSmall("/proc/" + std::to_string(pid) + "/stat", stat)
        || !readSmall("/proc/sys/kernel/random/boot_id", boot))
        return {};
    // After the name in parentheses (which may hold anything): the state,
    // then the start time as the 20th field.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::vector<std::string> fields;
    for (size_t at = close + 1; at < stat.size();) {
        const size_t begin = stat.find_first_not_of(' ', at);
        if (begin == std::string::npos)
            break;
        const size_t stop = std::min(stat.find(' ', begin), stat.size());
        fields.push_back(stat.substr(begin, stop - begin));
        at = stop;
    }
    boot = boot.substr(0, boot.find('\n'));
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X" || boot.empty())
        return {};
    return std::to_string(pid) + " " + fields[19] + " " + boot;
}

bool programLives(const std::string &identity)
{
    const long pid = std::strtol(identity.c_str(), nullptr, 10);
    return pid > 0 && programIdentity(pid) == identity;
}

// The files below `folder` that another process holds open for writing,
// relative to it. A detach would remove them under that process, and its
// later saves would vanish without an error: a real volume cuts such a
// writer off, a plain folder cannot.
std::vector<std::string> filesOpenForWriting(const std::string &folder)
{
    std::error_code ec;
    const std::string prefix = fs::canonical(folder, ec).string() + "/";
    std::set<std::string> found;
    DIR *proc = ec ? nullptr : ::opendir("/proc");
    if (!proc)
        return {};
    const std::string self = std::to_string(::getpid());
    while (const dirent *process = ::readdir(proc)) {
        const std::string pid = process->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        const std::string fds = "/proc/" + pid + "/fd";
        DIR *dir = ::opendir(fds.c_str());
        if (!dir)
            continue; // ended, or another user's
        while (const dirent *fd = ::readdir(dir)) {
            if (fd->d_name[0] == '.')
                continue;
            char target[4097];
            const ssize_t n = ::readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0 || std::string(target, static_cast<size_t>(n)).compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string path(target, static_cast<size_t>(n));
            Fd info(::open(("/proc/" + pid + "/fdinfo/" + fd->d_name).c_str(), O_RDONLY | O_CLOEXEC));
            char text[512];
            const ssize_t got = info.valid() ? readFull(info.get(), text, sizeof text - 1) : -1;
            const std::string fields(text, got > 0 ? static_cast<size_t>(got) : 0);
            const size_t at = fields.find("flags:");
            const unsigned long flags = at == std::string::npos ? 0 : std::strtoul(fields.c_str() + at + 6, nullptr, 8);
            struct stat st {};
            // A file removed since it was opened is not written back anyway.
            if ((flags & O_ACCMODE) != O_RDONLY && ::lstat(path.c_str(), &st) == 0)
                found.insert(path.substr(prefix.size()));
        }
        ::closedir(dir);
    }
    ::closedir(proc);
    return {found.begin(), found.end()};
}

struct Holder
{
    std::string mount;
    bool lives = true;
};

// The mount folder that holds the image now, if another than `ownMount`:
// its record names this image file (by device and inode, whatever name it
// was attached through) and the image does not yet hold what the folder
// holds. A record of a detached, removed or never finished mount names
// nothing and is ignored. It lives while the program it was attached for
// runs; a record that names no program lives while its folder does.
std::string readHolderRecord(const std::string &path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    char text[4097];
    const ssize_t n = fd.valid() ? readFull(fd.get(), text, sizeof text - 1) : -1;
    return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

// The record of a mount made before records were named by device and inode
// names no program: it holds while its folder does, until that is written back.
std::optional<Holder> holderOf(const std::string &imagePath, const std::string &ownMount)
{
    std::string content = readHolderRecord(holderRecordPath(imagePath));
    if (content.empty())
        content = readHolderRecord(legacyHolderRecordPath(imagePath));
    if (content.empty())
        return std::nullopt;
    const size_t lineEnd = content.find('\n');
    Holder holder{content.substr(0, lineEnd), true};
    std::string &mount = holder.mount;
    struct stat st {};
    if (mount.empty() || mount[0] != '/' || normalizedAbsolute(mount) == ownMount || ::lstat(mount.c_str(), &st) != 0
        || !S_ISDIR(st.st_mode))
        return std::nullopt;
    mount = normalizedAbsolute(mount);
    MountRecord record;
    std::string ignored;
    struct stat recorded {};
    struct stat asked {};
    if (!record.load(mountRecordPath(dirName(mount), baseName(mount)), ignored) || record.sealed
        || ::stat(record.imagePath.c_str(), &recorded) != 0 || ::stat(imagePath.c_str(), &asked) != 0
        || recorded.st_dev != asked.st_dev || recorded.st_ino != asked.st_ino)
        return std::nullopt;
    if (lineEnd != std::string::npos && lineEnd + 1 < content.size()) {
        const std::string program = content.substr(lineEnd + 1, content.find('\n', lineEnd + 1) - lineEnd - 1);
        holder.lives = program.empty() || programLives(program);
    }
    return holder;
}

// Written while the image's lock is held, before the mount folder appears:
// a kill in between leaves a record that names nothing alive. A folder that
// cannot take it (read-only) cannot take a detach's write-back either.
bool recordHolder(const std::string &imagePath, const std::string &mount, std::string &error)
{
    const std::string path = holderRecordPath(imagePath);
    if (path.empty()) {
        error = std::string(kNotRecordedAnswer) + ": " + errnoText();
        return false;
    }
    const std::string temp = path + ".tmp-" + randomSuffix();
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return errno == EACCES || errno == EROFS || errno == EPERM;
    const std::string text = mount + "\n" + programIdentity(holdingProgram > 0 ? holdingProgram : ::getpid()) + "\n";
    const bool ok = pwriteAll(fd.get(), text.data(), text.size(), 0) && ::fsync(fd.get()) == 0
        && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        error = std::string(kNotRecordedAnswer) + ": " + errnoText();
        ::unlink(temp.c_str());
    }
    return ok;
}

void releaseHolder(const std::string &imagePath, const std::string &mount)
{
    for (const std::string &path : {holderRecordPath(imagePath), legacyHolderRecordPath(imagePath)}) {
        const std::string content = readHolderRecord(path);
        if (!content.empty() && content.substr(0, content.find('\n')) == mount)
            ::unlink(path.c_str());
    }
}

// What a detach finds below the mount folder, as it lies (links not followed).
struct MountItem
{
    std::string path;
    uint8_t type = kEntryFile;
    struct stat st {};
    std::string target; // of a link
};

constexpr const char *kUnreadableFolder = "Der Ordner des Images kann nicht gelesen werden: ";

// A link's target; `name` in `folder`.
bool readLink(int folder, const std::string &name, std::string &target, std::string &error)
{
    char text[kMaxLinkTarget + 1];
    const ssize_t n = ::readlinkat(folder, name.c_str(), text, sizeof text);
    if (n <= 0 || size_t(n) > kMaxLinkTarget) {
        error = "Eine Verknüpfung im Ordner des Images kann nicht gelesen werden oder ihr Ziel ist zu lang; das Image "
                "bleibt unverändert und der Ordner erhalten.";
        return false;
    }
    target.assign(text, size_t(n));
    return true;
}

// Everything below the mount folder, each folder before what it holds (see
// walkBelow). Pipes, sockets and devices go to `special`. A path the image
// cannot hold, or a link it cannot read, stops the walk: the image must never
// get it.
bool walkMount(int mount, std::vector<MountItem> &items, std::vector<std::string> &special, std::string &error)
{
    const auto take = [&](const FolderCursor &at, const std::string &name, const struct stat &st) {
        MountItem item;
        item.path = at.path().empty() ? name : at.path() + "/" + name;
        item.st = st;
        if (!isSafeRelativePath(item.path)) {
            error = "Ein Pfad im Ordner des Images ist zu lang (höchstens 4000 Zeichen, jeder Name höchstens 255). "
                    "Bitte kürzen Sie die Namen der Ordner und Dateien; das Image bleibt unverändert und der Ordner "
                    "erhalten.";
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            item.type = kEntryFolder;
        } else if (S_ISLNK(st.st_mode)) {
            item.type = kEntryLink;
            if (!readLink(at.fd(), name, item.target, error))
                return false;
        } else if (!S_ISREG(st.st_mode)) {
            special.push_back(std::move(item.path));
            return true;
        }
        items.push_back(std::move(item));
        return true;
    };
    const bool walked = walkBelow(mount, false, take);
    if (!walked && error.empty())
        error = kUnreadableFolder + errnoText();
    return walked;
}

// The folder whose content makes the index too large: the deepest one that
// alone holds at least `excess` bytes of it, found by following the largest
// folder down from the mount folder. When no folder below the mount folder
// does (the names are spread over many), the largest of them, with `alone`
// false; empty when there is none.
// `items` in the order of the walk, `bytes` what each adds to the index.
std::string folderOverTheLimit(const std::vector<MountItem> &items, const std::vector<uint64_t> &bytes,
                               uint64_t excess, bool &alone)
{
    // Each folder's bytes with all below it, and the end of its run of items.
    std::vector<uint64_t> total(bytes);
    std::vector<size_t> end(items.size(), items.size());
    std::vector<size_t> open;
    const auto holds = [&items](size_t folder, size_t i) {
        const std::string &above = items[folder].path;
        const std::string &path = items[i].path;
        return path.size() > above.size() && path[above.size()] == '/' && path.compare(0, above.size(), above) == 0;
    };
    for (size_t i = 0; i <= items.size(); ++i) {
        while (!open.empty() && (i == items.size() || !holds(open.back(), i))) {
            const size_t folder = open.back();
            open.pop_back();
            end[folder] = i;
            if (!open.empty())
                total[open.back()] += total[folder];
        }
        if (i < items.size() && items[i].type == kEntryFolder)
            open.push_back(i);
        else if (i < items.size() && !open.empty())
            total[open.back()] += total[i];
    }
    std::string found;
    for (size_t from = 0, to = items.size();;) {
        size_t largest = items.size();
        for (size_t i = from; i < to; i = items[i].type == kEntryFolder ? end[i] : i + 1)
            if (items[i].type == kEntryFolder && (largest == items.size() || total[i] > total[largest]))
                largest = i;
        if (largest == items.size() || total[largest] < excess) {
            alone = !found.empty() || largest == items.size();
            return alone ? found : items[largest].path;
        }
        found = items[largest].path;
        from = largest + 1;
        to = end[largest];
    }
}

}

bool DiskImage::create(const std::string &path, const std::string &volumeName, ImageKind kind,
                       const std::optional<std::string> &password, bool overwrite, std::string &error)
{
    if (!isValidVolumeName(volumeName)) {
        error = "Ungültiger Name des Volumes";
        return false;
    }
    if (password && password->empty()) {
        error = "Ein verschlüsseltes Image braucht ein Passwort";
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !overwrite) {
        error = "Die Datei existiert bereits";
        return false;
    }
    Header header;
    header.kind = static_cast<uint32_t>(kind);
    header.volumeName = volumeName;
    Key key;
    if (!randomBytes(header.volumeId, sizeof header.volumeId) || !randomBytes(key.bytes.data(), kKeySize)
        || !header.wrap(password.value_or(std::string()), key)) {
        error = "Der Schlüssel des Images kann nicht erzeugt werden";
        return false;
    }
    Gcm gcm;
    ImageWriter writer;
    return writer.begin(path, error) && writer.finish(header, 1, {}, key, gcm, error);
}

bool DiskImage::attach(const std::string &path, const std::optional<std::string> &password,
                       const std::string &volumesRoot, std::string &mountPath, std::string &error,
                       std::vector<std::string> *damaged, std::vector<std::string> *leftOut)
{
    Fd fd;
    std::vector<Header> headers;
    if (!openImage(path, fd, headers, error))
        return false;
    // The first use of the image in a session: what a tool killed while
    // writing it left goes now, not at its next rewrite, which may be far off.
    DiskImage::removeStaleTemporaries(dirName(path));
    Header header = headers.front();
    if (!isValidVolumeName(header.volumeName)) {
        error = kDamaged;
        return false;
    }
    const std::string root = normalizedAbsolute(volumesRoot);
    mountPath = root + "/" + header.volumeName;
    Fd lock;
    if (!mountFolderAllowed(mountPath, path, error) || !ensureVolumesRoot(root, error)
        || !lockVolume(root, header.volumeName, lock, error))
        return false;
    DiskImage::removeStaleStagingFolders(root);
    const std::string recordPath = mountRecordPath(root, header.volumeName);
    struct stat st {};
    if (::lstat(mountPath.c_str(), &st) == 0) {
        // Attached already, or left by a detach that was killed: before the
        // image held the folder's content the folder is the newest state and
        // counts as attached; after that it may be half deleted and goes.
        // A folder of another image file, or one without a record (which
        // cannot be told apart from another's), is never shown as this one.
        MountRecord existing;
        std::string ignored;
        const bool known = existing.load(recordPath, ignored);
        if (known && !existing.sealed && isSameImageFile(existing.imagePath, path)) {
            // Held for this caller from now on; the program that made it may
            // have ended.
            recordHolder(path, mountPath, ignored);
            return true;
        }
        if (!known || !existing.sealed) {
            error = "Ressource belegt: Unter " + quotedName(mountPath) + " ist bereits ein anderes Image eingebunden";
            return false;
        }
        if (!removeLeftover(mountPath, recordPath, nullptr, error))
            return false;
    }

    // Attached under another folder of mounted images (another copy of the
    // program, another runtime folder): a second attach would let the later
    // detach overwrite the first one's changes. When the program it was
    // attached for has ended (killed, say), nothing uses that folder any
    // more: it is written back first, so that nothing it held is lost.
    if (const auto held = holderOf(path, mountPath); held && !held->lives) {
        std::string writeBack;
        if (!DiskImage::detach(held->mount, dirName(held->mount), writeBack)) {
            error = std::string(kBusyAnswer) + ": Das Image ist noch unter " + quotedName(held->mount)
                + " eingebunden, von einem beendeten Sorvalin, und kann nicht zurückgeschrieben werden: " + writeBack;
            return false;
        }
    }
    // The image's lock, held until this attach is done, makes the test and
    // the record one step.
    bool writable = false;
    if (!openForUpdate(path, fd, writable, error))
        return false;
    if (!fd.valid()) {
        error = "Das Image kann nicht geöffnet werden: " + systemReason(ENOENT);
        return false;
    }
    if (const auto holder = holderOf(path, mountPath)) {
        error = std::string(kBusyAnswer) + ": Das Image ist bereits unter " + quotedName(holder->mount)
            + " eingebunden, von einem anderen laufenden Sorvalin. Bitte beenden Sie zuerst das andere Sorvalin.";
        return false;
    }
    if (!readSlots(fd.get(), headers, error))
        return false;
    header = headers.front();
    if (header.volumeName != baseName(mountPath)) {
        error = "Das Image wurde beim Einbinden ersetzt; bitte erneut versuchen";
        return false;
    }

    Key key;
    std::vector<Entry> entries;
    if (!unlock(header, password, key, error) || !readActive(fd.get(), headers, key, header, entries, error))
        return false;

    MountRecord record;
    record.imagePath = normalizedAbsolute(path);
    record.mountPath = mountPath;
    record.header = header.raw;
    record.volumeKey.bytes = key.bytes;

    const std::string staging = root + "/." + header.volumeName + kStagingMark + randomSuffix();
    if (::mkdir(staging.c_str(), 0700) != 0) {
        error = "Der Ordner des Images kann nicht angelegt werden: " + errnoText();
        return false;
    }
    bool ok = true;
    std::vector<std::string> damagedFiles;
    std::vector<std::string> linksLeftOut;
    std::map<std::string, std::string> links;
    for (const Entry &entry : entries)
        if (entry.type == kEntryLink)
            links.emplace(entry.path, entry.target);
    const std::set<std::string> leadingOut = linksLeadingOut(links);
    {
        Gcm gcm;
        std::vector<char> sealed;
        std::vector<char> plain;
        Fd top(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        FolderCursor cursor(top.get());
        if (!top.valid()) {
            error = "Der Ordner des Images kann nicht angelegt werden: " + errnoText();
            ok = false;
        }
        for (const Entry &entry : entries) {
            if (!ok)
                break;
            // One that leads out of the mount is not made, and named: the
            // next detach leaves it out of the image.
            if (entry.type == kEntryLink && leadingOut.count(entry.path) > 0) {
                linksLeftOut.push_back(entry.path);
                continue;
            }
            // Each entry is made in the folder that holds it, reached from
            // the folder of the entry before.
            const size_t slash = entry.path.find_last_of('/');
            const std::string_view path(entry.path);
            if (!cursor.moveTo(entry.type == kEntryFolder ? path
                                   : slash == std::string::npos ? std::string_view()
                                                                : path.substr(0, slash),
                               true)) {
                error = "Ein Ordner des Images kann nicht angelegt werden: " + errnoText();
                ok = false;
                break;
            }
            const std::string name = entry.path.substr(slash == std::string::npos ? 0 : slash + 1);
            if (entry.type == kEntryLink) {
                ok = makeLink(cursor.fd(), name, entry, error);
            } else if (entry.type == kEntryFile) {
                MountedFile mounted;
                bool lost = false;
                ok = extractFile(fd.get(), entry, key, gcm, cursor.fd(), name, mounted, sealed, plain, lost, error);
                if (ok) {
                    record.files.push_back(std::move(mounted));
                } else if (lost) {
                    // Only this file is lost; the others stay reachable. It
                    // is not in the folder, so a detach leaves it out.
                    damagedFiles.push_back(entry.path);
                    ok = true;
                }
            }
            if (!ok) {
                if (error.empty())
                    error = kDamaged;
                break;
            }
        }
    }
    ok = ok && record.save(recordPath, error);
    const bool recorded = ok;
    ok = ok && recordHolder(path, mountPath, error);
    if (ok && ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, mountPath.c_str(), RENAME_NOREPLACE) != 0) {
        error = "Der Ordner des Images kann nicht angelegt werden: " + errnoText();
        releaseHolder(path, mountPath);
        ok = false;
    }
    if (!ok) {
        if (recorded)
            ::unlink(recordPath.c_str());
        removeTree(staging);
    }
    if (ok && damaged)
        *damaged = std::move(damagedFiles);
    if (ok && leftOut)
        *leftOut = std::move(linksLeftOut);
    return ok;
}

bool DiskImage::detach(const std::string &mountPath, const std::string &volumesRoot, std::string &error,
                       std::string *removeLater, std::vector<std::string> *leftOut, std::vector<std::string> *busy,
                       bool overOpenFiles)
{
    const std::string mount = normalizedAbsolute(mountPath);
    const std::string root = normalizedAbsolute(volumesRoot);
    const std::string name = baseName(mount);
    std::error_code ec;
    const bool sameRoot = dirName(mount) == root
        || (fs::exists(dirName(mount), ec) && fs::exists(root, ec) && fs::equivalent(dirName(mount), root, ec));
    if (!sameRoot || !isValidVolumeName(name)) {
        error = "Kein Ordner eines eingebundenen Images: " + quotedName(mountPath);
        return false;
    }
    Fd lock;
    if (!lockVolume(root, name, lock, error))
        return false;
    removeStaleStagingFolders(root);
    struct stat st {};
    if (::lstat(mount.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "Kein eingebundenes Image: " + quotedName(mountPath);
        return false;
    }
    if (std::vector<std::string> writers = overOpenFiles ? std::vector<std::string>() : filesOpenForWriting(mount);
        !writers.empty()) {
        error = std::string(kBusyAnswer) + ": In einem anderen Programm zum Schreiben geöffnet: "
            + quotedName(writers.front()) + (writers.size() > 1 ? " und " + std::to_string(writers.size() - 1) + " weitere" : std::string());
        if (busy)
            *busy = std::move(writers);
        return false;
    }
    const std::string recordPath = mountRecordPath(root, name);
    MountRecord record;
    Header recorded;
    if (!record.load(recordPath, error))
        return false;
    if (record.sealed) {
        releaseHolder(record.imagePath, mount);
        return removeLeftover(mount, recordPath, removeLater, error);
    }
    if (!recorded.decode(record.header)) {
        error = "Der Eintrag des eingebundenen Images ist beschädigt";
        return false;
    }

    // The image as it is now: a password change while attached must survive,
    // and its blobs are the ones that can be kept. Its lock is held until the
    // new state is written.
    Header header = recorded;
    Fd image;
    bool writable = false;
    if (!openForUpdate(record.imagePath, image, writable, error))
        return false;
    std::vector<Entry> current;
    bool haveState = false;
    std::map<BlobId, const Entry *> blobs;
    if (image.valid()) {
        std::vector<Header> headers;
        if (!readSlots(image.get(), headers, error))
            return false;
        if (std::memcmp(headers.front().volumeId, recorded.volumeId, sizeof recorded.volumeId) != 0) {
            error = "An der Stelle des Images liegt inzwischen ein anderes Image; der Ordner bleibt erhalten";
            return false;
        }
        header = headers.front();
        std::string ignored;
        haveState = readActive(image.get(), headers, record.volumeKey, header, current, ignored);
        for (const Entry &e : current)
            if (haveState && e.type == kEntryFile)
                blobs.emplace(e.blobId, &e);
    }

    std::map<std::string, const MountedFile *> known;
    for (const MountedFile &f : record.files)
        known.emplace(f.path, &f);
    // The blob a file still matches, if it was not touched since the attach.
    auto unchangedBlob = [&](const std::string &relative, const struct stat &fst) -> const Entry * {
        const auto seen = known.find(relative);
        if (seen == known.end())
            return nullptr;
        const MountedFile *before = seen->second;
        const auto blob = blobs.find(before->blobId);
        const bool unchanged = blob != blobs.end() && blob->second->size == before->size
            && before->size == static_cast<uint64_t>(fst.st_size) && before->mtimeSec == fst.st_mtim.tv_sec
            && before->mtimeNsec == fst.st_mtim.tv_nsec && before->ctimeSec == fst.st_ctim.tv_sec
            && before->ctimeNsec == fst.st_ctim.tv_nsec && before->inode == fst.st_ino;
        return unchanged ? blob->second : nullptr;
    };

    Fd top(::open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<MountItem> items;
    // Pipes, sockets and devices: nothing an image can hold.
    std::vector<std::string> special;
    if (!top.valid()) {
        error = std::string(kUnreadableFolder) + errnoText();
        return false;
    }
    if (!walkMount(top.get(), items, special, error))
        return false;
    std::map<std::string, std::string> links;
    for (const MountItem &item : items)
        if (item.type == kEntryLink)
            links.emplace(item.path, item.target);
    const std::set<std::string> leadingOut = linksLeadingOut(links);

    // An index that attach would refuse must never reach the image: it would
    // make the whole image unreadable. The folder stays as it is.
    std::vector<uint64_t> indexBytes(items.size());
    uint64_t sealedIndex = kNonceSize + kIndexHeadBytes + kTagSize;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].type != kEntryLink || leadingOut.count(items[i].path) == 0)
            indexBytes[i] = indexEntryBytes(items[i].type, items[i].path.size(), items[i].target.size());
        sealedIndex += indexBytes[i];
    }
    if (!indexFits(sealedIndex)) {
        bool alone = true;
        const std::string folder = folderOverTheLimit(items, indexBytes, sealedIndex - maxIndexSize, alone);
        error = (folder.empty() || !alone ? std::string("Im Ordner des Images")
                                          : "Im Ordner " + quotedName(folder) + " des Images")
            + " liegen zu viele Ordner und Dateien mit zu langen Namen: zusammen sind ihre Namen zu lang für das "
              "Image"
            + (alone ? std::string() : "; am meisten davon liegt im Ordner " + quotedName(folder))
            + ". Bitte verschieben Sie einen Teil davon heraus oder kürzen Sie die Namen; das Image bleibt "
              "unverändert und der Ordner erhalten.";
        return false;
    }
    // In the order of their paths, as the index lists them.
    std::sort(items.begin(), items.end(), [](const MountItem &a, const MountItem &b) { return a.path < b.path; });

    // Changed files are appended to the image as it is, unless replaced blobs
    // would then outweigh the live ones: then, and for an image of the first
    // layout or one that cannot be read, the image is written anew.
    bool inPlace = image.valid() && writable && haveState && header.committed;
    if (inPlace) {
        uint64_t kept = 0;
        uint64_t added = 0;
        for (const MountItem &item : items) {
            if (item.type != kEntryFile)
                continue;
            if (const Entry *blob = unchangedBlob(item.path, item.st))
                kept += blob->blobLength;
            else
                added += blobLengthFor(static_cast<uint64_t>(item.st.st_size));
        }
        const uint64_t data = header.indexOffset - kDataStart;
        inPlace = !worthCompacting(data > kept ? data - kept : 0, kept + added);
    }

    ImageWriter writer;
    if (inPlace)
        writer.beginInPlace(image.get(), header);
    else if (!writer.begin(record.imagePath, error))
        return false;
    Gcm gcm;
    bool sealedAny = false;
    std::vector<Entry> entries;
    FolderCursor cursor(top.get());
    for (MountItem &item : items) {
        Entry entry;
        entry.type = item.type;
        if (item.type == kEntryFolder) {
            entry.path = std::move(item.path);
            entries.push_back(std::move(entry));
            continue;
        }
        if (item.type == kEntryLink) {
            // A link out of the mount is named like a pipe: the image keeps
            // only what stays inside it.
            if (leadingOut.count(item.path) > 0) {
                special.push_back(std::move(item.path));
                continue;
            }
            entry.path = std::move(item.path);
            entry.target = std::move(item.target);
            entry.mtimeSec = item.st.st_mtim.tv_sec;
            entry.mtimeNsec = static_cast<uint32_t>(item.st.st_mtim.tv_nsec);
            entries.push_back(std::move(entry));
            continue;
        }
        const size_t slash = item.path.find_last_of('/');
        const std::string_view path(item.path);
        Fd file;
        if (cursor.moveTo(slash == std::string::npos ? std::string_view() : path.substr(0, slash), false))
            file.reset(::openat(cursor.fd(), item.path.c_str() + (slash == std::string::npos ? 0 : slash + 1),
                                O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat fst {};
        if (!file.valid() || ::fstat(file.get(), &fst) != 0) {
            error = "Eine Datei des Ordners kann nicht gelesen werden: " + errnoText();
            return false;
        }
        entry.mtimeSec = fst.st_mtim.tv_sec;
        entry.mtimeNsec = static_cast<uint32_t>(fst.st_mtim.tv_nsec);
        if (const Entry *blob = unchangedBlob(item.path, fst)) {
            entry.blobId = blob->blobId;
            entry.size = blob->size;
            entry.blobOffset = blob->blobOffset;
            entry.blobLength = blob->blobLength;
            if (!writer.inPlace()) {
                entry.blobOffset = writer.offset();
                if (!writer.copyRaw(image.get(), blob->blobOffset, blob->blobLength, error))
                    return false;
            }
        } else {
            sealedAny = true;
            entry.blobOffset = writer.offset();
            if (!randomBytes(entry.blobId.data(), entry.blobId.size())
                || !writer.sealFile(file.get(), record.volumeKey, gcm, entry.blobId, entry.size, error)) {
                if (error.empty())
                    error = "Verschlüsselung fehlgeschlagen";
                return false;
            }
            entry.blobLength = writer.offset() - entry.blobOffset;
        }
        entry.path = std::move(item.path);
        entries.push_back(std::move(entry));
    }
    // The links of the image that lead out of the mount were never made, so
    // the folder no longer holds them: they are dropped now, and named as
    // what else the image cannot keep.
    if (haveState) {
        std::map<std::string, std::string> imageLinks;
        for (const Entry &e : current)
            if (e.type == kEntryLink)
                imageLinks.emplace(e.path, e.target);
        const auto byPath = [](const Entry &e, const std::string &path) { return e.path < path; };
        for (const std::string &path : linksLeadingOut(imageLinks)) {
            const auto kept = std::lower_bound(entries.begin(), entries.end(), path, byPath);
            if ((kept == entries.end() || kept->path != path) && links.count(path) == 0
                && std::find(special.begin(), special.end(), path) == special.end())
                special.push_back(path);
        }
    }
    // Nothing changed: the image already holds the folder as it is.
    const bool upToDate = writer.inPlace() && !sealedAny && entries == current;
    const uint64_t generation = (haveState ? header.generation : 0) + 1;
    if (!upToDate && !writer.finish(header, generation, entries, record.volumeKey, gcm, error))
        return false;

    // From here on the image holds everything: say so durably before the
    // first file goes, so that a kill while deleting cannot make a half
    // deleted folder look like the newest state.
    record.sealed = true;
    record.files.clear();
    OPENSSL_cleanse(record.volumeKey.bytes.data(), record.volumeKey.bytes.size());
    if (!record.save(recordPath, error))
        return false;
    releaseHolder(record.imagePath, mount);
    if (leftOut)
        *leftOut = std::move(special);
    return removeLeftover(mount, recordPath, removeLater, error);
}

std::optional<std::string> DiskImage::holder(const std::string &imagePath)
{
    const auto held = holderOf(imagePath, std::string());
    return held ? std::optional<std::string>(held->mount) : std::nullopt;
}

std::optional<int64_t> DiskImage::takeVanishedAttach(const std::string &imagePath)
{
    std::optional<int64_t> since;
    for (const std::string &path : {holderRecordPath(imagePath), legacyHolderRecordPath(imagePath)}) {
        const std::string content = readHolderRecord(path);
        const std::string mount = content.substr(0, content.find('\n'));
        struct stat record {};
        struct stat gone {};
        // A mount record without its folder is an attach killed before the
        // folder appeared: it never held anything.
        if (mount.empty() || mount[0] != '/' || ::lstat(mount.c_str(), &gone) == 0 || errno != ENOENT
            || ::lstat(mountRecordPath(dirName(mount), baseName(mount)).c_str(), &gone) == 0 || errno != ENOENT
            || ::lstat(path.c_str(), &record) != 0)
            continue;
        if (::unlink(path.c_str()) == 0 && (!since || record.st_mtim.tv_sec < *since))
            since = record.st_mtim.tv_sec;
    }
    return since;
}

std::optional<bool> DiskImage::mountHoldsImage(const std::string &mountPath, const std::string &imagePath)
{
    const std::string mount = normalizedAbsolute(mountPath);
    MountRecord record;
    std::string error;
    if (!record.load(mountRecordPath(dirName(mount), baseName(mount)), error))
        return std::nullopt;
    return !record.sealed && isSameImageFile(record.imagePath, imagePath);
}

void DiskImage::removeUnusedMountRecord(const std::string &imagePath, const std::string &volumesRoot)
{
    Fd fd;
    std::vector<Header> headers;
    std::string error;
    if (!openImage(imagePath, fd, headers, error) || !isValidVolumeName(headers.front().volumeName))
        return;
    const std::string name = headers.front().volumeName;
    const std::string root = normalizedAbsolute(volumesRoot);
    Fd lock;
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !lockVolume(root, name, lock, error))
        return;
    const std::string recordPath = mountRecordPath(root, name);
    MountRecord record;
    if (!record.load(recordPath, error) || record.imagePath != normalizedAbsolute(imagePath))
        return;
    if (::lstat(record.mountPath.c_str(), &st) != 0)
        ::unlink(recordPath.c_str());
}

void DiskImage::setHoldingProgram(int pid)
{
    holdingProgram = pid;
}

void DiskImage::removeStaleStagingFolders(const std::string &volumesRoot, std::vector<LeftOver> *untold)
{
    DIR *dir = ::opendir(volumesRoot.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        for (const char *kind : {kStagingMark, kRemovingMark}) {
            const size_t mark = name.find(kind);
            if (name.size() > 1 && name[0] == '.' && mark != std::string::npos && mark > 1
                && ownerIsGone(name.c_str() + mark + std::strlen(kind)))
                stale.push_back(volumesRoot + "/" + name);
        }
    }
    ::closedir(dir);
    for (const std::string &path : stale) {
        // Held while it is removed: a removal that outlives its process
        // (see holdMovedAside) is left to it, and two runs never remove
        // one folder at once.
        Fd held(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (held.valid() && ::flock(held.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        LeftOver left;
        const std::string_view told(kToldMark);
        if (removeTree(path, &left) || !untold
            || (path.size() > told.size() && path.compare(path.size() - told.size(), told.size(), told) == 0))
            continue;
        left.folder = ::rename(path.c_str(), (path + kToldMark).c_str()) == 0 ? path + kToldMark : path;
        untold->push_back(std::move(left));
    }
}

namespace {

// Whether `name` is one that temporaryPath gives, of a writer that has ended.
bool isStaleTemporary(const std::string &name)
{
    const auto hidden = DiskImage::temporaryName(name);
    return hidden && ownerIsGone(hidden->pid.c_str());
}

}

std::optional<DiskImage::TemporaryName> DiskImage::temporaryName(const std::string &name, const char *mark)
{
    const size_t at = name.rfind(mark);
    if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at < 2)
        return std::nullopt;
    const std::string suffix = name.substr(at + std::strlen(mark));
    const size_t dash = suffix.find('-');
    if (dash == std::string::npos || dash == 0 || suffix.size() != dash + 13
        || suffix.find_first_not_of("0123456789") != dash
        || suffix.find_first_not_of("0123456789abcdef", dash + 1) != std::string::npos)
        return std::nullopt;
    return TemporaryName{name.substr(1, at - 1), suffix.substr(0, dash)};
}

int DiskImage::renameNoReplace(int fromFolder, const char *from, int toFolder, const char *to)
{
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return 0;
    int why = errno;
    if (why == EINVAL || why == ENOSYS) {
        struct stat st {};
        if (::fstatat(fromFolder, from, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        if (S_ISDIR(st.st_mode))
            return why;
        if (::linkat(fromFolder, from, toFolder, to, 0) != 0)
            return errno;
        ::unlinkat(fromFolder, from, 0);
        return 0;
    }
    return why;
}

void DiskImage::removeStaleTemporaries(const std::string &folder)
{
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> entries;
    if (!dir.valid())
        return;
    // What was listed is looked at, also where the listing broke off.
    listFolder(dir.get(), entries);
    for (const std::string &entry : entries) {
        struct stat st {};
        if (isStaleTemporary(entry) && ::fstatat(dir.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode))
            ::unlinkat(dir.get(), entry.c_str(), 0);
    }
}

std::string DiskImage::temporaryPath(const std::string &path)
{
    const std::string suffix = kTemporaryMark + randomSuffix();
    std::string name = baseName(path);
    // A name near the longest a folder takes still gets a hidden one: cut
    // short, never inside a character.
    const size_t room = NAME_MAX - 1 - suffix.size();
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return dirName(path) + "/." + name + suffix;
}

int DiskImage::holdMovedAside(const std::string &path)
{
    Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid() || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
        return -1;
    return folder.release();
}

bool DiskImage::removeFolder(const std::string &path)
{
    return removeTree(path);
}

void DiskImage::removeStaleTemporaryItems(const std::string &folder)
{
    std::vector<std::string> names;
    Fd listed(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listed.valid() || !listFolder(listed.get(), names))
        return;
    for (const std::string &name : names)
        if (isStaleTemporary(name))
            removeTree(folder + "/" + name);
}

void DiskImage::setOtherFileSystemForTests(std::function<bool(uint64_t device, uint64_t inode)> other)
{
    otherFileSystemForTests = std::move(other);
}

std::set<std::string> DiskImage::linksLeadingOut(const std::map<std::string, std::string> &links)
{
    return diskimage::linksLeadingOut(links);
}

uint64_t DiskImage::allocatedSize(const std::string &folder)
{
    Fd top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    uint64_t total = 0;
    if (top.valid())
        walkBelow(top.get(), true, [&total](const FolderCursor &, const std::string &, const struct stat &st) {
            if (S_ISREG(st.st_mode))
                total += static_cast<uint64_t>(st.st_blocks) * 512u;
            return true;
        });
    return total;
}

void DiskImage::setMaxIndexSize(uint64_t bytes)
{
    maxIndexSize = bytes;
}

std::optional<bool> DiskImage::isEncrypted(const std::string &path, std::string &error)
{
    Fd fd;
    std::vector<Header> headers;
    if (!openImage(path, fd, headers, error))
        return std::nullopt;
    return headers.front().encrypted();
}

bool DiskImage::verifyPassword(const std::string &path, const std::optional<std::string> &password,
                               std::string &error)
{
    Fd fd;
    std::vector<Header> headers;
    Header active;
    Key key;
    std::vector<Entry> entries;
    return openImage(path, fd, headers, error) && unlock(headers.front(), password, key, error)
        && readActive(fd.get(), headers, key, active, entries, error);
}

bool DiskImage::verify(const std::string &path, const std::optional<std::string> &password, std::string &error,
                       std::vector<std::string> *damaged)
{
    Fd fd;
    std::vector<Header> headers;
    Header active;
    Key key;
    std::vector<Entry> entries;
    if (!openImage(path, fd, headers, error) || !unlock(headers.front(), password, key, error)
        || !readActive(fd.get(), headers, key, active, entries, error)
        || !refuseDamage(fd.get(), entries, key, error, damaged))
        return false;
    std::vector<std::pair<uint64_t, uint64_t>> places;
    for (const Entry &e : entries)
        if (e.type == kEntryFile)
            places.emplace_back(e.blobOffset, e.blobLength);
    // Two files sharing bytes would change together.
    std::sort(places.begin(), places.end());
    for (size_t i = 1; i < places.size(); ++i) {
        if (places[i].first < places[i - 1].first + places[i - 1].second) {
            error = kDamaged;
            return false;
        }
    }
    return true;
}

bool DiskImage::changePassword(const std::string &path, const std::string &oldPassword,
                               const std::string &newPassword, std::string &error)
{
    // Both headers get the new wrap: the old password opens nothing afterwards.
    return rewriteWithPassword(path, oldPassword, newPassword, path, true, error);
}

bool DiskImage::copyWithPassword(const std::string &path, const std::optional<std::string> &oldPassword,
                                 const std::string &newPassword, const std::string &target, std::string &error)
{
    return rewriteWithPassword(path, oldPassword, newPassword, target, false, error);
}

bool DiskImage::rekeyHeader(std::string &head, const std::optional<std::string> &oldPassword,
                            const std::string &newPassword, std::string &error)
{
    static_assert(kHeaderBytes == kDataStart);
    // As readSlots chooses: the committed slot of the higher generation, or
    // the one header of the first layout (whose data start after it; such an
    // image may be shorter than two slots).
    Header slot[kSlotCount];
    const bool first = head.size() >= kHeaderSize && slot[0].decode(head.substr(0, kHeaderSize));
    const bool second = head.size() >= kDataStart && slot[1].decode(head.substr(kHeaderSize, kHeaderSize))
        && slot[1].committed;
    const bool legacy = first && !slot[0].committed && !second;
    const bool firstCommitted = first && slot[0].committed;
    if (!legacy && !firstCommitted && !second) {
        error = kNotAnImageAnswer;
        return false;
    }
    const Header &newest = legacy || (firstCommitted && (!second || slot[0].generation >= slot[1].generation))
        ? slot[0]
        : slot[1];
    Key key;
    Header wrapped = newest;
    if (!unlock(newest, oldPassword, key, error))
        return false;
    if (!wrapped.wrap(newPassword, key)) {
        error = "Der Schlüssel des Images kann nicht neu verpackt werden";
        return false;
    }
    if (legacy) {
        head.replace(0, kHeaderSize, wrapped.raw);
        return true;
    }
    for (unsigned i = 0; i < kSlotCount; ++i) {
        const bool valid = i == 0 ? firstCommitted : second;
        std::string bytes = valid ? wrapped.slotBytes(slot[i].generation, slot[i].indexOffset, slot[i].indexLength)
                                  : std::string(kHeaderSize, '\0');
        if (bytes.size() != kHeaderSize) {
            error = "Der Schlüssel des Images kann nicht neu verpackt werden";
            return false;
        }
        head.replace(i * kHeaderSize, kHeaderSize, bytes);
    }
    return true;
}

bool DiskImage::compact(const std::string &path, const std::optional<std::string> &password, std::string &error)
{
    Fd fd;
    Header active;
    Key key;
    std::vector<Entry> entries;
    if (!openForRewrite(path, password, fd, active, entries, key, error)
        || !refuseDamage(fd.get(), entries, key, error))
        return false;
    if (active.committed && unusedBytes(active, entries) == 0)
        return true;
    return rewriteImage(path, fd.get(), active, active.generation + 1, entries, key, error);
}

std::optional<std::string> DiskImage::volumeName(const std::string &path, std::string &error)
{
    Fd fd;
    std::vector<Header> headers;
    if (!openImage(path, fd, headers, error))
        return std::nullopt;
    return headers.front().volumeName;
}

namespace {

// Files get blob ids by their place (1, 2, …) and lie one after the other.
std::vector<Entry> craftedEntries(const std::vector<DiskImage::CraftedEntry> &crafted)
{
    std::vector<Entry> entries;
    uint64_t offset = kDataStart;
    for (size_t i = 0; i < crafted.size(); ++i) {
        Entry e;
        e.type = static_cast<uint8_t>(crafted[i].kind);
        e.path = crafted[i].path;
        e.mtimeSec = 1700000000;
        if (crafted[i].kind == DiskImage::CraftedEntry::Kind::File) {
            e.size = crafted[i].data.size();
            e.blobOffset = offset;
            e.blobLength = blobLengthFor(e.size);
            e.blobId[0] = static_cast<unsigned char>((i + 1) & 0xff);
            e.blobId[1] = static_cast<unsigned char>((i + 1) >> 8);
            offset += e.blobLength;
        } else if (crafted[i].kind == DiskImage::CraftedEntry::Kind::Link) {
            e.target = crafted[i].data;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

}

uint64_t DiskImage::linkCheckSteps()
{
    return linkCheckStepCount;
}

std::string DiskImage::indexFor(const std::vector<CraftedEntry> &entries)
{
    return encodeIndex(craftedEntries(entries));
}

bool DiskImage::writeCrafted(const std::string &path, const std::string &volumeName,
                             const std::vector<CraftedEntry> &crafted, const std::optional<std::string> &index,
                             std::string &error)
{
    Header header;
    header.kind = static_cast<uint32_t>(ImageKind::Sparse);
    header.volumeName = volumeName;
    std::memset(header.volumeId, 0x11, sizeof header.volumeId);
    Key key;
    key.bytes.fill(0x5a);
    if (!header.wrap(std::string(), key)) {
        error = "Der Schlüssel des Images kann nicht erzeugt werden";
        return false;
    }
    const std::vector<Entry> entries = craftedEntries(crafted);
    ImageWriter writer;
    Gcm gcm;
    if (!writer.begin(path, error))
        return false;
    for (size_t i = 0; i < crafted.size(); ++i) {
        if (crafted[i].kind != CraftedEntry::Kind::File)
            continue;
        const std::string &data = crafted[i].data;
        Fd content(::memfd_create("crafted", MFD_CLOEXEC));
        uint64_t size = 0;
        if (!content.valid() || !pwriteAll(content.get(), data.data(), data.size(), 0)
            || ::lseek(content.get(), 0, SEEK_SET) != 0
            || !writer.sealFile(content.get(), key, gcm, entries[i].blobId, size, error)) {
            if (error.empty())
                error = "Das Image kann nicht geschrieben werden: " + errnoText();
            return false;
        }
    }
    return writer.finishWithIndex(header, 1, index ? *index : encodeIndex(entries), key, gcm, error);
}

}
