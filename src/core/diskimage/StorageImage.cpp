#include "diskimage/StorageImage.h"

#include "diskimage/DmgStorageManager.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

StorageImage::StorageImage(QString name, QString exten, std::optional<QString> password, QUrl fileUrl,
                           QUrl mountUrl)
    : name(std::move(name)),
      exten(std::move(exten)),
      password(std::move(password)),
      fileUrl(std::move(fileUrl)),
      mountUrl(std::move(mountUrl))
{
}

bool StorageImage::fileExists() const
{
    return QFileInfo::exists(fileUrl.toLocalFile());
}

QUrl StorageImage::locate(const QUrl &stored) const
{
    if (!stored.isLocalFile() || mountUrl.isEmpty())
        return stored;
    const QString mount = mountUrl.toLocalFile();
    const QString path = stored.toLocalFile();
    if (path.startsWith(mount + QLatin1Char('/')))
        return stored;
    // Where the program mounted the image then: below the runtime folder of
    // that start, or without one below /tmp/sorvalin-<uid>, as
    // diskimage::defaultVolumesRoot() places it. A folder of the user's own
    // that only bears the image's name is not the image.
    const QRegularExpression earlier(QStringLiteral("^(?:.*?/Sorvalin|/tmp/sorvalin-[0-9]+)/Volumes/")
                                     + QRegularExpression::escape(QFileInfo(mount).fileName())
                                     + QStringLiteral("(/.*)$"));
    const QRegularExpressionMatch match = earlier.match(path);
    if (!match.hasMatch())
        return stored;
    return QUrl::fromLocalFile(mount + match.captured(1));
}

StorageImage StorageImage::documentImage(const QString &saveFolder, const std::optional<QString> &dataKey)
{
    StorageImage image(documentImageName, QStringLiteral("sparseimage"), dataKey,
                       QUrl::fromLocalFile(QDir(saveFolder).filePath(QStringLiteral("SV_Files.sparseimage"))),
                       QUrl::fromLocalFile(DmgStorageManager::volumesRoot() + QLatin1Char('/') + documentImageName));
    image.requiresPassword = true;
    return image;
}

StorageImage StorageImage::clientImage(const QString &saveFolder, const QString &clientId,
                                       const std::optional<QString> &dataKey)
{
    const QString name = QStringLiteral("SV_") + clientId;
    // The leading point is how older versions recorded the kind of these images.
    StorageImage image(name, QStringLiteral(".sparseimage"), dataKey,
                       QUrl::fromLocalFile(QDir(saveFolder).filePath(name + QStringLiteral(".sparseimage"))),
                       QUrl::fromLocalFile(DmgStorageManager::volumesRoot() + QLatin1Char('/') + name));
    image.requiresPassword = true;
    return image;
}
