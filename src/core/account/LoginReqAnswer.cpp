/*
 * Turns the JSON text of a login answer into a record and works out from it whether an offline
 * login is allowed and which key the data are under. Decoding is all or nothing: the local reader
 * notes the first problem, and one problem drops the whole answer. The offline check sends the
 * stored text through the same decoding before it compares hashes. Both that check and the key
 * derivation hash the typed password through PasswordHash, each with its own salt from the answer.
 */
#include "account/LoginReqAnswer.h"

#include "crypto/BCrypt.h"
#include "model/HashDeposit.h"
#include "shell/LogManager.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Reads on after a bad key and hands back a filler value for it, so what was read counts only once
// `problem` has been found empty. It keeps a reference, so the object must outlive it.
class Decoder
{
public:
    explicit Decoder(const QJsonObject &object)
        : m_object(object)
    {
    }

    QString problem;

    // A missing key and a null both give none without a problem. A value of another type, such as
    // the number 5, sets `problem` and comes back as an empty text.
    std::optional<QString> optionalText(const char *key)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString())
            fail(key, "is no text");
        return v.toString();
    }

    QString text(const char *key)
    {
        if (!present(key))
            return {};
        return optionalText(key).value_or(QString());
    }

    // JSON numbers arrive as doubles, which hold whole numbers exactly up to 2^53 (about
    // 9.007e15); the limit of 9.0e15 keeps the cast exact. 3.0 is read as 3, while 2.5 and the
    // text "7" are refused.
    qint64 integer(const char *key)
    {
        if (!present(key))
            return 0;
        const QJsonValue v = m_object.value(QLatin1String(key));
        const double d = v.toDouble();
        if (!v.isDouble() || std::trunc(d) != d || std::abs(d) > 9.0e15) {
            fail(key, "is no whole number");
            return 0;
        }
        return qint64(d);
    }

    bool boolean(const char *key)
    {
        if (!present(key))
            return false;
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isBool())
            fail(key, "is not true or false");
        return v.toBool();
    }

private:
    bool present(const char *key)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            fail(key, "is missing");
            return false;
        }
        return true;
    }

    void fail(const char *key, const char *what)
    {
        // The first problem stays; later ones would otherwise replace the one that is logged.
        if (problem.isEmpty())
            problem = QStringLiteral("key \"%1\" %2").arg(QLatin1String(key), QLatin1String(what));
    }

    const QJsonObject &m_object;
};

}

std::optional<LoginReqAnswer> LoginReqAnswer::CreateFromServerResponse(const QString &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &parseError);
    // Also catches valid JSON that is not an object, such as an array. The parser then reports no
    // error, hence the separate reason.
    if (!document.isObject()) {
        const QString reason = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                            : QStringLiteral("answer is no JSON object");
        LOG_ERROR_E_IN("CreateFromServerResponse(json:)", QStringLiteral("dataCorrupted: ") + reason);
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    Decoder d(object);
    LoginReqAnswer answer;
    answer.lockSalt = d.optionalText("lockSalt");
    answer.surrogate = d.optionalText("surrogate");
    answer.passwordSalt = d.optionalText("passwordSalt");
    answer.userID = d.optionalText("userId");
    answer.userPreFix = d.optionalText("userPreFix");
    answer.orgId = d.integer("orgId");
    answer.eulaAccepted = d.integer("eulaAccepted");
    answer.currentOnlineIcd10Version = d.optionalText("currentOnlineIcd10Version");
    answer.success = d.boolean("success");
    answer.errorDescription = d.optionalText("errorDescription");
    answer.errorNumber = d.integer("errorNumber");
    answer.country = d.optionalText("country");
    answer.callId = d.text("callId");
    if (!d.problem.isEmpty()) {
        LOG_ERROR_E_IN("CreateFromServerResponse(json:)", d.problem);
        return std::nullopt;
    }
    answer.jsonString = json;
    return answer;
}

