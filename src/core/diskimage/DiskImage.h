#pragma once
// The encrypted image container and its operations; the hdiutil tool is a thin
// command line around this class.
//
// Layout: two 512-byte header slots, then the data area. A slot holds the
// magic, kind, flags, KDF iterations and salt, volume id, volume name and the
// random volume key wrapped with AES-256-GCM under the password key (the same
// in both slots), and a commit record: generation, place of the sealed index,
// and a SHA-256 checksum over the slot. The slot with a correct checksum and
// the higher generation is the image's state. The data area holds one blob
// per file (1 MiB chunks, each sealed with AES-256-GCM under the volume key,
// bound to the blob id and chunk number) and sealed indexes of names and blob
// places (bound to the volume id and the generation).
//
// A detach appends the changed files' blobs and a new index after the current
// state's end, flushes them, then writes the slot that does not name the
// current state with the next generation, flushes, and writes the other slot
// the same way: a crash at any point leaves the old or the new state, after a
// detach both slots agree, and one changed file costs time in proportion to
// that file. Replaced
// blobs stay until they outweigh the live ones by a margin; then a detach
// writes the image anew through a temporary file and a rename (as do `compact`
// and a password change, which only re-wraps the volume key). Blobs never
// depend on the header or on their position, so a rewrite copies them byte
// for byte. An image without a password has its key wrapped under the empty
// password and is marked unencrypted.
//
// Images of the first layout (one header without commit record, blobs from
// byte 512, a trailer at the end that points at the index) still open; their
// next detach, compaction or password change writes them in this layout.
//
// The index lists folders, files (each with its blob) and symbolic links (the
// link's target text in the sealed index, no blob; a link is kept as a link,
// never followed). Each path is listed once, and nothing lies below a file or
// a link. An image holding a link cannot be read by versions from before
// links were kept: they take the unknown kind of entry for damage. Pipes,
// sockets, devices and links that lead out of the mount are not kept; a
// detach leaves them out and names them, an attach does not make such a link
// and names it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
    // already counts as attached, and is left as it is, only when its record
    // names this image file (see isSameImageFile); one of another image, or
    // one without a record, makes the attach fail as for a busy mount point.
    // While attached, a record beside the image file (holderRecordPath)
    // names the mount folder and the program it is held for; an attach under
    // another folder of mounted images fails as busy while that folder lives
    // (its record names this image and is not sealed) and that program runs.
    // The folder of a program that has ended is written back first. A file
    // whose data are damaged is left out and named in `damaged`; the others
    // are attached, and so are the links that stay inside the mount. A link
    // that leads out of it is not made and is named in `leftOut`, as a detach
    // names what it cannot keep: the next detach drops it from the image.
    static bool attach(const std::string &path, const std::optional<std::string> &password,
                       const std::string &volumesRoot, std::string &mountPath, std::string &error,
                       std::vector<std::string> *damaged = nullptr, std::vector<std::string> *leftOut = nullptr);

    // Writes the folder back into its image (changed files only are sealed
    // anew), then removes the folder. On any failure the folder stays. With
    // `removeLater` the folder is only moved aside to a hidden name in the
    // volumes root and that path handed back, for the caller to remove after
    // it has answered (freeing the plain files of a large image takes longer
    // than writing the change); should that removal die, the next run of the
    // tool removes what it left. `leftOut` receives the paths, relative to the
    // folder, of what the image could not take (pipes, sockets, devices,
    // links that lead out of the mount), and of the image's links that the
    // attach did not make, which the image now drops. While another process
    // holds a file of the folder open for writing the detach fails as busy
    // and changes nothing; `busy` receives those files, relative to the
    // folder. With
    // `overOpenFiles` it takes them as they are now and goes on, as a forced
    // detach of a volume cuts their programs off: what those save later is lost.
    static bool detach(const std::string &mountPath, const std::string &volumesRoot, std::string &error,
                       std::string *removeLater = nullptr, std::vector<std::string> *leftOut = nullptr,
                       std::vector<std::string> *busy = nullptr, bool overOpenFiles = false);

    // The live mount folder that holds the image now (see attach), in any
    // folder of mounted images; none when it is not attached.
    static std::optional<std::string> holder(const std::string &imagePath);
    // An attach whose mount folder vanished without a detach, with its
    // record (the folder of mounted images emptied at a logout or a
    // restart): what was changed in it since is lost. The time of that
    // attach, in seconds since the epoch; the record goes, so each is found
    // once. None when there is no such attach.
    static std::optional<int64_t> takeVanishedAttach(const std::string &imagePath);
    // The program an attach holds the image for (see attach): by default
    // this process; the tool names the program that started it.
    static void setHoldingProgram(int pid);

    // Whether the folder is the live mount of this image: false when its
    // record names another image file or the image already holds everything
    // (a leftover of a detach); none when there is no readable record.
    static std::optional<bool> mountHoldsImage(const std::string &mountPath, const std::string &imagePath);

    static std::optional<bool> isEncrypted(const std::string &path, std::string &error);

    // The image opens with this password (its files are not read).
    static bool verifyPassword(const std::string &path, const std::optional<std::string> &password,
                               std::string &error);

    // Drops the space of replaced blobs (a whole rewrite, only when there is
    // any). Like verify, fails on an image with damaged files.
    static bool compact(const std::string &path, const std::optional<std::string> &password, std::string &error);

    // Opens every blob of the current state: all authenticate and none
    // overlap. Damaged files are named in the error, and all of them in
    // `damaged`.
    static bool verify(const std::string &path, const std::optional<std::string> &password, std::string &error,
                       std::vector<std::string> *damaged = nullptr);

    // Re-wraps the volume key; the empty new password makes the image
    // unencrypted. Like verify, fails on an image with damaged files.
    static bool changePassword(const std::string &path, const std::string &oldPassword,
                               const std::string &newPassword, std::string &error);
    // Writes the image anew at `target` (through a temporary file beside it)
    // with its key wrapped under `newPassword`, without the space of replaced
    // files; the image at `path` stays as it is.
    static bool copyWithPassword(const std::string &path, const std::optional<std::string> &oldPassword,
                                 const std::string &newPassword, const std::string &target, std::string &error);

    // The bytes of an image that hold its key: the first kHeaderBytes.
    static constexpr size_t kHeaderBytes = 1024;
    // Re-wraps the key in `head`, the first kHeaderBytes of an image, in
    // place; every other byte of the image stays valid as it is. So a copy is
    // re-keyed while it streams past and never lies anywhere under the old
    // password. A header slot that cannot be read is cleared: no copy keeps
    // a wrap under the old password.
    static bool rekeyHeader(std::string &head, const std::optional<std::string> &oldPassword,
                            const std::string &newPassword, std::string &error);

    static std::optional<std::string> volumeName(const std::string &path, std::string &error);

    // For tests and the fuzz target: one entry of a crafted image, in the
    // order its index lists it.
    struct CraftedEntry
    {
        enum class Kind : unsigned char { File = 1, Folder = 2, Link = 3 };
        Kind kind = Kind::File;
        std::string path;
        std::string data; // a file's content, a link's target
    };
    // Writes an unencrypted image under a fixed volume key whose data area
    // holds the files of `entries`, one after the other, and whose index is
    // `index` when given (its plain bytes), else indexFor(entries): crafted
    // and fuzzed indexes reach the index reader and all that follows it.
    static bool writeCrafted(const std::string &path, const std::string &volumeName,
                             const std::vector<CraftedEntry> &entries, const std::optional<std::string> &index,
                             std::string &error);
    static std::string indexFor(const std::vector<CraftedEntry> &entries);
    // Of the links (path in a folder -> target as written), those that lead
    // out of that folder when followed, as an attach or a detach judges them.
    static std::set<std::string> linksLeadingOut(const std::map<std::string, std::string> &links);
    // Path components that the checks of where links lead have looked at
    // since the process began: bounds their work in tests without timing it.
    static uint64_t linkCheckSteps();

    // Iterations of PBKDF2-HMAC-SHA512 for new password keys.
    static constexpr unsigned kKdfIterations = 210000;
    // The most an image header may ask for (about a second of work); more is
    // damage, refused before any key is derived.
    static constexpr unsigned kMaxKdfIterations = 1000000;

    // The largest index an image may have, sealed: every reader takes a
    // larger one for damage, so a detach refuses a folder whose index would
    // be larger (naming the folder that makes it so) and changes nothing.
    static constexpr uint64_t kMaxIndexSize = uint64_t(256) << 20;
    // Tests lower it; it holds for the reader and the writer alike.
    static void setMaxIndexSize(uint64_t bytes);

    // Removes a folder with all it holds, however deep, never through a link
    // and never into another file system: what is mounted inside (a bind,
    // network or FUSE mount), and the folder itself where it is mounted,
    // stays as it is, rights included. Folders of this user's are given what
    // emptying them takes (the user may have made them read-only); an entry
    // that will not go is passed over, and the result is false when
    // anything stays.
    static bool removeFolder(const std::string &path);
    // For tests: the folders for which `other(device, inode)` holds count as
    // lying on another file system, for every removal; none resets.
    static void setOtherFileSystemForTests(std::function<bool(uint64_t device, uint64_t inode)> other);
    // What a removal left: the folder, the first entries (relative to it,
    // empty for the folder itself) that would not go, how many in all, the
    // system's reason for the first, and how many of them are mounts (see
    // removeFolder), whose files go with them when the user removes the
    // folder before they are unmounted.
    struct LeftOver
    {
        static constexpr size_t kNamed = 20;
        std::string folder;
        std::vector<std::string> entries;
        size_t count = 0;
        int reason = 0;
        size_t mounts = 0;
    };
    // The allocated bytes of the files below a folder, however deep, links
    // not followed; folders that cannot be read count nothing.
    static uint64_t allocatedSize(const std::string &folder);

    // Removes staging folders of attaches and folders moved aside by detaches
    // whose process died ("." name ".attaching-" or ".removing-" pid …);
    // those of running processes are left, and so are those held. With
    // `untold`, what stays of them is handed back there, each folder once:
    // it is marked, so that later calls try again but hand it back no more
    // (the caller tells the user).
    static void removeStaleStagingFolders(const std::string &volumesRoot, std::vector<LeftOver> *untold = nullptr);
    // Removes what a writer of an image, or of a file into one, left in
    // `folder` when it was killed before its rename ("." name ".tmp-" pid
    // "-" …; a whole copy of an image, maybe, that never replaced it, which
    // is as it was before that write); those of running processes are left.
    // Only files go: a folder or link so named is the user's (see
    // removeStaleTemporaryItems for a folder that holds nothing of the
    // user's own).
    static void removeStaleTemporaries(const std::string &folder);
    // The parts of a hidden name that temporaryPath gives, "." name ".tmp-"
    // pid "-" twelve hex digits, or of one of that form with `mark` (of the
    // same length) in place of ".tmp-": the name it was made beside, cut
    // short where temporaryPath cuts a long one, and the pid. None for any
    // other name.
    struct TemporaryName
    {
        std::string of;
        std::string pid;
    };
    static std::optional<TemporaryName> temporaryName(const std::string &name, const char *mark = ".tmp-");
    // Renames without replacing an entry (where the file system lacks the
    // flag, through a hard link, not for a folder): 0, or the errno.
    static int renameNoReplace(int fromFolder, const char *from, int toFolder, const char *to);
    // As removeStaleTemporaries, for a folder whose entries are all this
    // program's own (a folder of the image's mount): what a copy or a
    // removal killed there left under such a name goes also when it is a
    // folder, with all it holds (see removeFolder). A listing that fails
    // part way removes nothing.
    static void removeStaleTemporaryItems(const std::string &folder);
    // The hidden name beside `path` that a writer fills before it renames
    // it into place, in the form removeStaleTemporaries knows.
    static std::string temporaryPath(const std::string &path);
    // Holds a folder that a detach moved aside while this process, and every
    // process it forks from now on, lives: a child that removes it after
    // the detaching process has ended is not taken for gone. The descriptor
    // of the hold, -1 when it cannot be taken; closing it lets go.
    static int holdMovedAside(const std::string &path);

    // After a password change: a mount record of this image without its
    // folder (left by a killed attach) holds the volume key for nothing and
    // is removed, so no key survives the change outside a live attach.
    static void removeUnusedMountRecord(const std::string &imagePath, const std::string &volumesRoot);
};

}
