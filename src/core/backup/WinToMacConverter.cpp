#include "backup/WinToMacConverter.h"

#include "model/AccElement.h"
#include "backup/BackgroundWork.h"
#include "backup/BackupManager.h"
#include "backup/FileOperations.h"
#include "backup/RestoreRun.h"
#include "backup/StagingFolder.h"
#include "backup/StoreCopy.h"
#include "backup/SwapJournal.h"
#include "backup/ZipArchive.h"
#include "diskimage/DmgStorageManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Diagnostic.h"
#include "model/DrivingLog.h"
#include "model/Medic.h"
#include "model/OpenDocuments.h"
#include "model/ProtocolChangeTracker.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/SessionBoxesModel.h"
#include "protocols/Template.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/FilePicker.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "store/Context.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cstdio>

namespace {

const QString kStoreName = QStringLiteral("Sorvalin.sqlite");
const QString kTherapistFile = QStringLiteral("Therapist.data");
const QString kClientsFolder = QStringLiteral("Clients");
const QString kClientFile = QStringLiteral("ClientData.data");

store::Context *userData()
{
    return CoreDataManager::shared().contextUserData();
}

// The file as bytes; empty (logged) when it cannot be read or is larger than
// a record may be, so that its record fails to decode.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || info.size() > WinToMacConverter::maxRecordSize
        || !file.open(QIODevice::ReadOnly)) {
        LOG_ERROR_IN("ReadFile(fileToRead:)", QStringLiteral("Error while reading file"));
        return {};
    }
    return file.read(WinToMacConverter::maxRecordSize + 1);
}

bool importsEntry(const ZipArchive::Entry &e)
{
    return e.name == kTherapistFile || e.name == kClientsFolder || e.name.startsWith(kClientsFolder + QLatin1Char('/'));
}

// The template the older edition's two protocol lists fit: the standard one,
// whose boxes are the practice's short and long protocol headings, in the
// order the older edition kept its texts; else the first one.
std::shared_ptr<Template> importedSessionTemplate(const Therapist &therapist)
{
    const Settings *settings = therapist.settings();
    if (!settings)
        return nullptr;
    const SessionTemplateLibrary &library = settings->templateLibrary();
    if (auto standard = library.SessionTemplateWithId(QStringLiteral("Standardsessionv1")))
        return standard;
    return library.sessionTemplates.isEmpty() ? nullptr : library.sessionTemplates.first();
}

// One group's boxes as a new session gets them from its template, with the
// older edition's texts in its text boxes in order. Texts beyond the last
// text box go into it too, and a group without one keeps them in a box of
// their own (shown as a deleted box): nothing written is lost.
QList<ProtocolItem *> importedProtocols(const std::shared_ptr<Template> &tpl, int group, const QStringList &texts)
{
    QList<ProtocolItem *> items;
    SessionBoxesModel boxes;
    boxes.Setup({}, tpl && tpl->protocolStyles().size() > group ? tpl->protocolStyles().at(group)->protocolElementStyles()
                                                                : SessionBoxesModel::Styles{},
                [&items](ProtocolItem *item) {
                    if (!items.contains(item))
                        items.append(item);
                });
    QList<std::pair<ProtocolItem *, bool>> textBoxes; // the item, and whether it holds rich text
    for (const auto &box : boxes.items()) {
        const QString type = box->xmlProtocol->type().value_or(QString());
        if (box->protocolItem && (type == QLatin1String("MultilineTextBox") || type == QLatin1String("TextBox")))
            textBoxes.append({box->protocolItem, type == QLatin1String("MultilineTextBox")});
    }
    QStringList contents(std::max<qsizetype>(textBoxes.size(), 1));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QString &content = contents[std::min(i, contents.size() - 1)];
        if (texts.at(i).isEmpty())
            continue;
        content += (content.isEmpty() ? QString() : QStringLiteral("\n")) + texts.at(i);
    }
    if (textBoxes.isEmpty() && !contents.constFirst().isEmpty()) {
        auto *own = CoreDataManager::shared().contextUserData()->insert<ProtocolItem>();
        own->setXmlElementId(group == 0 ? QStringLiteral("WindowsImport_S") : QStringLiteral("WindowsImport_L"));
        own->setHeader(group == 0 ? QStringLiteral("Kurzprotokoll") : QStringLiteral("Langprotokoll"));
        textBoxes.append({own, true});
        items.append(own);
    }
    for (qsizetype i = 0; i < textBoxes.size(); ++i) {
        const auto [item, rich] = textBoxes.at(i);
        if (contents.at(i).isEmpty())
            continue;
        if (rich)
            item->setAttributedContent(RichText::fromPlainText(contents.at(i)));
        else
            item->setContent(contents.at(i));
    }
    return items;
}

}

