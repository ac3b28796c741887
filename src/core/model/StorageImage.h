#pragma once
// Descriptor of one encrypted disk image: where its file lies and where it
// is mounted. Making, attaching and detaching images is the disk-image tool's.

#include <QString>

#include <optional>

struct StorageImage
{
    QString name;                    // volume name
    QString exten;                   // "sparseimage" or "dmg"
    std::optional<QString> password; // the data key; never logged
    QString fileUrl;                 // the image file
    QString mountUrl;                // the mount point below volumesRoot()

    // Where images are mounted: SORVALIN_VOLUMES_ROOT when set, else
    // $XDG_RUNTIME_DIR/Sorvalin/Volumes.
    static QString volumesRoot();
};
