/*
 * Copies session recordings and session documents from the mounted practice image into one audio
 * folder per client. exportTo stores the destination, attaches the image and runs exportClient for
 * each client, which filters sessions by period and hands the wanted files to copyOut. Failures
 * travel back as false, but one client's failure does not keep the next from being tried.
 */
#include "exports/ExportDokumentFiles.h"

#include "diskimage/DmgStorageManager.h"
#include "diskimage/StorageImage.h"
#include "exports/GeneralExportBaseObject.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/Extensions.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// One copy under a free name in `folder`; false after logging the reason.
bool copyOut(const QUrl &source, const QString &folder, const QString &baseName)
{
    if (!QDir().mkpath(folder)) {
        LOG_ERROR_E_IN("export(to:)", QStringLiteral("Cannot create ") + logName(folder));
        return false;
    }
    const QString suffix = QFileInfo(source.toLocalFile()).suffix();
    // QFile::copy refuses to overwrite an existing file, so a free name is found first. Only the
    // source's last suffix is kept, so "x.m4a" copied as "Session" becomes "Session.m4a".
    const QUrl target = uniqueFileURL(QUrl::fromLocalFile(folder + QLatin1Char('/') + baseName + QLatin1Char('.') + suffix));
    QFile file(source.toLocalFile());
    if (!file.copy(target.toLocalFile())) {
        LOG_ERROR_E_IN("export(to:)", Paths::copyErrorText(file));
        return false;
    }
    return true;
}

}

ExportDokumentFiles::ExportDokumentFiles(const QList<Client *> &clients_, bool exportSessionRecording_,
                                         bool exportDokumentFile_, const std::optional<QUrl> &baseDir_,
                                         const QDateTime &dtFrom_, const QDateTime &dtTo_)
    : clients(clients_), exportSessionRecording(exportSessionRecording_), exportDokumentFile(exportDokumentFile_),
      baseDir(baseDir_), dtFrom(dtFrom_), dtTo(dtTo_)
{
}

bool ExportDokumentFiles::exportTo(const QUrl &folder)
{
    baseDir = folder;
    // The files are read from the mount folder; without this practice's
    // image attached there (the failure is reported), nothing is copied.
    Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist || !DmgStorageManager::attach(therapist->storageImage()))
        return false;
    bool whole = true;
    // The &= does not short-circuit: the remaining clients are still exported after a failure, and
    // one false is enough to make the result false.
    for (Client *client : clients)
        whole &= exportClient(client);
    // The files are copied: an image that stays attached (a document still
    // open elsewhere) keeps its saves until a later detach.
    DmgStorageManager::detachAllMountedDevices();
    return whole;
}

// Relies on baseDir having been set by exportTo, as it is dereferenced without a check.
bool ExportDokumentFiles::exportClient(Client *client)
{
    const Person *person = client->person();
    const QString target =
        baseDir->toLocalFile() + QLatin1Char('/') + GeneralExportBaseObject::ClientFolderName(client) + QStringLiteral("/Audio");
    bool whole = true;
    for (Session *session : client->prop_sessions()) {
        const QDateTime when = session->prop_dateTime();
        // A session without a valid date belongs to no period and is skipped without counting as a
        // failure.
        if (!when.isValid() || when < dtFrom || when > dtTo)
            continue;
        // Checked only after the period, so a client with no name but no session in range raises
        // no message. The message appears once for each session in range.
        if (!person || !person->minimalName()) {
            MessageBox::Show(QStringLiteral("Fehler beim Kopieren der Audiofiles: KlientIn Name nicht gesetz"));
            whole = false;
            continue;
        }
        const QString name = safePathComponent(session->name());
        const QUrl recording = session->sessionRecording();
        // copyOut comes last in the condition, so it runs only for a file that exists in the
        // session and was asked for. The return skips this client's later sessions, and this
        // session's document as well.
        if (!recording.isEmpty() && exportSessionRecording && !copyOut(recording, target, name)) {
            MessageBox::Show(QStringLiteral("Fehler beim Kopieren der Audioaufnahme"));
            return false;
        }
        const QUrl document = session->sessionDocument();
        // The "_vp" ending keeps the document apart from the recording of the same session, as
        // both go into the same folder.
        if (!document.isEmpty() && exportDokumentFile && !copyOut(document, target, name + QStringLiteral("_vp"))) {
            MessageBox::Show(QStringLiteral("Fehler beim Kopieren des Sprachprotocols"));
            return false;
        }
    }
    return whole;
}
