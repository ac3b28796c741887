#include "crypto/AttributeCipher.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSet>

#include <openssl/evp.h>

#include <optional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using crypto::AttributeCipher;
using crypto::CipherError;

namespace {

// Expected values come from OpenSSL's command line, not from this code:
//   openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:test -kdfopt salt:Quendrix -kdfopt iter:4096 PBKDF2
const QByteArray kKeyForTest =
    QByteArray::fromHex("fc6e4515cf27c89159f9bf16501037014c72215762870e964c53c90c8c24d745");
const QByteArray kIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

}

TEST(AttributeCipher, KeyDerivationMatchesOpenSsl)
{
    const auto key = AttributeCipher::deriveKey(QStringLiteral("test"));
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key->toHex(), kKeyForTest.toHex());

    // Non-ASCII passwords enter as UTF-8:
    //   P=$(printf 'Grüße€' | xxd -p)
    //   openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt hexpass:$P -kdfopt salt:Quendrix -kdfopt iter:4096 PBKDF2
    const auto umlautKey = AttributeCipher::deriveKey(QStringLiteral("Grüße€"));
    ASSERT_TRUE(umlautKey.ok());
    EXPECT_EQ(umlautKey->toHex(),
              QByteArray("63af56166246b5f3f8e3966bab5cc600fbbb6ffb8ca54cecaf68e2f25e70608a"));
}

TEST(AttributeCipher, KnownAnswerWithFixedIv)
{
    // K=fc6e45…d745 (above); IV=000102030405060708090a0b0c0d0e0f
    //   printf '<plain>' | openssl enc -aes-256-cbc -K $K -iv $IV | xxd -p
    const struct
    {
        QByteArray plain;
        QByteArray cipherHex;
    } cases[] = {
        {QByteArray(), "94e800c3fc3428917ed776e60445e2e4"},
        {QByteArray("Hallo Welt"), "fbb11cb43675169fa8ea72ae8eb29277"},
        // A full block gains a whole block of padding.
        {QByteArray("0123456789abcdef"),
         "7bafa31569375d9016fd7ec3ec494fe39605443806720c9857955336df315d99"},
        {QByteArray("Sitzungsprotokoll: Klientin ruhig"),
         "c522f3ae756e6422eed9de2ccf560fc09999438ff7b14ae963d80113a26d3886e49400e63e70d09a040f55ee25dfe42e"},
    };
    for (const auto &c : cases) {
        const QByteArray stored = kIv + QByteArray::fromHex(c.cipherHex);
        const auto encrypted = AttributeCipher::encryptWithKey(c.plain, kKeyForTest, kIv);
        ASSERT_TRUE(encrypted.ok()) << c.plain.constData();
        EXPECT_EQ(encrypted->toHex(), stored.toHex()) << c.plain.constData();

        // The password path reads the same stored bytes.
        const auto decrypted = AttributeCipher::decrypt(stored, QStringLiteral("test"));
        ASSERT_TRUE(decrypted.ok()) << c.plain.constData();
        EXPECT_EQ(*decrypted, c.plain);
    }
}

