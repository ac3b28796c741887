#pragma once
// The local side of an account password change. The server's change cannot
// be undone (another change needs another mailed code), so nothing local
// changes before it and everything rolls forward after it:
//
//  1. Prepare(), before the change is sent, only when the local data belong
//     to this account: autosave stops, the document images are detached, the
//     old data key is derived from the credential deposit and must read the
//     store, and the images it will re-key (those in this run's save folder
//     that open under it; the document image must) must be whole; the key is
//     then sealed under the new password (PendingDataKeyChange).
//  2. An error answer removes that record (Abandon()).
//  3. CarryOut() with the server's key material: with an unchanged data key
//     the record goes and the deposit is cleared; with a new one the deposit
//     is cleared, the store re-encrypted (all or nothing), the images in the
//     save folder that open under the old key re-keyed, the kept safety
//     archives with them (SafetyArchives), and only then the record removed.
//     A failure keeps the record.
//  4. FinishPending() at the next login with the new password completes what
//     a failure or a crash left: a store or image already under the new key
//     counts as done.

#include <QString>

#include <functional>
#include <optional>

class PasswordChange
{
public:
    using Progress = std::function<void(const QString &text)>;

    PasswordChange(QString userName, QString oldPassword, QString newPassword);

    // false: nothing may be sent; the caller shows refusal(), or the
    // unknown-error message when that is empty.
    bool Prepare();
    // Why Prepare() refused, in German, where the user can act on it: an
    // image of this practice cannot be re-keyed.
    QString refusal() const { return m_refusal; }
    // The local data belong to this account and wait for the answer.
    bool changesLocalData() const { return m_oldDataKey.has_value(); }
    // The server refused the change: the record written by Prepare() goes.
    void Abandon();

    enum class Outcome {
        KeyKept,          // the data key stayed: the data need nothing
        KeyChanged,       // the data (if they are this account's) are under the new key
        UnexpectedAnswer, // not the server's key material; the record stays
        Failed,           // the local data could not be moved; the record stays
    };
    // The answer of a successful change: "<br>"-separated, at least five parts
    // (old lock salt, old surrogate, -, new lock salt, new surrogate).
    Outcome CarryOut(const QString &answer, const Progress &progress = {});

    enum class PendingOutcome {
        None,      // no change waits
        Finished,  // the waiting change is complete
        LeftAlone, // the record does not open with this password, but the key reads the store
        Refused,   // the login must stop: nothing may be read or written under this key
    };
    // At a login, before the post-login setup, with the typed password and
    // the data key it gave. Leaves AppState::dataKey at `dataKey`. The keys are
    // taken by value: the login state they may come from is borrowed meanwhile.
    static PendingOutcome FinishPending(const QString &userName, const QString &password, QString dataKey,
                                        const Progress &progress = {});

    // How images are tried and re-keyed; the defaults use the disk-image
    // engine and hdiutil's chpass. Tests put failures in.
    struct ImageOperations
    {
        std::function<bool(const QString &path)> isEncrypted;
        std::function<bool(const QString &path, const QString &key)> opensWith;
        // Empty text: every file of the image opens; else what is damaged.
        std::function<QString(const QString &path, const QString &key)> damage;
        // Empty text: done; else the tool's error.
        std::function<QString(const QString &path, const QString &oldKey, const QString &newKey)> changeKey;
    };
    static ImageOperations &imageOperations();

private:
    bool imagesCanBeRekeyed(const QStringList &files, const QString &oldKey);
    static bool RollForward(QString oldKey, QString newKey, const Progress &progress);

    QString m_userName;
    QString m_oldPassword;
    QString m_newPassword;
    std::optional<QString> m_oldDataKey;
    QString m_refusal;
};
