#pragma once
// The Blowfish cipher as bcrypt uses it: the initial state from the digits of
// pi, the expensive key schedule's two expansion steps and block encryption.

#include <cstddef>
#include <cstdint>

namespace crypto {

class Blowfish
{
public:
    static constexpr int Rounds = 16;
    static constexpr int PWords = Rounds + 2;
    static constexpr int SBoxWords = 256;

    // The state before any key: the hexadecimal digits of pi's fraction.
    void initState();
    // The plain Blowfish key schedule (initial state, then the key folded in).
    void setKey(const std::uint8_t *key, std::size_t keyBytes);
    // eks-Blowfish: folds the key into P, then re-encrypts P and the S-boxes
    // with the salt stream mixed into each block.
    void expandState(const std::uint8_t *salt, std::size_t saltBytes, const std::uint8_t *key,
                     std::size_t keyBytes);
    // The same without salt.
    void expand0State(const std::uint8_t *key, std::size_t keyBytes);

    void encipher(std::uint32_t &left, std::uint32_t &right) const;
    void decipher(std::uint32_t &left, std::uint32_t &right) const;
    // ECB over `blocks` pairs of words, in place.
    void encryptBlocks(std::uint32_t *words, std::size_t blocks) const;

    // The next 32-bit big-endian word of a byte stream that repeats from its
    // start; `position` carries on between calls. A stream of length 0 reads
    // its first byte over and over, as the "$2a$" key length wrap relies on.
    static std::uint32_t streamToWord(const std::uint8_t *data, std::size_t dataBytes,
                                      std::size_t &position);

private:
    std::uint32_t f(std::uint32_t x) const;

    std::uint32_t m_p[PWords];
    std::uint32_t m_s[4][SBoxWords];
};

}