const QString WinToMacConverter::replaceQuestion = QStringLiteral(
    "Der Import ersetzt alle Klienten, Sessions, Transaktionen, Fahrten und Dokumente dieser Praxis durch die "
    "Daten des Windows-Backups. Die bisherigen Daten sind danach nicht mehr vorhanden; legen Sie vorher ein Backup "
    "an, wenn Sie sie behalten möchten.\n\nWollen Sie die Daten der Windows-Version trotzdem importieren?");

std::optional<QUrl> WinToMacConverter::SelectBackupFile()
{
    if (chooseBackupFile)
        return chooseBackupFile();
    if (FilePicker *picker = FilePicker::installed())
        return picker->pickFile(QStringLiteral("Windows Backup auswählen"), false, QStringList{QStringLiteral("sv")});
    return std::nullopt;
}

void WinToMacConverter::StartImport()
{
    const Therapist *current = TherapistManager::currentTherapist;
    if (!current)
        return; // reached only from the main window, where somebody is logged in
    // Only a safety backup that the import itself deletes on success stands
    // between the practice and its replacement: the user says so first,
    // before anything is closed or written.
    const bool holdsRecords = !current->clients().isEmpty() || !current->accElements().isEmpty()
        || !current->accElementsSpendings().isEmpty() || !current->drivingLogs().isEmpty();
    if (holdsRecords && !MessageBox::Question(replaceQuestion, QStringLiteral("Bisherige Daten ersetzen?")))
        return;
    // The import replaces the document image: its newest documents must be
    // in it, and in the safety backup. A run that ends before it reads a
    // file leaves the documents folder open again, as the user had it.
    const std::optional<StorageImage> wasAttached = DmgStorageManager::attachedDocumentImage();
    if (!OpenDocuments::detachAllOrRefuse(
            QStringLiteral("Der Import wurde nicht gestartet; Ihre Daten sind unverändert.")))
        return;
    auto reattach = qScopeGuard([&wasAttached] {
        if (wasAttached)
            DmgStorageManager::attach(*wasAttached);
    });
    const std::optional<BackupManager::SafetyBackup> safety = BackupManager::createTmpBackup();
    if (!safety
        && !MessageBox::Question(QStringLiteral("Erstellen eines temporären Backups fehlgeschlagen. Sollte der Import "
                                                "fehlerhaft sein, können die lokalen Dateien nicht wieder hergestellt "
                                                "werden.\nTrotzdem fotsetzten?"),
                                 QStringLiteral("Fehler beim erstellen den temporören Backups")))
        return;
    CoreDataManager &manager = CoreDataManager::shared();
    manager.stopAutoSave();

    const std::optional<QUrl> chosen = SelectBackupFile();
    if (!chosen || !chosen->isLocalFile()) {
        // Nothing was touched: the safety backup has nothing to keep.
        if (safety)
            safety->deleteSafetyBackup();
        manager.startAutoSave();
        return;
    }

    // The main window closes after every outcome: nothing is opened again.
    reattach.dismiss();
    const Outcome outcome = ImportArchive(chosen->toLocalFile());
    if (outcome.therapistRead && outcome.allClientsImported) {
        MessageBox::Show(QStringLiteral("Import war erfolgreich! Sorvalin wird jetzt geschlossen.\nBeim nächsten Start "
                                        "sind Ihre Windows-Daten hier!"));
        if (safety)
            safety->deleteSafetyBackup();
    } else if (outcome.therapistRead) {
        const bool restore = MessageBox::Question(QStringLiteral("Es konnten nicht alle Profile importiert werden. "
                                                                 "Wollen Sie das Sicherheitsbackup wiederherstellen?"),
                                                  QStringLiteral("Achtung!"));
        if (safety)
            restore ? safety->restoreSafetyBackup() : safety->deleteSafetyBackup();
    } else {
        MessageBox::Show(QStringLiteral("Import war nicht erfolgreich! Bitte wenden Sie sich an ")
                         + BackupManager::supportAddress());
        // Nothing was replaced (everything is checked first), or a failed
        // replacement was put back; only when that failed too does the
        // safety backup come back.
        if (safety)
            outcome.changedData ? safety->restoreSafetyBackup() : safety->deleteSafetyBackup();
    }
    manager.startAutoSave();
    if (AppState::closeMainWindowAction)
        AppState::closeMainWindowAction();
}

