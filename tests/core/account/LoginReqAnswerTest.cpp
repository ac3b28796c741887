/*
 * Checks how the answer to a login request is decoded, how the data key is derived from it and how
 * it serves a later login without the server. CreateFromServerResponse reads the JSON text,
 * DeriveDataKey combines password, salt and mask numbers, and CheckOffline compares the input with
 * what a HashDeposit holds and rebuilds the answer from the text stored there. The answers are
 * either literals built with answerWith or come from the test server through serverAnswer. An
 * empty result and a decoded answer with success false are different outcomes, and the tests keep
 * them apart.
 */
#include "AccountServer.h"

#include "account/LoginReqAnswer.h"
#include "account/SVServer.h"
#include "crypto/BCrypt.h"
#include "model/CoreDataManager.h"
#include "model/HashDeposit.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "store/Context.h"

#include "TempHome.h"

#include <gtest/gtest.h>

namespace {

// The keys an answer cannot do without, left without braces so that a test can append more or cut
// one out.
const QString required = QStringLiteral(R"("orgId": 3, "eulaAccepted": 1, "success": true, "errorNumber": 0, "callId": "c")");

// The comma is added only with an extra part, as JSON allows none before the closing brace. The
// extra "country": 7 yields {..., "callId": "c", "country": 7}.
QString answerWith(const QString &extra)
{
    return QStringLiteral("{") + required + (extra.isEmpty() ? QString() : QStringLiteral(", ") + extra)
        + QStringLiteral("}");
}

// The stand-in's answer for a user, as the login receives it.
QString serverAnswer(const QString &user, const QString &password)
{
    // Filled by the callback through references while waitUntil below is waiting.
    QString text;
    bool arrived = false;
    SVServer::PostRequest(SVServer::BaseAddress() + QStringLiteral("softwarePhpScripts/loginReqv2.php"),
                          SVServer::Parameters{{QStringLiteral("user"), user}, {QStringLiteral("password"), password}},
                          [&](const QString &answer, const std::optional<QString> &) {
                              text = answer;
                              arrived = true;
                          });
    EXPECT_TRUE(waitUntil([&] { return arrived; }));
    return text;
}

class LoginReqAnswerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AccountServer::instance().reset();
        CoreDataManager::resetForTests();
        AppState::resetForTests();
        // The log is checked for a message later, so entries of earlier tests must not be in it.
        LogManager::clearForTests();
    }
    void TearDown() override
    {
        CoreDataManager::resetForTests();
        ServerSettings::setAccountBaseUrlForTests({});
    }
    // Constructed before SetUp and destroyed after TearDown, so it is in place during both resets
    // of the data manager.
    TempHome home;
};

}

TEST_F(LoginReqAnswerTest, DecodesRequiredKeysAndRefusesIncompleteAnswers)
{
    const auto minimal = LoginReqAnswer::CreateFromServerResponse(answerWith({}));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->orgId, 3);
    EXPECT_TRUE(minimal->success);
    EXPECT_FALSE(minimal->lockSalt);
    // Without salt and mask numbers in the answer there is no key, whatever the password.
    EXPECT_FALSE(minimal->DeriveDataKey(QStringLiteral("pw")));
    // The text is kept exactly as received.
    EXPECT_EQ(minimal->jsonString, answerWith({}));

    // An optional key that is null counts as absent, and unknown keys are ignored.
    const auto full = LoginReqAnswer::CreateFromServerResponse(
        answerWith(QStringLiteral(R"("country": "de", "lockSalt": null, "unknownKey": [1])")));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->country, QStringLiteral("de"));
    EXPECT_FALSE(full->lockSalt);

    // In turn: callId is missing; success is a string, after replace() has cut out the boolean; an
    // optional key has the wrong type, which refuses the whole answer; then an array, text that is
    // no JSON, and no text.
    for (const QString &bad : {QStringLiteral(R"({"orgId": 3, "eulaAccepted": 1, "success": true, "errorNumber": 0})"),
                               answerWith(QStringLiteral(R"("success": "true")")).replace(
                                   QStringLiteral(R"("success": true, )"), QString()),
                               answerWith(QStringLiteral(R"("country": 7)")),
                               QStringLiteral("[1, 2]"), QStringLiteral("error 1"), QString()}) {
        EXPECT_FALSE(LoginReqAnswer::CreateFromServerResponse(bad)) << bad.toStdString();
    }
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("CreateFromServerResponse(json:)")));
}

TEST_F(LoginReqAnswerTest, DerivedKeyIsTheKeyTheServerChose)
{
    const auto answer =
        LoginReqAnswer::CreateFromServerResponse(serverAnswer(QStringLiteral("probe"), QStringLiteral("Probe2024")));
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->success);
    EXPECT_EQ(answer->DeriveDataKey(QStringLiteral("Probe2024")), testaccounts::probeKey);
    // The password is case-sensitive: a lower-case p must not lead to the same key.
    EXPECT_NE(answer->DeriveDataKey(QStringLiteral("probe2024")), testaccounts::probeKey);
}

