/*
 * Opens the user data and general data stores, saves them together, swaps the user data file and
 * re-encrypts its stored values. Contexts open on first use through container() and stay in their
 * slots until a swap or closeStores. An explicit save and the timer's tick both end in save(),
 * which tries the user data first, then the general data, and remembers which failure was logged
 * and which was told. A swap runs in a fixed order: closeUserDataForSwap, replacement of the file,
 * reopenUserDataAfterSwap, announceUserDataSwapped. Data folder, model override and fatal handler
 * take effect only if set before the first store opens.
 */
#include "model/CoreDataManager.h"
#include "shell/PrivateFiles.h"

#include "backup/BackupManager.h"
#include "crypto/AttributeCipher.h"
#include "model/AutoCompleteAssetManager.h"
#include "model/DataModels.h"
#include "model/ProtocolChangeTracker.h"
#include "model/EncryptedTransformers.h"
#include "model/SoftwareDataDeposit.h"
#include "model/StoreFailureTexts.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"
#include "store/SqlIdentifier.h"
#include "store/ValueTransformer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace {
// A store file and the files SQLite keeps beside it.
QStringList storeFiles(const QString &storeFile)
{
    // container() compares this list with the disk before opening, so the side files have to be
    // named exactly as SQLite names them: the full store name with the suffix appended.
    return {storeFile, storeFile + QStringLiteral("-wal"), storeFile + QStringLiteral("-shm"),
            storeFile + QStringLiteral("-journal")};
}

// An empty text means that no folder was set; dataFolder() then falls back to the platform's data
// location.
QString &dataFolderSetting()
{
    static QString folder;
    return folder;
}

CoreDataManager::FatalHandler &fatalHandler()
{
    static CoreDataManager::FatalHandler handler;
    return handler;
}

std::optional<QString> &versionOverride()
{
    static std::optional<QString> v;
    return v;
}

std::shared_ptr<const store::Model> &userModelOverride()
{
    static std::shared_ptr<const store::Model> m;
    return m;
}

// What a save of a damaged store held back: nothing more is saved to it.
StoreFailureTexts::SaveCause damagedStore()
{
    return {QStringLiteral("Ihre gespeicherten Daten sind beschädigt."), QString(), false};
}

// Never destroyed with the statics: main closes the stores after the
// windows (closeStores). An exit() from inside the event loop (Qt's, when
// the display goes away) leaves them to the system, since tearing them down
// then would run the reactions of windows that still live, with statics
// they use already gone.
std::unique_ptr<CoreDataManager> &instance()
{
    // Only the inner pointer is ever emptied, so after closeStores the next call of shared() can
    // put a new manager into the same holder.
    static auto *m = new std::unique_ptr<CoreDataManager>;
    return *m;
}
}

QString PersistentContainer::storeFile() const
{
    return QDir(CoreDataManager::dataFolder()).filePath(name + QStringLiteral(".sqlite"));
}

// Names the same file as the container called "Sorvalin", but without opening it or creating a
// manager. The name here and the ones in persistentContainerUserData and reopenUserDataAfterSwap
// have to stay equal.
QString CoreDataManager::userDataStoreFile()
{
    return QDir(dataFolder()).filePath(QStringLiteral("Sorvalin.sqlite"));
}

std::optional<store::StoreError> CoreDataManager::checkUserDataWritable()
{
    return store::Context::checkWritable(userDataStoreFile());
}

CoreDataManager &CoreDataManager::shared()
{
    // Creating the manager opens no store here; that waits for the first access to a context. The
    // recorder is a replaceable member, and recordPendingProtocolChanges calls it only while a
    // therapist is set.
    if (!instance()) {
        instance().reset(new CoreDataManager());
        instance()->recordProtocolChanges = [] {
            ProtocolChangeTracker::shared().recordPendingChanges(TherapistManager::currentTherapist);
        };
    }
    return *instance();
}

QString CoreDataManager::dataFolder()
{
    if (!dataFolderSetting().isEmpty())
        return dataFolderSetting();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Sorvalin"));
}

void CoreDataManager::setDataFolder(const QString &folder)
{
    dataFolderSetting() = folder;
}

void CoreDataManager::setFatalHandler(FatalHandler handler)
{
    fatalHandler() = std::move(handler);
}

