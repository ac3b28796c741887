#include "diskimage/StorageImage.h"

#include "diskimage/DmgStorageManager.h"

#include <QDir>
#include <QFileInfo>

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
    // The first folder named like the mount folder is where the image was
    // mounted then: the image's own folders are clients' ids and fixed names.
    const QString volume = QLatin1Char('/') + QFileInfo(mount).fileName() + QLatin1Char('/');
    const qsizetype at = path.indexOf(volume);
    if (at < 0)
        return stored;
    return QUrl::fromLocalFile(mount + path.mid(at + volume.size() - 1));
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