TEST(AttributeCipher, RoundTripEmptyAndLongWithFreshVectors)
{
    const QString password = QStringLiteral("$2a$10$abcdefghijklmnopqrstuuS0mething.long.as.a.data.key");
    QByteArray longData(1 << 20, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (char &c : longData)
        c = char(gen.bounded(256));

    for (const QByteArray &plain : {QByteArray(), QByteArray("x"), QByteArray(15, 'a'),
                                    QByteArray(16, 'b'), longData}) {
        const auto first = AttributeCipher::encrypt(plain, password);
        const auto second = AttributeCipher::encrypt(plain, password);
        ASSERT_TRUE(first.ok() && second.ok());
        EXPECT_EQ(first->size(), 16 + (plain.size() / 16 + 1) * 16);
        EXPECT_NE(first->left(16), second->left(16)) << "vectors must be new for every value";
        EXPECT_NE(*first, *second);
        for (const QByteArray &stored : {*first, *second}) {
            const auto back = AttributeCipher::decrypt(stored, password);
            ASSERT_TRUE(back.ok());
            EXPECT_EQ(*back, plain);
        }
    }
}

TEST(AttributeCipher, BadInputFailsWithoutData)
{
    const QString password = QStringLiteral("test");
    const QByteArray stored = kIv + QByteArray::fromHex("c522f3ae756e6422eed9de2ccf560fc09999438ff7b14ae963d80113a26d3886"
                                                       "e49400e63e70d09a040f55ee25dfe42e");
    ASSERT_TRUE(AttributeCipher::decrypt(stored, password).ok());

    QByteArray lastBlockDamaged = stored;
    lastBlockDamaged[lastBlockDamaged.size() - 1] = char(lastBlockDamaged.at(lastBlockDamaged.size() - 1) ^ 0x5a);

    const struct
    {
        const char *what;
        QByteArray data;
        QString password;
        CipherError error;
    } cases[] = {
        {"empty", QByteArray(), password, CipherError::TooShort},
        {"15 bytes", QByteArray(15, 'x'), password, CipherError::TooShort},
        {"vector only", kIv, password, CipherError::DecryptionFailed},
        {"not whole blocks", stored.left(stored.size() - 3), password, CipherError::DecryptionFailed},
        {"truncated by a block", stored.left(stored.size() - 16), password, CipherError::DecryptionFailed},
        {"damaged padding", lastBlockDamaged, password, CipherError::DecryptionFailed},
        {"wrong password", stored, QStringLiteral("Test"), CipherError::DecryptionFailed},
        {"plain text as stored", QByteArray("Das ist kein verschlüsselter Wert"), password,
         CipherError::DecryptionFailed},
        {"no password", stored, QString(), CipherError::NoPassword},
    };
    for (const auto &c : cases) {
        const auto result = AttributeCipher::decrypt(c.data, c.password);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what;
        EXPECT_FALSE(result.toOptional().has_value()) << c.what;
    }

    // Nothing is encrypted under an empty key either.
    const auto noKey = AttributeCipher::encrypt(QByteArray("Name"), QString());
    ASSERT_FALSE(noKey.ok());
    EXPECT_EQ(noKey.error(), CipherError::NoPassword);
    EXPECT_EQ(AttributeCipher::encryptWithKey("x", kKeyForTest.left(31), kIv).error(), CipherError::CipherSetup);
    EXPECT_EQ(AttributeCipher::decryptWithKey(stored, QByteArray()).error(), CipherError::CipherSetup);
}

// Cipher contexts are kept between values; neither the order of keys nor a
// failed decryption in between may change a single byte.
TEST(AttributeCipher, ValuesDoNotDependOnWhatWasEncryptedBefore)
{
    const QByteArray keys[] = {kKeyForTest, QByteArray(32, '\x5a')};
    const QByteArray ivs[] = {kIv, QByteArray(16, '\x01')};
    const QByteArray plains[] = {QByteArray(), QByteArray("x"), QByteArray(15, 'a'), QByteArray(16, 'b'),
                                 QByteArray(17, 'c'), QByteArray(1000, 'd')};
    QList<QByteArray> fresh;
    for (const QByteArray &key : keys)
        for (const QByteArray &iv : ivs)
            for (const QByteArray &plain : plains) {
                AttributeCipher::clearKeyCache();
                const auto stored = AttributeCipher::encryptWithKey(plain, key, iv);
                ASSERT_TRUE(stored.ok());
                fresh.append(*stored);
            }
    for (int round = 0; round < 2; ++round) {
        int i = 0;
        for (const QByteArray &key : keys)
            for (const QByteArray &iv : ivs)
                for (const QByteArray &plain : plains) {
                    const QByteArray &other = keys[(i + round) % 2];
                    EXPECT_FALSE(AttributeCipher::decryptWithKey(fresh[i], other).ok() && other != key);
                    const auto stored = AttributeCipher::encryptWithKey(plain, key, iv);
                    ASSERT_TRUE(stored.ok());
                    EXPECT_EQ(*stored, fresh[i]) << i;
                    const auto back = AttributeCipher::decryptWithKey(*stored, key);
                    ASSERT_TRUE(back.ok()) << i;
                    EXPECT_EQ(*back, plain) << i;
                    ++i;
                }
    }
}

TEST(AttributeCipher, DerivesOncePerPassword)
{
    AttributeCipher::clearKeyCache();
    const quint64 before = AttributeCipher::keyDerivationCount();
    const QString a = QStringLiteral("Passwort A");
    const QString b = QStringLiteral("Passwort B");

    const auto storedA = AttributeCipher::encrypt("eins", a);
    ASSERT_TRUE(storedA.ok());
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(AttributeCipher::decrypt(*storedA, a).ok());
    EXPECT_EQ(AttributeCipher::keyDerivationCount() - before, 1u);

    // Switching back and forth, as a password change does, derives each once.
    const auto storedB = AttributeCipher::encrypt("zwei", b);
    ASSERT_TRUE(storedB.ok());
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(AttributeCipher::decrypt(*storedA, a).ok());
        ASSERT_TRUE(AttributeCipher::decrypt(*storedB, b).ok());
        // CBC carries no check of its own: about one random initialisation
        // vector in 256 lets the wrong key end on valid padding, never on
        // the text.
        const auto wrong = AttributeCipher::decrypt(*storedA, b);
        EXPECT_TRUE(!wrong.ok() || *wrong != QByteArray("eins"));
    }
    EXPECT_EQ(AttributeCipher::keyDerivationCount() - before, 2u);

    // The whole text is compared: a prefix is another password.
    ASSERT_TRUE(AttributeCipher::encrypt("drei", QStringLiteral("Passwort")).ok());
    EXPECT_EQ(AttributeCipher::keyDerivationCount() - before, 3u);

    AttributeCipher::clearKeyCache();
    ASSERT_TRUE(AttributeCipher::decrypt(*storedA, a).ok());
    EXPECT_EQ(AttributeCipher::keyDerivationCount() - before, 4u);
}

