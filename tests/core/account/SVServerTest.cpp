#include "AccountServer.h"

#include "account/LoginReqAnswer.h"
#include "account/SVServer.h"
#include "model/CoreDataManager.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"

#include "TempHome.h"

#include <QDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// An unset error means that the server answered, whatever the HTTP status. arrived tells an empty
// answer from one that has not come yet.
struct Answer
{
    QString text;
    std::optional<QString> error;
    bool arrived = false;
};

// Turns the callback of PostRequest into a plain return value by waiting for arrived. The wait is
// checked with EXPECT because ASSERT can only be used in functions that return void.
Answer post(const QString &path, const std::optional<SVServer::Parameters> &parameters)
{
    Answer answer;
    SVServer::PostRequest(SVServer::BaseAddress() + path, parameters,
                          [&](const QString &text, const std::optional<QString> &error) {
                              answer = {text, error, true};
                          });
    EXPECT_TRUE(waitUntil([&] { return answer.arrived; }));
    return answer;
}

class SVServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server().reset();
        CoreDataManager::resetForTests();
        AppState::resetForTests();
        LogManager::clearForTests();
    }
    // Runs even when an ASSERT has ended the test early, so an unreachable address set by one test
    // does not reach the next.
    void TearDown() override
    {
        CoreDataManager::resetForTests();
        AppState::resetForTests();
        LogManager::setUploader({});
        ServerSettings::setAccountBaseUrlForTests({});
    }
    AccountServer &server() { return AccountServer::instance(); }

    // As a member it exists before SetUp and outlives TearDown. The kept error logs are looked for
    // beneath its path.
    TempHome home;
};

}

TEST_F(SVServerTest, FormValuesReachTheServerExactly)
{
    // The values contain what a form gives a meaning to: a bare "&" would end the value, and a
    // bare "+" would be read as a space. The umlauts take two bytes each in UTF-8.
    const Answer answer = post(QStringLiteral("softwarePhpScripts/loginReqv2.php"),
                               SVServer::Parameters{{QStringLiteral("user"), QStringLiteral("&=+ äö")},
                                                    {QStringLiteral("password"), QStringLiteral("p&=+ äö")},
                                                    {QStringLiteral("version"), QStringLiteral("mac")}});
    ASSERT_FALSE(answer.error);
    // The stand-in reads the form as PHP does, so only exact values log in.
    const auto decoded = LoginReqAnswer::CreateFromServerResponse(answer.text);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->success);
    // The key is derived from the password and the answer together, so a match shows that the
    // answer belongs to exactly this password.
    EXPECT_EQ(decoded->DeriveDataKey(QStringLiteral("p&=+ äö")), testaccounts::oddKey);

    const auto received = server().requests(QStringLiteral("loginReqv2.php"));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].method, QStringLiteral("POST"));
    // Looks at the raw bytes: the space goes out as %20 and not as "+", and "ä" as its two UTF-8
    // bytes C3 A4.
    EXPECT_TRUE(received[0].body.contains("user=%26%3D%2B%20%C3%A4%C3%B6")) << received[0].body.toStdString();
}

TEST_F(SVServerTest, PercentEncodingKeepsOnlyQueryCharactersThatCarryNoMeaning)
{
    EXPECT_EQ(SVServer::PercentEncode(QStringLiteral("aZ09-._~!'()*")), QByteArray("aZ09-._~!'()*"));
    EXPECT_EQ(SVServer::PercentEncode(QStringLiteral(";/?:@&=+$, ")), QByteArray("%3B%2F%3F%3A%40%26%3D%2B%24%2C%20"));
    // An empty parameter list gives no bytes at all, not even a lone "=".
    EXPECT_EQ(SVServer::FormBody({}), QByteArray());
}

TEST_F(SVServerTest, NoParametersSendAnEmptyBody)
{
    const Answer answer = post(QStringLiteral("softwarePhpScripts/getEula.php"), std::nullopt);
    ASSERT_FALSE(answer.error);
    // Only the start of the RTF text is compared, so the wording of the terms can change without
    // breaking the test.
    EXPECT_TRUE(answer.text.startsWith(QStringLiteral("{\\rtf1")));
    const auto received = server().requests(QStringLiteral("getEula.php"));
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received[0].body.isEmpty());
}

