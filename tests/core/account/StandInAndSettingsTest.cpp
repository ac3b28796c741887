// The stand-in's password change keeps the data key, as the program relies
// on; and the settings file decides where the account server is.
#include "AccountServer.h"

#include "account/LoginReqAnswer.h"
#include "account/SVServer.h"
#include "account/ServerSettings.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sends one form and returns the text of the answer. The error is dropped, so a refused connection
// shows up as an empty string and fails the comparison in the caller.
QString post(const QString &path, const SVServer::Parameters &parameters)
{
    QString text;
    bool arrived = false;
    SVServer::PostRequest(SVServer::BaseAddress() + path, parameters,
                          [&](const QString &answer, const std::optional<QString> &) {
                              text = answer;
                              arrived = true;
                          });
    EXPECT_TRUE(waitUntil([&] { return arrived; }));
    return text;
}

// Builds the form for changePass.php. The key field takes the code that changePassReq.php issued
// beforehand, not a data key.
SVServer::Parameters change(const QString &password, const QString &newPassword, const QString &key)
{
    return {{QStringLiteral("user"), QStringLiteral("probe")},
            {QStringLiteral("password"), password},
            {QStringLiteral("passwordNew"), newPassword},
            {QStringLiteral("key"), key}};
}

class StandInTest : public ::testing::Test
{
protected:
    void SetUp() override { AccountServer::instance().reset(); }
    void TearDown() override { ServerSettings::setAccountBaseUrlForTests({}); }
};

}

TEST_F(StandInTest, PasswordChangeKeepsTheDataKey)
{
    const SVServer::Parameters credentials{{QStringLiteral("user"), QStringLiteral("probe")},
                                           {QStringLiteral("password"), QStringLiteral("Probe2024")}};
    // No code has been requested yet, so error 4 answers a code that does not match, although the
    // password is right.
    EXPECT_TRUE(post(QStringLiteral("changePass.php"), change(QStringLiteral("Probe2024"), QStringLiteral("Anders123"),
                                                              QStringLiteral("000000")))
                    .contains(QStringLiteral("error 4")));
    // A wrong password is turned down at the request step with error 1.
    EXPECT_TRUE(post(QStringLiteral("changePassReq.php"),
                     {{QStringLiteral("user"), QStringLiteral("probe")}, {QStringLiteral("password"), QStringLiteral("x")}})
                    .contains(QStringLiteral("error 1")));
    ASSERT_EQ(post(QStringLiteral("changePassReq.php"), credentials), QStringLiteral("1"));
    const QString code =
        AccountServer::instance().user(QStringLiteral("probe")).value(QStringLiteral("changeCode")).toString();
    ASSERT_FALSE(code.isEmpty());
    // The code is right here and only the new password is too short. The refusal must not use the
    // code up, since the change below sends the same one again.
    EXPECT_TRUE(post(QStringLiteral("changePass.php"), change(QStringLiteral("Probe2024"), QStringLiteral("kurz"), code))
                    .contains(QStringLiteral("error 3")));

    const QString answer =
        post(QStringLiteral("changePass.php"), change(QStringLiteral("Probe2024"), QStringLiteral("Anders123"), code));
    // Five parts are needed: 0 and 1 go with the old password, 3 and 4 with the new one. Part 2 is
    // not looked at.
    const QStringList parts = answer.split(QStringLiteral("<br>"));
    ASSERT_GE(parts.size(), 5) << answer.toStdString();
    // Old and new password must lead to the same key. If the change produced another key, data
    // encrypted under the earlier one could no longer be read.
    EXPECT_EQ(LoginReqAnswer::DeriveDataKey(QStringLiteral("Probe2024"), parts[0], parts[1]), testaccounts::probeKey);
    EXPECT_EQ(LoginReqAnswer::DeriveDataKey(QStringLiteral("Anders123"), parts[3], parts[4]), testaccounts::probeKey);

    // Goes through the login script as well, which shows that the change was stored and not just
    // reported in the answer.
    const auto login = LoginReqAnswer::CreateFromServerResponse(
        post(QStringLiteral("softwarePhpScripts/loginReqv2.php"),
             {{QStringLiteral("user"), QStringLiteral("probe")}, {QStringLiteral("password"), QStringLiteral("Anders123")}}));
    // Checks the optional before its content, because an answer that cannot be decoded leaves it
    // empty.
    ASSERT_TRUE(login && login->success);
    EXPECT_EQ(login->DeriveDataKey(QStringLiteral("Anders123")), testaccounts::probeKey);
}

