/*
 * Writes and reads the record of one mounted image as a flat run of fields, with the volume key
 * among them. There are no field names in it, so save and load must keep the same fields in the
 * same order, and the version tells load what to expect. save replaces the record by a rename, so
 * a reader finds either the old or the new one. Both wipe their byte buffer because it held the
 * key.
 */
#include "diskimage/MountRecord.h"

#include "diskimage/ByteCodec.h"
#include "diskimage/MountPaths.h"

#include <openssl/crypto.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace diskimage {

namespace {
constexpr uint32_t kRecordMagic = 0x524d5653; // "SVMR"
// Version 1 had no sealed mark; such a record is never sealed.
constexpr uint32_t kRecordVersion = 2;
}

// Files are written with their count in front, which load needs to find where the list ends.
bool MountRecord::save(const std::string &recordPath, std::string &error) const
{
    ByteWriter w;
    w.u32(kRecordMagic);
    w.u32(kRecordVersion);
    w.text(imagePath);
    w.text(mountPath);
    w.text(header);
    w.raw(volumeKey.bytes.data(), volumeKey.bytes.size());
    w.u32(static_cast<uint32_t>(files.size()));
    for (const MountedFile &f : files) {
        w.text(f.path);
        w.raw(f.blobId.data(), f.blobId.size());
        w.u64(f.size);
        w.i64(f.mtimeSec);
        w.i64(f.mtimeNsec);
        w.i64(f.ctimeSec);
        w.i64(f.ctimeNsec);
        w.u64(f.inode);
    }
    w.u8(sealed ? 1 : 0);
    std::string &bytes = w.bytes();
    const std::string temp = recordPath + ".new";
    // O_TRUNC lets a temporary file left by a killed run be reused, and O_NOFOLLOW refuses a link
    // in its place.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write may take only part of the bytes, so the loop goes on from done; a write of zero
        // bytes ends it as a failure.
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    // Flushed before the rename, otherwise a crash could leave the final name on incomplete data.
    ok = ok && ::fsync(fd) == 0;
    // The reason of the call that failed, kept before close and unlink.
    int failure = ok ? 0 : errno;
    if (fd >= 0)
        ::close(fd);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (ok && std::rename(temp.c_str(), recordPath.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        error = "Der Eintrag des eingebundenen Images kann nicht geschrieben werden: " + systemReason(failure);
        return false;
    }
    const size_t slash = recordPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : recordPath.substr(0, slash);
    // The rename itself lasts through a crash only once the folder is flushed. "/x" leaves an
    // empty folder name, meaning the root. By now the record is in place, so a failure here does
    // not change the result.
    const int dir = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// The members are filled while reading, before the record is known to be good, so after a failed
// parse they hold partial data and must not be used.
bool MountRecord::load(const std::string &recordPath, std::string &error)
{
    const int fd = ::open(recordPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = "Zu diesem Ordner gehört kein eingebundenes Image";
        return false;
    }
    std::string bytes;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    ByteReader r(bytes);
    const bool magicOk = r.u32() == kRecordMagic;
    const uint32_t version = r.u32();
    bool ok = magicOk && (version == 1 || version == kRecordVersion);
    imagePath = r.text();
    mountPath = r.text();
    header = r.text();
    r.raw(volumeKey.bytes.data(), volumeKey.bytes.size());
    const uint32_t count = r.u32();
    files.clear();
    // Checking failed() on each round stops a damaged count from adding entries long after the
    // bytes have run out.
    for (uint32_t i = 0; ok && !r.failed() && i < count; ++i) {
        MountedFile f;
        f.path = r.text();
        r.raw(f.blobId.data(), f.blobId.size());
        f.size = r.u64();
        f.mtimeSec = r.i64();
        f.mtimeNsec = r.i64();
        f.ctimeSec = r.i64();
        f.ctimeNsec = r.i64();
        f.inode = r.u64();
        files.push_back(std::move(f));
    }
    // The version is tested first so that no byte is read for version 1, which ends after the
    // files; reading one would make a good old record fail.
    sealed = ok && version >= 2 && r.u8() == 1;
    // Bytes left over after the last field make the record count as damaged.
    ok = ok && r.atEnd();
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (!ok || r.failed()) {
        error = "Der Eintrag des eingebundenen Images ist beschädigt";
        return false;
    }
    return true;
}

}
