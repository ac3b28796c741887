/*
 * Checks the Blowfish block cipher against known results in both directions, and the way bytes are
 * read into 32-bit words. Each vector sets a key, loads the plaintext as two words, enciphers them
 * in place and deciphers the same variables back. A second test covers reading past the end of the
 * data.
 */
#include "crypto/Blowfish.h"

#include <gtest/gtest.h>

#include <QByteArray>

using crypto::Blowfish;

// Eric Young's published Blowfish vectors (8-byte keys) and two 16-byte-key
// cases checked with:
//   echo <plain> | xxd -r -p | openssl enc -bf-ecb -provider legacy -provider default -K <key> -nopad | xxd -p
TEST(Blowfish, PublishedVectors)
{
    const struct
    {
        const char *key;
        const char *plain;
        const char *cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"f0e1d2c3b4a5968778695a4b3c2d1e0f", "fedcba9876543210", "93142887ee3be15c"},
        {"000102030405060708090a0b0c0d0e0f", "0000000000000000", "b995f24ddfe87bf0"},
    };
    for (const auto &c : cases) {
        const QByteArray key = QByteArray::fromHex(c.key);
        const QByteArray plain = QByteArray::fromHex(c.plain);
        Blowfish bf;
        bf.setKey(reinterpret_cast<const std::uint8_t *>(key.constData()), std::size_t(key.size()));
        std::size_t pos = 0;
        // The shared pos moves on by four bytes per call, so l must be read before r. Plaintext
        // 1000000000000001 gives l = 0x10000000 and r = 1.
        std::uint32_t l = Blowfish::streamToWord(reinterpret_cast<const std::uint8_t *>(plain.constData()), 8, pos);
        std::uint32_t r = Blowfish::streamToWord(reinterpret_cast<const std::uint8_t *>(plain.constData()), 8, pos);
        bf.encipher(l, r);
        // number() drops leading zeros, so each half is padded: r = 1 must print as "00000001".
        EXPECT_EQ(QByteArray::number(l, 16).rightJustified(8, '0') + QByteArray::number(r, 16).rightJustified(8, '0'),
                  QByteArray(c.cipher))
            << c.key;
        bf.decipher(l, r);
        EXPECT_EQ(QByteArray::number(l, 16).rightJustified(8, '0') + QByteArray::number(r, 16).rightJustified(8, '0'),
                  QByteArray(c.plain))
            << c.key;
    }
}

TEST(Blowfish, StreamWrapsAndEmptyStreamRepeatsFirstByte)
{
    const std::uint8_t data[] = {0x01, 0x02, 0x03};
    std::size_t pos = 0;
    // Reads 01 02 03, then wraps to 01; the next call continues at 02.
    EXPECT_EQ(Blowfish::streamToWord(data, 3, pos), 0x01020301u);
    EXPECT_EQ(Blowfish::streamToWord(data, 3, pos), 0x02030102u);
    pos = 0;
    // Even with length 0 the first byte is read, so the pointer must refer to at least one byte.
    EXPECT_EQ(Blowfish::streamToWord(data, 0, pos), 0x01010101u);
}
