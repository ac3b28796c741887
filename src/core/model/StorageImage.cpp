/*
 * Picks the folder for mounted images, reading the environment at each call; a variable set to
 * nothing counts as unset.
 */
#include "model/StorageImage.h"

#include <QDir>
#include <QStandardPaths>

QString StorageImage::volumesRoot()
{
    const QString configured = qEnvironmentVariable("SORVALIN_VOLUMES_ROOT");
    if (!configured.isEmpty())
        return configured;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("Sorvalin/Volumes"));
}