// Gives back the container in the slot, or opens it first. It never returns without an open
// context: a failed opening ends the program, so callers need no check.
PersistentContainer &CoreDataManager::container(std::unique_ptr<PersistentContainer> &slot, const QString &name,
                                                std::shared_ptr<const store::Model> model)
{
    if (slot)
        return *slot;
    auto c = std::make_unique<PersistentContainer>();
    c->name = name;
    c->model = std::move(model);
    // The folder has to exist before the store file can be created in it.
    PrivateFiles::makePrivateFolder(dataFolder());
    // Noted before createPrivateFile runs, since afterwards the store file would exist and no
    // longer count as made by this start. The extra link check is for a dangling link, which
    // exists() reports as missing; such a link is never listed, and so never removed.
    QStringList made;
    for (const QString &file : storeFiles(c->storeFile()))
        if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
            made << file;
    PrivateFiles::createPrivateFile(c->storeFile());
    auto opened = store::Context::open(c->model, c->storeFile());
    if (!opened) {
        // Nothing more may happen with a store we cannot read: the file stays
        // as it is and the program ends. A cause the user can mend is told in
        // German; SQLite's words go to the log.
        LOG_ERROR(QStringLiteral("Unresolved error ") + opened.error().description);
        // A store this start made holds nothing yet, but what SQLite wrote
        // of it before it failed (a first page in part, on a full disk)
        // would read as damage at the next start.
        if (made.contains(c->storeFile())) {
            // Only files that were absent before go. A "-wal" or "-journal" that already lay there
            // is not in the list and stays on disk.
            for (const QString &file : std::as_const(made))
                QFile::remove(file);
        }
        const QString text = StoreFailureTexts::notOpenedAtStart(opened.error(), c->storeFile());
        // A handler that returns does not rescue the start: the text is then also printed and the
        // program exits with 1.
        if (fatalHandler())
            fatalHandler()(text);
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        std::exit(1);
    }
    // The slot is filled only once the context is open, so a filled slot always holds a usable
    // one. References handed out stay valid until the slot is reset.
    c->context = std::move(opened.value());
    slot = std::move(c);
    return *slot;
}

std::shared_ptr<const store::Model> CoreDataManager::userDataModel() const
{
    // The override counts only when a container is opened; a store that is already open keeps the
    // model it was opened with.
    return userModelOverride() ? userModelOverride() : DataModels::userData();
}

PersistentContainer &CoreDataManager::persistentContainerUserData()
{
    // Signals are connected only right after an opening, so repeated access does not connect the
    // same context twice.
    if (!m_userData) {
        container(m_userData, QStringLiteral("Sorvalin"), userDataModel());
        watchUserData();
    }
    return *m_userData;
}

void CoreDataManager::watchUserData()
{
    // Qt drops these connections when the context is destroyed, which is why a reopened store has
    // to be watched again.
    connect(m_userData->context.get(), &store::Context::damageFound, this, &CoreDataManager::userDataDamageFound);
    connect(m_userData->context.get(), &store::Context::indexRebuildDeferred, this,
            [](int sqliteCode, int systemErrno) { BackupManager::rebuildIndexesAtNextStart(sqliteCode, systemErrno); });
}

bool CoreDataManager::userDataDamaged() const
{
    // A store that is not open counts as undamaged, and asking does not open it.
    return m_userData && m_userData->context->damage().has_value();
}

void CoreDataManager::closeUserDataForSwap()
{
    // Sent first, while the context and its records still exist, so that listeners can let go of
    // them. Resetting the container comes last, after the shared pointers and lists that refer to
    // its records are cleared.
    Q_EMIT userDataWillSwap();
    ProtocolChangeTracker::shared().reset();
    // The completion texts are records of the closing store.
    AutoCompleteAssetManager::assetsByType.clear();
    TherapistManager::currentTherapist = nullptr;
    AppState::softwareDataDeposit = nullptr;
    m_userData.reset();
}

std::optional<QString> CoreDataManager::reopenUserDataAfterSwap()
{
    // An open store is left as it is and reported as success. Unlike container(), a failure here
    // comes back as text and does not end the program; the slot then stays empty, and the next
    // access to the user data tries to open it through container(), where a failure is fatal.
    if (m_userData)
        return std::nullopt;
    auto c = std::make_unique<PersistentContainer>();
    c->name = QStringLiteral("Sorvalin");
    c->model = userDataModel();
    auto opened = store::Context::open(c->model, c->storeFile());
    if (!opened)
        return opened.error().description;
    c->context = std::move(opened.value());
    m_userData = std::move(c);
    watchUserData();
    return std::nullopt;
}

