/*
 * Computes bcrypt hash texts and the bcrypt-based key derivation on top of Blowfish, with bcrypt's
 * own base64 and a comparison that does not stop early. bcrypt_hashpass parses a setting, decodes
 * its salt, runs the slow key schedule, encrypts a magic text and writes setting and result as one
 * string. bcrypt_pbkdf reduces password and salt to SHA-512 digests and has pbkdfBlock turn them
 * into 32-byte blocks, which it spreads over the key. Constants, byte orders and the order of the
 * schedule steps all shape the output, so changing one makes existing hashes and keys
 * unreproducible.
 */
#include "crypto/BcryptPrimitives.h"

#include "crypto/Blowfish.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace crypto {

namespace {

// A character's position is its 6-bit value: '.' is 0, 'A' is 2, '9' is 63. Standard base64 orders
// its characters differently, so its coders cannot stand in for the ones here.
constexpr char kAlphabet[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// bcrypt encrypts this text 64 times; 23 of its 24 bytes end up in the hash.
constexpr char kBcryptMagic[] = "OrpheanBeholderScryDoubt";
// Six 32-bit words are 24 bytes, or three 64-bit Blowfish blocks.
constexpr std::size_t kBcryptWords = 6;

// The key derivation's magic text: 32 bytes, no NUL.
constexpr char kPbkdfMagic[] = "OxychromaticBlowfishSwatDynamite";
constexpr std::size_t kPbkdfWords = 8;
constexpr std::size_t kPbkdfHashBytes = kPbkdfWords * 4;
constexpr std::size_t kSha512Bytes = 64;

int decodeChar(unsigned char c)
{
    // Built on the first call; characters outside the alphabet, NUL included, keep -1.
    static const auto table = [] {
        struct Table
        {
            signed char value[128];
        } t{};
        for (auto &v : t.value)
            v = -1;
        for (int i = 0; i < 64; ++i)
            t.value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    return c > 127 ? -1 : table.value[c];
}

int reject()
{
    // Callers of bcrypt_hashpass get -1 with errno set; bcrypt_pbkdf returns a plain -1 instead.
    errno = EINVAL;
    return -1;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Wipes the Blowfish state on every way out: it is derived from the password.
struct WipedBlowfish
{
    Blowfish state;
    ~WipedBlowfish() { OPENSSL_cleanse(&state, sizeof state); }
};

// Both inputs are 64-byte SHA-512 digests, and out receives 32 bytes.
void pbkdfBlock(const std::uint8_t *sha2pass, const std::uint8_t *sha2salt, std::uint8_t *out)
{
    WipedBlowfish wiped;
    Blowfish &bf = wiped.state;
    bf.initState();
    bf.expandState(sha2salt, kSha512Bytes, sha2pass, kSha512Bytes);
    // The count is fixed at 64; the adjustable cost is the rounds loop in bcrypt_pbkdf. The salt
    // goes first here, whereas bcrypt_hashpass starts with the key.
    for (int i = 0; i < 64; ++i) {
        bf.expand0State(sha2salt, kSha512Bytes);
        bf.expand0State(sha2pass, kSha512Bytes);
    }

    std::uint32_t cdata[kPbkdfWords];
    std::size_t j = 0;
    for (auto &word : cdata)
        word = Blowfish::streamToWord(reinterpret_cast<const std::uint8_t *>(kPbkdfMagic), kPbkdfHashBytes, j);
    for (int i = 0; i < 64; ++i)
        bf.encryptBlocks(cdata, kPbkdfWords / 2);

    // Little-endian per word, unlike the hash: OpenBSD's output order.
    for (std::size_t i = 0; i < kPbkdfWords; ++i) {
        // The word 0x01020304 comes out as the bytes 04 03 02 01.
        out[4 * i + 3] = static_cast<std::uint8_t>(cdata[i] >> 24);
        out[4 * i + 2] = static_cast<std::uint8_t>(cdata[i] >> 16);
        out[4 * i + 1] = static_cast<std::uint8_t>(cdata[i] >> 8);
        out[4 * i + 0] = static_cast<std::uint8_t>(cdata[i]);
    }
    OPENSSL_cleanse(cdata, sizeof cdata);
}

// Digests a followed by b into the 64 bytes at out; b may be null when bLength is 0. The first
// failing step skips the rest, and the context is freed either way.
bool sha512(const std::uint8_t *a, std::size_t aLength, const std::uint8_t *b, std::size_t bLength,
            std::uint8_t *out)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx)
        return false;
    const bool ok = EVP_DigestInit_ex(ctx, EVP_sha512(), nullptr) == 1
        && EVP_DigestUpdate(ctx, a, aLength) == 1
        && (bLength == 0 || EVP_DigestUpdate(ctx, b, bLength) == 1)
        && EVP_DigestFinal_ex(ctx, out, nullptr) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

}

std::string bcryptEncodeBase64(const std::uint8_t *data, std::size_t length)
{
    std::string out;
    // Without '=' padding the exact size is the bit count over six, rounded up: 16 bytes give 22
    // characters and 23 give 31.
    out.reserve((length * 4 + 2) / 3);
    const std::uint8_t *p = data;
    const std::uint8_t *end = data + length;
    while (p < end) {
        unsigned c1 = *p++;
        out += kAlphabet[c1 >> 2];
        c1 = (c1 & 0x03) << 4;
        // Input ending after one byte leaves two bits, filled up with zeros: a lone 0xFF becomes
        // "9u".
        if (p >= end) {
            out += kAlphabet[c1];
            break;
        }
        unsigned c2 = *p++;
        c1 |= (c2 >> 4) & 0x0f;
        out += kAlphabet[c1];
        c1 = (c2 & 0x0f) << 2;
        if (p >= end) {
            out += kAlphabet[c1];
            break;
        }
        c2 = *p++;
        c1 |= (c2 >> 6) & 0x03;
        out += kAlphabet[c1];
        out += kAlphabet[c2 & 0x3f];
    }
    return out;
}

// The length counts output bytes, not characters. For 16 bytes, 22 characters are read and
// whatever follows is ignored, which is what lets a full hash pass as a salt. On false, out may be
// partly written.
bool bcryptDecodeBase64(std::uint8_t *out, std::size_t length, const char *text)
{
    std::uint8_t *bp = out;
    std::uint8_t *const end = out + length;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    // A NUL decodes as invalid, so reading stops at the end of the text.
    while (bp < end) {
        const int c1 = decodeChar(p[0]);
        if (c1 < 0)
            return false;
        const int c2 = decodeChar(p[1]);
        if (c2 < 0)
            return false;
        *bp++ = static_cast<std::uint8_t>((c1 << 2) | ((c2 & 0x30) >> 4));
        if (bp >= end)
            break;
        const int c3 = decodeChar(p[2]);
        if (c3 < 0)
            return false;
        *bp++ = static_cast<std::uint8_t>(((c2 & 0x0f) << 4) | ((c3 & 0x3c) >> 2));
        if (bp >= end)
            break;
        const int c4 = decodeChar(p[3]);
        if (c4 < 0)
            return false;
        *bp++ = static_cast<std::uint8_t>(((c3 & 0x03) << 6) | c4);
        p += 4;
    }
    return true;
}

int bcrypt_hashpass(const char *key, const char *salt, char *encrypted, std::size_t encryptedLength)
{
    if (!key || !salt || !encrypted || encryptedLength < kBcryptHashSpace)
        return reject();

    // Each check reads a character only after the ones before it proved not to be NUL, so a short
    // setting is never read past its end.
    if (salt[0] != '$' || salt[1] != '2')
        return reject();
    const char minor = salt[2];
    std::size_t keyLength = 0;
    switch (minor) {
    case 'a':
        // An 8-bit count in this variant: 255 bytes wrap to a key length of 0.
        keyLength = static_cast<std::uint8_t>(std::strlen(key) + 1);
        break;
    case 'b':
        keyLength = std::strlen(key);
        // The Blowfish key schedule takes in 72 bytes, so longer passwords are cut: 100 bytes
        // count as 72, and the length with the NUL is at most 73.
        if (keyLength > 72)
            keyLength = 72;
        ++keyLength; // the terminating NUL is part of the key
        break;
    default:
        return reject();
    }
    if (salt[3] != '$')
        return reject();
    const char *p = salt + 4;

    if (!isDigit(p[0]) || !isDigit(p[1]) || p[2] != '$')
        return reject();
    const int cost = (p[0] - '0') * 10 + (p[1] - '0');
    if (cost < kBcryptMinCost || cost > kBcryptMaxCost)
        return reject();
    // The shift is done in 64 bits, since a signed 32-bit one would overflow at a cost of 31. A
    // cost of 10 gives 1024 rounds.
    const std::uint64_t rounds = std::uint64_t(1) << cost;
    p += 3;

    // 22 characters give 66 / 4 = 16 bytes and pass; 21 give 15 and are refused.
    if (std::strlen(p) * 3 / 4 < kBcryptSaltBytes)
        return reject();
    std::uint8_t csalt[kBcryptSaltBytes];
    if (!bcryptDecodeBase64(csalt, kBcryptSaltBytes, p))
        return reject();

    const auto *keyBytes = reinterpret_cast<const std::uint8_t *>(key);
    WipedBlowfish wiped;
    Blowfish &bf = wiped.state;
    bf.initState();
    bf.expandState(csalt, kBcryptSaltBytes, keyBytes, keyLength);
    // This loop is where the time goes, and each step of the cost doubles it.
    for (std::uint64_t k = 0; k < rounds; ++k) {
        bf.expand0State(keyBytes, keyLength);
        bf.expand0State(csalt, kBcryptSaltBytes);
    }

    std::uint32_t cdata[kBcryptWords];
    std::size_t j = 0;
    for (auto &word : cdata)
        word = Blowfish::streamToWord(reinterpret_cast<const std::uint8_t *>(kBcryptMagic), 4 * kBcryptWords, j);
    for (int i = 0; i < 64; ++i)
        bf.encryptBlocks(cdata, kBcryptWords / 2);

    std::uint8_t ciphertext[4 * kBcryptWords];
    for (std::size_t i = 0; i < kBcryptWords; ++i) {
        // Big-endian, so 0x01020304 is stored as 01 02 03 04.
        ciphertext[4 * i + 3] = static_cast<std::uint8_t>(cdata[i]);
        ciphertext[4 * i + 2] = static_cast<std::uint8_t>(cdata[i] >> 8);
        ciphertext[4 * i + 1] = static_cast<std::uint8_t>(cdata[i] >> 16);
        ciphertext[4 * i + 0] = static_cast<std::uint8_t>(cdata[i] >> 24);
    }

    // Seven characters such as "$2b$10$" and the NUL fill this exactly.
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "$2%c$%2.2u$", minor, unsigned(cost));
    // The salt is encoded anew from its bytes. Its 22nd character carries only two salt bits, so
    // it can differ from the one in the setting. With 7 + 22 + 31 characters the text is 60 long.
    const std::string text = std::string(prefix) + bcryptEncodeBase64(csalt, kBcryptSaltBytes)
        + bcryptEncodeBase64(ciphertext, 4 * kBcryptWords - 1);
    std::memcpy(encrypted, text.c_str(), text.size() + 1);

    OPENSSL_cleanse(cdata, sizeof cdata);
    OPENSSL_cleanse(ciphertext, sizeof ciphertext);
    return 0;
}

int bcrypt_pbkdf(const std::uint8_t *pass, std::size_t passLength, const std::uint8_t *salt,
                 std::size_t saltLength, std::uint8_t *key, std::size_t keyLength, unsigned rounds)
{
    if (rounds < 1)
        return -1;
    // The limit of 32 * 32 = 1024 bytes keeps amount at 32 or less, so out is never read past its
    // end.
    if (passLength == 0 || saltLength == 0 || keyLength == 0
        || keyLength > kPbkdfHashBytes * kPbkdfHashBytes)
        return -1;

    // The stride is the number of blocks needed and amount the bytes taken from each. A 48-byte
    // key gives 2 and 24: block 1 fills positions 0, 2 up to 46, block 2 fills 1, 3 up to 47.
    const std::size_t stride = (keyLength + kPbkdfHashBytes - 1) / kPbkdfHashBytes;
    std::size_t amount = (keyLength + stride - 1) / stride;
    const std::size_t originalKeyLength = keyLength;

    std::uint8_t sha2pass[kSha512Bytes];
    std::uint8_t sha2salt[kSha512Bytes];
    std::uint8_t out[kPbkdfHashBytes];
    std::uint8_t tmpout[kPbkdfHashBytes];
    // A destructor does the wiping so that the early returns on a failed digest are covered too.
    struct Wipe
    {
        std::uint8_t *a, *b, *c, *d;
        ~Wipe()
        {
            OPENSSL_cleanse(a, kSha512Bytes);
            OPENSSL_cleanse(b, kSha512Bytes);
            OPENSSL_cleanse(c, kPbkdfHashBytes);
            OPENSSL_cleanse(d, kPbkdfHashBytes);
        }
    } wipe{sha2pass, sha2salt, out, tmpout};

    if (!sha512(pass, passLength, nullptr, 0, sha2pass))
        return -1;

    for (std::uint32_t count = 1; keyLength > 0; ++count) {
        // The block number, starting at 1, is appended to the salt in big-endian order, giving
        // each block its own salt digest.
        const std::uint8_t countSalt[4] = {
            static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
        if (!sha512(salt, saltLength, countSalt, sizeof countSalt, sha2salt))
            return -1;
        pbkdfBlock(sha2pass, sha2salt, tmpout);
        std::memcpy(out, tmpout, sizeof out);

        // Later rounds take the digest of the previous output as their salt and are XORed into
        // out. With rounds at 1 the first output stands alone.
        for (unsigned i = 1; i < rounds; ++i) {
            if (!sha512(tmpout, sizeof tmpout, nullptr, 0, sha2salt))
                return -1;
            pbkdfBlock(sha2pass, sha2salt, tmpout);
            for (std::size_t k = 0; k < sizeof out; ++k)
                out[k] ^= tmpout[k];
        }

        // Interleaved rather than consecutive, as OpenBSD writes it.
        if (amount > keyLength)
            amount = keyLength;
        std::size_t i = 0;
        for (; i < amount; ++i) {
            const std::size_t dest = i * stride + (count - 1);
            // A key length that is no multiple of the stride ends some blocks early. For 67 bytes,
            // stride 3 and amount 23, block 2 would reach position 67 and stops after 22 bytes.
            if (dest >= originalKeyLength)
                break;
            key[dest] = out[i];
        }
        // Subtracts the bytes really written, not amount, so a block cut short leaves the rest for
        // the next one.
        keyLength -= i;
    }
    return 0;
}

int timingsafe_bcmp(const void *a, const void *b, std::size_t length)
{
    // Volatile reads and the missing early exit make the running time independent of where the
    // bytes differ. The result is 0 or 1 and gives no ordering.
    const auto *p = static_cast<const volatile unsigned char *>(a);
    const auto *q = static_cast<const volatile unsigned char *>(b);
    unsigned char diff = 0;
    for (std::size_t i = 0; i < length; ++i)
        diff |= p[i] ^ q[i];
    return diff != 0;
}

}
