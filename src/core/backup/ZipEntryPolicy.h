#pragma once
// Which entry names of a ZIP archive may be unpacked below a target folder.
// One rule for every archive the program reads (backups, safety backups,
// the Windows edition's ".sv" files), so an unpacking can never write
// outside its folder: a name that is empty, absolute, starts with a drive
// letter ("C:"), holds a NUL, an empty, "." or ".." part, or a backslash
// where backslashes are no separators is refused.

#include <QString>

#include <optional>

namespace ZipEntryPolicy {

// The most entries an archive may have. Our backups hold a handful, backups
// of old versions one per document, the Windows edition's exports one per
// file; an archive with more is refused by its central directory's count,
// before one entry is read.
inline constexpr quint64 kMaxEntries = 100000;

enum class Separators {
    Slash,            // our own archives: a backslash is refused
    SlashOrBackslash, // Windows tools write "\" between folders
};

struct EntryPath
{
    QString path; // relative, "/" between parts, no trailing "/"
    bool isFolder = false;
};

// The entry's path below the target folder, or none when the name is refused.
std::optional<EntryPath> entryPath(const QString &rawName, Separators separators);

}