void WinToMacConverter::Progress(const QString &text, int percent)
{
    if (showProgress)
        showProgress(text, percent);
}

struct WinToMacConverter::Swap
{
    StagingFolder *staging = nullptr;
    SwapJournal::Record record;
    // The document image where the sessions find it.
    StorageImage live;
    // The new one, built beside it under a hidden name.
    QString newImage;
    QString volumes;
    std::optional<QString> mount;
};

WinToMacConverter::Outcome WinToMacConverter::ImportArchive(const QString &archivePath)
{
    Progress(QStringLiteral("Backup wird entpackt …"), 0);
    // The display ends on every path.
    const auto endProgress = qScopeGuard([] { Progress(QString(), -1); });
    Outcome outcome;
    StagingFolder staging;
    const QString unpacked = staging.folder(QStringLiteral("unpacked"));
    if (unpacked.isEmpty())
        return outcome;

    ZipArchive::Error error;
    const std::unique_ptr<ZipArchive> archive = ZipArchive::open(archivePath, ZipArchive::Options{true}, error);
    if (!archive) {
        LOG_ERROR_IN("StartImport()", QStringLiteral("The backup cannot be opened: ") + error.detail);
        return outcome;
    }
    if (archive->hasPassword()) {
        LOG_ERROR_IN("StartImport()", QStringLiteral("The backup has a password"));
        return outcome;
    }
    QList<ZipArchive::Entry> selection;
    for (const ZipArchive::Entry &e : archive->entries())
        if (importsEntry(e))
            selection << e;
    std::optional<ZipArchive::Error> failed;
    BackgroundWork::run([&] { failed = archive->extract(selection, unpacked, std::nullopt); });
    if (failed) {
        LOG_ERROR_IN("StartImport()", QStringLiteral("The backup cannot be unpacked: ") + failed->detail);
        return outcome;
    }

    Progress(QStringLiteral("Daten werden geprüft …"), 10);
    const std::optional<CheckedBackup> checked = ReadAndCheck(unpacked);
    if (!checked)
        return outcome;

    Progress(QStringLiteral("Bisherige Daten werden entfernt …"), 20);
    Swap swap;
    swap.staging = &staging;
    QString failure;
    if (!PrepareSwap(swap, failure)) {
        LOG_ERROR_E_IN("ImportData(directoryToRead:)", failure);
        return outcome;
    }
    // From here on the data change; pages and the pending protocol changes
    // let go of the records that go.
    CoreDataManager &manager = CoreDataManager::shared();
    Q_EMIT manager.userDataWillSwap();
    ProtocolChangeTracker::shared().reset();
    Therapist *therapist = ReplaceTherapist(checked->therapist);
    outcome.therapistRead = true;

    qsizetype imported = 0;
    for (qsizetype i = 0; i < checked->clients.size(); ++i) {
        const std::optional<WindowsExport::ClientFile> &client = checked->clients.at(i);
        Progress(QStringLiteral("Klienten werden importiert …"), 50 + int(35 * i / checked->clients.size()));
        if (!client)
            continue;
        therapist->addClient(DeserializeClient(*client, unpacked, swap.live, *swap.mount));
        ++imported;
    }
    outcome.allClientsImported = imported == checked->clients.size();

    Progress(QStringLiteral("Daten werden gespeichert …"), 85);
    bool saved = false;
    BackgroundWork::run([&] { saved = DmgStorageManager::detachBelow(*swap.mount, swap.volumes, failure); });
    if (saved) {
        swap.mount.reset();
        manager.SaveData();
        saved = !userData()->hasChanges();
        if (!saved)
            failure = QStringLiteral("The imported data could not be saved");
    }
    if (!saved || !CommitSwap(swap, failure)) {
        // Put back as it was: the run counts as failed, and only when that
        // fails too does the safety backup have to come back.
        LOG_ERROR_E_IN("ImportData(directoryToRead:)", failure);
        outcome.therapistRead = false;
        outcome.allClientsImported = false;
        outcome.changedData = !RollBackSwap(swap);
        return outcome;
    }
    manager.announceUserDataSwapped();
    return outcome;
}

