/*
 * Pairs a file path with a fresh temporary folder of its own, so that deleting the folder removes
 * the file too.
 */
#include "backup/TemporaryFile.h"

#include "shell/GeneralHelpers.h"

#include <QDir>

std::optional<QString> TemporaryFile::deleteDirectory() const
{
    // A folder that is already gone counts as removed.
    if (QDir(directoryURL).removeRecursively())
        return std::nullopt;
    return QStringLiteral("Could not remove %1").arg(directoryURL);
}

std::optional<TemporaryFile> TemporaryFile::make(const QString &fileName, QString &error)
{
    const TemporaryDirectoryResult made = urlForUniqueTemporaryDirectory();
    if (!made.path) {
        error = made.error;
        return std::nullopt;
    }
    return TemporaryFile{*made.path, QDir(*made.path).filePath(fileName)};
}
