/*
 * Moves the local data from the old password's data key to the new one's, around a password change
 * on the server. Prepare checks that the store and the images can follow and writes a pending
 * record; after the server's answer CarryOut moves the data, while Abandon withdraws the record.
 * When a move fails or is cut short the record stays, and FinishPending completes it at a login
 * through the same RollForward. That can be repeated, because it tests which key the store and
 * each image open with. A set m_oldDataKey means that this object has written a record.
 */
#include "account/PasswordChange.h"

#include "account/LoginReqAnswer.h"
#include "account/PendingDataKeyChange.h"
#include "backup/SafetyArchives.h"
#include "diskimage/DiskImage.h"
#include "diskimage/DmgStorageManager.h"
#include "diskimage/StorageImage.h"
#include "model/CoreDataManager.h"
#include "model/HashDeposit.h"
#include "model/OpenDocuments.h"
#include "model/Settings.h"
#include "model/SoftwareDataDeposit.h"
#include "model/Therapist.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "store/Context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// The case of the name is ignored, and an empty name matches nothing, not even another empty one.
bool sameAccount(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// The null pointer stands both for no matching deposit and for a failed fetch; only the failure is
// logged.
HashDeposit *depositOf(const QString &userName)
{
    auto found = CoreDataManager::shared().contextGeneralData()->fetch<HashDeposit>();
    if (!found) {
        LOG_ERROR_E(found.error().description);
        return nullptr;
    }
    for (HashDeposit *deposit : *found) {
        if (sameAccount(deposit->userName().value_or(QString()), userName))
            return deposit;
    }
    return nullptr;
}

// The old answer and hash would let the old password in offline, with a key
// that no longer reads the data.
bool clearDeposit(const QString &userName)
{
    HashDeposit *deposit = depositOf(userName);
    // Without a deposit there is nothing an offline login could use, so this counts as done.
    if (!deposit)
        return true;
    deposit->setLoginReqAnswer(std::nullopt);
    deposit->setPasswordHash(std::nullopt);
    if (const auto error = CoreDataManager::shared().contextGeneralData()->save()) {
        LOG_ERROR_E(error->description);
        return false;
    }
    return true;
}

// A missing folder is a success with no files, while one that cannot be read is a failure, so
// images are not overlooked silently. Hidden files are listed; subfolders are not entered.
bool listFolder(const QString &folder, QStringList &files)
{
    const QFileInfo info(folder);
    if (!info.exists())
        return true;
    QDir dir(folder);
    if (!info.isDir() || !dir.isReadable())
        return false;
    // A copy that a killed tool left beside an image is no image to re-key.
    diskimage::DiskImage::removeStaleTemporaries(QFile::encodeName(folder).toStdString());
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        // Links are left out, so a file elsewhere is not re-keyed through a link in this folder.
        if (!entry.isSymLink())
            files.append(entry.absoluteFilePath());
    }
    return true;
}

// Detaches every "SV_" volume; false when one stays mounted, with what the
// user is told in `refusal`.
bool detachAll(QString *refusal = nullptr)
{
    QStringList stillOpen;
    QString refused;
    if (DmgStorageManager::detachAllMountedDevices(&stillOpen, refusal ? &refused : nullptr))
        return true;
    LOG_ERROR(QStringLiteral("A document image stays attached; the password change cannot touch the images"));
    if (refusal)
        *refusal = OpenDocuments::refusal(QStringLiteral("Das Passwort wurde nicht geändert."), stillOpen, refused);
    return false;
}

// Restores the login state the change borrowed.
class BorrowedLoginState
{
public:
    // The members take the present values before the body overwrites them; the destructor puts
    // them back on every way out of the scope.
    BorrowedLoginState(const QString &userName, const QString &dataKey)
        : m_dataKey(AppState::dataKey)
        , m_userName(AppState::loginUserName)
    {
        AppState::loginUserName = userName;
        AppState::dataKey = dataKey;
    }
    ~BorrowedLoginState()
    {
        AppState::dataKey = m_dataKey;
        AppState::loginUserName = m_userName;
    }

private:
    std::optional<QString> m_dataKey;
    std::optional<QString> m_userName;
};

}

