#pragma once
// The cipher of encrypted attributes: 16 random bytes of initialisation vector
// followed by the AES-256-CBC ciphertext (PKCS#7 padding). The key is the
// PBKDF2-HMAC-SHA256 derivation of the UTF-8 data password with the fixed salt
// below and 4096 iterations. Stored data depend on every byte of this.
//
// Nothing here logs; callers log the error kind (never the value).

#include "crypto/CryptoResult.h"

#include <QByteArray>
#include <QString>

namespace crypto {

enum class CipherError {
    NoPassword,        // an empty data password: nobody is logged in
    KeyDerivation,
    RandomSource,
    CipherSetup,
    EncryptionFailed,
    TooShort,          // fewer bytes than the initialisation vector
    DecryptionFailed,  // wrong key (bad padding), damaged or truncated ciphertext
};

// A short English description for the error log; holds no data.
QString cipherErrorText(CipherError error);

using CipherResult = Result<QByteArray, CipherError>;

class AttributeCipher
{
public:
    static constexpr int IvLength = 16;
    static constexpr int KeyLength = 32;
    static constexpr int BlockLength = 16;
    static constexpr int Iterations = 4096;

    // The salt is part of the stored format, the same for every installation;
    // it is not a secret.
    static QByteArray salt();

    // Key from the cache; the derivation runs once per password.
    static CipherResult encrypt(const QByteArray &plain, const QString &password);
    static CipherResult decrypt(const QByteArray &stored, const QString &password);

    static CipherResult encryptWithKey(const QByteArray &plain, const QByteArray &key,
                                       const QByteArray &iv);
    static CipherResult decryptWithKey(const QByteArray &stored, const QByteArray &key);

    // Runs the full derivation every time; bypasses the cache.
    static CipherResult deriveKey(const QString &password);

    // Forgets every cached key, e.g. at logout.
    static void clearKeyCache();
    // How many derivations have run in this process.
    static quint64 keyDerivationCount();
};

}
