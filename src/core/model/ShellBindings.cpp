/*
 * Implements the shell's service interfaces on top of the stored records, so that the shell needs
 * no knowledge of the store. Saving passes to CoreDataManager, the list of temporary folders to
 * the SoftwareDataDeposit record, and the profile fields to the current Therapist.
 * installShellBindings() registers all of them; the two hooks live for the whole run, while a
 * profile adapter is made anew for each request.
 */
#include "model/ShellBindings.h"

#include "backup/BackupTexts.h"
#include "model/CoreDataManager.h"
#include "model/SoftwareDataDeposit.h"
#include "model/StoreFailureTexts.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/TherapistRecordAccess.h"
#include "shell/LogManager.h"
#include "shell/SaveHook.h"
#include "shell/TempFolderRegistry.h"
#include "shell/TherapistProfile.h"
#include "store/Context.h"

#include <QUrl>

namespace {

// Saving and autosave go to CoreDataManager, which owns the one timer.
class StoreSaveHook : public SaveHook
{
public:
    void SaveData() override { CoreDataManager::shared().SaveData(); }
    void startAutoSave() override { CoreDataManager::shared().startAutoSave(); }
    void stopAutoSave() override { CoreDataManager::shared().stopAutoSave(); }
    // The quit path saves only when something changed: the history of the
    // protocol texts is part of what has to be saved.
    bool commitEditing() override
    {
        // Recording comes before hasChanges() is asked, or a session whose only change is a
        // protocol text could look unchanged and be left unsaved.
        CoreDataManager::shared().recordPendingProtocolChanges();
        return true;
    }
    bool hasChanges() override { return CoreDataManager::shared().contextUserData()->hasChanges(); }
    std::optional<SaveFailure> saveUserData() override
    {
        CoreDataManager &data = CoreDataManager::shared();
        // Read before the save, because the save itself can discover damage. Comparing it with the
        // value read afterwards tells old damage from new.
        const bool damageTold = data.userDataDamaged();
        const auto error = data.contextUserData()->save();
        if (!error)
            return std::nullopt;
        const QString file = data.persistentContainerUserData().storeFile();
        // Asked again after the failed save. Example: false before and true now means this save
        // found the damage, so the notice stays empty; true both times gives the in-session text;
        // false now keeps the ordinary texts.
        const bool damaged = data.userDataDamaged();
        SaveFailure failed{error->description, StoreFailureTexts::saveFailed(*error, file),
                           StoreFailureTexts::lostAtQuit(*error, file, damaged)};
        if (damaged) {
            // Damage this save found has its notice already (userDataDamageFound).
            failed.notice = damageTold ? BackupTexts::storeDamagedInSession() : QString();
            failed.header = QStringLiteral("Gespeicherte Daten beschädigt");
        }
        return failed;
    }
};

// The tracked temporary folders live in the general-data record.
class DepositTempFolders : public TempFolderRegistry
{
public:
    std::optional<QStringList> urlToDelete() const override
    {
        QStringList paths;
        for (const QUrl &url : SoftwareDataDeposit::shared()->urlToDelete())
            paths.append(url.toLocalFile());
        return paths;
    }
    void setUrlToDelete(const QStringList &paths) override
    {
        QList<QUrl> urls;
        for (const QString &p : paths)
            urls.append(QUrl::fromLocalFile(p));
        // Replaces the whole list, so the caller passes every folder still to be tracked and not
        // just the new one.
        SoftwareDataDeposit::shared()->setUrlToDelete(urls);
        // Stored before anything goes into a new folder: a run killed later
        // leaves it known to the next start, which removes it.
        if (const auto error = CoreDataManager::shared().contextGeneralData()->save())
            LOG_ERROR_E_IN("setUrlToDelete(_:)", error->description);
    }
};

// A thin adapter that forwards each call to the record and caches nothing, so edits made elsewhere
// show at once.
class TherapistRecordProfile : public TherapistProfile
{
public:
    explicit TherapistRecordProfile(Therapist *t) : m_t(t) {}
    QString prop_name() const override { return m_t->prop_name(); }
    void setProp_name(const QString &v) override { m_t->setProp_name(v); }
    std::optional<QString> prop_adressStreetHouse() const override { return m_t->prop_adressStreetHouse(); }
    void setProp_adressStreetHouse(const std::optional<QString> &v) override { m_t->setProp_adressStreetHouse(v); }
    std::optional<QString> prop_adressVillage() const override { return m_t->prop_adressVillage(); }
    void setProp_adressVillage(const std::optional<QString> &v) override { m_t->setProp_adressVillage(v); }
    QString prop_profession() const override { return m_t->prop_profession(); }
    void setProp_profession(const QString &v) override { m_t->setProp_profession(v); }
    std::optional<QString> psychotherapyType() const override
    {
        const QString v = m_t->psychotherapyType();
        // A null string means no value, but an empty non-null one is passed on as a value. The
        // setter mirrors this by turning std::nullopt into a null string.
        return v.isNull() ? std::nullopt : std::optional<QString>(v);
    }
    void setPsychotherapyType(const std::optional<QString> &v) override { m_t->setPsychotherapyType(v.value_or(QString())); }
    std::optional<QString> prop_bankData() const override { return m_t->prop_bankData(); }
    void setProp_bankData(const std::optional<QString> &v) override { m_t->setProp_bankData(v); }
    qint32 prop_numberOfDaysForPayment() const override { return m_t->prop_numberOfDaysForPayment(); }
    void setProp_numberOfDaysForPayment(qint32 v) override { m_t->setProp_numberOfDaysForPayment(v); }

private:
    // Not owned: the adapter must not be used after the record is gone.
    Therapist *m_t;
};

}

void installShellBindings()
{
    // Static, because setCurrent() is given their addresses and the hooks are used long after this
    // function has returned.
    static StoreSaveHook saveHook;
    static DepositTempFolders tempFolders;
    SaveHook::setCurrent(&saveHook);
    TempFolderRegistry::setCurrent(&tempFolders);
    TherapistRecordAccess::install();
    // The therapist is looked up at each request, so this can be installed before anyone has
    // logged in; until then the provider answers nullptr. After a change of therapist the next
    // request gets the new one, while an adapter handed out earlier keeps pointing to the old.
    TherapistProfile::setProvider([]() -> std::shared_ptr<TherapistProfile> {
        if (!TherapistManager::currentTherapist)
            return nullptr;
        return std::make_shared<TherapistRecordProfile>(TherapistManager::currentTherapist);
    });
}