TEST(AttributeCipher, ConcurrentUseAgrees)
{
    AttributeCipher::clearKeyCache();
    const QString passwords[] = {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3"),
                                 QStringLiteral("p4"), QStringLiteral("p5"), QStringLiteral("p6")};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const QString &pw = passwords[(t + i) % 6];
                const QByteArray plain = QByteArray::number(i * 31 + t);
                const auto stored = AttributeCipher::encrypt(plain, pw);
                const auto back = stored.ok() ? AttributeCipher::decrypt(*stored, pw) : stored;
                if (!back.ok() || *back != plain)
                    ++failures;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

namespace {

// OpenSSL's own one-shot AES-256-CBC with its padding, each value with a
// context of its own: the oracle for values made one after the other.
std::optional<QByteArray> oneShot(bool encrypt, const QByteArray &input, const QByteArray &key, const QByteArray &iv,
                                  bool padding = true)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    QByteArray out(input.size() + 32, Qt::Uninitialized);
    int n = 0, last = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) == 1
        && EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) == 1
        && EVP_CipherUpdate(ctx, o, &n, reinterpret_cast<const unsigned char *>(input.constData()), int(input.size())) == 1
        && EVP_CipherFinal_ex(ctx, o + n, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    out.truncate(n + last);
    return out;
}

}

