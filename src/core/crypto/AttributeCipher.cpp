#include "crypto/AttributeCipher.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <mutex>

namespace crypto {

namespace {

using Key = std::array<unsigned char, AttributeCipher::KeyLength>;

// A password change holds the old and the new key at once; a few entries keep
// both without ever deriving twice, and bound how many keys stay in memory.
constexpr std::size_t kCacheEntries = 4;

struct CacheEntry
{
    QString password;
    Key key;
};

struct KeyCache
{
    std::mutex mutex;
    std::list<CacheEntry> entries; // most recently used first

    ~KeyCache()
    {
        for (CacheEntry &entry : entries)
            OPENSSL_cleanse(entry.key.data(), entry.key.size());
    }
};

KeyCache &keyCache()
{
    static KeyCache cache;
    return cache;
}

std::atomic<quint64> derivationCount{0};

// Fetched once: the implicit fetch of EVP_aes_256_cbc() costs a lookup per use.
const EVP_CIPHER *aes256Cbc()
{
    static const EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    return cipher;
}

struct CtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

CipherError fail(CipherError error)
{
    ERR_clear_error();
    return error;
}

bool derive(const QString &password, Key &key)
{
    const QByteArray utf8 = password.toUtf8();
    const QByteArray saltBytes = AttributeCipher::salt();
    derivationCount.fetch_add(1, std::memory_order_relaxed);
    return PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
                             reinterpret_cast<const unsigned char *>(saltBytes.constData()),
                             int(saltBytes.size()), AttributeCipher::Iterations, EVP_sha256(),
                             int(key.size()), key.data())
        == 1;
}

bool cachedKey(const QString &password, Key &key)
{
    KeyCache &cache = keyCache();
    {
        std::lock_guard lock(cache.mutex);
        for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
            if (it->password == password) {
                cache.entries.splice(cache.entries.begin(), cache.entries, it);
                key = it->key;
                return true;
            }
        }
    }
    // Derived outside the lock; two threads racing on a new password both
    // derive, which is harmless.
    if (!derive(password, key))
        return false;
    std::lock_guard lock(cache.mutex);
    for (const CacheEntry &entry : cache.entries) {
        if (entry.password == password)
            return true;
    }
    cache.entries.push_front(CacheEntry{password, key});
    while (cache.entries.size() > kCacheEntries) {
        OPENSSL_cleanse(cache.entries.back().key.data(), cache.entries.back().key.size());
        cache.entries.pop_back();
    }
    return true;
}

// Bumped when keys are forgotten; a reused context set up before then is
// set up anew.
std::atomic<quint64> keyGeneration{0};

// One cipher context per thread and direction, kept between values: a
// password change runs through a million values, and a fresh context with
// its key schedule for each cost more than the cipher itself. With the same
// key only the initialisation vector is set again.
class ReusedContext
{
public:
    ~ReusedContext() { forget(); }

    EVP_CIPHER_CTX *prepare(const unsigned char *key, const unsigned char *iv, bool encrypt)
    {
        const EVP_CIPHER *cipher = aes256Cbc();
        if (!m_ctx)
            m_ctx.reset(EVP_CIPHER_CTX_new());
        if (!cipher || !m_ctx)
            return nullptr;
        const quint64 generation = keyGeneration.load(std::memory_order_relaxed);
        const bool sameKey = m_ready && m_generation == generation
            && CRYPTO_memcmp(key, m_key.data(), m_key.size()) == 0;
        const int ok = encrypt ? EVP_EncryptInit_ex2(m_ctx.get(), sameKey ? nullptr : cipher, sameKey ? nullptr : key,
                                                     iv, nullptr)
                               : EVP_DecryptInit_ex2(m_ctx.get(), sameKey ? nullptr : cipher, sameKey ? nullptr : key,
                                                     iv, nullptr);
        if (ok != 1) {
            forget();
            return nullptr;
        }
        if (!sameKey) {
            std::memcpy(m_key.data(), key, m_key.size());
            m_generation = generation;
            m_ready = true;
        }
        return m_ctx.get();
    }

    void forget()
    {
        m_ctx.reset();
        OPENSSL_cleanse(m_key.data(), m_key.size());
        m_ready = false;
    }

private:
    CtxPtr m_ctx;
    Key m_key{};
    quint64 m_generation = 0;
    bool m_ready = false;
};

thread_local ReusedContext encryptContext;
thread_local ReusedContext decryptContext;

class KeyGuard
{
public:
    explicit KeyGuard(Key &key) : m_key(key) {}
    ~KeyGuard() { OPENSSL_cleanse(m_key.data(), m_key.size()); }
    KeyGuard(const KeyGuard &) = delete;
    KeyGuard &operator=(const KeyGuard &) = delete;

private:
    Key &m_key;
};

CipherResult encryptRaw(const unsigned char *plain, int plainLength, const unsigned char *key,
                        const unsigned char *iv)
{
    EVP_CIPHER_CTX *ctx = encryptContext.prepare(key, iv, true);
    if (!ctx)
        return fail(CipherError::CipherSetup);

    const int paddedLength = (plainLength / AttributeCipher::BlockLength + 1) * AttributeCipher::BlockLength;
    // EVP asks for a block of room beyond the input; the result is cut to size.
    QByteArray out(AttributeCipher::IvLength + qsizetype(plainLength) + AttributeCipher::BlockLength,
                   Qt::Uninitialized);
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    std::memcpy(dst, iv, AttributeCipher::IvLength);
    dst += AttributeCipher::IvLength;
    int written = 0;
    int finalWritten = 0;
    if (EVP_EncryptUpdate(ctx, dst, &written, plain, plainLength) != 1
        || EVP_EncryptFinal_ex(ctx, dst + written, &finalWritten) != 1
        || written + finalWritten != paddedLength)
        return fail(CipherError::EncryptionFailed);
    out.truncate(AttributeCipher::IvLength + paddedLength);
    return out;
}