TEST_F(SVServerTest, AnHttpErrorStatusIsAnAnswerButNoConnectionIsAnError)
{
    // The fallback answers unknown paths with 404 and a body.
    const Answer notFound = post(QStringLiteral("noSuchScript.php"), std::nullopt);
    EXPECT_FALSE(notFound.error);
    EXPECT_TRUE(notFound.text.contains(QStringLiteral("Not found")));

    // post asks for BaseAddress at each call, so the new address holds from the next request on.
    ServerSettings::setAccountBaseUrlForTests(AccountServer::unreachableUrl());
    const Answer refused = post(QStringLiteral("changePassReq.php"), SVServer::Parameters{});
    EXPECT_TRUE(refused.error);
    EXPECT_TRUE(refused.text.isEmpty());
}

TEST_F(SVServerTest, RedirectsDoNotCarryTheFormToAnotherHost)
{
    QUrl elsewhere = server().origin();
    elsewhere.setHost(QStringLiteral("localhost"));
    // Status 307 asks a client to repeat the same method and body at the new address, which is the
    // case that would pass the password on.
    server().script(QStringLiteral("softwarePhpScripts/loginReqv2.php"), "moved", 0, 1, 307,
                    QJsonObject{{QStringLiteral("Location"),
                                 elsewhere.toString() + QStringLiteral("/account/softwarePhpScripts/loginReqv2.php")}});
    const Answer answer = post(QStringLiteral("softwarePhpScripts/loginReqv2.php"),
                               SVServer::Parameters{{QStringLiteral("user"), QStringLiteral("probe")},
                                                    {QStringLiteral("password"), QStringLiteral("Probe2024")}});
    EXPECT_FALSE(LoginReqAnswer::CreateFromServerResponse(answer.text));
    EXPECT_EQ(server().requests(QStringLiteral("loginReqv2.php")).size(), 1);
}

TEST_F(SVServerTest, CompareVersions)
{
    struct Case
    {
        const char *a;
        const char *b;
        int expected;
    };
    // Missing parts count as 0 and parts compare as numbers, so 1.10 is above 1.9. Only four parts
    // count, which makes a fifth 5 against 6 a tie. A part that is no number gives -2. An empty
    // part is skipped: read as 0, "1..2" would be 1.0.2 and so below 1.2.
    for (const Case &c : {Case{"1.2", "1.2.0.0", 0}, Case{"1.10", "1.9", 1}, Case{"1.2", "1.2.1", -1},
                          Case{"1.2.3.4.5", "1.2.3.4.6", 0}, Case{"1.x", "1.2", -2}, Case{"2", "10", -1},
                          Case{"", "", 0}, Case{"1..2", "1.2", 0}}) {
        EXPECT_EQ(SVServer::CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected)
            << c.a << " vs " << c.b;
    }
}

TEST_F(SVServerTest, VersionCheckReadsTheMinimumVersionAndGivesUpQuickly)
{
    EXPECT_FALSE(SVServer::IsUpdateRequired()); // the stand-in names 0

    server().script(QStringLiteral("/download/software/versionMacOSv4.xml"),
                    "<software><minVersion>999.1</minVersion></software>", 0, 1);
    EXPECT_TRUE(SVServer::IsUpdateRequired());
    const auto received = server().requests(QStringLiteral("versionMacOSv4.xml"));
    // The first request came from the check at the top of the test, so index 1 is the scripted
    // one.
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[1].method, QStringLiteral("GET"));

    server().script(QStringLiteral("/download/software/versionMacOSv4.xml"), "no version here", 0, 1);
    // An answer without a minimum version asks for no update, so a broken file on the server does
    // not block the program.
    EXPECT_FALSE(SVServer::IsUpdateRequired());

    // A server that does not answer must not hold the login up: the check
    // gives up before the answer, which would ask for an update, arrives.
    server().script(QStringLiteral("/download/software/versionMacOSv4.xml"),
                    "<minVersion>999</minVersion>", 30000, 1);
    EXPECT_FALSE(SVServer::IsUpdateRequired());
}

