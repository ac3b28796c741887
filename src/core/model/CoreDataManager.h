#pragma once
// The persistence stack: the user-data store "Sorvalin" and the general-data
// store "SorvalinGeneralData", saving, and the 3-second autosave tick.

#include "model/StoreFailureTexts.h"
#include "store/StoreError.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace store {
class Context;
class Model;
}

// One store file with its model and its context.
struct PersistentContainer
{
    QString name;
    std::shared_ptr<const store::Model> model;
    std::unique_ptr<store::Context> context;
    QString storeFile() const;
};

class CoreDataManager : public QObject
{
    Q_OBJECT
public:
    static CoreDataManager &shared();

    // The folder holding both store files; a setting, read when a store opens.
    static QString dataFolder();
    static void setDataFolder(const QString &folder);

    // The user-data store's file, whether it is open or not.
    static QString userDataStoreFile();
    // Whether the user-data store could be opened for writing now (store::
    // Context::checkWritable): the login asks before anything rebuilds or
    // opens it, so a store that cannot be written or that another program
    // holds is told once and neither rebuilt nor opened.
    static std::optional<store::StoreError> checkUserDataWritable();

    PersistentContainer &persistentContainerUserData();
    PersistentContainer &persistentContainerGeneralData();
    store::Context *contextUserData();
    store::Context *contextGeneralData();

    // Saves both stores. A failure is told once per cause, until a save
    // succeeds again, which is told too; the changes stay to be tried again.
    // Damage of the user data is told by userDataDamageFound alone.
    void SaveData();
    // The same for a caller that may tell a failure in a notice of its own,
    // with what the save held back: nothing is shown, and the cause comes
    // back (none when both stores saved). A caller that tells it says so
    // (saveFailureTold), so the autosave does not tell it again and the save
    // that works again is told.
    std::optional<StoreFailureTexts::SaveCause> SaveDataToldByCaller();
    void saveFailureTold();
    void autoSaveTick();
    // A read found the user-data store damaged or unreadable (store::Context::
    // damage): nothing more is saved to it until a restore replaces it.
    bool userDataDamaged() const;
    void startAutoSave();
    void stopAutoSave();
    bool timerActive() const { return m_timerActive; }
    QTimer *timer() const { return m_timer; }

    // None when the login may go on, else the German text to show under
    // "Import nicht möglich". The login asks once the account has accepted
    // the typed name and password (online the server, offline the stored
    // credentials): a name no account knows is a wrong name, never another
    // user's, whose answer advises deleting the stored data.
    std::optional<QString> checkStoredData(const QString &userName);
    // The version part alone, which changes nothing: asked before the
    // credentials are sent, so data of a newer program stop the login at once.
    std::optional<QString> checkStoredDataVersion();

    struct ReencryptionResult
    {
        bool ok = false;
        QString error;
        int rewrittenValues = 0;
        // Values that could not be read under the old password; left as stored.
        int unreadableValues = 0;
    };
    // Stores every encrypted value of the user data again under `newPass`
    // (plain when absent), reading them under `oldPass` (plain when absent),
    // in one transaction: all or nothing. The values are streamed through
    // the store in batches, so memory does not grow with the practice.
    // On return the old side is in force again; the caller switches to the
    // new password only on success.
    ReencryptionResult updateAllProperertiesEncyptionKey(const std::optional<QString> &newPass,
                                                         const std::optional<QString> &oldPass,
                                                         const std::function<void(const QString &)> &progressHandler = {});
    // The same on another store of the user-data model (the copy in a
    // backup), in one transaction; nothing is logged.
    static ReencryptionResult reencryptStoredValues(store::Context &context, const std::optional<QString> &newPass,
                                                    const std::optional<QString> &oldPass,
                                                    const std::function<void(const QString &)> &progressHandler = {});

    // Whether the stored encrypted values of the user data decrypt with this
    // data key, tried on a sample of them straight from the file (nothing is
    // loaded or cached). A store without encrypted values opens with any key.
    bool storeOpensWith(const QString &dataKey);
    // Rows per batch of the re-encryption (tests make it small).
    static inline int reencryptionRowsPerBatch = 2000;

    // What a failed store open does: the app shows a German message box and
    // ends; without a handler the process ends with the text on stderr.
    using FatalHandler = std::function<void(const QString &text)>;
    static void setFatalHandler(FatalHandler handler);

    // A restore replaces the user-data store. Closing announces it first
    // (userDataWillSwap) so that every page lets go of its records, then
    // forgets the therapist, the pending protocol changes and every record,
    // and closes the store file. Reopening opens the file again and returns
    // the error instead of ending the program; the restore announces the end
    // (userDataDidSwap) once the therapist is loaded again.
    void closeUserDataForSwap();
    std::optional<QString> reopenUserDataAfterSwap();
    void announceUserDataSwapped();
    bool userDataOpen() const { return bool(m_userData); }

    // Records the protocol change history of the current therapist's clients;
    // set by the session records.
    std::function<void()> recordProtocolChanges;
    // Runs it when someone is logged in; every save does this first.
    void recordPendingProtocolChanges();

    // Tests open the user-data store with a model of their own.
    static void setUserDataModelForTests(std::shared_ptr<const store::Model> model);

    static QString programVersion();
    static void setProgramVersionForTests(const std::optional<QString> &version);
    // Closes both stores without saving: stops the autosave, announces
    // userDataWillSwap so pages let go of their records, forgets the
    // therapist, the pending protocol changes and every record, and lets go
    // of both store files. The end of main calls it after the windows are
    // gone, before anything that watches the stores is torn down with the
    // other statics; deleting all data calls it before removing the files.
    static void closeStores();
    // The same for tests.
    static void resetForTests();

Q_SIGNALS:
    // A notification for the user (title, text, category raw value).
    void notify(const QString &title, const QString &text, const QString &category);
    void userDataWillSwap();
    void userDataDidSwap();
    // Once per opened store, from inside the read that found the damage.
    void userDataDamageFound();

private:
    CoreDataManager() = default;
    PersistentContainer &container(std::unique_ptr<PersistentContainer> &slot, const QString &name,
                                   std::shared_ptr<const store::Model> model);
    std::shared_ptr<const store::Model> userDataModel() const;
    void watchUserData();
    std::optional<StoreFailureTexts::SaveCause> save(bool callerTells);

    std::unique_ptr<PersistentContainer> m_userData;
    std::unique_ptr<PersistentContainer> m_generalData;
    bool m_timerActive = false;
    QTimer *m_timer = nullptr;
    // The failure of the saves since the last one that succeeded, as logged,
    // and the notice the user read of it.
    std::optional<QString> m_saveFailure;
    std::optional<QString> m_toldSaveFailure;
    // The notice of the last failure a caller may tell.
    std::optional<QString> m_failureForCaller;
};

// -1, 0, 1 like a numeric text comparison: runs of digits compare by value.
int compareVersionsNumeric(const QString &a, const QString &b);
