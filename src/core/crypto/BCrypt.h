#pragma once
// Password hashing for the login: the bcrypt hash text of a password under a
// setting such as "$2a$10$" plus 22 salt characters, and the helpers around
// it. Failures are returned, never thrown.

#include "crypto/CryptoResult.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

namespace crypto {

class BCrypt
{
public:
    enum class SaltPrefixType {
        _2A, // "2a"
        _2B, // "2b"
    };
    static QString rawValue(SaltPrefixType prefix);
    // Exactly "2a" or "2b".
    static std::optional<SaltPrefixType> saltPrefixType(const QString &rawValue);

    enum class Exception {
        InvalidRounds,
        RandomAllocationFault,
        UTF8Fault,
        Unsupported,
        InvalidSalt,
        InvalidPassword,
        KDFault,
        RandomDeviceFault,
    };
    static QString exceptionText(Exception error);

    template<class T>
    using Result = crypto::Result<T, Exception>;

    // The 60-character hash text. A password is hashed up to its first NUL.
    static Result<QString> hashPassword(const QString &password, const QString &salt);
    // "$2a$10$" and 22 random salt characters: 29 in all.
    static Result<QString> makeSalt(SaltPrefixType prefix, int rounds);
    // Every failure counts as no match.
    static bool checkPassword(const QString &password, const QString &hash);
    static Result<QByteArray> pbkdf(const QString &password, const QString &salt, int keyByteCount,
                                    quint32 rounds, bool ignoreWarnings);
    static Result<QByteArray> randomBytes(int count);

    template<class T>
    static Result<std::vector<T>> random(int count)
    {
        static_assert(std::is_trivially_copyable_v<T>, "plain element types only");
        if (count < 0 || std::size_t(count) > std::size_t(std::numeric_limits<int>::max()) / sizeof(T))
            return Exception::RandomAllocationFault;
        const Result<QByteArray> bytes = randomBytes(int(sizeof(T)) * count);
        if (!bytes)
            return bytes.error();
        std::vector<T> values(static_cast<std::size_t>(count));
        if (count > 0)
            std::memcpy(values.data(), bytes->constData(), sizeof(T) * values.size());
        return values;
    }
};

}