// The table is handed out by reference, so replacing one of its operations takes effect for all
// later uses in the process.
PasswordChange::ImageOperations &PasswordChange::imageOperations()
{
    static ImageOperations operations{
        [](const QString &path) {
            std::string error;
            // When the check itself fails, the image counts as not encrypted.
            return diskimage::DiskImage::isEncrypted(path.toStdString(), error).value_or(false);
        },
        [](const QString &path, const QString &key) {
            std::string error;
            return diskimage::DiskImage::verifyPassword(path.toStdString(), key.toStdString(), error);
        },
        [](const QString &path, const QString &key) -> QString {
            std::string error;
            // An empty text means the image is whole; otherwise the text says what is damaged.
            if (diskimage::DiskImage::verify(path.toStdString(), key.toStdString(), error))
                return QString();
            return DmgStorageManager::markedNames(QString::fromStdString(error));
        },
        [](const QString &path, const QString &oldKey, const QString &newKey) -> QString {
            StorageImage image;
            image.fileUrl = QUrl::fromLocalFile(path);
            image.password = oldKey;
            // Its caller only logs it.
            const auto answer = DmgStorageManager::chpass(image, newKey);
            // An empty text means success to the caller, so an unreadable answer has to become a
            // message of its own.
            return answer ? DmgStorageManager::markedNames(*answer)
                          : QStringLiteral("hdiutil answered in no readable text");
        },
    };
    return operations;
}

PasswordChange::PasswordChange(QString userName, QString oldPassword, QString newPassword)
    : m_userName(std::move(userName))
    , m_oldPassword(std::move(oldPassword))
    , m_newPassword(std::move(newPassword))
{
}

bool PasswordChange::Prepare()
{
    // A second call must not keep the key of an earlier one, because Abandon and CarryOut take a
    // set key as proof of a written record.
    m_oldDataKey.reset();
    // Data of another account (or none) stay as they are: the change is the server's alone.
    if (!sameAccount(SoftwareDataDeposit::shared()->lastUsername(), m_userName))
        return true;

    CoreDataManager::shared().stopAutoSave();
    // The volumes have to be detached before the image files are tested and later re-keyed.
    if (!detachAll(&m_refusal))
        return false;
    QStringList files;
    if (!listFolder(Therapist::saveFolder(), files)) {
        LOG_ERROR(QStringLiteral("The save folder cannot be listed"));
        return false;
    }
    const HashDeposit *deposit = depositOf(m_userName);
    const auto answer = deposit && deposit->loginReqAnswer()
        ? LoginReqAnswer::CreateFromServerResponse(*deposit->loginReqAnswer())
        : std::nullopt;
    const std::optional<QString> key = answer ? answer->DeriveDataKey(m_oldPassword) : std::nullopt;
    if (!key) {
        LOG_ERROR(QStringLiteral("No data key from the stored login; log in once before changing the password"));
        return false;
    }
    // A wrong password can also yield a key, just another one. Only opening the store proves that
    // this key is the one the data are under.
    if (!CoreDataManager::shared().storeOpensWith(*key)) {
        LOG_ERROR(QStringLiteral("The stored data do not open with the old password's data key"));
        return false;
    }
    if (!imagesCanBeRekeyed(files, *key))
        return false;
    QString error;
    // Comes after all checks, so a refused change leaves no new record. It is handed the new
    // password, and FinishPending later opens the record with the password of the login.
    if (!PendingDataKeyChange::write(m_userName, *key, m_newPassword, error)) {
        LOG_ERROR_E(error);
        return false;
    }
    // Set only once the record exists; until then CarryOut would treat the change as the server's
    // alone.
    m_oldDataKey = key;
    return true;
}