// Values are made and read one after the other with the contexts kept;
// each must be exactly what a context of its own makes of it, whatever came
// before (other keys, other lengths, failed reads).
TEST(AttributeCipher, ValuesInARowEqualThoseOfAFreshContext)
{
    QRandomGenerator gen(11);
    const QByteArray keys[] = {kKeyForTest, QByteArray(32, '\x3c')};
    for (int i = 0; i < 400; ++i) {
        const QByteArray &key = keys[gen.bounded(2)];
        QByteArray plain(gen.bounded(70), Qt::Uninitialized);
        QByteArray iv(16, Qt::Uninitialized);
        for (char &c : plain)
            c = char(gen.bounded(256));
        for (char &c : iv)
            c = char(gen.bounded(256));
        const auto stored = AttributeCipher::encryptWithKey(plain, key, iv);
        ASSERT_TRUE(stored.ok()) << i;
        ASSERT_EQ(stored->left(16), iv) << i;
        ASSERT_EQ(stored->mid(16), oneShot(true, plain, key, iv).value()) << i;
        const auto back = AttributeCipher::decryptWithKey(*stored, key);
        ASSERT_TRUE(back.ok()) << i;
        ASSERT_EQ(*back, plain) << i;
        if (i % 7 == 0)
            EXPECT_FALSE(AttributeCipher::decryptWithKey(stored->left(stored->size() - 1), key).ok());
    }
}

// The padding check is OpenSSL's: whatever the last block decrypts to, both
// accept or refuse it alike, and an accepted one gives the same bytes.
TEST(AttributeCipher, PaddingIsCheckedAsOpenSslChecksIt)
{
    QList<QByteArray> lastBlocks;
    for (int pad = 0; pad <= 17; ++pad) {
        QByteArray block(16, 'x');
        for (int i = 0; i < qMin(pad, 16); ++i)
            block[15 - i] = char(pad);
        lastBlocks.append(block);
    }
    QByteArray uneven(16, 'x');
    uneven[15] = 4;
    uneven[14] = 4;
    uneven[13] = 3;
    uneven[12] = 4;
    lastBlocks.append(uneven);
    for (const QByteArray &last : lastBlocks) {
        // Stored values whose plaintext ends in this block.
        const QByteArray plain = QByteArray(16, 'p') + last;
        const QByteArray stored = kIv + oneShot(true, plain, kKeyForTest, kIv, false).value();
        const auto ours = AttributeCipher::decryptWithKey(stored, kKeyForTest);
        const auto theirs = oneShot(false, stored.mid(16), kKeyForTest, kIv);
        ASSERT_EQ(ours.ok(), theirs.has_value()) << last.toHex().constData();
        if (theirs)
            EXPECT_EQ(*ours, *theirs);
        else
            EXPECT_EQ(ours.error(), CipherError::DecryptionFailed);
    }
}

// Vectors are drawn many at a time: none comes twice, also across draws and
// in a child process forked while some were still left.
TEST(AttributeCipher, EveryVectorIsNewAlsoInAForkedChild)
{
    const QString password = QStringLiteral("Vektoren");
    QSet<QByteArray> seen;
    for (int i = 0; i < 1000; ++i) {
        const auto stored = AttributeCipher::encrypt("x", password);
        ASSERT_TRUE(stored.ok());
        ASSERT_FALSE(seen.contains(stored->left(16))) << i;
        seen.insert(stored->left(16));
    }
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = fork();
    if (child == 0) {
        const auto stored = AttributeCipher::encrypt("x", password);
        const QByteArray iv = stored.ok() ? stored->left(16) : QByteArray(16, '\0');
        const bool written = ::write(pipe[1], iv.constData(), 16) == 16;
        _exit(written ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    ::close(pipe[1]);
    char childVector[16];
    ASSERT_EQ(::read(pipe[0], childVector, 16), 16);
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const auto parent = AttributeCipher::encrypt("x", password);
    ASSERT_TRUE(parent.ok());
    EXPECT_NE(QByteArray(childVector, 16), parent->left(16));
    EXPECT_FALSE(seen.contains(QByteArray(childVector, 16)));
}
