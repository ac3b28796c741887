// A document image file and a mount record as the tool reads them; and the
// same bytes as the plain index of an image sealed under a fixed key, so that
// they get past the seal to the index reader, and on to attach, the check,
// compaction and detach.
#include "FuzzMain.h"

#include "diskimage/DiskImage.h"
#include "diskimage/MountRecord.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace {

using diskimage::DiskImage;
using Kind = DiskImage::CraftedEntry::Kind;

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

// What the image's data area holds; the seeds' indexes name these files as
// they lie (DiskImage::indexFor), and the fuzzer varies the rest.
const std::vector<DiskImage::CraftedEntry> kContent = {
    {Kind::Folder, "Clients", {}},
    {Kind::Folder, "Clients/SV_1", {}},
    {Kind::File, "Clients/SV_1/Befund.txt", "Befund vom 3. März"},
    {Kind::Link, "Clients/SV_1/Neu", "Befund.txt"},
    {Kind::File, "Clients/SV_1/SessionRecordings/1.m4a", std::string(3000, 'a')},
};

void throughTheIndex(const QTemporaryDir &dir, const uint8_t *data, size_t size)
{
    namespace fs = std::filesystem;
    const std::string images = dir.filePath(QStringLiteral("images")).toStdString();
    const std::string volumes = dir.filePath(QStringLiteral("volumes")).toStdString();
    std::error_code ec;
    fs::create_directories(images, ec);
    const std::string image = images + "/crafted.sparseimage";
    std::string error;
    if (DiskImage::writeCrafted(image, "SV_Fuzz", kContent, std::string(reinterpret_cast<const char *>(data), size),
                                error)) {
        DiskImage::verify(image, std::nullopt, error);
        DiskImage::compact(image, std::nullopt, error);
        std::string mount;
        if (DiskImage::attach(image, std::nullopt, volumes, mount, error))
            DiskImage::detach(mount, volumes, error);
    }
    // A detach that failed leaves its folder and records: the next input
    // starts from nothing.
    fs::remove_all(volumes, ec);
    fs::remove_all(images, ec);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    std::string error;
    const std::string image = writeInput(dir, "image", data, size);
    DiskImage::volumeName(image, error);
    DiskImage::isEncrypted(image, error);
    // Unlocking derives a key first; keep to headers asking for little work
    // so the fuzzer stays fast (the count is bounded in any case).
    uint32_t iterations = 0;
    if (size >= 24)
        std::memcpy(&iterations, data + 20, sizeof iterations);
    if (iterations <= 1000)
        DiskImage::verifyPassword(image, std::string(), error);

    diskimage::MountRecord record;
    record.load(writeInput(dir, "record", data, size), error);

    throughTheIndex(dir, data, size);
    return 0;
}
