/*
 * Derives AES-256-GCM keys from passwords with PBKDF2-HMAC-SHA512, fills buffers with random
 * bytes, and encrypts or decrypts one buffer per call. What seal writes, data and tag, opens only
 * with the same key, nonce and aad. Both methods restart the object's one OpenSSL context, so an
 * object can serve many calls in turn but not two threads at once.
 */
#include "diskimage/ImageCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace diskimage {

Key::~Key()
{
    // A plain memset could be optimised away here, as the bytes are not read again.
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

bool randomBytes(void *out, size_t n)
{
    // RAND_bytes takes an int, so a larger n is refused, not cut.
    return n <= INT_MAX && RAND_bytes(static_cast<unsigned char *>(out), static_cast<int>(n)) == 1;
}

bool deriveKey(const std::string &password, const unsigned char *salt, size_t saltLength,
               uint32_t iterations, Key &out)
{
    if (iterations == 0 || iterations > INT_MAX)
        return false;
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(saltLength), static_cast<int>(iterations), EVP_sha512(),
                             static_cast<int>(out.bytes.size()), out.bytes.data())
        == 1;
}

Gcm::Gcm() : m_ctx(EVP_CIPHER_CTX_new()) {}

Gcm::~Gcm()
{
    EVP_CIPHER_CTX_free(m_ctx);
}

bool Gcm::seal(const Key &key, const unsigned char *nonce, const void *aad, size_t aadLength,
               const void *in, size_t length, void *out, unsigned char *tag)
{
    if (!m_ctx || length > INT_MAX || aadLength > INT_MAX)
        return false;
    int n = 0;
    // No nonce length is set, so GCM's default of 12 bytes is read; a nonce must never repeat
    // under one key.
    if (EVP_EncryptInit_ex(m_ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1)
        return false;
    // A null output marks the input as aad: authenticated, not encrypted.
    if (aadLength && EVP_EncryptUpdate(m_ctx, nullptr, &n, static_cast<const unsigned char *>(aad),
                                       static_cast<int>(aadLength)) != 1)
        return false;
    if (length && EVP_EncryptUpdate(m_ctx, static_cast<unsigned char *>(out), &n,
                                    static_cast<const unsigned char *>(in), static_cast<int>(length)) != 1)
        return false;
    // GCM adds no padding: 100 bytes in give 100 out, and this step only completes the tag.
    if (EVP_EncryptFinal_ex(m_ctx, static_cast<unsigned char *>(out) + length, &n) != 1)
        return false;
    return EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
}

bool Gcm::open(const Key &key, const unsigned char *nonce, const void *aad, size_t aadLength,
               const void *in, size_t length, void *out, const unsigned char *tag)
{
    if (!m_ctx || length > INT_MAX || aadLength > INT_MAX)
        return false;
    int n = 0;
    if (EVP_DecryptInit_ex(m_ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1)
        return false;
    if (aadLength && EVP_DecryptUpdate(m_ctx, nullptr, &n, static_cast<const unsigned char *>(aad),
                                       static_cast<int>(aadLength)) != 1)
        return false;
    if (length && EVP_DecryptUpdate(m_ctx, static_cast<unsigned char *>(out), &n,
                                    static_cast<const unsigned char *>(in), static_cast<int>(length)) != 1)
        return false;
    if (EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            const_cast<unsigned char *>(tag)) != 1)
        return false;
    // The tag is checked only here, after out was filled, so on false the caller must discard out.
    return EVP_DecryptFinal_ex(m_ctx, static_cast<unsigned char *>(out) + length, &n) == 1;
}

}
