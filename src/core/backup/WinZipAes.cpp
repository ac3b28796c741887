/*
 * Encrypts or decrypts one ZIP entry chunk by chunk and computes its authentication code along the
 * way. begin must succeed first, since it creates the cipher and HMAC contexts the rest work with;
 * then the data go through encrypt or decrypt in file order, and mac closes the entry. The state
 * carries the block counter and the unused rest of a keystream block from call to call, so chunks
 * may be cut at any byte.
 */
#include "backup/WinZipAes.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace {
constexpr int kKeyLength = 32;
constexpr int kRounds = 1000;
constexpr int kBatchBlocks = 4096;
}

struct WinZipAes::State
{
    EVP_CIPHER_CTX *aes = nullptr;
    EVP_MAC_CTX *hmac = nullptr;
    quint64 counter = 0;
    unsigned char keystream[16] = {};
    // Index of the next unused byte in keystream; 16 means nothing is left over, so a new state
    // starts there.
    int used = 16;
    QByteArray counters = QByteArray(kBatchBlocks * 16, '\0');
    QByteArray stream = QByteArray(kBatchBlocks * 16, '\0');

    ~State()
    {
        EVP_CIPHER_CTX_free(aes);
        EVP_MAC_CTX_free(hmac);
        OPENSSL_cleanse(keystream, sizeof keystream);
        OPENSSL_cleanse(stream.data(), size_t(stream.size()));
    }

    // The counter blocks of `blocks` blocks, encrypted: the next keystream.
    bool nextStream(int blocks)
    {
        auto *c = reinterpret_cast<unsigned char *>(counters.data());
        for (int i = 0; i < blocks; ++i) {
            // Counted up before use, so the first block gets 1. Only the low 8 bytes of each
            // 16-byte block are written, lowest first: block 256 begins 0, 1. The upper 8 stay
            // zero from the initialisation.
            quint64 value = ++counter;
            for (int b = 0; b < 8; ++b) {
                c[i * 16 + b] = static_cast<unsigned char>(value & 0xff);
                value >>= 8;
            }
        }
        int produced = 0;
        return EVP_EncryptUpdate(aes, reinterpret_cast<unsigned char *>(stream.data()), &produced, c, blocks * 16) == 1
            && produced == blocks * 16;
    }
};

WinZipAes::WinZipAes() : d(std::make_unique<State>()) {}

WinZipAes::~WinZipAes() = default;

QByteArray WinZipAes::randomSalt()
{
    QByteArray salt(SaltLength, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), SaltLength) != 1)
        return {};
    return salt;
}

bool WinZipAes::begin(const QByteArray &password, const QByteArray &salt)
{
    // 32 bytes AES key, 32 bytes HMAC key, 2 bytes verifier: 66 in all.
    unsigned char keys[2 * kKeyLength + VerifierLength];
    if (salt.size() != SaltLength
        || PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                             SaltLength, kRounds, EVP_sha1(), int(sizeof keys), keys) != 1)
        return false;
    d->aes = EVP_CIPHER_CTX_new();
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    d->hmac = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    EVP_MAC_free(mac);
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    const bool ok = d->aes && d->hmac && EVP_EncryptInit_ex(d->aes, EVP_aes_256_ecb(), nullptr, keys, nullptr) == 1
        && EVP_CIPHER_CTX_set_padding(d->aes, 0) == 1 && EVP_MAC_init(d->hmac, keys + kKeyLength, kKeyLength, params) == 1;
    m_verifier = QByteArray(reinterpret_cast<const char *>(keys + 2 * kKeyLength), VerifierLength);
    OPENSSL_cleanse(keys, sizeof keys);
    return ok;
}

bool WinZipAes::crypt(char *data, qint64 size)
{
    // Uses up the last block of the previous call first. After a first call of 20 bytes, 16 went
    // through the bulk loop and 4 came from keystream, so used is 4 and the next 12 bytes are
    // served here.
    while (size > 0 && d->used < 16) {
        *data++ ^= char(d->keystream[d->used++]);
        --size;
    }
    while (size >= 16) {
        const int blocks = int(std::min<qint64>(size / 16, kBatchBlocks));
        if (!d->nextStream(blocks))
            return false;
        const char *k = d->stream.constData();
        const qint64 n = qint64(blocks) * 16;
        for (qint64 i = 0; i < n; i += 8) {
            quint64 a, b;
            std::memcpy(&a, data + i, 8);
            std::memcpy(&b, k + i, 8);
            a ^= b;
            std::memcpy(data + i, &a, 8);
        }
        data += n;
        size -= n;
    }
    if (size > 0) {
        if (!d->nextStream(1))
            return false;
        std::memcpy(d->keystream, d->stream.constData(), 16);
        d->used = 0;
        while (size > 0) {
            *data++ ^= char(d->keystream[d->used++]);
            --size;
        }
    }
    return true;
}

bool WinZipAes::encrypt(char *data, qint64 size)
{
    return crypt(data, size) && EVP_MAC_update(d->hmac, reinterpret_cast<const unsigned char *>(data), size_t(size)) == 1;
}

bool WinZipAes::decrypt(char *data, qint64 size)
{
    // The HMAC must see the bytes before crypt overwrites them in place; encrypt has the reverse
    // order for the same reason.
    return EVP_MAC_update(d->hmac, reinterpret_cast<const unsigned char *>(data), size_t(size)) == 1 && crypt(data, size);
}

QByteArray WinZipAes::mac()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t length = 0;
    // Finishes the HMAC, so it comes after the last data. SHA-1 gives 20 bytes, of which the first
    // 10 are kept.
    if (EVP_MAC_final(d->hmac, out, &length, sizeof out) != 1 || length < size_t(MacLength))
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), MacLength);
}
