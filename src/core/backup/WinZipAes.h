#pragma once
// The WinZip AES encryption of one ZIP entry (AE-2, 256-bit key), done in
// bulk with OpenSSL: libzip's own runs block by block and manages some
// 35 MB/s, too slow for a backup of a practice with its documents.
//
// PBKDF2-HMAC-SHA1 over the password and a 16-byte salt (1000 rounds) gives
// the AES key, the HMAC key and a two-byte password verifier. The data are
// AES-256 in counter mode with a little-endian counter that starts at 1; the
// first 10 bytes of HMAC-SHA1 over the encrypted data follow them.

#include <QByteArray>

#include <memory>

class WinZipAes
{
public:
    static constexpr int SaltLength = 16;
    static constexpr int VerifierLength = 2;
    static constexpr int MacLength = 10;

    WinZipAes();
    ~WinZipAes();
    WinZipAes(const WinZipAes &) = delete;
    WinZipAes &operator=(const WinZipAes &) = delete;

    // Derives the keys; false when the crypto library fails.
    bool begin(const QByteArray &password, const QByteArray &salt);
    QByteArray verifier() const { return m_verifier; }

    // In place; the authentication code covers the encrypted bytes.
    bool encrypt(char *data, qint64 size);
    bool decrypt(char *data, qint64 size);
    // The 10 bytes that close the entry.
    QByteArray mac();

    static QByteArray randomSalt();

private:
    bool crypt(char *data, qint64 size);
    struct State;
    std::unique_ptr<State> d;
    QByteArray m_verifier;
};