std::optional<LoginReqAnswer> LoginReqAnswer::CheckOffline(const HashDeposit *deposit, const QString &password,
                                                           const QString &userName)
{
    if (!deposit)
        return std::nullopt;
    const std::optional<QString> stored = deposit->loginReqAnswer();
    if (!stored)
        return std::nullopt;
    std::optional<LoginReqAnswer> answer = CreateFromServerResponse(*stored);
    if (!answer)
        return std::nullopt;
    // The stored values of these two fields are overwritten with a refusal first, so each later
    // return refuses unless the comparison below succeeds.
    answer->errorNumber = 1;
    answer->success = false;
    if (!answer->passwordSalt)
        return answer;
    // The salt is fixed by the answer, so the same password gives the same hash text and plain
    // equality is enough. The user name must match in case too.
    const std::optional<QString> hash = PasswordHash(*answer->passwordSalt, password);
    const std::optional<QString> storedHash = deposit->passwordHash();
    const std::optional<QString> storedUser = deposit->userName();
    if (hash && storedHash && *hash == *storedHash && storedUser && *storedUser == userName) {
        answer->errorNumber = 0;
        answer->success = true;
    }
    return answer;
}

std::optional<QString> LoginReqAnswer::PasswordHash(const QString &salt, const QString &password)
{
    // "2a" names the bcrypt variant and 10 the cost, which means 2^10 = 1024 rounds. Another
    // prefix would give other hashes, and neither stored hashes nor derived keys would match any
    // more.
    auto hash = crypto::BCrypt::hashPassword(password, QStringLiteral("$2a$10$") + salt);
    if (!hash)
        return std::nullopt;
    return *hash;
}

std::optional<QString> LoginReqAnswer::DeriveDataKey(const QString &password) const
{
    if (!lockSalt || !surrogate)
        return std::nullopt;
    return DeriveDataKey(password, *lockSalt, *surrogate);
}

// XORs the surrogate's numbers with the last 32 characters of the password's hash. If the
// surrogate starts with "12" and those characters start with "e" (101), the key starts with 12 ^
// 101 = 105, the letter "i".
std::optional<QString> LoginReqAnswer::DeriveDataKey(const QString &password, const QString &lockSalt,
                                                     const QString &surrogate)
{
    const std::optional<QString> hash = PasswordHash(lockSalt, password);
    if (!hash || hash->size() < 32)
        return std::nullopt;
    QByteArray mask;
    const QStringList pieces = surrogate.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    // Keeps the index of the XOR loop inside the 32 bytes of the hash's tail; the key has one byte
    // for each piece.
    if (pieces.size() > 32)
        return std::nullopt;
    for (const QString &piece : pieces) {
        // "12ab" counts as 12 and "ab" as 0. The test against 128 is there because isDigit also
        // accepts the digits of other scripts.
        qsizetype digits = 0;
        while (digits < piece.size() && piece.at(digits).isDigit() && piece.at(digits).unicode() < 128)
            ++digits;
        // Only the leading digits count; none at all read as 0.
        const long long value = digits == 0 ? 0 : (digits > 9 ? 256 : piece.left(digits).toLongLong());
        // A piece with more than nine digits was set to 256 without conversion and so ends here,
        // like "256" itself.
        if (value > 255)
            return std::nullopt;
        mask.append(char(value));
    }
    const QByteArray keyStream = hash->right(32).toUtf8();
    QByteArray key(mask.size(), '\0');
    for (qsizetype i = 0; i < mask.size(); ++i)
        key[i] = char(mask.at(i) ^ keyStream.at(i));
    // A key with NUL bytes or broken UTF-8 would not survive as text; an empty
    // one would leave the data unprotected.
    if (key.isEmpty() || key.contains('\0'))
        return std::nullopt;
    QString text = QString::fromUtf8(key);
    // fromUtf8 puts a replacement character in place of invalid bytes, so encoding the text again
    // gives other bytes and shows the loss.
    if (text.toUtf8() != key)
        return std::nullopt;
    return text;
}