TEST_F(SVServerTest, LogUploadSendsTheTextAsAFile)
{
    const QDateTime date(QDate(2026, 3, 4), QTime(5, 6, 7));
    bool done = false;
    SVServer::UploadLogFile(QStringLiteral("Zeile eins\nZeile zwei"), date, true, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    const QJsonArray uploads = server().uploads();
    ASSERT_EQ(uploads.size(), 1);
    const QJsonObject upload = uploads.at(0).toObject();
    // Day comes before month, each padded to two digits, and the flag passed as true shows as
    // FATAL. The spelling "unknwon" is part of the name as sent, so a change to it here alone
    // fails the test.
    EXPECT_EQ(upload.value(QStringLiteral("filename")).toString(),
              QStringLiteral("ErrorLog_unknwon_04_03_2026_05_06_07_FATAL.txt"));
    EXPECT_EQ(upload.value(QStringLiteral("contentType")).toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(upload.value(QStringLiteral("content")).toString(), QStringLiteral("Zeile eins\nZeile zwei"));
    // A log that the server took leaves no local copy; not even the folder is created.
    EXPECT_FALSE(QDir(home.path() + QStringLiteral("/.Sorvalin/ErrorLogs")).exists());
}

TEST_F(SVServerTest, ErrorLogIsUploadedOnCloseAndKeptWhenTheServerIsDown)
{
    installAccountServices();
    EXPECT_FALSE(UploadErrorLog([] {})) << "an empty log is not sent";

    LOG_ERROR(QStringLiteral("Etwas ging schief"));
    bool done = false;
    ASSERT_TRUE(UploadErrorLog([&] { done = true; }));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    const QJsonArray uploads = server().uploads();
    ASSERT_EQ(uploads.size(), 1);
    const QString content = uploads.at(0).toObject().value(QStringLiteral("content")).toString();
    EXPECT_TRUE(content.startsWith(QStringLiteral("Version: " SORVALIN_BUILD_NUMBER "\n\n\nERROR at")));
    EXPECT_TRUE(content.contains(QStringLiteral("Etwas ging schief")));

    ServerSettings::setAccountBaseUrlForTests(AccountServer::unreachableUrl());
    // Without this the next wait would end at once on the value left by the first upload.
    done = false;
    // No new error is logged in between: the first upload leaves the log filled, so there is still
    // something to send.
    ASSERT_TRUE(UploadErrorLog([&] { done = true; }));
    ASSERT_TRUE(waitUntil([&] { return done; })) << "closing must not wait for the server";
    const QDir kept(home.path() + QStringLiteral("/.Sorvalin/ErrorLogs"));
    const QStringList files = kept.entryList(QDir::Files);
    // Exactly one file also shows that the earlier, successful upload kept none.
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{10}\\.txt$")).match(files[0]).hasMatch()) << files[0].toStdString();
    QFile file(kept.filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("Etwas ging schief")));
}

TEST_F(SVServerTest, ReservedAccountLogsAreNotUploaded)
{
    installAccountServices();
    LOG_ERROR(QStringLiteral("x"));
    AppState::loginUserName = QStringLiteral("svsupport");
    EXPECT_FALSE(UploadErrorLog([] {}));
    // The reserved name is compared with regard to case, so this spelling counts as an ordinary
    // user and the log is sent.
    AppState::loginUserName = QStringLiteral("SVSupport");
    bool done = false;
    EXPECT_TRUE(UploadErrorLog([&] { done = true; }));
    // The callback writes to the local done, so the test stays until it has run.
    EXPECT_TRUE(waitUntil([&] { return done; }));
}

TEST_F(SVServerTest, ProfileCountIsReportedWithTheLoginCredentials)
{
    AppState::loginUserName = QStringLiteral("probe");
    AppState::loginPassword = QStringLiteral("Probe2024");
    SVServer::SetProfileCount(7);
    // SetProfileCount is given no callback here, so the test polls the account on the server until
    // the number shows up.
    ASSERT_TRUE(waitUntil([&] { return server().user(QStringLiteral("probe")).value(QStringLiteral("profileCount")).toInt() == 7; }));
}

TEST_F(SVServerTest, BasicResponseDecoding)
{
    EXPECT_EQ(BasicServerResponse::decode(QStringLiteral("{\"result\":\"success\"}"))->result, QStringLiteral("success"));
    // The result has to be a text: a number is refused rather than converted, and so is an empty
    // answer.
    EXPECT_FALSE(BasicServerResponse::decode(QStringLiteral("{\"result\":1}")));
    EXPECT_FALSE(BasicServerResponse::decode(QString()));
}