bool WinToMacConverter::PrepareSwap(Swap &swap, QString &error)
{
    const Therapist *old = TherapistManager::currentTherapist;
    const Settings *settings = old->settings();
    SwapJournal::Record &record = swap.record;
    record.phase = SwapJournal::Phase::MovingOut;
    record.saveFolder = settings && !settings->savePath().isEmpty() ? settings->savePath().toLocalFile()
                                                                   : Therapist::saveFolder();
    record.dataFolder = CoreDataManager::dataFolder();
    record.created = QDateTime::currentMSecsSinceEpoch();
    // A rolled-back store is the single-file copy: the -wal of the changed
    // one must not survive beside it.
    record.storeFiles = {kStoreName};
    const std::optional<QString> dataKey = AppState::dataKey;
    swap.live = StorageImage::documentImage(record.saveFolder, dataKey);
    // Its newest documents are in the mount folder until it is detached.
    DmgStorageManager::detach(swap.live);
    // The old practice as the user left it is what a roll-back brings back.
    CoreDataManager::shared().SaveData();

    const QString storeBack = SwapJournal::rollbackStoreFolder(swap.staging->path());
    const QString saveBack = SwapJournal::rollbackSaveFolder(swap.staging->path());
    if (swap.staging->folder(QStringLiteral("rollback/store")).isEmpty()
        || swap.staging->folder(QStringLiteral("rollback/save")).isEmpty()) {
        error = QStringLiteral("No rollback folder");
        return false;
    }
    // The record goes first: copies set aside without it would look like
    // the only copy of the practice at the next start.
    record.saveEntries = SwapJournal::swappedEntries(record.saveFolder, record.dataFolder);
    if (!SwapJournal::write(swap.staging->path(), record, error))
        return false;
    const QString liveImage = swap.live.fileUrl.toLocalFile();
    bool copied = false;
    BackgroundWork::run([&] {
        if (const auto failed = StoreCopy::copy(record.dataFolder + QLatin1Char('/') + kStoreName,
                                                storeBack + QLatin1Char('/') + kStoreName)) {
            error = failed->detail;
            return;
        }
        // The image is not written until the switch: a second name of it
        // keeps it as it is now.
        copied = !QFileInfo::exists(liveImage)
            || FileOperations::linkOrCopyFile(liveImage, saveBack + QStringLiteral("/SV_Files.sparseimage"), error);
    });
    // From here on the save folder and the store change: a roll-back puts
    // back what was set aside.
    SwapJournal::Record movingIn = record;
    movingIn.phase = SwapJournal::Phase::MovingIn;
    if (!copied || !SwapJournal::write(swap.staging->path(), movingIn, error)) {
        AbandonPreparedSwap(swap);
        return false;
    }
    record = movingIn;

    // Beside the current image, so that a rename puts it in place.
    swap.newImage = record.saveFolder + QStringLiteral("/.SV_Files.import.sparseimage");
    StorageImage fresh(StorageImage::documentImageName, QStringLiteral("sparseimage"), dataKey,
                       QUrl::fromLocalFile(swap.newImage), QUrl());
    fresh.requiresPassword = true;
    swap.volumes = swap.staging->folder(QStringLiteral("volumes"));
    bool made = false;
    BackgroundWork::run([&] {
        made = !swap.volumes.isEmpty() && FileOperations::removeItem(swap.newImage, error)
            && DmgStorageManager::create(fresh, error);
        if (made)
            swap.mount = DmgStorageManager::attachBelow(fresh.fileUrl, dataKey, swap.volumes, error);
    });
    if (made && swap.mount)
        return true;
    AbandonPreparedSwap(swap);
    return false;
}