// scripts/run keeps the stand-in's state: a returning trial user who accepted
// the terms and changed the password finds both as left.
TEST(StandInStateTest, AcceptedTermsAndAChangedPasswordOutliveARestart)
{
    QTemporaryDir dir;
    // The folder devserver does not exist in the fresh directory, so the server has to create it
    // before it can write the file.
    const QString state = dir.filePath(QStringLiteral("devserver/state.json"));
    const QString accounts = QStringLiteral(SORVALIN_SOURCE_DIR "/tools/devserver/trial-accounts.json");
    // The address is looked up when the lambda runs, so the same lambda serves the first server
    // and the one started after it.
    const auto login = [](const QString &password) {
        return LoginReqAnswer::CreateFromServerResponse(
            post(QStringLiteral("softwarePhpScripts/loginReqv2.php"),
                 {{QStringLiteral("user"), QStringLiteral("probe")}, {QStringLiteral("password"), password}}));
    };
    {
        QProcess server;
        QUrl origin;
        // startDevServer fills in origin, and the account address is built from it. This has to be
        // done for each start, as the second server may listen elsewhere.
        startDevServer(server, {QStringLiteral("--accounts"), accounts, QStringLiteral("--state"), state}, origin);
        ServerSettings::setAccountBaseUrlForTests(origin.toString() + QStringLiteral("/account/"));
        const auto first = login(QStringLiteral("Probe2024"));
        ASSERT_TRUE(first && first->success);
        // The starting value for the comparison after the restart, where 1 is expected.
        EXPECT_EQ(first->eulaAccepted, 0);
        const SVServer::Parameters credentials{{QStringLiteral("user"), QStringLiteral("probe")},
                                               {QStringLiteral("password"), QStringLiteral("Probe2024")}};
        EXPECT_EQ(post(QStringLiteral("softwarePhpScripts/setEulaAccepted.php"), credentials), QStringLiteral("1"));
        ASSERT_EQ(post(QStringLiteral("changePassReq.php"), credentials), QStringLiteral("1"));
        // At least four separators mean at least five parts, the form of a successful change that
        // PasswordChangeKeepsTheDataKey takes apart.
        EXPECT_GE(post(QStringLiteral("changePass.php"),
                       change(QStringLiteral("Probe2024"), QStringLiteral("Anders123"), QStringLiteral("123456")))
                      .count(QStringLiteral("<br>")),
                  4);
        // kill gives the process no chance to save on its way out, so whatever the second server
        // finds must have been written while the first was still running.
        server.kill();
        server.waitForFinished(5000);
    }
    // Masks out the read rights of group and others and expects nothing to remain; the rights of
    // the owner are not compared.
    EXPECT_EQ(QFileInfo(state).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    QFile file(state);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("Anders123")) << "only a hash of the password is kept";

    QProcess server;
    QUrl origin;
    // The accounts file is the same as before and still describes the old password, so the saved
    // state has to win over it.
    startDevServer(server, {QStringLiteral("--accounts"), accounts, QStringLiteral("--state"), state}, origin);
    ServerSettings::setAccountBaseUrlForTests(origin.toString() + QStringLiteral("/account/"));
    const auto old = login(QStringLiteral("Probe2024"));
    // Either form of refusal will do: an answer that cannot be decoded, or a decoded one without
    // success.
    EXPECT_TRUE(!old || !old->success);
    const auto again = login(QStringLiteral("Anders123"));
    ASSERT_TRUE(again && again->success);
    EXPECT_EQ(again->eulaAccepted, 1);
    // The key has to survive both the password change and the restart, or the user's stored data
    // would become unreadable.
    EXPECT_EQ(again->DeriveDataKey(QStringLiteral("Anders123")), QStringLiteral("TrialDataKey-sorvalin-devserver1"));
    // There is no fixture here to undo the address, so the test does it itself.
    ServerSettings::setAccountBaseUrlForTests({});
}

