#include "crypto/BCrypt.h"
#include "crypto/BcryptPrimitives.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <QRegularExpression>

#include <cerrno>

using crypto::BCrypt;

namespace {

QString hashOf(const QByteArray &password, const char *setting)
{
    char out[128];
    if (crypto::bcrypt_hashpass(password.constData(), setting, out, sizeof out) != 0)
        return {};
    return QString::fromLatin1(out);
}

}

// Published test vectors of bcrypt implementations (OpenBSD, Openwall's
// crypt_blowfish); libxcrypt gives the same texts.
TEST(BCrypt, PublishedVectors)
{
    const struct
    {
        QByteArray password;
        const char *hash;
    } cases[] = {
        {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
        {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
        {"U*U*U", "$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a"},
        {"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
        {"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789chars after 72 are ignored",
         "$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui"},
        {"\xa3", "$2a$05$/OK.fbVrR/bpIqNJ5ianF.Sa7shbm4.OzKpvFnX1pQLmQW96oUlCq"},
        {"\xff\xff\xa3", "$2b$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e"},
        // OpenBSD's "$2a$" has no countermeasure for the sign-extension bug of
        // other implementations, so this equals the "$2b$" hash (libxcrypt's
        // "$2a$" differs here; it cannot for UTF-8 passwords).
        {"\xff\xff\xa3", "$2a$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(hashOf(c.password, c.hash), QLatin1String(c.hash)) << c.password.toHex().constData();
    }
    // The same through the interface the login uses (UTF-8 text).
    const auto hash = BCrypt::hashPassword(QStringLiteral("U*U"), QStringLiteral("$2a$05$CCCCCCCCCCCCCCCCCCCCC."));
    ASSERT_TRUE(hash.ok());
    EXPECT_EQ(*hash, QStringLiteral("$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"));
    EXPECT_TRUE(BCrypt::checkPassword(QStringLiteral("U*U"), *hash));
    EXPECT_FALSE(BCrypt::checkPassword(QStringLiteral("U*U*"), *hash));
}

TEST(BCrypt, SettingRules)
{
    const QString salt22 = QStringLiteral("abcdefghijklmnopqrstuv");
    const auto hash = BCrypt::hashPassword(QStringLiteral("geheim"), QStringLiteral("$2a$10$") + salt22);
    ASSERT_TRUE(hash.ok());
    ASSERT_EQ(hash->size(), 60);
    // The last salt character carries two bits and is written back canonical.
    EXPECT_EQ(hash->left(28), QStringLiteral("$2a$10$abcdefghijklmnopqrstu"));
    EXPECT_EQ(hash->at(28), QLatin1Char('u'));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[./A-Za-z0-9]{31}$")).match(hash->mid(29)).hasMatch());
    // A full hash serves as its own setting.
    EXPECT_EQ(*BCrypt::hashPassword(QStringLiteral("geheim"), *hash), *hash);

    const char *rejected[] = {
        "$2y$10$abcdefghijklmnopqrstuv", // unknown variant
        "$2$10$abcdefghijklmnopqrstuv",
        "$3a$10$abcdefghijklmnopqrstuv",
        "2a$10$abcdefghijklmnopqrstuvw",
        "$2a$03$abcdefghijklmnopqrstuv", // cost below 4
        "$2a$32$abcdefghijklmnopqrstuv", // cost above 31
        "$2a$4$abcdefghijklmnopqrstuvw",
        "$2a$10abcdefghijklmnopqrstuv",  // no "$" after the cost
        "$2a$1a$abcdefghijklmnopqrstuv",
        "$2a$10$abcdefghijklmnopqrstu",  // 21 salt characters
        "$2a$10$abcdefghij+lmnopqrstuv", // outside the alphabet
        "$2a$10$abcdefghijklmnopqrst\xc3\xa4",
        "",
    };
    for (const char *setting : rejected) {
        char out[128];
        errno = 0;
        EXPECT_EQ(crypto::bcrypt_hashpass("pw", setting, out, sizeof out), -1) << setting;
        EXPECT_EQ(errno, EINVAL) << setting;
        const auto result = BCrypt::hashPassword(QStringLiteral("pw"), QString::fromUtf8(setting));
        ASSERT_FALSE(result.ok()) << setting;
        EXPECT_EQ(result.error(), BCrypt::Exception::InvalidSalt);
        EXPECT_FALSE(BCrypt::checkPassword(QStringLiteral("pw"), QString::fromUtf8(setting)));
    }
    char small[60];
    EXPECT_EQ(crypto::bcrypt_hashpass("pw", "$2a$04$abcdefghijklmnopqrstuv", small, sizeof small), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(BCrypt, KeyLengthRulesOfBothVariants)
{
    const char *settingA = "$2a$04$abcdefghijklmnopqrstuu";
    const char *settingB = "$2b$04$abcdefghijklmnopqrstuu";
    const QByteArray p72(72, 'p');

    // "$2b$": only the first 72 bytes count.
    EXPECT_EQ(hashOf(p72, settingB), hashOf(p72 + "anything", settingB));
    EXPECT_EQ(hashOf(p72, settingB), hashOf(QByteArray(300, 'p'), settingB));
    EXPECT_NE(hashOf(p72.left(71), settingB), hashOf(p72, settingB));
    // Below 255 bytes both variants use the same key.
    EXPECT_EQ(hashOf(p72 + "x", settingA).mid(3), hashOf(p72 + "y", settingB).mid(3));

    // "$2a$" counts the length with the NUL in 8 bits: 255 bytes give the key
    // length 0, which repeats the first byte; 300 bytes give 45, which cycles
    // through the first 45 bytes without the NUL.
    QByteArray long255(255, 'z');
    long255[0] = 'p';
    EXPECT_EQ(hashOf(long255, settingA), hashOf(p72, settingA));
    QByteArray long300;
    for (int i = 0; i < 300; ++i)
        long300 += char('A' + i % 26);
    const QByteArray cycled = (long300.left(45) + long300.left(45)).left(72);
    EXPECT_EQ(hashOf(long300, settingA), hashOf(cycled, settingA));
    EXPECT_NE(hashOf(long300, settingA).mid(3), hashOf(long300, settingB).mid(3));

    // "ab" does not hash like "abab": the NUL is part of the key.
    EXPECT_NE(hashOf("ab", settingA), hashOf("abab", settingA));
}

TEST(BCrypt, PasswordTexts)
{
    const QString setting = QStringLiteral("$2a$04$abcdefghijklmnopqrstuu");
    // The empty password is hashed; a NUL ends the password.
    const auto empty = BCrypt::hashPassword(QString(), setting);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, hashOf(QByteArray(), "$2a$04$abcdefghijklmnopqrstuu"));
    EXPECT_EQ(*BCrypt::hashPassword(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"), setting),
              *BCrypt::hashPassword(QStringLiteral("ab"), setting));
    // Non-ASCII text enters as UTF-8.
    EXPECT_EQ(*BCrypt::hashPassword(QStringLiteral("Grüße"), setting),
              hashOf(QByteArray("Gr\xc3\xbc\xc3\x9f" "e"), "$2a$04$abcdefghijklmnopqrstuu"));

    // A hash of another length, or a text that is no setting, never matches.
    const QString hash = *BCrypt::hashPassword(QStringLiteral("pw"), setting);
    EXPECT_TRUE(BCrypt::checkPassword(QStringLiteral("pw"), hash));
    EXPECT_FALSE(BCrypt::checkPassword(QStringLiteral("pw"), hash + QStringLiteral("x")));
    EXPECT_FALSE(BCrypt::checkPassword(QStringLiteral("pw"), hash.left(59)));
    EXPECT_FALSE(BCrypt::checkPassword(QStringLiteral("pw"), QStringLiteral("kein Hash")));
    EXPECT_FALSE(BCrypt::checkPassword(QStringLiteral("pw"), QString()));
}

TEST(BCrypt, CostTenAsTheLoginUsesIt)
{
    const auto salt = BCrypt::makeSalt(BCrypt::SaltPrefixType::_2A, 10);
    ASSERT_TRUE(salt.ok());
    const auto hash = BCrypt::hashPassword(QStringLiteral("Anmeldung"), *salt);
    ASSERT_TRUE(hash.ok());
    EXPECT_TRUE(hash->startsWith(salt->left(28)));
    EXPECT_TRUE(BCrypt::checkPassword(QStringLiteral("Anmeldung"), *hash));
}

TEST(BCrypt, MakeSalt)
{
    for (int rounds : {3, 32, 0, -1}) {
        const auto salt = BCrypt::makeSalt(BCrypt::SaltPrefixType::_2B, rounds);
        ASSERT_FALSE(salt.ok());
        EXPECT_EQ(salt.error(), BCrypt::Exception::InvalidRounds);
    }
    const auto a = BCrypt::makeSalt(BCrypt::SaltPrefixType::_2A, 4);
    const auto b = BCrypt::makeSalt(BCrypt::SaltPrefixType::_2B, 31);
    const auto c = BCrypt::makeSalt(BCrypt::SaltPrefixType::_2B, 31);
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    EXPECT_EQ(a->size(), 29);
    EXPECT_TRUE(a->startsWith(QStringLiteral("$2a$04$")));
    EXPECT_TRUE(b->startsWith(QStringLiteral("$2b$31$")));
    EXPECT_NE(*b, *c);
    EXPECT_TRUE(BCrypt::hashPassword(QStringLiteral("x"), *a).ok());
    // The last character carries two bits only.
    EXPECT_TRUE(QStringLiteral(".Oeu").contains(a->at(28)));

    EXPECT_EQ(BCrypt::rawValue(BCrypt::SaltPrefixType::_2A), QStringLiteral("2a"));
    EXPECT_EQ(BCrypt::saltPrefixType(QStringLiteral("2b")), BCrypt::SaltPrefixType::_2B);
    EXPECT_FALSE(BCrypt::saltPrefixType(QStringLiteral("2y")).has_value());
    EXPECT_FALSE(BCrypt::saltPrefixType(QStringLiteral("2A")).has_value());
}

TEST(BCrypt, RandomBytes)
{
    const auto bytes = BCrypt::randomBytes(64);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes->size(), 64);
    EXPECT_NE(*bytes, *BCrypt::randomBytes(64));
    EXPECT_TRUE(BCrypt::randomBytes(0).ok());
    const auto words = BCrypt::random<quint32>(10);
    ASSERT_TRUE(words.ok());
    EXPECT_EQ(words->size(), 10u);
}

namespace {

// An OpenSSH private key protected by bcrypt_pbkdf, made with
//   ssh-keygen -t ed25519 -a 16 -N 'Grüße an alle' -C '' -f k
// Its private part is AES-256-CTR under key and counter from bcrypt_pbkdf of
// the passphrase and the file's salt (48 bytes, 16 rounds); two equal check
// numbers open it.
const char kOpenSshKey[] =
    "b3BlbnNzaC1rZXktdjEAAAAACmFlczI1Ni1jdHIAAAAGYmNyeXB0AAAAGAAAABB2+p6r2t"
    "0M4FAyft/85QY9AAAAEAAAAAEAAAAzAAAAC3NzaC1lZDI1NTE5AAAAIIHWZHitAH//u/MM"
    "ALRX9+E+EPZGgIEd7fnJ5+WOt6ohAAAAkMLKN6dtbbmtNE9Fwlm96t8P24MediLMwI81SV"
    "OubK2VoYrfNYWsDF+P74Drl7fH+F2F1q3AlyQ/SKhyrxgITBzvbfwqFrOnhoCssIjbqvYF"
    "NfeAZ75teR28IKWzWmgTGTXS+7HyBNRk1wml0LRbscgIaM9TmoB9OQjD4VcHg8RXSpUYhL"
    "WUnWXUChrviwRpSQ==";

struct SshReader
{
    QByteArray data;
    qsizetype pos = 0;
    quint32 u32()
    {
        const auto *p = reinterpret_cast<const unsigned char *>(data.constData() + pos);
        pos += 4;
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
    }
    QByteArray string()
    {
        const quint32 n = u32();
        const QByteArray s = data.mid(pos, n);
        pos += n;
        return s;
    }
};

QByteArray aes256Ctr(const QByteArray &in, const unsigned char *key, const unsigned char *iv)
{
    QByteArray out(in.size(), '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                      reinterpret_cast<const unsigned char *>(in.constData()), int(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

}

TEST(BCrypt, KeyDerivationOpensOpenSshKey)
{
    SshReader r{QByteArray::fromBase64(kOpenSshKey)};
    ASSERT_TRUE(r.data.startsWith(QByteArray("openssh-key-v1", 15)));
    r.pos = 15;
    ASSERT_EQ(r.string(), QByteArray("aes256-ctr"));
    ASSERT_EQ(r.string(), QByteArray("bcrypt"));
    SshReader options{r.string()};
    const QByteArray salt = options.string();
    const quint32 rounds = options.u32();
    ASSERT_EQ(r.u32(), 1u);
    SshReader pub{r.string()};
    ASSERT_EQ(pub.string(), QByteArray("ssh-ed25519"));
    const QByteArray publicKey = pub.string();
    const QByteArray encrypted = r.string();

    const QByteArray passphrase = QStringLiteral("Grüße an alle").toUtf8();
    std::uint8_t keyIv[48];
    ASSERT_EQ(crypto::bcrypt_pbkdf(reinterpret_cast<const std::uint8_t *>(passphrase.constData()),
                                   std::size_t(passphrase.size()),
                                   reinterpret_cast<const std::uint8_t *>(salt.constData()), std::size_t(salt.size()),
                                   keyIv, sizeof keyIv, rounds),
              0);
    SshReader priv{aes256Ctr(encrypted, keyIv, keyIv + 32)};
    const quint32 check1 = priv.u32();
    EXPECT_EQ(check1, priv.u32());
    EXPECT_EQ(priv.string(), QByteArray("ssh-ed25519"));
    EXPECT_EQ(priv.string(), publicKey);

    // A wrong passphrase does not open it.
    const QByteArray wrong("Gruesse an alle");
    ASSERT_EQ(crypto::bcrypt_pbkdf(reinterpret_cast<const std::uint8_t *>(wrong.constData()), std::size_t(wrong.size()),
                                   reinterpret_cast<const std::uint8_t *>(salt.constData()), std::size_t(salt.size()),
                                   keyIv, sizeof keyIv, rounds),
              0);
    SshReader bad{aes256Ctr(encrypted, keyIv, keyIv + 32)};
    EXPECT_NE(bad.u32(), bad.u32());
}

TEST(BCrypt, PbkdfArguments)
{
    const QString pw = QStringLiteral("Passwort");
    const QString salt = QStringLiteral("Salz");
    const struct
    {
        QString password;
        QString salt;
        int length;
        quint32 rounds;
        bool ignoreWarnings;
        BCrypt::Exception error;
    } rejected[] = {
        {QString(), salt, 32, 50, false, BCrypt::Exception::InvalidPassword},
        {QString(), QString(), 0, 0, false, BCrypt::Exception::InvalidPassword},
        {pw, QString(), 32, 50, false, BCrypt::Exception::InvalidSalt},
        {pw, salt, 0, 50, false, BCrypt::Exception::Unsupported},
        {pw, salt, 514, 50, false, BCrypt::Exception::Unsupported},
        {pw, salt, 514, 0, false, BCrypt::Exception::Unsupported},
        {pw, salt, 32, 0, true, BCrypt::Exception::InvalidRounds},
        {pw, salt, 32, 49, false, BCrypt::Exception::InvalidRounds},
    };
    for (const auto &c : rejected) {
        const auto key = BCrypt::pbkdf(c.password, c.salt, c.length, c.rounds, c.ignoreWarnings);
        ASSERT_FALSE(key.ok());
        EXPECT_EQ(key.error(), c.error);
    }

    const auto withOverride = BCrypt::pbkdf(pw, salt, 32, 2, true);
    ASSERT_TRUE(withOverride.ok());
    EXPECT_EQ(withOverride->size(), 32);
    // Long keys interleave their blocks: with 513 bytes the stride is 17, so
    // the first block's bytes land at 0, 17, 34, ... and are the bytes of a
    // key of one block.
    const auto longKey = BCrypt::pbkdf(pw, salt, 513, 2, true);
    const auto shortKey = BCrypt::pbkdf(pw, salt, 32, 2, true);
    ASSERT_TRUE(longKey.ok() && shortKey.ok());
    EXPECT_EQ(longKey->size(), 513);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(longKey->at(i * 17), shortKey->at(i)) << i;
    EXPECT_NE(longKey->left(32), *shortKey);
    EXPECT_TRUE(BCrypt::pbkdf(pw, salt, 8, 50, false).ok());

    // Every UTF-8 byte of a non-ASCII password enters.
    const QByteArray utf8("\xc3\xa4\xc3\xb6", 4);
    std::uint8_t expected[16];
    ASSERT_EQ(crypto::bcrypt_pbkdf(reinterpret_cast<const std::uint8_t *>(utf8.constData()), 4,
                                   reinterpret_cast<const std::uint8_t *>("Salz"), 4, expected, 16, 2),
              0);
    EXPECT_EQ(*BCrypt::pbkdf(QStringLiteral("äö"), salt, 16, 2, true),
              QByteArray(reinterpret_cast<const char *>(expected), 16));
    EXPECT_NE(*BCrypt::pbkdf(QStringLiteral("äö"), salt, 16, 2, true),
              *BCrypt::pbkdf(QStringLiteral("äo"), salt, 16, 2, true));

    std::uint8_t k[8];
    EXPECT_EQ(crypto::bcrypt_pbkdf(reinterpret_cast<const std::uint8_t *>("a"), 1,
                                   reinterpret_cast<const std::uint8_t *>("s"), 1, k, 1025, 1),
              -1);
}

TEST(BCrypt, TimingSafeCompare)
{
    EXPECT_EQ(crypto::timingsafe_bcmp("abcd", "abcd", 4), 0);
    EXPECT_EQ(crypto::timingsafe_bcmp("abcd", "abce", 4), 1);
    EXPECT_EQ(crypto::timingsafe_bcmp("xbcd", "abcd", 4), 1);
    EXPECT_EQ(crypto::timingsafe_bcmp("x", "y", 0), 0);
}

TEST(BCrypt, RadixSixtyFour)
{
    const std::uint8_t bytes[] = {0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0xff};
    const std::string text = crypto::bcryptEncodeBase64(bytes, sizeof bytes);
    // 00 10 83 splits into the six-bit values 0, 1, 2, 3; the lone last byte
    // gives one character and its two low bits a second.
    EXPECT_EQ(text, "./ABCDEF9u");
    std::uint8_t back[sizeof bytes];
    ASSERT_TRUE(crypto::bcryptDecodeBase64(back, sizeof back, text.c_str()));
    EXPECT_EQ(0, std::memcmp(back, bytes, sizeof bytes));
    EXPECT_FALSE(crypto::bcryptDecodeBase64(back, sizeof back, "./ABCDE"));
}
