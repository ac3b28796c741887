// Ladder steps on disk images: old ".dmg" images become sparse images, and the
// images older versions kept per client are copied into the document image.
// A document is never given up: an old image goes only after its content
// has arrived, and a client is raised only after its copy.

#include "backup/LadderSteps.h"
#include "backup/VersionUpdater.h"

#include "backup/BackupManager.h"
#include "backup/FileOperations.h"
#include "diskimage/DiskImage.h"
#include "diskimage/DmgStorageManager.h"
#include "model/Client.h"
#include "model/Therapist.h"
#include "shell/AppState.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/SetupProgress.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

namespace {

void reportConversionFailure()
{
    MessageBox::Show(LadderTexts::conversionFailure());
    if (AppState::closeMainWindowAction)
        AppState::closeMainWindowAction();
}

// A failure of the file work around one image: the step ends.
void reportFileFailure(const QString &description)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    std::fputs(qPrintable(QStringLiteral("Error while enumerating files ") + documents + QStringLiteral(": ")
                          + LogManager::shown(description)
                          + QLatin1Char('\n')),
               stdout);
    std::fflush(stdout);
    reportConversionFailure();
}

// What counts is that the mount path is gone, not what detach returns: the next image may be
// mounted under the same name.
bool unmounted(const QString &name)
{
    DmgStorageManager::detach(name);
    return !QFileInfo::exists(DmgStorageManager::volumesRoot() + QLatin1Char('/') + name);
}

bool copyContent(const QString &from, const QString &to)
{
    // A hook that is set and returns true makes the copy fail before anything is written, so the
    // failure paths can be exercised.
    if (VersionUpdater::failImageCopy && VersionUpdater::failImageCopy(from, to)) {
        LOG_ERROR(QStringLiteral("Copy failed (injected)"));
        return false;
    }
    return BackupManager::copyContentOf(QUrl::fromLocalFile(from), QUrl::fromLocalFile(to));
}

// Failed lets the remaining images have their turn but makes the step return false; StepEnds stops
// at once. Converted also covers an image passed over because its sparse image exists.
enum class Outcome { Converted, Failed, StepEnds };

// One ".dmg" in the save folder to "<name>.sparseimage" through a temporary copy.
Outcome convertImage(const QString &saveFolder, const QString &fileName)
{
    // Cuts off ".dmg", so "Audio.dmg" gives "Audio", which names the image, its mount path and the
    // new sparse image. The caller passes only names longer than the suffix.
    const QString name = fileName.chopped(4);
    const QString dmg = saveFolder + QLatin1Char('/') + fileName;
    const QString sparse = saveFolder + QLatin1Char('/') + name + QStringLiteral(".sparseimage");
    if (QFileInfo::exists(sparse)) {
        // Creating over it would wipe an image in use ("SV_Files.dmg" beside the document image).
        LOG_ERROR(QStringLiteral("Not converted: a sparse image of the name ") + logName(name) + QStringLiteral(" exists already"));
        return Outcome::Converted;
    }
    const TemporaryDirectoryResult temporary = urlForUniqueTemporaryDirectory();
    if (!temporary.path) {
        reportFileFailure(temporary.error);
        return Outcome::StepEnds;
    }
    const QString copy = *temporary.path;
    const QString mount = DmgStorageManager::volumesRoot() + QLatin1Char('/') + name;
    if (!DmgStorageManager::attachDMGPW(name)) {
        LOG_ERROR(QStringLiteral("Error migrating (attach SV_Files)"));
        reportConversionFailure();
        // Nothing has been copied yet, so the temporary folder is empty and rmdir, which removes
        // empty folders only, can take it away.
        QDir().rmdir(copy);
        return Outcome::Failed;
    }
    const bool copiedOut = copyContent(mount, copy);
    // The detach is tested first so that it also runs after a failed copy. The sparse image mounts
    // at the same path, which must be free by then.
    if (!unmounted(name) || !copiedOut) {
        LOG_ERROR(QStringLiteral("Error migrating: the content of ") + logName(name) + QStringLiteral(" could not be read"));
        reportConversionFailure();
        return Outcome::Failed;
    }
    DmgStorageManager::createSparseImage(saveFolder + QLatin1Char('/') + name, name);
    // A folder at the mount path that is not this image unpacked (one without
    // a record counts as attached) would take the documents in plain.
    if (!QFileInfo::exists(sparse) || !DmgStorageManager::attachPW(name)
        || !diskimage::DiskImage::mountHoldsImage(QFile::encodeName(mount).toStdString(),
                                                  QFile::encodeName(sparse).toStdString())
                .value_or(false)) {
        // When mountHoldsImage gives no answer it counts as no, so copying goes on only with a
        // confirmed mount.
        LOG_ERROR(QStringLiteral("Error migrating (attach sv_files)"));
        reportConversionFailure();
        QFile::remove(sparse); // only what this run made; the ".dmg" stays
        return Outcome::Failed;
    }
    const bool copiedIn = copyContent(copy, mount);
    if (!unmounted(name) || !copiedIn) {
        LOG_ERROR(QStringLiteral("Error migrating: the content of ") + logName(name) + QStringLiteral(" could not be written"));
        reportConversionFailure();
        // An incomplete sparse image is removed only once its mount path is gone, not from under a
        // mounted volume.
        if (!QFileInfo::exists(mount))
            QFile::remove(sparse);
        return Outcome::Failed;
    }
    QString error;
    // The old image goes first. If it cannot be removed, the temporary copy is left too, and the
    // step ends although the sparse image has been filled.
    if (!FileOperations::removeItem(dmg, error) || !FileOperations::removeItem(copy, error)) {
        reportFileFailure(error);
        return Outcome::StepEnds;
    }
    return Outcome::Converted;
}