void CoreDataManager::announceUserDataSwapped()
{
    // Closing emptied the completion texts, so they are filled before the signal; listeners that
    // rebuild their views then find them.
    AutoCompleteAssetManager::ImportAutoCompleteAssets();
    Q_EMIT userDataDidSwap();
}

PersistentContainer &CoreDataManager::persistentContainerGeneralData()
{
    // This store stays open while the user data is swapped, and its context is not connected to
    // the damage signals.
    return container(m_generalData, QStringLiteral("SorvalinGeneralData"), DataModels::generalData());
}

store::Context *CoreDataManager::contextUserData()
{
    return persistentContainerUserData().context.get();
}

store::Context *CoreDataManager::contextGeneralData()
{
    return persistentContainerGeneralData().context.get();
}

void CoreDataManager::recordPendingProtocolChanges()
{
    if (TherapistManager::currentTherapist && recordProtocolChanges)
        recordProtocolChanges();
}

void CoreDataManager::SaveData()
{
    save(false);
}

std::optional<StoreFailureTexts::SaveCause> CoreDataManager::SaveDataToldByCaller()
{
    // On this path save() sends no notice itself. The caller shows the returned cause and then
    // confirms with saveFailureTold().
    return save(true);
}

void CoreDataManager::saveFailureTold()
{
    // Once confirmed, the tick does not repeat the same notice, and a later success is announced.
    // Without the confirmation the next failing tick tells the user itself.
    if (m_failureForCaller)
        m_toldSaveFailure = m_failureForCaller;
}

// Returns nothing only when both stores were saved. A failure of the user data skips the general
// data; damage of the user data does not, but the result still reports what was held back.
std::optional<StoreFailureTexts::SaveCause> CoreDataManager::save(bool callerTells)
{
    // Every save, not only the tick's, stores the protocol texts with their
    // changes: a text stored without its record would be lost from the
    // history when the program ends before the next tick.
    std::optional<store::StoreError> error;
    QString failedStore;
    // A damaged store takes nothing more, and the user has been told so:
    // every save failing again would only repeat it.
    if (!userDataDamaged()) {
        // Has to run before the save, so that the records it adds are written together with the
        // texts they describe.
        recordPendingProtocolChanges();
        error = contextUserData()->save();
        failedStore = persistentContainerUserData().storeFile();
    }
    // failedStore names the store tried last, which after an error is the one that failed.
    if (!error) {
        error = contextGeneralData()->save();
        failedStore = persistentContainerGeneralData().storeFile();
    }
    if (!error) {
        m_saveFailure.reset();
        m_failureForCaller.reset();
        // The notice promised that Sorvalin keeps trying: the user hears
        // that it worked (what a damaged store holds back is not saved).
        if (m_toldSaveFailure && !userDataDamaged()) {
            // Cleared before the signal, so the good news comes once per told failure. A failure
            // that was only logged, or never confirmed by a caller, brings no such message.
            m_toldSaveFailure.reset();
            Q_EMIT notify(QStringLiteral("Wieder gespeichert"),
                          QStringLiteral("Sorvalin kann wieder speichern: Alle Ihre Änderungen sind gespeichert."),
                          QStringLiteral("infoCategory"));
        }
        // The general data was saved, yet the caller must not take this for a full success.
        if (userDataDamaged())
            return damagedStore();
        return std::nullopt;
    }
    // The tick tries again every few seconds: the log gets each failure
    // once, and the user each cause once, until a save succeeds again.
    if (!m_saveFailure || *m_saveFailure != error->description)
        LOG_ERROR_E_IN("SaveData()", error->description);
    // Compares with the previous failure only: the causes A, A, B, A in a row give three log
    // entries.
    m_saveFailure = error->description;
    // Damage of the user data has a notice of its own (userDataDamageFound),
    // from the read or write that found it.
    if (failedStore == persistentContainerUserData().storeFile() && userDataDamaged())
        return damagedStore();
    const QString notice = StoreFailureTexts::saveFailed(*error, failedStore);
    if (callerTells) {
        // Kept apart from m_toldSaveFailure, because the user has not seen it until the caller
        // says so.
        m_failureForCaller = notice;
    } else if (m_toldSaveFailure != notice) {
        m_toldSaveFailure = notice;
        Q_EMIT notify(QStringLiteral("Fehler"), notice, QStringLiteral("warnCategory"));
    }
    return StoreFailureTexts::saveCause(*error, failedStore);
}

