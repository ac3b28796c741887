/*
 * Names, copies and removes the files of a session within the therapist's document image. Removal
 * first checks that the location lies inside the image, and both a missing copy folder and a
 * location outside are logged and answered with false.
 */
#include "protocols/SessionFiles.h"

#include "diskimage/DmgStorageManager.h"
#include "shell/LogManager.h"

#include <QFileInfo>

namespace SessionFiles {

QString fileName(const QString &sessionId, const QString &suffix, const QUrl &source)
{
    // Only the part after the last dot counts as extension, so "a.tar.gz" gives "gz".
    return sessionId + suffix + QLatin1Char('.') + QFileInfo(source.toLocalFile()).suffix();
}

bool copyIn(const QUrl &source, const std::optional<QUrl> &folder, const QString &name, QUrl &stored)
{
    if (!folder) {
        LOG_ERROR_IN("copyIn", QStringLiteral("No folder in the document image"));
        return false;
    }
    const QUrl target = QUrl::fromLocalFile(folder->toLocalFile() + QLatin1Char('/') + name);
    if (!DmgStorageManager::copyDocumentToSVFiles(source, target, false, false))
        return false;
    // Set only after the copy succeeded, so a failed call leaves the caller's location as it was.
    stored = target;
    return true;
}

bool isInsideImage(const QUrl &file, const char *function)
{
    // Without a document image no location counts as inside, so remove() then deletes nothing.
    const auto image = DmgStorageManager::documentImage();
    if (image && DmgStorageManager::isInsideImage(*image, file))
        return true;
    LOG_ERROR_IN(function, QStringLiteral("Session file outside the document image"));
    return false;
}

bool remove(const QUrl &file)
{
    if (!isInsideImage(file, "DeleteSessionFile(getter:setter:)"))
        return false;
    return DmgStorageManager::deleteAudioFile(file);
}

QString removalQuestion(const QUrl &file)
{
    return QStringLiteral("Soll die Datei ") + QFileInfo(file.toLocalFile()).fileName()
        + QStringLiteral(" wirklich unwiderruflich gelöscht werden?");
}

} // namespace SessionFiles