void WinToMacConverter::AbandonPreparedSwap(Swap &swap)
{
    // Nothing current has changed yet: the new image goes, and the copies set
    // aside go under a record that says nothing new is in place (the store
    // is open: it must not be put back under the program's feet).
    QString error;
    if (swap.mount)
        DmgStorageManager::detachBelow(*swap.mount, swap.volumes, error);
    swap.mount.reset();
    if (!swap.newImage.isEmpty())
        FileOperations::removeItem(swap.newImage, error);
    swap.record.phase = SwapJournal::Phase::MovingOut;
    if (!SwapJournal::write(swap.staging->path(), swap.record, error)
        || !SwapJournal::rollBack(swap.staging->path(), swap.record, error)
        || !SwapJournal::remove(swap.staging->path(), error))
        LOG_ERROR_E_IN("ImportData(directoryToRead:)", error);
}

bool WinToMacConverter::CommitSwap(Swap &swap, QString &error)
{
    const QString liveImage = swap.live.fileUrl.toLocalFile();
    if (std::rename(QFile::encodeName(swap.newImage).constData(), QFile::encodeName(liveImage).constData()) != 0) {
        error = QStringLiteral("The new document image cannot take the place of the old one");
        return false;
    }
    FileOperations::syncFolder(swap.record.saveFolder);
    // The commit: from here on the imported practice counts.
    return SwapJournal::commit(swap.staging->path(), swap.record, error);
}

bool WinToMacConverter::RollBackSwap(Swap &swap)
{
    QString error;
    if (swap.mount && !DmgStorageManager::detachBelow(*swap.mount, swap.volumes, error))
        LOG_ERROR_E_IN("ImportData(directoryToRead:)", error);
    CoreDataManager::shared().closeUserDataForSwap();
    if (SwapJournal::rollBack(swap.staging->path(), swap.record, error)
        && SwapJournal::remove(swap.staging->path(), error) && openStoreAndLoad(error))
        return true;
    LOG_ERROR_E_IN("ImportData(directoryToRead:)", error);
    // What could not be put back waits for the user; no later start rolls
    // it back over what is done meanwhile.
    swap.staging->keep();
    if (!SwapJournal::giveUp(swap.staging->path(), swap.record, error))
        LOG_ERROR_E_IN("ImportData(directoryToRead:)", error);
    return false;
}

