#pragma once
// Imports the backup (".sv") of the Windows edition into the logged-in
// practice: the practitioner profile with its transactions replaces the
// current one, every current client goes and the backup's clients come in
// with their sessions, diagnoses, medications and recordings.
//
// The archive is unpacked into a private folder of its own, removed on every
// path, and every record is read and checked before anything current is
// touched: a damaged or hostile archive or profile changes nothing, a bad
// client file leaves that client out. The new document image is built beside
// the current one and takes its place by a rename once the new records are
// saved; until then a copy of the store and the current image wait in the
// staging folder with a swap record (SwapJournal), so a run that dies leaves
// the old practice or the imported one, never the records of one with the
// documents of the other. The whole run is wrapped in a safety backup.
// Everything runs on the main thread with modal alerts; the program closes
// its main window at the end.

#include "backup/WindowsExportDecoder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class Client;
class StorageImage;
class Therapist;

class WinToMacConverter
{
public:
    // A record file larger than this is a bad record.
    static constexpr qint64 maxRecordSize = 64ll * 1024 * 1024;

    // The open panel; the window layer installs the real one. Unset, the
    // installed FilePicker is asked.
    static inline std::function<std::optional<QUrl>()> chooseBackupFile;

    // How far an import is: `text` at `percent`; -1 ends the display. The
    // window layer installs one that shows it over the window without taking
    // input (the records are worked on this thread).
    static inline std::function<void(const QString &text, int percent)> showProgress;

    // Asked before a practice that holds clients, transactions or trips is replaced.
    static const QString replaceQuestion;

    // The whole import with its dialogs.
    void StartImport();

    struct Outcome
    {
        bool allClientsImported = false;
        bool therapistRead = false;
        // The data were replaced and could not be put back as they were.
        bool changedData = false;
    };
    // Reads and checks the archive, then replaces the data. Public for the
    // benchmark, which runs it without dialogs around it.
    Outcome ImportArchive(const QString &archivePath);

private:
    struct CheckedBackup
    {
        WindowsExport::TherapistFile therapist;
        // One per entry of "Clients", none where its file failed.
        QList<std::optional<WindowsExport::ClientFile>> clients;
    };

    struct Swap;

    std::optional<QUrl> SelectBackupFile();
    bool PrepareSwap(Swap &swap, QString &error);
    void AbandonPreparedSwap(Swap &swap);
    bool CommitSwap(Swap &swap, QString &error);
    bool RollBackSwap(Swap &swap);
    std::optional<CheckedBackup> ReadAndCheck(const QString &folder);
    std::optional<WindowsExport::ClientFile> ReadClient(const QString &folder, const QString &listedName);
    Therapist *ReplaceTherapist(const WindowsExport::TherapistFile &file);
    static void Progress(const QString &text, int percent);
    // `image` is the document image as the sessions will find it; the
    // recordings go into `stagedMount`, the new image being built.
    Client *DeserializeClient(const WindowsExport::ClientFile &file, const QString &folder, const StorageImage &image,
                              const QString &stagedMount);
    void CopyAudioFiles(Client *client, const WindowsExport::ClientFile &file, const QString &folder,
                        const StorageImage &image, const QString &stagedMount);
};
