#pragma once
// Static operations on disk images, each one run of the hdiutil tool through
// Shell. They block until the tool has ended.

#include "diskimage/StorageImage.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class DmgStorageManager
{
public:
    static void create(const StorageImage &image);
    // The same, with the tool's answer (without names) when the image was not made.
    static bool create(const StorageImage &image, QString &error);
    static void createSparseImage(const QString &path, const QString &volumeName);

    static bool attach(const StorageImage &image);
    // The same for a caller that tells a failure in its own notice: nothing
    // is shown, and `why` gets the reason in the user's words (a full disk
    // in ours, not in the tool's).
    static bool attach(const StorageImage &image, QString *why);
    static bool attachDMGPW(const QString &name);
    static bool attachPW(const QString &name);
    static bool attach(const QUrl &url);
    static bool attach(const QUrl &url, const QString &password);

    // For backups and restores: the mount folder goes below `volumesRoot` (a
    // private staging folder of that run, on the store's file system) instead
    // of the program's folder of mounted images. Returns the folder the tool
    // printed; none with the tool's answer (a wrong password included),
    // without names, as it goes to the log.
    static std::optional<QString> attachBelow(const QUrl &url, const std::optional<QString> &password,
                                              const QString &volumesRoot, QString &error);
    static bool detachBelow(const QString &mountFolder, const QString &volumesRoot, QString &error);

    static void detach(const StorageImage &image);
    static void detach(const QString &name);
    // Detaches every "SV_" volume, and the document image where a run that
    // died left it attached. false when one stays attached: its detach
    // failed, or another program holds a document of it open for writing
    // and the user chose to wait (those in `stillOpen`, as "<volume>/<path>").
    // Whatever needs the images closed must not go on then: their newest
    // documents are only in the mount folder. Why the tool refused a detach
    // goes to `refused`; without it the user is told at once.
    static bool detachAllMountedDevices(QStringList *stillOpen = nullptr, QString *refused = nullptr);

    static bool isEncrypted(const QUrl &url);
    static void compact(const StorageImage &image);
    // hdiutil's error output; none when it is not valid UTF-8.
    static std::optional<QString> chpass(const StorageImage &image, const QString &newPassword);
    // A text of the tool as the log takes it: each name of the user's folders
    // and files it quotes marked (logName).
    static QString markedNames(const QString &toolText);
    static bool ChangePass(StorageImage &image, const QString &newPassword, const QUrl &outputPath);

    static bool copyDocumentToSVFiles(const QUrl &sourcePath, const QUrl &targetPath, bool keepMounted, bool retry);
    // false when the file is still there afterwards (a file already gone
    // counts as removed); a file outside the image is never touched.
    static bool deleteAudioFile(const QUrl &path);
    // Whether the file lies below the image's mount folder.
    static bool isInsideImage(const StorageImage &image, const QUrl &file);
    // `delete(image:)`; the word is taken in C++.
    static void deleteImage(const StorageImage &image);
    static quint64 folderSize(const QUrl &url);

    // The practitioner's document image (what the therapist record hands
    // out), its file created first when missing. None without a save folder.
    // Without a data key the descriptor has no password and the file is not
    // created: the document image is never made unencrypted.
    static std::optional<StorageImage> documentImage();
    static std::optional<StorageImage> documentImage(const QString &saveFolder);
    // The practitioner's document image when it is attached now; creates nothing.
    static std::optional<StorageImage> attachedDocumentImage();

    // A client's document folder "Clients/SV_<id>" and its session folders
    // "<id>/SessionRecordings", "<id>/VoiceProtocolls" below the mount folder;
    // none for an id that is not one plain name.
    static std::optional<QString> clientFolderPath(const StorageImage &image, const QString &clientId);
    static std::optional<QString> clientSessionFolderPath(const StorageImage &image, const QString &clientId,
                                                          const QString &subfolder);
    // One plain name that names no folder of the image's own layout.
    static bool isValidClientId(const QString &clientId);
    // One plain name: not empty, no "/", no NUL, not "." or "..".
    static bool isPlainFileName(const QString &name);
    // Attaches the image and makes the client's document folder inside it.
    // Without an attached image nothing is created and none is returned.
    static std::optional<QString> openClientDocumentsFolder(const StorageImage &image, const QString &clientId);
    // Makes the folder and its missing parents, but only below the mount
    // folder of an attached image; never the mount folder itself.
    static bool makeFolderInsideImage(const StorageImage &image, const QString &folderPath, QString &error);

    // Where mount folders go ("/Volumes" elsewhere); handed to the tool as
    // SORVALIN_VOLUMES_ROOT. Refused inside ~/.Sorvalin.
    static bool setVolumesRoot(const QString &root);
    static QString volumesRoot();
    // The record side tells where the current practitioner's save folder is.
    static void setSaveFolderProvider(std::function<std::optional<QString>()> provider);
    // How an attach failure reaches the user (the shell posts a notification).
    static void setNotifier(std::function<void(const QString &header, const QString &body)> notifier);
    // What the user answers when a detach is refused because another program
    // holds files of the image open for writing.
    enum class OpenFilesAnswer {
        TryAgain,     // they are closed now: the detach runs again
        KeepAttached, // later: the image stays attached and keeps every save
        DetachAnyway, // the files go into the image as they are; later saves of them are lost
    };
    // How that refusal reaches the user: `files` as "<volume>/<path>". Called
    // on the main thread only; elsewhere, or unset, the image stays attached
    // until the next detach.
    static void setBusyHandler(std::function<OpenFilesAnswer(const QStringList &files)> handler);
};