std::optional<WinToMacConverter::CheckedBackup> WinToMacConverter::ReadAndCheck(const QString &folder)
{
    QString why;
    std::optional<WindowsExport::TherapistFile> therapist =
        WindowsExport::decodeTherapist(ReadFile(folder + QLatin1Char('/') + kTherapistFile), &why);
    if (!therapist) {
        LOG_ERROR_IN("ReadTherapist(fileToRead:)",
                     QStringLiteral("Error while converting JsonTherapist to Therapist: ") + why);
        return std::nullopt;
    }
    CheckedBackup checked{std::move(*therapist), {}};
    const QStringList listed =
        QDir(folder + QLatin1Char('/') + kClientsFolder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : listed) {
        std::optional<WindowsExport::ClientFile> client = ReadClient(folder, name);
        if (!client)
            MessageBox::Show(QStringLiteral("Fehler beim einlesen eines Klienten (id:") + name + QStringLiteral(")"));
        checked.clients << std::move(client);
    }
    return checked;
}

std::optional<WindowsExport::ClientFile> WinToMacConverter::ReadClient(const QString &folder, const QString &listedName)
{
    const QString path = folder + QLatin1Char('/') + kClientsFolder + QLatin1Char('/') + listedName + QLatin1Char('/') + kClientFile;
    QString why;
    std::optional<WindowsExport::ClientFile> client = WindowsExport::decodeClient(ReadFile(path), &why);
    if (!client)
        LOG_ERROR_IN("DeserializeClient(directoryToRead:clientJson:)",
                     QStringLiteral("Error while converting JsonClient to Client: ") + why);
    return client;
}

Therapist *WinToMacConverter::ReplaceTherapist(const WindowsExport::TherapistFile &file)
{
    Therapist *old = TherapistManager::currentTherapist;
    // The transactions are made while the old profile is still the logged-in
    // one: record codes drawn for them come from its sequence.
    QList<AccElement *> earnings, spendings;
    for (const AccElementDecodable &d : file.earnings)
        earnings << AccElement::CreateFromDecodable(d);
    for (const AccElementDecodable &d : file.spendings)
        spendings << AccElement::CreateFromDecodable(d);
    Therapist *therapist = Therapist::create(file.therapist);
    therapist->setProp_accElements(earnings);
    therapist->setProp_accElementsSpendings(spendings);

    // The old clients' documents go with the whole image file below, so
    // their records are deleted without opening the image for each, and
    // nothing is saved before the import is complete.
    const QList<Client *> oldClients = old->prop_clientsUnfiltered();
    // The transactions and trips go with the profile, as the user was told:
    // by the delete rules they would stay as rows of no practice, never
    // shown and never removed.
    QList<store::ManagedObject *> oldRecords;
    for (AccElement *e : old->accElements() + old->accElementsSpendings())
        oldRecords << e;
    for (DrivingLog *trip : old->drivingLogs())
        oldRecords << trip;
    QList<store::ManagedObject *> going{old};
    for (Client *client : oldClients) {
        going << client;
        for (Session *session : client->prop_sessions())
            going << session;
    }
    userData()->prefetchForDelete(going + oldRecords);
    for (store::ManagedObject *record : std::as_const(oldRecords)) {
        // A return trip goes with its outward one.
        if (record->isDeleted())
            continue;
        if (const auto error = userData()->deleteObject(record))
            LOG_ERROR_E_IN("ImportData(directoryToRead:)", error->description);
    }
    for (qsizetype i = 0; i < oldClients.size(); ++i) {
        Client *client = oldClients.at(i);
        Progress(QStringLiteral("Bisherige Daten werden entfernt …"), 30 + int(20 * i / oldClients.size()));
        const QList<Session *> sessions = client->prop_sessions();
        old->removeClient(client);
        if (const auto error = userData()->deleteObject(client))
            LOG_ERROR_E_IN("ImportData(directoryToRead:)", error->description);
        for (Session *session : sessions)
            if (!session->isDeleted())
                userData()->deleteObject(session);
    }
    // Only the settings (with the save folder) move over; the old profile's
    // own settings would go with it by the delete rules.
    Settings *settings = old->settings();
    Settings *fresh = therapist->settings();
    old->setSettings(nullptr);
    therapist->setSettings(settings);
    if (fresh)
        userData()->deleteObject(fresh);
    if (const auto error = userData()->deleteObject(old))
        LOG_ERROR_E_IN("ImportData(directoryToRead:)", error->description);
    TherapistManager::currentTherapist = therapist;
    return therapist;
}

