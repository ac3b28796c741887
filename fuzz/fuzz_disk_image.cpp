// A document image file and a mount record as the tool reads them.
#include "FuzzMain.h"

#include "diskimage/DiskImage.h"
#include "diskimage/MountRecord.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

std::string writeInput(const QTemporaryDir &dir, const char *name, const uint8_t *data, size_t size)
{
    const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, data, size);
        ::close(fd);
    }
    return path;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    std::string error;
    const std::string image = writeInput(dir, "image", data, size);
    diskimage::DiskImage::volumeName(image, error);
    diskimage::DiskImage::isEncrypted(image, error);
    // Unlocking derives a key first; keep to headers asking for little work
    // so the fuzzer stays fast (the count is bounded in any case).
    uint32_t iterations = 0;
    if (size >= 24)
        std::memcpy(&iterations, data + 20, sizeof iterations);
    if (iterations <= 1000)
        diskimage::DiskImage::verifyPassword(image, std::string(), error);

    diskimage::MountRecord record;
    record.load(writeInput(dir, "record", data, size), error);
    return 0;
}
