#pragma once
// A file name in a folder of its own in the system's temporary folder; the
// file itself is made by whoever uses the name.

#include <QString>

#include <optional>

struct TemporaryFile
{
    QString directoryURL;
    QString fileURL;

    // Removes the folder with everything in it; the error text on failure.
    std::optional<QString> deleteDirectory() const;

    // A new private folder (no preferred name) and the file name in it.
    static std::optional<TemporaryFile> make(const QString &fileName, QString &error);
};
