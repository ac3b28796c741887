/*
 * Turns the raw name of a ZIP entry into a relative path with "/" separators, or refuses it.
 * Backslashes are settled first, so the later checks see one form.
 */
#include "backup/ZipEntryPolicy.h"

#include "diskimage/MountPaths.h"

namespace ZipEntryPolicy {

std::optional<EntryPath> entryPath(const QString &rawName, Separators separators)
{
    QString name = rawName;
    if (name.contains(QChar(0)))
        return std::nullopt;
    if (name.contains(QLatin1Char('\\'))) {
        if (separators == Separators::Slash)
            return std::nullopt;
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    EntryPath entry;
    entry.isFolder = name.endsWith(QLatin1Char('/'));
    // Only one slash goes: "docs/" becomes "docs", while "/" becomes empty and is refused below.
    if (entry.isFolder)
        name.chop(1);
    // "C:x" and "C:/x" name another drive's folder on the system that wrote them.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return std::nullopt;
    if (name.isEmpty() || !diskimage::isSafeRelativePath(name.toStdString()))
        return std::nullopt;
    entry.path = name;
    return entry;
}

}
