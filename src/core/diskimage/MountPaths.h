#pragma once
// Where mounted images live and which names are allowed there. Shared by the
// disk-image tool and the app so both agree on the folder without talking.

#include <cstdint>
#include <string>

namespace diskimage {

// $XDG_RUNTIME_DIR/Sorvalin/Volumes; without a runtime folder a per-user folder in /tmp.
std::string defaultVolumesRoot();
// SORVALIN_VOLUMES_ROOT when set, else the default.
std::string volumesRootFromEnvironment();
// Creates the folder with its parents and makes it 0700; refuses a symlink
// or a folder of another user.
bool ensureVolumesRoot(const std::string &root, std::string &error);

// One plain path component: no "/", not "." or "..", not hidden, not empty.
bool isValidVolumeName(const std::string &name);
// A relative path whose every component is a real name: nothing can climb out
// of the folder it is joined to.
bool isSafeRelativePath(const std::string &path);

// Absolute, "." and ".." resolved lexically, no trailing "/".
std::string normalizedAbsolute(const std::string &path);
// true when `path` is `folder` itself or lies below it (lexically, after normalising).
bool isInside(const std::string &path, const std::string &folder);

// Whether `path` names the image file a mount record names as `recordedPath`:
// the one file (device and inode), reached through the one name. A file with
// a second name (a hard link, as the restore of a backup makes) is another
// image under that name: a detach writes back through the recorded name only.
bool isSameImageFile(const std::string &recordedPath, const std::string &path);

// The line start by which a detach names, on standard output, what the image
// could not take (a pipe, a socket, a device, a link out of the folder), and
// an attach a link of the image that it did not make (one out of the folder);
// the path follows.
inline constexpr const char *kLeftOutPrefix = "nicht übernommen: ";
// The line start by which a detach refused as busy names, on standard
// output, a file that another program holds open for writing.
inline constexpr const char *kOpenForWritingPrefix = "geöffnet: ";
// Set to "1" in the tool's environment, a detach also writes back files that
// another program holds open for writing, as they are now, and goes on.
inline constexpr const char *kDetachOpenFilesVariable = "SORVALIN_DETACH_OPEN_FILES";
// The line start by which attach names, on standard output, a file whose data
// in the image are damaged: it is left out, everything else is attached.
inline constexpr const char *kDamagedFilePrefix = "beschädigt: ";

// The tool's answers that callers tell apart: a password that does not open
// the image, an image whose own bytes are damaged or cut off, one that holds
// damaged files, one attached elsewhere.
inline constexpr const char *kWrongPasswordAnswer = "Falsches Passwort oder beschädigtes Image";
inline constexpr const char *kDamagedAnswer = "Das Image ist beschädigt";
inline constexpr const char *kNotAnImageAnswer = "Die Datei ist kein Sorvalin-Image oder beschädigt";
inline constexpr const char *kDamagedFilesAnswer = "Das Image enthält beschädigte Dateien";
inline constexpr const char *kBusyAnswer = "Ressource belegt";
// The reason the tool gives for a write that found no room left (a full
// disk or quota), which the program tells in words of its own.
inline constexpr const char *kNoSpaceAnswer = "Kein Platz auf dem Datenträger";
// What an attach could not write beside the image file: its note that the
// image is attached. Everything else it writes goes below the folder of
// mounted images.
inline constexpr const char *kNotRecordedAnswer = "Das Image kann nicht als eingebunden vermerkt werden";
// The system's reason for `error` as the tool gives it: kNoSpaceAnswer for
// a full disk or quota, else the program's German words for it
// (germanSystemErrorText), else the C library's text.
std::string systemReason(int error);
// Whether the tool's error text says the image is damaged or incomplete (not
// that the password is wrong).
bool isDamagedAnswer(const std::string &errorText);
// A path or a name of the user's folders and files in a text of the tool:
// between „ and “, a “ of the name itself written ”, so that the program
// reading the text finds where each name ends.
std::string quotedName(const std::string &name);

std::string mountRecordPath(const std::string &root, const std::string &volumeName);
// Held while one tool run attaches or detaches that volume.
std::string mountLockPath(const std::string &root, const std::string &volumeName);
// Beside the image file: the mount folder that holds the image while it is
// attached, whichever folder of mounted images that lies in, and the program
// it is held for. Named by the file's device and inode, so that every name
// of the file in that folder (a hard link too) finds the one record; empty
// when the file cannot be read.
std::string holderRecordPath(const std::string &imagePath);
// The same for the file that had this device and inode at that path.
std::string holderRecordPath(const std::string &imagePath, uint64_t device, uint64_t inode);
// Where the program kept that record before it was named by device and
// inode: ".<image file name>.attached" beside the image.
std::string legacyHolderRecordPath(const std::string &imagePath);

}
