#pragma once
// The small file beside a mount folder that lets a later detach find the
// image again: the image path, the volume key and what each file looked like
// right after the attach. It lies in the 0700 volumes folder like the plain
// files themselves and holds no password.

#include "diskimage/ImageCrypto.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace diskimage {

struct MountedFile
{
    std::string path; // relative to the mount folder
    std::array<unsigned char, 16> blobId{};
    uint64_t size = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    int64_t ctimeSec = 0;
    int64_t ctimeNsec = 0;
    uint64_t inode = 0;
};

struct MountRecord
{
    std::string imagePath;
    std::string mountPath;
    std::string header; // the image header as read at attach time
    Key volumeKey;
    std::vector<MountedFile> files;
    // Set by detach once the image holds everything the folder held: a folder
    // left by a detach killed after that point is thrown away, never written
    // back (it may be half deleted). A sealed record keeps no key.
    bool sealed = false;

    // Written to a temporary name, flushed and renamed, the folder flushed too.
    bool save(const std::string &recordPath, std::string &error) const;
    bool load(const std::string &recordPath, std::string &error);
};

}