CipherResult decryptRaw(const QByteArray &stored, const unsigned char *key)
{
    if (stored.size() < AttributeCipher::IvLength)
        return CipherError::TooShort;
    const qsizetype cipherLength = stored.size() - AttributeCipher::IvLength;
    if (cipherLength == 0 || cipherLength % AttributeCipher::BlockLength != 0
        || cipherLength > std::numeric_limits<int>::max() - AttributeCipher::BlockLength)
        return CipherError::DecryptionFailed;

    const auto *src = reinterpret_cast<const unsigned char *>(stored.constData());
    EVP_CIPHER_CTX *ctx = decryptContext.prepare(key, src, false);
    if (!ctx)
        return fail(CipherError::CipherSetup);

    QByteArray out(cipherLength + AttributeCipher::BlockLength, Qt::Uninitialized);
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    int written = 0;
    int finalWritten = 0;
    if (EVP_DecryptUpdate(ctx, dst, &written, src + AttributeCipher::IvLength, int(cipherLength)) != 1
        || EVP_DecryptFinal_ex(ctx, dst + written, &finalWritten) != 1) {
        // The partial plaintext of a failed decryption is never handed out.
        OPENSSL_cleanse(out.data(), out.size());
        return fail(CipherError::DecryptionFailed);
    }
    out.truncate(written + finalWritten);
    return out;
}

}

QString cipherErrorText(CipherError error)
{
    switch (error) {
    case CipherError::NoPassword:
        return QStringLiteral("no data password set");
    case CipherError::KeyDerivation:
        return QStringLiteral("key derivation failed");
    case CipherError::RandomSource:
        return QStringLiteral("random source failed");
    case CipherError::CipherSetup:
        return QStringLiteral("cipher setup failed");
    case CipherError::EncryptionFailed:
        return QStringLiteral("encryption failed");
    case CipherError::TooShort:
        // The stored format's own name for this error, code 42.
        return QStringLiteral("AES to short (code 42)");
    case CipherError::DecryptionFailed:
        return QStringLiteral("decryption failed (wrong key or damaged data)");
    }
    return {};
}

QByteArray AttributeCipher::salt()
{
    return QByteArrayLiteral("Quendrix");
}

CipherResult AttributeCipher::deriveKey(const QString &password)
{
    if (password.isEmpty())
        return CipherError::NoPassword;
    Key key;
    KeyGuard guard(key);
    if (!derive(password, key))
        return fail(CipherError::KeyDerivation);
    return QByteArray(reinterpret_cast<const char *>(key.data()), int(key.size()));
}

CipherResult AttributeCipher::encrypt(const QByteArray &plain, const QString &password)
{
    if (password.isEmpty())
        return CipherError::NoPassword;
    Key key;
    KeyGuard guard(key);
    if (!cachedKey(password, key))
        return fail(CipherError::KeyDerivation);
    unsigned char iv[IvLength];
    if (RAND_bytes(iv, IvLength) != 1)
        return fail(CipherError::RandomSource);
    if (plain.size() > std::numeric_limits<int>::max() - IvLength - 2 * BlockLength)
        return CipherError::EncryptionFailed;
    return encryptRaw(reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()),
                      key.data(), iv);
}

CipherResult AttributeCipher::decrypt(const QByteArray &stored, const QString &password)
{
    if (password.isEmpty())
        return CipherError::NoPassword;
    Key key;
    KeyGuard guard(key);
    if (!cachedKey(password, key))
        return fail(CipherError::KeyDerivation);
    return decryptRaw(stored, key.data());
}

CipherResult AttributeCipher::encryptWithKey(const QByteArray &plain, const QByteArray &key,
                                             const QByteArray &iv)
{
    if (key.size() != KeyLength || iv.size() != IvLength)
        return CipherError::CipherSetup;
    if (plain.size() > std::numeric_limits<int>::max() - IvLength - 2 * BlockLength)
        return CipherError::EncryptionFailed;
    return encryptRaw(reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()),
                      reinterpret_cast<const unsigned char *>(key.constData()),
                      reinterpret_cast<const unsigned char *>(iv.constData()));
}

CipherResult AttributeCipher::decryptWithKey(const QByteArray &stored, const QByteArray &key)
{
    if (key.size() != KeyLength)
        return CipherError::CipherSetup;
    return decryptRaw(stored, reinterpret_cast<const unsigned char *>(key.constData()));
}

void AttributeCipher::clearKeyCache()
{
    keyGeneration.fetch_add(1, std::memory_order_relaxed);
    encryptContext.forget();
    decryptContext.forget();
    KeyCache &cache = keyCache();
    std::lock_guard lock(cache.mutex);
    for (CacheEntry &entry : cache.entries)
        OPENSSL_cleanse(entry.key.data(), entry.key.size());
    cache.entries.clear();
}

quint64 AttributeCipher::keyDerivationCount()
{
    return derivationCount.load(std::memory_order_relaxed);
}

}