TEST(ServerSettingsTest, AddressesComeFromTheConfigurationFile)
{
    // Has to exist before the path below is asked for, so that the configuration read and written
    // here belongs to the test and not to the user who runs it.
    TempHome home;
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Sorvalin/Sorvalin.conf");
    // An address from the environment of the test run must not hide the defaults checked next.
    qunsetenv("SORVALIN_ACCOUNT_URL");
    EXPECT_EQ(ServerSettings::accountBaseUrl(), ServerSettings::devServerAccountUrl());
    EXPECT_EQ(ServerSettings::reservedAccountName(), QStringLiteral("svsupport"));
    EXPECT_EQ(ServerSettings::developerConsoleName(), QStringLiteral("RunPane"));
    EXPECT_EQ(ServerSettings::developerConsolePassword(), QStringLiteral("Hq0lMgEz8oPw1gJu"));
    EXPECT_EQ(ServerSettings::developerConsoleNumberChangers(),
              (QStringList{QStringLiteral("Tovrimalquest"), QStringLiteral("svsupport")}));
    EXPECT_EQ(ServerSettings::developerConsoleChangeableNumber(), QStringLiteral("K71583"));
    {
        // QSettings writes its values at the latest when it is destroyed, so the block must end
        // before they are read back. The part before the slash becomes the section in the file.
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("server/accountBaseUrl"), QStringLiteral("https://konto.example.org/"));
        settings.setValue(QStringLiteral("account/developerConsoleName"), QStringLiteral("Konsole"));
        settings.setValue(QStringLiteral("account/developerConsolePassword"), QStringLiteral("Anders123"));
        settings.setValue(QStringLiteral("account/developerConsoleNumberChangers"),
                          QStringList{QStringLiteral("hilfe1"), QStringLiteral("hilfe2")});
        settings.setValue(QStringLiteral("account/developerConsoleChangeableNumber"), QStringLiteral("E26001"));
    }
    // The new values apply without a restart: the settings were already read above, before the
    // file was written, and are not held on to.
    EXPECT_EQ(ServerSettings::accountBaseUrl(), QStringLiteral("https://konto.example.org/"));
    EXPECT_EQ(ServerSettings::developerConsoleName(), QStringLiteral("Konsole"));
    EXPECT_EQ(ServerSettings::developerConsolePassword(), QStringLiteral("Anders123"));
    EXPECT_EQ(ServerSettings::developerConsoleNumberChangers(), (QStringList{QStringLiteral("hilfe1"), QStringLiteral("hilfe2")}));
    EXPECT_EQ(ServerSettings::developerConsoleChangeableNumber(), QStringLiteral("E26001"));

    struct Case
    {
        const char *address;
        bool accepted;
    };
    for (const Case &c : {Case{"https://konto.example.org/", true}, Case{"http://127.0.0.1:8080/account/", true},
                          Case{"http://localhost/", true}, Case{"http://konto.example.org/", false},
                          Case{"https://konto.example.org", false}, Case{"ftp://127.0.0.1/", false},
                          Case{"https://konto.example.org/?x=1", false}, Case{"konto/", false}}) {
        // A refused address comes back as an empty string, so being empty must be the exact
        // opposite of accepted.
        EXPECT_EQ(ServerSettings::checkedBaseUrl(QString::fromLatin1(c.address)).isEmpty(), !c.accepted) << c.address;
    }
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("server/accountBaseUrl"), QStringLiteral("http://konto.example.org/"));
    }
    // A refused address counts as none: the default applies, not the https address that the file
    // held before.
    EXPECT_EQ(ServerSettings::accountBaseUrl(), ServerSettings::devServerAccountUrl())
        << "plain http leaves the machine only through a configured https address";
}