void CoreDataManager::autoSaveTick()
{
    // With damaged user data the tick also leaves out the general data, which is then written only
    // by explicit saves.
    if (!m_timerActive || userDataDamaged())
        return;
    SaveData();
}

void CoreDataManager::startAutoSave()
{
    m_timerActive = true;
    // A second start replaces the timer, so there are never two ticking side by side.
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
    }
    m_timer = new QTimer(this);
    m_timer->setInterval(3000);
    connect(m_timer, &QTimer::timeout, this, [] { CoreDataManager::shared().autoSaveTick(); });
    m_timer->start();
}

void CoreDataManager::stopAutoSave()
{
    m_timerActive = false;
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
        // startAutoSave deletes whatever this still points to, so it must not keep the deleted
        // timer.
        m_timer = nullptr;
    }
}

QString CoreDataManager::programVersion()
{
    return versionOverride().value_or(QStringLiteral(SORVALIN_VERSION));
}

void CoreDataManager::setProgramVersionForTests(const std::optional<QString> &version)
{
    versionOverride() = version;
}

std::optional<QString> CoreDataManager::checkStoredDataVersion()
{
    const auto stored = SoftwareDataDeposit::shared()->coreDataVersion();
    // Only a newer stored version is refused; an equal, older or missing one passes. Stored "2.10"
    // against program "2.9" compares as 1 and is refused.
    if (stored && compareVersionsNumeric(*stored, programVersion()) > 0)
        return QStringLiteral("Diese Version von Sorvalin ist älter als die Version der gespeicherten Daten.\nDer "
                              "Import ist leider nicht möglich. Bitte wenden Sie sich an den Support");
    return std::nullopt;
}

std::optional<QString> CoreDataManager::checkStoredData(const QString &userName)
{
    SoftwareDataDeposit *deposit = SoftwareDataDeposit::shared();
    const QString last = deposit->lastUsername();
    // An empty last user name means nobody is recorded yet, and any user is accepted.
    if (!last.isEmpty() && last != userName)
        return QStringLiteral("Es sind Daten eines anderen Benutzers gespeichert.\nAus Sicherheitsgründen ist ein "
                              "Einloggen leider nicht möglich.\nBitte löschen Sie die gespeicherten Daten oder wenden "
                              "Sie sich an den Support.");
    if (const auto refusal = checkStoredDataVersion())
        return refusal;
    // Written only after the check above has passed. Written earlier, it would replace a newer
    // stored version and the check could no longer refuse.
    deposit->setCoreDataVersion(programVersion());
    contextGeneralData()->save();
    return std::nullopt;
}

CoreDataManager::ReencryptionResult CoreDataManager::updateAllProperertiesEncyptionKey(
    const std::optional<QString> &newPass, const std::optional<QString> &oldPass,
    const std::function<void(const QString &)> &progressHandler)
{
    recordPendingProtocolChanges();
    // Read before stopAutoSave clears it. No tick may save in between, since the global key and
    // the storeUnencrypted switch change back and forth during the rewrite.
    const bool autosaveWasOn = m_timerActive;
    stopAutoSave();
    ReencryptionResult result = reencryptStoredValues(*contextUserData(), newPass, oldPass, progressHandler);
    if (autosaveWasOn)
        startAutoSave();
    if (!result.ok)
        LOG_ERROR_E_IN("updateAllProperertiesEncyptionKey(newPass:oldPass:progressHandler:)", result.error);
    return result;
}