// Once the server has changed the password the images must follow: every
// image that the change will re-key is checked before anything is sent. The
// document image of this run opens with the old key and is whole; an image
// with damaged files would refuse its re-keying and hold the next login.
bool PasswordChange::imagesCanBeRekeyed(const QStringList &files, const QString &oldKey)
{
    const ImageOperations &images = imageOperations();
    const QString documents = Therapist::documentImage().fileUrl.toLocalFile();
    // Tested once, but it refuses the change only when an image that must be re-keyed turns up;
    // without one, a read-only folder does no harm.
    const bool folderWritable = ::access(QFile::encodeName(Therapist::saveFolder()).constData(), W_OK) == 0;
    for (const QString &file : files) {
        const bool isDocuments = QFileInfo(file) == QFileInfo(documents);
        // An image that is unencrypted or under another key is passed over, as RollForward will
        // not re-key it either. The document image alone must open with the old key.
        if (!images.isEncrypted(file) || !images.opensWith(file, oldKey)) {
            if (!isDocuments)
                continue;
            LOG_ERROR(QStringLiteral("The document image does not open with the old data key"));
            m_refusal = QStringLiteral("Das Passwort wurde nicht geändert: Das Dokumenten-Image \"%1\" lässt sich mit "
                                       "Ihrem bisherigen Passwort nicht öffnen, es könnte dann nicht mit dem neuen "
                                       "Passwort verschlüsselt werden. Bitte wenden Sie sich an den Support.")
                            .arg(file);
            return false;
        }
        const QString damage = images.damage(file, oldKey);
        if (!damage.isEmpty()) {
            LOG_ERROR(QStringLiteral("An image to be re-keyed holds damaged files"));
            m_refusal = QStringLiteral("Das Passwort wurde nicht geändert: Das Image \"%1\" lässt sich nicht "
                                       "vollständig lesen (%2). Melden Sie sich an und öffnen Sie die Dokumente: "
                                       "beschädigte Dateien werden dabei genannt und aus dem Image entfernt. Danach "
                                       "lässt sich das Passwort ändern.")
                            .arg(file, damage);
            return false;
        }
        if (!folderWritable) {
            LOG_ERROR(QStringLiteral("The save folder cannot be written; its images cannot be re-keyed"));
            m_refusal = QStringLiteral("Das Passwort wurde nicht geändert: Im Ordner \"%1\" kann nicht geschrieben "
                                       "werden, die Dokumente könnten nicht mit dem neuen Passwort verschlüsselt "
                                       "werden.")
                            .arg(Therapist::saveFolder());
            return false;
        }
    }
    return true;
}

void PasswordChange::Abandon()
{
    // Without a key this object wrote no record, and one waiting from an earlier change must stay.
    if (m_oldDataKey)
        PendingDataKeyChange::remove();
}

PasswordChange::Outcome PasswordChange::CarryOut(const QString &answer, const Progress &progress)
{
    const QStringList parts = answer.split(QStringLiteral("<br>"));
    // Parts 0 and 1 are the lock salt and surrogate for the old password, parts 3 and 4 those for
    // the new one; part 2 is not read. Index 4 therefore needs at least five parts.
    if (parts.size() < 5)
        return Outcome::UnexpectedAnswer;
    const auto serverOld = LoginReqAnswer::DeriveDataKey(m_oldPassword, parts.at(0), parts.at(1));
    const auto newKey = LoginReqAnswer::DeriveDataKey(m_newPassword, parts.at(3), parts.at(4));
    if (!serverOld || !newKey) {
        LOG_ERROR(QStringLiteral("The password change's answer gives no data key"));
        return Outcome::UnexpectedAnswer;
    }
    // The key that was checked against the store is the one the data are under.
    const QString oldKey = m_oldDataKey.value_or(*serverOld);
    // With equal keys nothing has to be re-encrypted. The deposit is still cleared, because its
    // hash belongs to the old password.
    if (oldKey == *newKey) {
        if (m_oldDataKey)
            PendingDataKeyChange::remove();
        clearDeposit(m_userName);
        return Outcome::KeyKept;
    }
    // No key from Prepare means that the local data belong to another account or to none, so only
    // the deposit has to go.
    if (!m_oldDataKey)
        return clearDeposit(m_userName) ? Outcome::KeyChanged : Outcome::Failed;
    // Cleared before the data move, so that an interruption cannot leave the old password valid
    // offline. From here on a failure keeps the record for FinishPending.
    if (!clearDeposit(m_userName))
        return Outcome::Failed;
    bool moved = false;
    {
        // The inner block ends the borrowing as soon as the move is over, whether it succeeded or
        // not.
        BorrowedLoginState borrowed(m_userName, oldKey);
        moved = RollForward(oldKey, *newKey, progress);
    }
    if (!moved)
        return Outcome::Failed;
    PendingDataKeyChange::remove();
    return Outcome::KeyChanged;
}

