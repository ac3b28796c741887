#pragma once
// The account server's answer to a login, decoded from JSON and kept whole as
// text, and what the login derives from it.

#include <QString>

#include <optional>

class HashDeposit;

class LoginReqAnswer
{
public:
    std::optional<QString> lockSalt;
    std::optional<QString> surrogate;
    std::optional<QString> passwordSalt;
    std::optional<QString> userID;
    std::optional<QString> userPreFix;
    qint64 orgId = 0;
    qint64 eulaAccepted = 0;
    std::optional<QString> currentOnlineIcd10Version;
    bool success = false;
    std::optional<QString> errorDescription;
    qint64 errorNumber = 0;
    std::optional<QString> country;
    QString callId;
    // The JSON text the answer was decoded from.
    QString jsonString;

    // None, logged, when the text is no complete login answer.
    static std::optional<LoginReqAnswer> CreateFromServerResponse(const QString &json);
    // The stored answer, successful only when the password's hash and the user
    // name match the deposit; none without a usable stored answer.
    static std::optional<LoginReqAnswer> CheckOffline(const HashDeposit *deposit, const QString &password,
                                                      const QString &userName);
    // The bcrypt hash of the password under "$2a$10$" + salt; none for a salt
    // bcrypt refuses.
    static std::optional<QString> PasswordHash(const QString &salt, const QString &password);

    // The data key from the typed password, lockSalt and surrogate; none when
    // any of them is missing or unusable, or the key would be empty.
    std::optional<QString> DeriveDataKey(const QString &password) const;
    static std::optional<QString> DeriveDataKey(const QString &password, const QString &lockSalt,
                                                const QString &surrogate);

private:
    LoginReqAnswer() = default;
};
