// bcrypt against libxcrypt, an independent implementation, loaded at run time
// so the tests need no link flag of their own.

#include "crypto/BCrypt.h"
#include "crypto/BcryptPrimitives.h"

#include <gtest/gtest.h>

#include <QList>
#include <QRandomGenerator>

#include <crypt.h>
#include <dlfcn.h>

#include <memory>

using crypto::BCrypt;

namespace {

// hash() and salt() call the resolved pointers without a check, so loaded() must have returned
// true before either is used.
class Xcrypt
{
public:
    Xcrypt()
    {
        m_handle = dlopen("libcrypt.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            return;
        // decltype only takes the type from the header's declaration. It does not reference the
        // symbol, so nothing has to be resolved at link time. After a failed dlopen both pointers
        // stay null and loaded() is false.
        m_cryptR = reinterpret_cast<decltype(&crypt_r)>(dlsym(m_handle, "crypt_r"));
        m_gensalt = reinterpret_cast<decltype(&crypt_gensalt_rn)>(dlsym(m_handle, "crypt_gensalt_rn"));
    }
    ~Xcrypt()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    bool loaded() const { return m_cryptR && m_gensalt; }

    QByteArray hash(const QByteArray &password, const QByteArray &setting)
    {
        // make_unique zero-initialises the struct, the state crypt_r expects before its first
        // call. The returned text lies inside this buffer, so it is copied into a QByteArray
        // before the buffer is freed.
        auto data = std::make_unique<crypt_data>();
        const char *out = m_cryptR(password.constData(), setting.constData(), data.get());
        // Failures give a text starting with "*".
        return out && out[0] == '$' ? QByteArray(out) : QByteArray();
    }

    QByteArray salt(const char *prefix, unsigned long cost, const QByteArray &random)
    {
        char out[CRYPT_GENSALT_OUTPUT_SIZE];
        const char *salt = m_gensalt(prefix, cost, random.constData(), int(random.size()), out, sizeof out);
        return salt ? QByteArray(salt) : QByteArray();
    }

private:
    void *m_handle = nullptr;
    decltype(&crypt_r) m_cryptR = nullptr;
    decltype(&crypt_gensalt_rn) m_gensalt = nullptr;
};

// Calls the primitive directly instead of going through QString, so byte strings that are not
// valid UTF-8 arrive unchanged. A failure gives an empty array.
QByteArray ours(const QByteArray &password, const QByteArray &setting)
{
    char out[128];
    if (crypto::bcrypt_hashpass(password.constData(), setting.constData(), out, sizeof out) != 0)
        return {};
    return QByteArray(out);
}

const char kAlphabet[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Cost 4 becomes "04". The 22 characters hold 132 bits but the salt has 128, so the last one
// usually carries surplus bits that both implementations must drop in the same way.
QByteArray randomSetting(QRandomGenerator &gen, char variant, int cost)
{
    QByteArray setting = QByteArray("$2") + variant + '$' + QByteArray::number(cost).rightJustified(2, '0') + '$';
    for (int i = 0; i < 22; ++i)
        setting += kAlphabet[gen.bounded(64)];
    return setting;
}

// The count is in code points: an emoji adds two QChars and four UTF-8 bytes, so 89 characters can
// pass the 72-byte limit. About two thirds are printable ASCII, 0x20 to 0x7e.
QString randomText(QRandomGenerator &gen, int chars)
{
    static const char32_t pool[] = {U'a', U'Z', U'7', U' ', U'$', U'ä', U'ö', U'ü', U'ß', U'Ä', U'é',
                                    U'€', U'ł', U'Ω', U'ж', U'中', U'文', U'😀', U'\u00a0', U'~'};
    QString text;
    for (int i = 0; i < chars; ++i) {
        const char32_t c = gen.bounded(3) == 0 ? pool[gen.bounded(int(std::size(pool)))]
                                               : char32_t(0x20 + gen.bounded(0x5f));
        text += QString::fromUcs4(&c, 1);
    }
    return text;
}

QByteArray randomBytes(QRandomGenerator &gen, int length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    // Values run from 1 to 255. A zero byte would end the C string early and the password would be
    // shorter than the length under test.
    for (char &b : bytes)
        b = char(1 + gen.bounded(255));
    return bytes;
}

class BCryptXcrypt : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so the null pointers are never
    // called.
    void SetUp() override { ASSERT_TRUE(xcrypt.loaded()) << "libcrypt.so.1 (libxcrypt) is needed as the reference"; }
    Xcrypt xcrypt;
};

}

TEST_F(BCryptXcrypt, Utf8PasswordsThroughTheLoginInterface)
{
    // The fixed seed makes failures repeatable. Adding, removing or reordering a draw changes
    // every later case.
    QRandomGenerator gen(20261214);
    for (int i = 0; i < 200; ++i) {
        // Every tenth password is empty, the others have 1 to 89 characters.
        const QString password = randomText(gen, i % 10 == 0 ? 0 : int(gen.bounded(1, 90)));
        const QByteArray utf8 = password.toUtf8();
        // libxcrypt's "$2a$" equals OpenBSD's only below 255 bytes; the
        // length wrap of that variant is checked on its own.
        const char variant = utf8.size() < 255 && gen.bounded(2) ? 'a' : 'b';
        QByteArray setting;
        // Odd rounds use a setting built here, even rounds one from libxcrypt's generator, so its
        // output format is accepted too.
        if (i % 2) {
            setting = randomSetting(gen, variant, 4);
        } else {
            QByteArray random(16, Qt::Uninitialized);
            for (char &b : random)
                b = char(gen.bounded(256));
            setting = xcrypt.salt(variant == 'a' ? "$2a$" : "$2b$", 4, random);
        }
        const QByteArray expected = xcrypt.hash(utf8, setting);
        ASSERT_EQ(expected.size(), 60) << setting.constData();
        const auto hash = BCrypt::hashPassword(password, QString::fromLatin1(setting));
        ASSERT_TRUE(hash.ok()) << setting.constData();
        EXPECT_EQ(hash->toLatin1(), expected) << "password " << utf8.toHex().constData() << " setting "
                                              << setting.constData();
        EXPECT_TRUE(BCrypt::checkPassword(password, QString::fromLatin1(expected)));
    }
}

TEST_F(BCryptXcrypt, RawBytePasswordsAndLengthsAroundTheLimit)
{
    QRandomGenerator gen(72);
    // The fixed lengths sit at the edges: with its NUL, a 71-byte password fills exactly 72 key
    // bytes, and 255 bytes make 256, where an 8-bit length wraps.
    QList<int> lengths = {0, 1, 2, 3, 4, 70, 71, 72, 73, 74, 100, 254, 255, 256, 300};
    for (int i = 0; i < 150; ++i)
        lengths.append(int(gen.bounded(0, 301)));
    for (int length : lengths) {
        const QByteArray password = randomBytes(gen, length);
        const QByteArray setting = randomSetting(gen, 'b', 4);
        const QByteArray expected = xcrypt.hash(password, setting);
        // Both helpers return an empty array on failure, so without this check two failures would
        // compare as equal.
        ASSERT_EQ(expected.size(), 60);
        EXPECT_EQ(ours(password, setting), expected) << "password " << password.toHex().constData() << " setting "
                                                     << setting.constData();
        // Below 255 bytes OpenBSD's "$2a$" uses the same key as "$2b$".
        // (libxcrypt's own "$2a$" differs for some byte strings that are not
        // UTF-8, so its "$2b$" is the reference here.)
        if (length < 255) {
            QByteArray settingA = setting;
            // Index 2 is the variant letter in "$2b$"; mid(3) below cuts it off both hashes,
            // leaving cost, salt and digest to compare.
            settingA[2] = 'a';
            EXPECT_EQ(ours(password, settingA).mid(3), expected.mid(3)) << password.toHex().constData();
        }
    }
}

TEST_F(BCryptXcrypt, CostTen)
{
    QRandomGenerator gen(10);
    // With variant 'a' the random text must stay below 255 UTF-8 bytes to be comparable. 80
    // characters could exceed that, so check it when changing the seed or count.
    const QString passwords[] = {QString(), QStringLiteral("Passwort123!"), randomText(gen, 80),
                                 QStringLiteral("Grüße aus Österreich – ½ €")};
    for (const QString &password : passwords) {
        const QByteArray setting = randomSetting(gen, 'a', 10);
        const auto hash = BCrypt::hashPassword(password, QString::fromLatin1(setting));
        ASSERT_TRUE(hash.ok());
        EXPECT_EQ(hash->toLatin1(), xcrypt.hash(password.toUtf8(), setting)) << setting.constData();
    }
}
