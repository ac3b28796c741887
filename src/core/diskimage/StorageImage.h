#pragma once
// Descriptor of one disk image: what hdiutil is told to create, attach and
// detach. A plain value; `DmgStorageManager::ChangePass` re-points `fileUrl`.

#include <QString>
#include <QUrl>

#include <optional>

class StorageImage
{
public:
    StorageImage() = default;
    StorageImage(QString name, QString exten, std::optional<QString> password, QUrl fileUrl, QUrl mountUrl);

    QString name;
    QString exten;
    std::optional<QString> password;
    QUrl fileUrl;
    QUrl mountUrl;
    // Set for the document image: it is never created without a password.
    bool requiresPassword = false;

    bool fileExists() const;
    // Where a file recorded at `stored` below this image's mount folder lies
    // today. The mount folder depends on the runtime folder and the user
    // account, so a path recorded while the image was mounted elsewhere (an
    // earlier start, a restored backup of another account) is read below the
    // mount folder of today; any other path stays as it is, also one below a
    // folder of the user's that bears the mount folder's name.
    QUrl locate(const QUrl &stored) const;

    // The practitioner's document image "SV_Files.sparseimage" in the save
    // folder, mounted at volumesRoot/SV_Files. Creates nothing.
    static StorageImage documentImage(const QString &saveFolder, const std::optional<QString> &dataKey);
    // A client's image of older data versions, "SV_" + id.
    static StorageImage clientImage(const QString &saveFolder, const QString &clientId,
                                    const std::optional<QString> &dataKey);

    static inline const QString documentImageName = QStringLiteral("SV_Files");
};
