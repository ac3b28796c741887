#pragma once
// The record that carries a password change whose server side has happened
// (or may have) while the local data still wait for the new key: the old
// data key sealed with AES-256-GCM under PBKDF2-HMAC-SHA512 of the new
// account password. It is written before the change is sent and removed once
// the store and the document images are under the new key, so an interrupted
// change is finished at the next login with the new password.
//
// One file, mode 0600, in the data folder beside the stores; replaced
// atomically. It never holds a key in the clear.

#include <QString>

#include <optional>

class PendingDataKeyChange
{
public:
    static QString path();
    static bool exists();
    // Seals the old data key for `userName` under `newPassword`. false (with
    // `error`) when the record could not be written; the old file stays then.
    static bool write(const QString &userName, const QString &oldDataKey, const QString &newPassword,
                      QString &error);
    // The old data key; none without a record, or when the record belongs to
    // another user or does not open with `password`.
    static std::optional<QString> open(const QString &userName, const QString &password);
    // true when no record is left.
    static bool remove();

    // Iterations of new records (tests lower them). A record asking for more
    // than the program ever writes is damage, refused before any key is
    // derived; so is one larger than a record can be.
    static constexpr unsigned kWrittenIterations = 210000;
    static inline unsigned iterations = kWrittenIterations;
    static constexpr qint64 kMaxRecordSize = 4096;
};
