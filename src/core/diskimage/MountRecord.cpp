#include "diskimage/MountRecord.h"

#include "diskimage/ByteCodec.h"

#include <openssl/crypto.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace diskimage {

namespace {
constexpr uint32_t kRecordMagic = 0x524d5653; // "SVMR"
constexpr uint32_t kRecordVersion = 1;
}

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
    std::string &bytes = w.bytes();
    const std::string temp = recordPath + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (!ok || std::rename(temp.c_str(), recordPath.c_str()) != 0) {
        ::unlink(temp.c_str());
        error = "Der Eintrag des eingebundenen Images kann nicht geschrieben werden";
        return false;
    }
    return true;
}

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
    bool ok = r.u32() == kRecordMagic && r.u32() == kRecordVersion;
    imagePath = r.text();
    mountPath = r.text();
    header = r.text();
    r.raw(volumeKey.bytes.data(), volumeKey.bytes.size());
    const uint32_t count = r.u32();
    files.clear();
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
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (!ok || r.failed()) {
        error = "Der Eintrag des eingebundenen Images ist beschädigt";
        return false;
    }
    return true;
}

}
