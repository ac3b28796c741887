#pragma once
// The low layer of password hashing, with the interfaces and results of the
// OpenBSD functions of the same names: the bcrypt hash ("$2a$" and "$2b$"),
// the bcrypt-based key derivation and a comparison whose time does not depend
// on where two buffers differ. Also bcrypt's own radix-64 coding, whose
// alphabet ("./A-Za-z0-9") is not that of RFC 4648 Base64.

#include <cstddef>
#include <cstdint>
#include <string>

namespace crypto {

constexpr std::size_t kBcryptSaltBytes = 16;
constexpr std::size_t kBcryptSaltChars = 22;
// 60 characters and the terminating NUL.
constexpr std::size_t kBcryptHashSpace = 61;
constexpr int kBcryptMinCost = 4;
constexpr int kBcryptMaxCost = 31;

// Writes the 60-character hash text and a NUL into `encrypted` and returns 0,
// or returns -1 with errno set to EINVAL when the setting or buffer is
// rejected. `key` and `salt` are NUL-terminated.
int bcrypt_hashpass(const char *key, const char *salt, char *encrypted, std::size_t encryptedLength);

// 0 and `keyLength` bytes of key, or -1 for rounds 0, an empty password or
// salt, or a key length of 0 or above 1024.
int bcrypt_pbkdf(const std::uint8_t *pass, std::size_t passLength, const std::uint8_t *salt,
                 std::size_t saltLength, std::uint8_t *key, std::size_t keyLength, unsigned rounds);

// 0 when equal, 1 when not.
int timingsafe_bcmp(const void *a, const void *b, std::size_t length);

std::string bcryptEncodeBase64(const std::uint8_t *data, std::size_t length);
// Decodes exactly `length` bytes from the start of `text`; false on a
// character outside the alphabet (the text ending early counts as one).
bool bcryptDecodeBase64(std::uint8_t *out, std::size_t length, const char *text);

}