PasswordChange::PendingOutcome PasswordChange::FinishPending(const QString &userName, const QString &password,
                                                             QString dataKey, const Progress &progress)
{
    if (!PendingDataKeyChange::exists())
        return PendingOutcome::None;
    // The record yields the old data key, while `dataKey` is the one this login brought.
    const std::optional<QString> oldKey = PendingDataKeyChange::open(userName, password);
    if (!oldKey) {
        // Another password than the waiting change's: fine while its key still
        // reads the data (the server's change never happened, or not yet).
        if (CoreDataManager::shared().storeOpensWith(dataKey)) {
            LOG_ERROR(QStringLiteral("A waiting password change does not open with this login; it is left alone"));
            return PendingOutcome::LeftAlone;
        }
        LOG_ERROR(QStringLiteral("A waiting password change does not open with this login"));
        return PendingOutcome::Refused;
    }
    bool moved = true;
    // With equal keys there is nothing to move, and only the record is removed below.
    if (*oldKey != dataKey) {
        BorrowedLoginState borrowed(userName, *oldKey);
        moved = RollForward(*oldKey, dataKey, progress);
    }
    // Has to follow the block above, whose end puts the former key back and would undo this
    // assignment.
    AppState::dataKey = dataKey;
    if (!moved)
        return PendingOutcome::Refused;
    PendingDataKeyChange::remove();
    return PendingOutcome::Finished;
}

// Moves the store first and the images after it. A repeated run skips what already opens with the
// new key, so a move that stopped halfway can be continued with the same two keys.
bool PasswordChange::RollForward(QString oldKey, QString newKey, const Progress &progress)
{
    CoreDataManager &data = CoreDataManager::shared();
    data.stopAutoSave();
    if (!detachAll())
        return false;

    // If the store opens with the old key it is re-encrypted. If it opens only with the new one,
    // an earlier run got this far and just the images are left. If neither fits, nothing is
    // touched.
    if (data.storeOpensWith(oldKey)) {
        const auto result = data.updateAllProperertiesEncyptionKey(newKey, oldKey, progress);
        // Returns before any image is re-keyed, so the images keep the old key.
        if (!result.ok)
            return false;
        if (result.unreadableValues > 0)
            LOG_ERROR(QStringLiteral("%1 stored values could not be read under the old key and stay as they were")
                          .arg(result.unreadableValues));
    } else if (!data.storeOpensWith(newKey)) {
        LOG_ERROR(QStringLiteral("The stored data open neither with the old nor with the new data key"));
        return false;
    }

    QStringList files;
    if (!listFolder(Therapist::saveFolder(), files)) {
        LOG_ERROR(QStringLiteral("The save folder cannot be listed; the document images keep the old key"));
        return false;
    }
    const ImageOperations &images = imageOperations();
    // One failed image does not stop the others. The result turns false, the callers keep the
    // record, and the next run takes up those still under the old key.
    bool allMoved = true;
    for (const QString &file : std::as_const(files)) {
        if (!images.isEncrypted(file))
            continue;
        // Images under the old key are re-keyed; those already under the new key match neither
        // branch and need nothing.
        if (images.opensWith(file, oldKey)) {
            if (progress)
                progress(QStringLiteral("Dokumente: ") + QFileInfo(file).fileName());
            const QString error = images.changeKey(file, oldKey, newKey);
            if (!error.isEmpty()) {
                LOG_ERROR_E(error);
                allMoved = false;
            } else if (!images.opensWith(file, newKey)) {
                // The record goes only once the image is seen under the new key.
                LOG_ERROR(QStringLiteral("A re-keyed image does not open with the new data key"));
                allMoved = false;
            }
        } else if (!images.opensWith(file, newKey)) {
            // A backup with a password of its own, for instance.
            LOG_ERROR(QStringLiteral("An encrypted image in the save folder opens with neither key and is left alone"));
        }
    }
    // Runs even when an image has failed; the result returned below rests on the images alone.
    SafetyArchives::rekey(Therapist::saveFolder() + QStringLiteral("/TempBackups"), oldKey, newKey, progress);
    return allMoved;
}

