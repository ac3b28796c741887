/*
 * Runs the Blowfish rounds and key schedules over one shared state, the subkeys in m_p and the
 * S-boxes in m_s. The expansion steps build on whatever state is there, so initState must have run
 * first, as setKey sees to. They overwrite that state with output of encipher, which reads it, so
 * each new pair of words depends on those before it.
 */
#include "crypto/Blowfish.h"

#include <cstring>

namespace crypto {

namespace detail {
extern const std::uint32_t kBlowfishInitialP[18];
extern const std::uint32_t kBlowfishInitialS[4][256];
}

inline std::uint32_t Blowfish::f(std::uint32_t x) const
{
    return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 0xff]) ^ m_s[2][(x >> 8) & 0xff]) + m_s[3][x & 0xff];
}

void Blowfish::initState()
{
    std::memcpy(m_p, detail::kBlowfishInitialP, sizeof m_p);
    std::memcpy(m_s, detail::kBlowfishInitialS, sizeof m_s);
}

void Blowfish::encipher(std::uint32_t &left, std::uint32_t &right) const
{
    std::uint32_t l = left;
    std::uint32_t r = right;
    l ^= m_p[0];
    // Two rounds per pass: r and l take turns as the target, which saves swapping them after each
    // round.
    for (int i = 1; i <= Rounds; i += 2) {
        r ^= f(l) ^ m_p[i];
        l ^= f(r) ^ m_p[i + 1];
    }
    r ^= m_p[Rounds + 1];
    left = r;
    right = l;
}

void Blowfish::decipher(std::uint32_t &left, std::uint32_t &right) const
{
    std::uint32_t l = left;
    std::uint32_t r = right;
    l ^= m_p[Rounds + 1];
    for (int i = Rounds; i >= 1; i -= 2) {
        r ^= f(l) ^ m_p[i];
        l ^= f(r) ^ m_p[i - 1];
    }
    r ^= m_p[0];
    // Both directions hand the halves back crossed over, so this undoes encipher by the same steps
    // with the subkeys in reverse.
    left = r;
    right = l;
}

void Blowfish::encryptBlocks(std::uint32_t *words, std::size_t blocks) const
{
    for (std::size_t i = 0; i < blocks; ++i)
        encipher(words[2 * i], words[2 * i + 1]);
}

std::uint32_t Blowfish::streamToWord(const std::uint8_t *data, std::size_t dataBytes,
                                     std::size_t &position)
{
    std::uint32_t word = 0;
    std::size_t j = position;
    for (int i = 0; i < 4; ++i, ++j) {
        // Wraps before a read, not after it, so a position equal to dataBytes is valid between
        // calls. With 3 bytes and position 0 the word takes bytes 0, 1, 2, 0 and leaves position
        // 1.
        if (j >= dataBytes)
            j = 0;
        word = (word << 8) | data[j];
    }
    position = j;
    return word;
}

void Blowfish::setKey(const std::uint8_t *key, std::size_t keyBytes)
{
    initState();
    expand0State(key, keyBytes);
}

void Blowfish::expandState(const std::uint8_t *salt, std::size_t saltBytes, const std::uint8_t *key,
                           std::size_t keyBytes)
{
    std::size_t j = 0;
    for (std::uint32_t &p : m_p)
        p ^= streamToWord(key, keyBytes, j);

    j = 0;
    std::uint32_t l = 0;
    std::uint32_t r = 0;
    for (int i = 0; i < PWords; i += 2) {
        l ^= streamToWord(salt, saltBytes, j);
        r ^= streamToWord(salt, saltBytes, j);
        encipher(l, r);
        m_p[i] = l;
        m_p[i + 1] = r;
    }
    // l, r and the salt position carry on from the P loop. With a 16-byte salt that loop used 18
    // words, 72 bytes, so the first box starts at salt byte 8.
    for (auto &box : m_s) {
        for (int k = 0; k < SBoxWords; k += 2) {
            l ^= streamToWord(salt, saltBytes, j);
            r ^= streamToWord(salt, saltBytes, j);
            encipher(l, r);
            box[k] = l;
            box[k + 1] = r;
        }
    }
}

void Blowfish::expand0State(const std::uint8_t *key, std::size_t keyBytes)
{
    std::size_t j = 0;
    for (std::uint32_t &p : m_p)
        p ^= streamToWord(key, keyBytes, j);

    std::uint32_t l = 0;
    std::uint32_t r = 0;
    for (int i = 0; i < PWords; i += 2) {
        encipher(l, r);
        m_p[i] = l;
        m_p[i + 1] = r;
    }
    for (auto &box : m_s) {
        for (int k = 0; k < SBoxWords; k += 2) {
            encipher(l, r);
            box[k] = l;
            box[k + 1] = r;
        }
    }
}

}
