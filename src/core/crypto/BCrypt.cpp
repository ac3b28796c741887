/*
 * Wraps the bcrypt primitives for Qt callers: strings become UTF-8 bytes on the way in, and return
 * codes become Result errors on the way out. makeSalt builds a setting from randomBytes,
 * hashPassword hashes under it, and checkPassword hashes again with the stored text as the setting
 * and compares. pbkdf stands apart and derives raw key bytes. No state is kept between calls.
 */
#include "crypto/BCrypt.h"

#include "crypto/BcryptPrimitives.h"

#include <openssl/crypto.h>

#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace crypto {

namespace {

// The text up to its first NUL, as the C interface below sees it.
QByteArray cString(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    const qsizetype nul = utf8.indexOf('\0');
    if (nul >= 0)
        utf8.truncate(nul);
    return utf8;
}

}

QString BCrypt::rawValue(SaltPrefixType prefix)
{
    return prefix == SaltPrefixType::_2A ? QStringLiteral("2a") : QStringLiteral("2b");
}

std::optional<BCrypt::SaltPrefixType> BCrypt::saltPrefixType(const QString &rawValue)
{
    if (rawValue == QLatin1String("2a"))
        return SaltPrefixType::_2A;
    if (rawValue == QLatin1String("2b"))
        return SaltPrefixType::_2B;
    return std::nullopt;
}

QString BCrypt::exceptionText(Exception error)
{
    // There is no default branch, so a compiler can warn when an enumerator is added without a
    // text; the empty string below is left for values outside the enum.
    switch (error) {
    case Exception::InvalidRounds:
        return QStringLiteral("BCrypt.Exception.InvalidRounds");
    case Exception::RandomAllocationFault:
        return QStringLiteral("BCrypt.Exception.RandomAllocationFault");
    case Exception::UTF8Fault:
        return QStringLiteral("BCrypt.Exception.UTF8Fault");
    case Exception::Unsupported:
        return QStringLiteral("BCrypt.Exception.Unsupported");
    case Exception::InvalidSalt:
        return QStringLiteral("BCrypt.Exception.InvalidSalt");
    case Exception::InvalidPassword:
        return QStringLiteral("BCrypt.Exception.InvalidPassword");
    case Exception::KDFault:
        return QStringLiteral("BCrypt.Exception.KDFault");
    case Exception::RandomDeviceFault:
        return QStringLiteral("BCrypt.Exception.RandomDeviceFault");
    }
    return {};
}

BCrypt::Result<QString> BCrypt::hashPassword(const QString &password, const QString &salt)
{
    // Not const, because the UTF-8 copy of the password is wiped right after hashing, before any
    // return.
    QByteArray key = cString(password);
    const QByteArray setting = cString(salt);
    char buffer[128];
    const int rc = bcrypt_hashpass(key.constData(), setting.constData(), buffer, sizeof buffer);
    OPENSSL_cleanse(key.data(), key.size());
    // The pointers are valid here, so a refusal comes down to the setting: its prefix, cost or
    // salt characters.
    if (rc != 0)
        return Exception::InvalidSalt;

    const QByteArray hash(buffer);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(hash);
    if (decoder.hasError())
        return Exception::UTF8Fault;
    return text;
}

BCrypt::Result<QString> BCrypt::makeSalt(SaltPrefixType prefix, int rounds)
{
    if (rounds < kBcryptMinCost || rounds > kBcryptMaxCost)
        return Exception::InvalidRounds;
    // The cost is a base-2 logarithm, so 10 means 1024 rounds; it is checked first so that no
    // random bytes are drawn for a bad one.
    const Result<QByteArray> bytes = randomBytes(int(kBcryptSaltBytes));
    if (!bytes)
        return bytes.error();
    const std::string encoded = bcryptEncodeBase64(reinterpret_cast<const std::uint8_t *>(bytes->constData()),
                                                   kBcryptSaltBytes);
    // The cost is padded to two digits, 5 becoming "05", because bcrypt_hashpass accepts exactly
    // two.
    return QStringLiteral("$%1$%2$%3")
        .arg(rawValue(prefix))
        .arg(rounds, 2, 10, QLatin1Char('0'))
        .arg(QString::fromLatin1(encoded.data(), qsizetype(encoded.size())));
}

bool BCrypt::checkPassword(const QString &password, const QString &hash)
{
    // The whole stored hash serves as the setting: only its prefix, cost and 22 salt characters
    // are read, and the hash part behind them is ignored.
    const Result<QString> computed = hashPassword(password, hash);
    if (!computed)
        return false;
    const QByteArray a = computed->toUtf8();
    const QByteArray b = hash.toUtf8();
    // The comparison below needs equal lengths. A bare 29-character salt is a valid setting but
    // fails here against the 60 characters computed.
    if (a.size() != b.size())
        return false;
    return timingsafe_bcmp(a.constData(), b.constData(), std::size_t(a.size())) == 0;
}

BCrypt::Result<QByteArray> BCrypt::pbkdf(const QString &password, const QString &salt, int keyByteCount,
                                         quint32 rounds, bool ignoreWarnings)
{
    if (password.isEmpty())
        return Exception::InvalidPassword;
    if (salt.isEmpty())
        return Exception::InvalidSalt;
    if (keyByteCount < 1 || keyByteCount > 513)
        return Exception::Unsupported;
    // Zero rounds are refused even with ignoreWarnings; the flag only admits 1 to 49.
    if (rounds == 0 || (rounds < 50 && !ignoreWarnings))
        return Exception::InvalidRounds;

    // Unlike hashPassword, this passes explicit lengths, so a NUL inside the password or salt
    // counts as data.
    QByteArray pass = password.toUtf8();
    const QByteArray saltBytes = salt.toUtf8();
    QByteArray key(keyByteCount, '\0');
    const int rc = bcrypt_pbkdf(reinterpret_cast<const std::uint8_t *>(pass.constData()), std::size_t(pass.size()),
                                reinterpret_cast<const std::uint8_t *>(saltBytes.constData()),
                                std::size_t(saltBytes.size()), reinterpret_cast<std::uint8_t *>(key.data()),
                                std::size_t(key.size()), rounds);
    OPENSSL_cleanse(pass.data(), pass.size());
    // The arguments were checked above, so what remains is a failed SHA-512 step.
    if (rc != 0)
        return Exception::KDFault;
    return key;
}

BCrypt::Result<QByteArray> BCrypt::randomBytes(int count)
{
    if (count < 0)
        return Exception::RandomAllocationFault;
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Exception::RandomDeviceFault;
    QByteArray bytes(count, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or a real error leaves the loop rather than the function, so the descriptor
        // is still closed and the short count is reported below.
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    if (done != bytes.size())
        return Exception::RandomAllocationFault;
    return bytes;
}

}