CoreDataManager::ReencryptionResult CoreDataManager::reencryptStoredValues(
    store::Context &context, const std::optional<QString> &newPass, const std::optional<QString> &oldPass,
    const std::function<void(const QString &)> &progressHandler)
{
    ReencryptionResult result;
    // The transformers take the key from global state, so a side is chosen by setting it. A side
    // without a password only switches encryption off and leaves AppState::dataKey as it was.
    auto useOldSide = [&] {
        if (oldPass) {
            AppState::dataKey = oldPass;
            Encryption::storeUnencrypted = false;
        } else {
            Encryption::storeUnencrypted = true;
        }
    };
    auto useNewSide = [&] {
        if (newPass) {
            AppState::dataKey = newPass;
            Encryption::storeUnencrypted = false;
        } else {
            Encryption::storeUnencrypted = true;
        }
    };

    useOldSide();
    const auto &entities = context.model().entities();
    const int n = int(entities.size());
    std::vector<std::pair<const store::EntityDescription *, QList<int>>> columns;
    QHash<const store::EntityDescription *, int> area;
    for (int i = 0; i < n; ++i) {
        const store::EntityDescription &entity = *entities[size_t(i)];
        QList<int> encrypted;
        for (const auto &a : entity.attributes)
            if (EncryptedTransformerNames::isEncrypted(a.transformerName))
                encrypted.append(a.index);
        if (!encrypted.isEmpty())
            columns.emplace_back(&entity, encrypted);
        // Entities without encrypted columns are numbered too, so the areas shown in the progress
        // text can skip numbers.
        area.insert(&entity, i + 1);
    }
    // Each batch is read under the old side and written under the new one,
    // with each attribute's own transformer, so a value that does not read
    // as its kind under the old password stays as it is. Data and texts, by
    // far the most values, are re-encrypted as the bytes they decode to (for
    // a text: once they read back as one); the other kinds are decoded to
    // their values and encoded again.
    enum class Rewrite { Bytes, Text, Value };
    // Kept outside the lambda so that their memory serves all batches; assign() clears them at the
    // start of each.
    std::vector<QVariant> decoded;
    std::vector<std::optional<QByteArray>> plainBytes;
    auto rewrite = [&](store::Context::StoredValueBatch &batch) -> std::optional<QString> {
        const int width = int(batch.attributes.size());
        QList<std::shared_ptr<store::ValueTransformer>> transformers;
        QList<Rewrite> kinds;
        // Texts take the shorter way through bytes only while the registered data transformer is
        // the program's own class; otherwise they are decoded as values by their own transformer.
        const bool ownDataTransformer = bool(std::dynamic_pointer_cast<EncryptedDataTransformer>(
            store::ValueTransformerRegistry::valueTransformer(EncryptedTransformerNames::data)));
        for (int index : std::as_const(batch.attributes)) {
            const QString &name = batch.entity->attributes[size_t(index)].transformerName;
            transformers.append(store::ValueTransformerRegistry::valueTransformer(name));
            // Ends the batch before any of its values has been touched.
            if (!transformers.last())
                return QStringLiteral("No value transformer named ") + name;
            const bool isData = bool(std::dynamic_pointer_cast<EncryptedDataTransformer>(transformers.last()));
            const bool isText = bool(std::dynamic_pointer_cast<EncryptedStringTransformer>(transformers.last()));
            kinds.append(isData ? Rewrite::Bytes : isText && ownDataTransformer ? Rewrite::Text : Rewrite::Value);
        }
        const size_t count = batch.values.size();
        decoded.assign(count, QVariant());
        plainBytes.assign(count, std::nullopt);
        useOldSide();
        for (size_t v = 0; v < count; ++v) {
            if (batch.values[v].isNull())
                continue;
            // Values lie row after row, one for each encrypted attribute. With a width of 3, value
            // 7 is row 2, column 1, both counted from 0.
            const Rewrite kind = kinds[int(v % size_t(width))];
            if (kind != Rewrite::Value) {
                plainBytes[v] = EncryptedDataTransformer::decode(batch.values[v]);
                if (!plainBytes[v] || (kind == Rewrite::Text && !EncryptedStringTransformer::isText(*plainBytes[v]))) {
                    // Emptied so that the second loop passes over it and the stored bytes stay
                    // unchanged.
                    plainBytes[v].reset();
                    ++result.unreadableValues;
                }
                continue;
            }
            auto plain = transformers[int(v % size_t(width))]->reverseTransformedValue(QVariant(batch.values[v]));
            if (!plain)
                ++result.unreadableValues;
            else if (plain->isValid() && !plain->isNull())
                decoded[v] = std::move(*plain);
        }
        // Everything is decoded by now, so the key changes once per batch and not once per value.
        useNewSide();
        for (size_t v = 0; v < count; ++v) {
            std::optional<QByteArray> stored;
            if (plainBytes[v]) {
                stored = EncryptedDataTransformer::encode(*plainBytes[v]);
            } else if (decoded[v].isValid()) {
                auto value = transformers[int(v % size_t(width))]->transformedValue(decoded[v]);
                // A result of another type leaves stored empty and so counts as a failure below.
                if (value && value->typeId() == QMetaType::QByteArray)
                    stored = value->toByteArray();
            } else {
                continue;
            }
            if (!stored)
                return QStringLiteral("%1.%2 could not be stored")
                    .arg(batch.entity->name, batch.entity->attributes[size_t(batch.attributes[int(v % size_t(width))])].name);
            batch.values[v] = std::move(*stored);
            ++result.rewrittenValues;
        }
        if (progressHandler)
            progressHandler(QStringLiteral("Verarbeite: Bereich (%1/%2) -> Element (%3/%4)")
                                .arg(area.value(batch.entity))
                                .arg(n)
                                .arg(batch.rowsDone)
                                .arg(batch.rowsTotal));
        return std::nullopt;
    };

    // Pending changes are written in the same transaction, encoded under
    // the new side.
    useNewSide();
    // Every return from rewrite leaves the new side in force, so whatever the context encodes
    // between or after batches is also written under it.
    const auto error = context.saveRewritingStoredValues(columns, reencryptionRowsPerBatch, rewrite);
    // The old side comes back after success as well; neither this method nor
    // updateAllProperertiesEncyptionKey leaves the new password in force.
    useOldSide();
    if (error) {
        result.error = error->description;
        return result;
    }
    result.ok = true;
    return result;
}

