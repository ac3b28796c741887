// Client: its folders in the document image and its deletion.

#include "model/Client.h"

#include "diskimage/DmgStorageManager.h"
#include "diskimage/StorageImage.h"
#include "model/CoreDataManager.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "store/Context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

namespace {

std::optional<QString> saveFolder()
{
    if (!TherapistManager::currentTherapist)
        return std::nullopt;
    return Therapist::saveFolder();
}

// The therapist's document image; described only, nothing is created.
std::optional<StorageImage> documentImage()
{
    if (!TherapistManager::currentTherapist)
        return std::nullopt;
    return Therapist::documentImage();
}

std::optional<QUrl> fileUrl(const std::optional<QString> &path)
{
    return path ? std::optional<QUrl>(QUrl::fromLocalFile(*path)) : std::nullopt;
}

// Removes the folder with its content, never what a link points to.
bool removeFolder(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        QFile link(path);
        if (link.remove())
            return true;
        *error = link.errorString();
        return false;
    }
    if (!info.isDir()) {
        *error = QStringLiteral("Folder does not exist: ") + logName(info.fileName());
        return false;
    }
    if (QDir(path).removeRecursively())
        return true;
    *error = QStringLiteral("Folder could not be removed completely: ") + logName(info.fileName());
    return false;
}

}

std::optional<QUrl> Client::folderURL() const
{
    const auto image = documentImage();
    return image ? fileUrl(DmgStorageManager::clientFolderPath(*image, id())) : std::nullopt;
}

std::optional<QUrl> Client::sessionRecordingsURL() const
{
    const auto image = documentImage();
    return image ? fileUrl(DmgStorageManager::clientSessionFolderPath(*image, id(), QStringLiteral("SessionRecordings")))
                 : std::nullopt;
}

std::optional<QUrl> Client::voiceProtocolsURL() const
{
    const auto image = documentImage();
    return image ? fileUrl(DmgStorageManager::clientSessionFolderPath(*image, id(), QStringLiteral("VoiceProtocolls")))
                 : std::nullopt;
}

std::optional<StorageImage> Client::storageImage() const
{
    const auto folder = saveFolder();
    if (!folder)
        return std::nullopt;
    return StorageImage::clientImage(*folder, id(), AppState::dataKey);
}

void Client::deleteClient()
{
    const char *function = "delete()";
    const auto image = documentImage();
    // The folders are named by the id: anything but one plain name of the
    // client's own could reach the whole image or its other folders, so such
    // an id removes no folder at all.
    if (!DmgStorageManager::isValidClientId(id())) {
        LOG_ERROR_IN(function, QStringLiteral("Client folders not removed: the client id is not a folder name of its own"));
    } else if (!image) {
        LOG_ERROR_IN(function, QStringLiteral("Client folders not removed: no save folder"));
    } else if (DmgStorageManager::attach(*image)) {
        // Only inside this practice's image: the folder at the mount path may
        // hold another image, whose folders of the same name are not ours.
        QString error;
        if (!removeFolder(*DmgStorageManager::clientFolderPath(*image, id()), &error))
            ::LogError(__FILE__, __LINE__, function, ::ErrorDescription{error},
                       QStringLiteral("Error on deleting clients documents"));
        const QString sessionFolder = image->mountUrl.toLocalFile() + QLatin1Char('/') + id();
        const QFileInfo info(sessionFolder);
        if (info.exists() || info.isSymLink()) {
            QString sessionError;
            if (!removeFolder(sessionFolder, &sessionError)) {
                LOG_ERROR_E_IN(function, sessionError);
                std::fprintf(stderr, "%s\n", qPrintable(LogManager::shown(sessionError)));
            }
        }
        DmgStorageManager::detach(*image);
    }

    store::Context *context = CoreDataManager::shared().contextUserData();
    const QList<Session *> clientSessions = prop_sessions();
    if (Therapist *owner = TherapistManager::currentTherapist)
        owner->removeClient(this);
    if (auto error = context->deleteObject(this))
        LOG_ERROR_E_IN(function, error->description);
    for (Session *s : clientSessions) {
        if (!s->isDeleted()) {
            if (auto error = context->deleteObject(s))
                LOG_ERROR_E_IN(function, error->description);
        }
    }
    CoreDataManager::shared().SaveData();
}
