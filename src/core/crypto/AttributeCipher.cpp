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

#include <pthread.h>

namespace crypto {

namespace {

using Key = std::array<unsigned char, AttributeCipher::KeyLength>;
using Block = std::array<unsigned char, AttributeCipher::BlockLength>;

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
// password change runs through a million values, and setting a context up
// costs more than the cipher itself for a short value, even with the same key
// (OpenSSL asks the provider for the key and vector lengths each time). So
// it is set up once per key and then runs as one CBC stream over all values
// with padding off: the stream's chaining block (the last ciphertext block it
// saw) stands in for the vector, and a value's first block is corrected by it
// and the value's own vector, which gives exactly the CBC result of that
// vector. Padding is added and checked here.
class ReusedContext
{
public:
    ~ReusedContext() { forget(); }

    EVP_CIPHER_CTX *prepare(const unsigned char *key, bool encrypt)
    {
        const EVP_CIPHER *cipher = aes256Cbc();
        const quint64 generation = keyGeneration.load(std::memory_order_relaxed);
        if (m_ready && m_generation == generation && CRYPTO_memcmp(key, m_key.data(), m_key.size()) == 0)
            return m_ctx.get();
        if (!m_ctx)
            m_ctx.reset(EVP_CIPHER_CTX_new());
        if (!cipher || !m_ctx)
            return nullptr;
        m_chain.fill(0);
        const int ok = encrypt ? EVP_EncryptInit_ex2(m_ctx.get(), cipher, key, m_chain.data(), nullptr)
                               : EVP_DecryptInit_ex2(m_ctx.get(), cipher, key, m_chain.data(), nullptr);
        if (ok != 1 || EVP_CIPHER_CTX_set_padding(m_ctx.get(), 0) != 1) {
            forget();
            return nullptr;
        }
        std::memcpy(m_key.data(), key, m_key.size());
        m_generation = generation;
        m_ready = true;
        return m_ctx.get();
    }

    // The block the stream chains the next value's first block with.
    Block &chain() { return m_chain; }

    void forget()
    {
        m_ctx.reset();
        OPENSSL_cleanse(m_key.data(), m_key.size());
        m_ready = false;
    }

private:
    CtxPtr m_ctx;
    Key m_key{};
    Block m_chain{};
    quint64 m_generation = 0;
    bool m_ready = false;
};

void xorBlock(unsigned char *target, const unsigned char *a, const unsigned char *b)
{
    for (int i = 0; i < AttributeCipher::BlockLength; ++i)
        target[i] ^= a[i] ^ b[i];
}

thread_local ReusedContext encryptContext;
thread_local ReusedContext decryptContext;

// Bumped in the child of a fork: vectors drawn before it must not be used
// there as well.
std::atomic<quint64> forkGeneration{0};

// Initialisation vectors drawn from the random source many at a time: each
// draw costs a fork check (a system call) and a generator step, many times
// the cost of the cipher itself for a short value. Every vector is handed out
// once; they are no secret (each is stored beside its ciphertext).
class VectorPool
{
public:
    static constexpr int perDraw = 256;

    bool next(unsigned char *iv)
    {
        static const bool forkHandled = [] {
            return pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1, std::memory_order_relaxed); }) == 0;
        }();
        const quint64 generation = forkGeneration.load(std::memory_order_relaxed);
        if (!forkHandled || m_next == perDraw || m_generation != generation) {
            // Without the fork handler every value draws its own vector.
            const int count = forkHandled ? perDraw : 1;
            m_next = perDraw - count;
            if (RAND_bytes(m_bytes.data() + size_t(m_next) * AttributeCipher::IvLength,
                           count * AttributeCipher::IvLength) != 1) {
                m_next = perDraw;
                return false;
            }
            m_generation = generation;
        }
        std::memcpy(iv, m_bytes.data() + size_t(m_next) * AttributeCipher::IvLength, AttributeCipher::IvLength);
        ++m_next;
        return true;
    }

private:
    std::array<unsigned char, perDraw * AttributeCipher::IvLength> m_bytes{};
    int m_next = perDraw;
    quint64 m_generation = 0;
};

thread_local VectorPool vectorPool;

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
    EVP_CIPHER_CTX *ctx = encryptContext.prepare(key, true);
    if (!ctx)
        return fail(CipherError::CipherSetup);

    // PKCS#7: 1 to 16 bytes, each holding their count.
    const int block = AttributeCipher::BlockLength;
    const int paddedLength = (plainLength / block + 1) * block;
    QByteArray out(AttributeCipher::IvLength + paddedLength, Qt::Uninitialized);
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    std::memcpy(dst, iv, AttributeCipher::IvLength);
    dst += AttributeCipher::IvLength;
    if (plainLength > 0)
        std::memcpy(dst, plain, size_t(plainLength));
    std::memset(dst + plainLength, paddedLength - plainLength, size_t(paddedLength - plainLength));
    Block &chain = encryptContext.chain();
    xorBlock(dst, chain.data(), iv);
    int written = 0;
    if (EVP_EncryptUpdate(ctx, dst, &written, dst, paddedLength) != 1 || written != paddedLength) {
        encryptContext.forget();
        return fail(CipherError::EncryptionFailed);
    }
    std::memcpy(chain.data(), dst + paddedLength - block, size_t(block));
    return out;
}

CipherResult decryptRaw(const QByteArray &stored, const unsigned char *key)
{
    if (stored.size() < AttributeCipher::IvLength)
        return CipherError::TooShort;
    const int block = AttributeCipher::BlockLength;
    const qsizetype cipherLength = stored.size() - AttributeCipher::IvLength;
    if (cipherLength == 0 || cipherLength % block != 0 || cipherLength > std::numeric_limits<int>::max())
        return CipherError::DecryptionFailed;

    EVP_CIPHER_CTX *ctx = decryptContext.prepare(key, false);
    if (!ctx)
        return fail(CipherError::CipherSetup);

    const auto *iv = reinterpret_cast<const unsigned char *>(stored.constData());
    const unsigned char *src = iv + AttributeCipher::IvLength;
    QByteArray out(cipherLength, Qt::Uninitialized);
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    int written = 0;
    if (EVP_DecryptUpdate(ctx, dst, &written, src, int(cipherLength)) != 1 || written != cipherLength) {
        decryptContext.forget();
        OPENSSL_cleanse(out.data(), out.size());
        return fail(CipherError::DecryptionFailed);
    }
    Block &chain = decryptContext.chain();
    xorBlock(dst, chain.data(), iv);
    std::memcpy(chain.data(), src + cipherLength - block, size_t(block));
    // A wrong key shows as bad padding, as in OpenSSL's own check.
    const int pad = dst[cipherLength - 1];
    bool padded = pad >= 1 && pad <= block;
    for (int i = 1; padded && i <= pad; ++i)
        padded = dst[cipherLength - i] == pad;
    if (!padded) {
        // The plaintext of a failed decryption is never handed out.
        OPENSSL_cleanse(out.data(), out.size());
        return CipherError::DecryptionFailed;
    }
    out.truncate(cipherLength - pad);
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
    if (!vectorPool.next(iv))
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