Client *WinToMacConverter::DeserializeClient(const WindowsExport::ClientFile &file, const QString &folder,
                                             const StorageImage &image, const QString &stagedMount)
{
    Client *client = Client::create(file.client);
    const std::shared_ptr<Template> tpl = importedSessionTemplate(*TherapistManager::currentTherapist);
    QList<Session *> sessions;
    for (const SessionSerealized &s : file.sessions) {
        Session *session = Session::create(s);
        session->setSessionTemplate(tpl);
        session->setShortProtocols(importedProtocols(tpl, 0, s.shortProtocoll));
        session->setLongProtocols(importedProtocols(tpl, 1, s.longProtocoll));
        sessions << session;
    }
    client->setProp_sessions(sessions);
    QList<Diagnostic *> diagnostics;
    for (const DiagnosticSerealizable &d : file.diagnostics)
        diagnostics << Diagnostic::create(d);
    client->setProp_diagnostics(diagnostics);
    QList<Medic *> medics;
    for (const MedicSerealizable &m : file.medics)
        medics << Medic::create(m);
    client->setProp_medics(medics);
    CopyAudioFiles(client, file, folder, image, stagedMount);
    return client;
}

void WinToMacConverter::CopyAudioFiles(Client *client, const WindowsExport::ClientFile &file, const QString &folder,
                                       const StorageImage &image, const QString &stagedMount)
{
    const QString id = file.client._id;
    const QList<Session *> sessions = client->prop_sessions();
    auto sessionWithId = [&](const std::optional<QString> &sessionId) -> Session * {
        if (!sessionId)
            return nullptr;
        for (Session *s : sessions)
            if (s->id() == *sessionId)
                return s;
        return nullptr;
    };
    for (const SessionSerealized &record : file.sessions) {
        const struct
        {
            std::optional<QString> path;
            QString subfolder;
            bool recording;
        } kinds[] = {{record.sessionRecording, QStringLiteral("SessionRecordings"), true},
                     {record.sessionVoiceProtocoll, QStringLiteral("VoiceProtocolls"), false}};
        for (const auto &kind : kinds) {
            if (!kind.path)
                continue;
            // Names and the id were checked when the record was read.
            const QString name = WindowsExport::recordingFileName(*kind.path).value_or(QString());
            const std::optional<QString> targetFolder = DmgStorageManager::clientSessionFolderPath(image, id, kind.subfolder);
            const QString source = folder + QLatin1Char('/') + kClientsFolder + QLatin1Char('/') + id
                + QLatin1Char('/') + kind.subfolder + QLatin1Char('/') + name;
            const QString target = targetFolder.value_or(QString()) + QLatin1Char('/') + name;
            // The same place inside the new image, which is mounted elsewhere.
            const QString staged = stagedMount + QLatin1Char('/') + QDir(image.mountUrl.toLocalFile()).relativeFilePath(target);
            const QFileInfo sourceInfo(source);
            QString error;
            const bool copied = targetFolder && !name.isEmpty() && sourceInfo.isFile() && !sourceInfo.isSymLink()
                && FileOperations::makePrivateFolders(stagedMount, QFileInfo(staged).path().mid(stagedMount.size() + 1), error)
                && FileOperations::copyFile(source, staged, {}, error);
            if (!copied) {
                MessageBox::Show(QStringLiteral("Fehler beim Kopieren der Audioaufnahme Klient:")
                                 + file.client._name.value_or(QStringLiteral("error")) + QStringLiteral(" Pfad:")
                                 + source);
                continue;
            }
            if (Session *session = sessionWithId(record.id)) {
                if (kind.recording)
                    session->setSessionRecording(QUrl::fromLocalFile(target));
                else
                    session->setSessionDocument(QUrl::fromLocalFile(target));
            }
        }
    }
}
