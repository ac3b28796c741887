#pragma once
// The encrypted image container and its operations; the hdiutil tool is a thin
// command line around this class.
//
// Layout: a 512-byte header (magic, version, kind, flags, KDF iterations and
// salt, volume id, volume name, the random volume key wrapped with AES-256-GCM
// under the password key), then one blob per file (1 MiB chunks, each sealed
// with AES-256-GCM under the volume key, bound to the blob id and chunk
// number), then the sealed index of names and blob places, then a trailer
// that points at the index. Blobs never depend on the header or on their
// position, so a rewrite copies unchanged blobs byte for byte, and a password
// change only re-wraps the volume key. An image without a password has its
// key wrapped under the empty password and is marked unencrypted.

#include <optional>
#include <string>

namespace diskimage {

enum class ImageKind : unsigned { Sparse = 0, Udif = 1 };

class DiskImage
{
public:
    // A missing password makes an unencrypted image. Without `overwrite` an
    // existing file is an error.
    static bool create(const std::string &path, const std::string &volumeName, ImageKind kind,
                       const std::optional<std::string> &password, bool overwrite, std::string &error);

    // Unpacks into volumesRoot/<volume name>. A mount folder that exists
    // already counts as attached and is left as it is.
    static bool attach(const std::string &path, const std::optional<std::string> &password,
                       const std::string &volumesRoot, std::string &mountPath, std::string &error);

    // Writes the folder back into its image (changed files only are sealed
    // anew), then removes the folder. On any failure the folder stays.
    static bool detach(const std::string &mountPath, const std::string &volumesRoot, std::string &error);

    static std::optional<bool> isEncrypted(const std::string &path, std::string &error);

    // For resize and compact: the image opens with this password.
    static bool verifyPassword(const std::string &path, const std::optional<std::string> &password,
                               std::string &error);

    // Re-wraps the volume key; the empty new password makes the image unencrypted.
    static bool changePassword(const std::string &path, const std::string &oldPassword,
                               const std::string &newPassword, std::string &error);

    static std::optional<std::string> volumeName(const std::string &path, std::string &error);

    // Iterations of PBKDF2-HMAC-SHA512 for new password keys.
    static constexpr unsigned kKdfIterations = 210000;
    // The most an image header may ask for (about a second of work); more is
    // damage, refused before any key is derived.
    static constexpr unsigned kMaxKdfIterations = 1000000;

    // Removes staging folders of attaches whose process died ("." name
    // ".attaching-" pid …); those of running processes are left.
    static void removeStaleStagingFolders(const std::string &volumesRoot);

    // After a password change: a mount record of this image without its
    // folder (left by a killed attach) holds the volume key for nothing and
    // is removed, so no key survives the change outside a live attach.
    static void removeUnusedMountRecord(const std::string &imagePath, const std::string &volumesRoot);
};

}