TEST_F(LoginReqAnswerTest, UnusableKeyMaterialGivesNoKey)
{
    // 22 characters, the length of a bcrypt salt in its own base64 alphabet.
    const QString salt = QStringLiteral("abcdefghijklmnopqrstuO");
    // Each mask number is combined by XOR with the character at the same place in these last 32
    // characters of the hash. If the tail began with x (120), the mask for A (65) would be 57, as
    // 120 xor 57 is 65.
    const QString hashTail = LoginReqAnswer::PasswordHash(salt, QStringLiteral("pw"))->right(32);
    // Mask bytes that give "AB".
    const QString ab = QStringLiteral("%1-%2").arg(hashTail.at(0).unicode() ^ 'A').arg(hashTail.at(1).unicode() ^ 'B');
    EXPECT_EQ(LoginReqAnswer::DeriveDataKey(QStringLiteral("pw"), salt, ab), QStringLiteral("AB"));
    // Surplus hyphens give empty parts, which are skipped without moving the later numbers to
    // another place.
    EXPECT_EQ(LoginReqAnswer::DeriveDataKey(QStringLiteral("pw"), salt, QStringLiteral("--") + ab + QStringLiteral("-")),
              QStringLiteral("AB"));
    // Leading zeros and a trailing letter do not change the number that is read.
    const QString padded = QStringLiteral("000%1x-%2").arg(hashTail.at(0).unicode() ^ 'A').arg(hashTail.at(1).unicode() ^ 'B');
    EXPECT_EQ(LoginReqAnswer::DeriveDataKey(QStringLiteral("pw"), salt, padded), QStringLiteral("AB"));

    QStringList many;
    for (int i = 0; i < 33; ++i)
        many.append(QStringLiteral("1"));
    // 256 does not fit in a byte, the long number is far above that, and 33 numbers are one more
    // than the tail has characters. In the last case a number equal to its tail character gives 0.
    for (const QString &surrogate : {QStringLiteral(""), QStringLiteral("256"), QStringLiteral("99999999999"),
                                     many.join(QLatin1Char('-')),
                                     QString::number(hashTail.at(0).unicode()) /* a NUL byte */}) {
        EXPECT_FALSE(LoginReqAnswer::DeriveDataKey(QStringLiteral("pw"), salt, surrogate)) << surrogate.toStdString();
    }
    EXPECT_FALSE(LoginReqAnswer::DeriveDataKey(QStringLiteral("pw"), QStringLiteral("short"), ab));
}

TEST_F(LoginReqAnswerTest, OfflineCheckRestoresTheLastOnlineLogin)
{
    const QString stored = serverAnswer(QStringLiteral("probe"), QStringLiteral("Probe2024"));
    const auto online = LoginReqAnswer::CreateFromServerResponse(stored);
    ASSERT_TRUE(online && online->passwordSalt);

    HashDeposit *deposit = HashDeposit::getOrCreate();
    // Nothing is stored yet, so the result is empty, just as with a null deposit, and not a
    // refused answer.
    EXPECT_FALSE(LoginReqAnswer::CheckOffline(deposit, QStringLiteral("Probe2024"), QStringLiteral("probe")));
    EXPECT_FALSE(LoginReqAnswer::CheckOffline(nullptr, QStringLiteral("Probe2024"), QStringLiteral("probe")));
    // An offline login needs all three: the answer as text, the password's hash made with the salt
    // from that answer, and the user name.
    deposit->setLoginReqAnswer(stored);
    deposit->setPasswordHash(LoginReqAnswer::PasswordHash(*online->passwordSalt, QStringLiteral("Probe2024")));
    deposit->setUserName(QStringLiteral("probe"));
    // save() returns something that tests as true on failure, hence ASSERT_FALSE.
    ASSERT_FALSE(CoreDataManager::shared().contextGeneralData()->save());
    EXPECT_NE(deposit->passwordHash(), QStringLiteral("Probe2024"));

    CoreDataManager::resetForTests();
    // Fetched again after the reset, so the values come from the store and the earlier pointer is
    // no longer used.
    deposit = HashDeposit::getOrCreate();
    const auto offline = LoginReqAnswer::CheckOffline(deposit, QStringLiteral("Probe2024"), QStringLiteral("probe"));
    ASSERT_TRUE(offline);
    EXPECT_TRUE(offline->success);
    EXPECT_EQ(offline->errorNumber, 0);
    EXPECT_EQ(offline->country, QStringLiteral("de"));
    EXPECT_EQ(offline->orgId, 9);
    EXPECT_EQ(offline->callId, QStringLiteral("call-probe"));
    // The same key as online, so data encrypted with it can be read without the server too.
    EXPECT_EQ(offline->DeriveDataKey(QStringLiteral("Probe2024")), online->DeriveDataKey(QStringLiteral("Probe2024")));

    struct Case
    {
        const char *password;
        const char *user;
    };
    // A different last digit, a user name in different case and an empty password: each gives a
    // decoded answer with success false and error number 1.
    for (const Case &c : {Case{"Probe2025", "probe"}, Case{"Probe2024", "Probe"}, Case{"", "probe"}}) {
        const auto refused = LoginReqAnswer::CheckOffline(deposit, QString::fromUtf8(c.password), QString::fromUtf8(c.user));
        ASSERT_TRUE(refused);
        EXPECT_FALSE(refused->success) << c.password << " " << c.user;
        EXPECT_EQ(refused->errorNumber, 1);
    }

    // With an answer but no hash the login is refused, yet an answer still comes back, so the
    // pointer access is valid.
    deposit->setPasswordHash(std::nullopt);
    EXPECT_FALSE(LoginReqAnswer::CheckOffline(deposit, QStringLiteral("Probe2024"), QStringLiteral("probe"))->success);
    // The hash is still missing here, but text that cannot be decoded leaves no answer to return,
    // so the result is empty.
    deposit->setLoginReqAnswer(QStringLiteral("{broken"));
    EXPECT_FALSE(LoginReqAnswer::CheckOffline(deposit, QStringLiteral("Probe2024"), QStringLiteral("probe")));
}