bool copyClientImage(const Client *client, const StorageImage &old, const StorageImage &documents)
{
    const std::optional<QUrl> folderUrl = client->folderURL();
    const QString folder = folderUrl ? folderUrl->toLocalFile() : QString();
    // An empty error means all is well so far: each later stage runs only while it is empty, and
    // the text left at the end decides the result.
    QString error;
    // Only inside the attached document image: never a plain folder at its mount path.
    if (folder.isEmpty() || !DmgStorageManager::makeFolderInsideImage(documents, folder, error))
        error = QStringLiteral("The client's document folder cannot be made: ") + error;
    const QString source = old.mountUrl.toLocalFile();
    QDir dir(source);
    if (error.isEmpty() && !dir.isReadable())
        error = QStringLiteral("The client's old image cannot be listed");
    if (error.isEmpty()) {
        const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : entries) {
            const QString target = folder + QLatin1Char('/') + name;
            // Entries with a leading dot are not taken over. An entry already at the target is not
            // overwritten, so a second try after a failure goes on with those still absent.
            if (name.startsWith(QLatin1Char('.')) || QFileInfo::exists(target))
                continue;
            if (!FileOperations::copyItem(source + QLatin1Char('/') + name, target, error))
                break;
        }
    }
    if (error.isEmpty())
        return true;
    LOG_ERROR_E(error);
    MessageBox::Show(LadderTexts::copyFailure());
    return false;
}

}

namespace LadderSteps {

bool dmgToSparseImages(LadderRun &run)
{
    QStringList images;
    const QFileInfoList entries =
        QDir(run.saveFolder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Takes plain files with the lower-case suffix; a folder of that name, or a file called just
    // ".dmg", is passed over.
    for (const QFileInfo &entry : entries)
        if (entry.isFile() && entry.fileName().endsWith(QLatin1String(".dmg")) && entry.fileName().size() > 4)
            images.append(entry.fileName());
    if (images.isEmpty())
        return true;
    MessageBox::Show(QStringLiteral("Sorvalin verwendet nun für Audiofiles und Dokumente eine speicherplatzschonendere "
                                    "Methode zum Aufbewahren Ihrer Daten.\nWir müssen kurz ihre alten Daten "
                                    "konvertieren. Dies kann je Anzahl der gespeicherten Dokumente einige Minuten dauern."));
    bool ok = true;
    for (const QString &image : std::as_const(images)) {
        const Outcome outcome = convertImage(run.saveFolder, image);
        if (outcome == Outcome::StepEnds)
            return false;
        // convertImage has already run here, so one failure does not keep later images from being
        // tried: Converted, Failed, Converted handles all three and returns false.
        ok = ok && outcome == Outcome::Converted;
    }
    return ok;
}

bool clientImagesIntoDocuments(LadderRun &run)
{
    QList<Client *> clients = run.clients();
    clients.removeIf([](const Client *c) { return c->version() >= 14; });
    if (clients.isEmpty())
        return true;
    const StorageImage documents = run.therapist->storageImage();
    // The document image is attached once for all clients; a failure matters only when a client
    // with an old image turns up.
    const bool attached = DmgStorageManager::attach(documents);
    bool noticeShown = false;
    for (Client *c : std::as_const(clients)) {
        SetupProgress::keepAnswering();
        const std::optional<StorageImage> old = c->storageImage();
        // Nothing to copy: the client is passed over and its version stays as it is.
        if (!old || !old->fileExists())
            continue;
        // Held by another running program, say: nothing is copied and no
        // client raised; the step runs again at the next start.
        if (!attached) {
            LOG_ERROR(QStringLiteral("The document image is not attached; the client images are copied later"));
            MessageBox::Show(LadderTexts::copyFailure());
            return false;
        }
        if (!noticeShown) {
            MessageBox::Show(QStringLiteral("Durch dieses Update werden die Daten effizienter gespeichert. Die Daten werden "
                                            "nun konvertiert. Dies kann einige Minuten dauern.\n Bitte schließen Sie "
                                            "Sorvalin nicht."));
            noticeShown = true;
        }
        // The old image must be attached before its folder can be listed. On failure the version
        // stays below 14, so this client still counts as not done.
        if (!DmgStorageManager::attach(*old) || !copyClientImage(c, *old, documents))
            return false;
        // Saved client by client, so copies already made keep their version 14 when a later one
        // fails.
        c->setVersion(14);
        if (!run.save())
            return false;
    }
    return true;
}

}