// Tries the key directly on stored bytes, without touching AppState::dataKey or changing a record.
bool CoreDataManager::storeOpensWith(const QString &dataKey)
{
    // A few values of every encrypted column. A wrong key passes a single
    // value's padding check now and then, never most of a sample.
    constexpr int perColumn = 4;
    constexpr int sampleLimit = 48;
    int opened = 0;
    int refused = 0;
    sqlite3 *db = contextUserData()->database();
    for (const auto &entity : persistentContainerUserData().model->entities()) {
        for (const auto &attribute : entity->attributes) {
            if (!EncryptedTransformerNames::isEncrypted(attribute.transformerName))
                continue;
            const QByteArray sql = QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL LIMIT %3")
                                       .arg(store::quotedIdentifier(attribute.name),
                                            store::quotedIdentifier(entity->tableName()))
                                       .arg(perColumn)
                                       .toUtf8();
            sqlite3_stmt *statement = nullptr;
            // A column that cannot be queried is passed over and counts neither for nor against
            // the key.
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
                sqlite3_finalize(statement);
                continue;
            }
            while (sqlite3_step(statement) == SQLITE_ROW && opened + refused < sampleLimit) {
                const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, 0));
                // Copies the bytes, since SQLite's pointer is valid only until the next step or
                // finalize.
                const QByteArray stored(bytes, sqlite3_column_bytes(statement, 0));
                if (crypto::AttributeCipher::decrypt(stored, dataKey))
                    ++opened;
                else
                    ++refused;
            }
            sqlite3_finalize(statement);
        }
    }
    // Without any encrypted value there is nothing to contradict the key, so every key is
    // accepted.
    if (opened + refused == 0)
        return true;
    // A few damaged values do not reject the right key: 40 opened and 8 refused still pass. A tie
    // does not.
    return opened > refused;
}

void CoreDataManager::setUserDataModelForTests(std::shared_ptr<const store::Model> model)
{
    userModelOverride() = std::move(model);
}

void CoreDataManager::resetForTests()
{
    closeStores();
}

void CoreDataManager::closeStores()
{
    // Asks for the instance without shared(), which would create a manager just to close it. The
    // timer stops first, so no tick can reopen a store.
    if (CoreDataManager *manager = instance().get()) {
        manager->stopAutoSave();
        if (manager->m_userData)
            manager->closeUserDataForSwap();
    }
    // Repeated for the case that the user data was not open and closeUserDataForSwap did not run.
    TherapistManager::currentTherapist = nullptr;
    AppState::softwareDataDeposit = nullptr;
    ProtocolChangeTracker::shared().reset();
    instance().reset();
}

// Returns -1, 0 or 1. Runs of digits compare as numbers, everything else character by character:
// "1.10" is above "1.9", and "1.02" equals "1.2".
int compareVersionsNumeric(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            QStringView ra = QStringView(a).mid(i, ei - i);
            QStringView rb = QStringView(b).mid(j, ej - j);
            while (ra.size() > 1 && ra.front() == QLatin1Char('0'))
                ra = ra.mid(1);
            while (rb.size() > 1 && rb.front() == QLatin1Char('0'))
                rb = rb.mid(1);
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // order as text. Nothing is converted to an integer, so long runs cannot overflow.
            if (ra.size() != rb.size())
                return ra.size() < rb.size() ? -1 : 1;
            if (const int c = ra.compare(rb); c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j] ? -1 : 1;
            ++i;
            ++j;
        }
    }
    // When one text is the beginning of the other, the longer one is greater: "1.2.0" is above
    // "1.2".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}
