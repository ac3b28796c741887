#pragma once
// AES-256-GCM and PBKDF2 for the disk image, on OpenSSL's libcrypto.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace diskimage {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

struct Key
{
    std::array<unsigned char, kKeySize> bytes{};
    ~Key();
};

bool randomBytes(void *out, size_t n);
// PBKDF2-HMAC-SHA512 over the UTF-8 password.
bool deriveKey(const std::string &password, const unsigned char *salt, size_t saltLength,
               uint32_t iterations, Key &out);

// One reusable cipher context; the image code seals thousands of chunks in a row.
class Gcm
{
public:
    Gcm();
    ~Gcm();
    Gcm(const Gcm &) = delete;
    Gcm &operator=(const Gcm &) = delete;

    bool seal(const Key &key, const unsigned char *nonce, const void *aad, size_t aadLength,
              const void *in, size_t length, void *out, unsigned char *tag);
    // false when the tag does not match: wrong key or altered bytes.
    bool open(const Key &key, const unsigned char *nonce, const void *aad, size_t aadLength,
              const void *in, size_t length, void *out, const unsigned char *tag);

private:
    EVP_CIPHER_CTX *m_ctx;
};

}
