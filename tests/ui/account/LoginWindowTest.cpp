#include "../../core/account/AccountServer.h"

#include "account/EulaView.h"
#include "account/LoginMessages.h"
#include "shell/PostLoginSetup.h"
#include "account/LoginWindow.h"

#include "account/LoginState.h"
#include "account/SVServer.h"
#include "model/CoreDataManager.h"
#include "protocols/Rtf.h"
#include "model/HashDeposit.h"
#include "model/SoftwareDataDeposit.h"
#include "shell/SetupProgress.h"
#include "Screenshots.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "store/Context.h"

#include "TempHome.h"

#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <QTextBrowser>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// One recorded message. The header stays empty when the window used the form without one.
struct Shown
{
    QString text;
    QString header;
};

// Takes the place of the message boxes, which would block a test. Ask() records the question and
// declines it.
class RecordingMessages : public LoginMessages
{
public:
    explicit RecordingMessages(QList<Shown> &shown)
        : m_shown(shown)
    {
    }
    void Show(const QString &text) override { m_shown.append({text, QString()}); }
    void Show(const QString &text, const QString &header) override { m_shown.append({text, header}); }
    bool Ask(const QString &text, const QString &header, const QString &, const QString &) override
    {
        m_shown.append({text, header});
        return false;
    }

private:
    // Refers to the fixture's list because the window owns this object: the messages stay readable
    // after the window is gone. The list must outlive the window, which TearDown sees to by
    // destroying the window first.
    QList<Shown> &m_shown;
};

const QString noOfflineData =
    QStringLiteral("Keine offline Anmeldedaten verfügbar. Bitte kontrollieren Sie ihre Internetverbindung");
const QString wrongCredentials = QStringLiteral("Benutzername oder Passwort falsch");
const QString unexpected = QStringLiteral("Server reagierte nicht wie erwartet");
const QString eulaNeedsInternet =
    QStringLiteral("Die EULA kann nicht ohne Internet akzeptiert werden. bitte erneut versuchen.");

// Fixture with a temporary data folder and a window whose surroundings are recorded. A test sets
// the switches acceptTerms and setupLoads, calls open() and login(), and then reads the recorders
// and AppState.
class LoginWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server().reset();
        // The old state is dropped before the manager is pointed at this test's folder. The folder
        // is set once and survives later resets, which is how a test can restart and still find
        // its data.
        CoreDataManager::resetForTests();
        CoreDataManager::setDataFolder(home.dataFolder());
        AppState::resetForTests();
        LogManager::clearForTests();
        LoginState::currentLoginAnswer.reset();
        // A static hook that captures this fixture. TearDown has to clear it, or a later login
        // would call into a destroyed object.
        LoginState::setLocalization = [this](const std::optional<QString> &country) { countries.append(country); };
    }
    void TearDown() override
    {
        // The window goes first, while the state and hooks it works with still stand.
        window.reset();
        CoreDataManager::resetForTests();
        CoreDataManager::setDataFolder({});
        AppState::resetForTests();
        LoginState::setLocalization = nullptr;
        LoginState::currentLoginAnswer.reset();
        ServerSettings::setAccountBaseUrlForTests({});
    }

    AccountServer &server() { return AccountServer::instance(); }

    // Builds a new window with recorders in place of its dialogs and shows it. The signal spy is
    // new as well, so finished starts at zero with each call, whereas shown, termsShown and setups
    // go on counting across windows.
    LoginWindow &open()
    {
        window = std::make_unique<LoginWindow>();
        window->setMessages(std::make_unique<RecordingMessages>(shown));
        // Stands in for the terms dialog: keeps the plain text and answers with acceptTerms at the
        // moment of the call, so a test may change the switch between two logins.
        window->setTermsOfUseRunner([this](QWidget *, std::unique_ptr<QTextDocument> text) {
            termsShown.append(text->toPlainText());
            return acceptTerms;
        });
        // Replaces the real import and notes what is in place when the window calls it. Values
        // read after the login could not show whether the key was set before the setup or after
        // it.
        window->postLoginSetup = [this] {
            ++setups;
            keyDuringSetup = AppState::dataKey;
            // Empty if the overlay is hidden, so comparing the text also proves that the overlay
            // was up.
            statusDuringSetup = window->overlayHidden() ? QString() : window->loginStatusText();
            // The day's backup reports how far it is, as the conversion does.
            SetupProgress::report(SetupProgress::autoBackupText(40));
            // Read directly after the report, without running the event loop, so the label must
            // have changed within the call. For 40 it reads "Tägliches Backup … 40 %".
            progressDuringSetup = window->loginStatusText();
            if (screenshotDuringSetup) {
                QCoreApplication::processEvents(); // laid out, as the window's own repaint does
                saveScreenshot(window.get(), QStringLiteral("login-daily-backup"));
            }
            // With setupLoads off, the window is told that the practice data could not be loaded
            // and has to undo the login.
            return setupLoads ? PostLoginOutcome::Ready : PostLoginOutcome::NotLoaded;
        };
        // Must exist before the first click, because a spy misses signals sent before it was
        // created.
        finished = std::make_unique<QSignalSpy>(window.get(), &LoginWindow::loginFinished);
        window->show();
        return *window;
    }

    // Types the credentials, clicks "Anmelden" and waits until the attempt has ended.
    void login(const QString &user, const QString &password)
    {
        window->usernameTextfield()->setText(user);
        window->passwordTextfield()->setText(password);
        QTest::mouseClick(window->loginButton(), Qt::LeftButton);
        // A refused attempt ends with the window no longer busy, a successful one with the signal;
        // either ends the wait. A failed assertion leaves just this helper, so tests check
        // finished or the status themselves.
        ASSERT_TRUE(waitUntil([this] { return !window->isBusy() || finished->size() > 0; }));
        // Let anything queued behind the end run, so a double setup would show.
        QTest::qWait(30);
    }

    // An earlier online login of "probe" left its deposit; the program starts anew.
    void loginOnceOnlineThenRestart()
    {
        open();
        login(QStringLiteral("probe"), QStringLiteral("Probe2024"));
        ASSERT_EQ(finished->size(), 1);
        window.reset();
        // Forgets the manager's state in memory but keeps the folder, so the next window has to
        // read the deposit and the last user name from the store.
        CoreDataManager::resetForTests();
        AppState::resetForTests();
        // Cleared so that the test counts its own logins alone. The spy needs no clearing, as
        // open() makes a new one.
        countries.clear();
        setups = 0;
    }

    // Declared before the window and therefore destroyed after it, so the folder outlasts its
    // user.
    TempHome home;
    std::unique_ptr<LoginWindow> window;
    std::unique_ptr<QSignalSpy> finished;
    QList<Shown> shown;
    QStringList termsShown;
    QList<std::optional<QString>> countries;
    bool acceptTerms = true;
    bool setupLoads = true;
    int setups = 0;
    // Has no value if the setup never ran or ran without a key, so comparing it with the expected
    // key covers both.
    std::optional<QString> keyDuringSetup;
    QString statusDuringSetup;
    QString progressDuringSetup;
    bool screenshotDuringSetup = false;
};

}

// Follows one successful login through: request, key, setup, status texts, and finally what a
// restart finds in the store. The offer to register shows on the fresh start and is gone once a
// last user name is stored.
TEST_F(LoginWindowTest, OnlineLoginSetsTheDataKeyTheServerChose)
{
    screenshotDuringSetup = true;
    open();
    EXPECT_FALSE(window->registerFirstHidden());
    login(QStringLiteral("probe"), QStringLiteral("Probe2024"));

    ASSERT_EQ(finished->size(), 1);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(keyDuringSetup, testaccounts::probeKey) << "the setup runs with the key in place";
    EXPECT_EQ(statusDuringSetup, QStringLiteral("Daten werden importiert..."));
    EXPECT_EQ(progressDuringSetup, QStringLiteral("Tägliches Backup … 40 %"));
    EXPECT_EQ(AppState::dataKey, testaccounts::probeKey);
    EXPECT_EQ(AppState::loginUserName, QStringLiteral("probe"));
    EXPECT_EQ(AppState::loginPassword, QStringLiteral("Probe2024"));
    EXPECT_EQ(AppState::organisationId, 9);
    EXPECT_EQ(AppState::callId, QStringLiteral("call-probe"));
    EXPECT_EQ(countries, (QList<std::optional<QString>>{QStringLiteral("de")}));
    ASSERT_TRUE(LoginState::currentLoginAnswer);
    EXPECT_TRUE(window->loginSuccessful());
    EXPECT_EQ(window->loginStatusText(), QStringLiteral("Fertig!"));
    // The setup is over by now, so this report must not replace the final text.
    SetupProgress::report(SetupProgress::autoBackupText(99));
    EXPECT_EQ(window->loginStatusText(), QStringLiteral("Fertig!")) << "the window listens only during its setup";
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(termsShown.isEmpty());

    const auto request = server().requests(QStringLiteral("loginReqv2.php"));
    ASSERT_EQ(request.size(), 1);
    for (const char *field : {"user=probe", "password=Probe2024", "version=mac", "srcVersion="})
        EXPECT_TRUE(request[0].body.contains(field)) << field;

    // What the next start finds: the user name, and a deposit without the password.
    CoreDataManager::resetForTests();
    EXPECT_EQ(SoftwareDataDeposit::shared()->lastUsername(), QStringLiteral("probe"));
    HashDeposit *deposit = HashDeposit::getOrCreate();
    EXPECT_EQ(deposit->userName(), QStringLiteral("probe"));
    ASSERT_TRUE(deposit->passwordHash());
    // This prefix marks a bcrypt hash with cost 10, that is 2^10 = 1024 rounds. It shows that a
    // hash was stored and not the password.
    EXPECT_TRUE(deposit->passwordHash()->startsWith(QStringLiteral("$2a$10$")));
    EXPECT_FALSE(deposit->loginReqAnswer()->contains(QStringLiteral("Probe2024")));
    window.reset();
    open();
    EXPECT_EQ(window->usernameTextfield()->text(), QStringLiteral("probe"));
    EXPECT_TRUE(window->registerFirstHidden());
}

namespace {

// What the busy overlay's text looked like each time it was painted.
class PaintedTexts : public QObject
{
public:
    // Watches the label without owning it. Qt drops a destroyed filter object by itself, so the
    // watcher may go before the window does.
    explicit PaintedTexts(QLabel *label) : m_label(label) { label->installEventFilter(this); }
    // Sees the paint event before the label does and notes the text about to be drawn. Returning
    // false passes the event on; true would keep the label from painting.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_label && event->type() == QEvent::Paint) {
            const QString text = m_label->text();
            // Compares the width the label has with the width the text needs. A label still sized
            // for a shorter text gives less room than needed and is recorded as false.
            painted.append({text, m_label->contentsRect().width() >= m_label->fontMetrics().horizontalAdvance(text)});
        }
        return false;
    }
    // The text and whether it fitted the label on one line.
    QList<std::pair<QString, bool>> painted;

private:
    QLabel *m_label;
};

}

// The setup blocks the window: the busy text painted just before it stays on
// screen for the whole import, so it must be painted whole, not in the width
// of "Anmelden...".
TEST_F(LoginWindowTest, TheBusyTextIsPaintedWhole)
{
    open();
    QWidget *overlay = window->findChild<QWidget *>(QStringLiteral("loginOverlay"));
    ASSERT_TRUE(overlay);
    auto *label = overlay->findChild<QLabel *>();
    ASSERT_TRUE(label);
    // Installed before the login, so the short first text and the change to the longer one are
    // both recorded.
    PaintedTexts texts(label);
    login(QStringLiteral("probe"), QStringLiteral("Probe2024"));
    ASSERT_EQ(finished->size(), 1);
    // Asking for this exact pair proves two things: the text was painted at all, and it had its
    // full width at that time.
    const std::pair<QString, bool> importing{QStringLiteral("Daten werden importiert..."), true};
    EXPECT_TRUE(texts.painted.contains(importing)) << "painted before the setup, and whole";
    for (const auto &[text, fitted] : std::as_const(texts.painted))
        EXPECT_TRUE(fitted) << text.toStdString();
}

// The practice data cannot be loaded (the store cannot be read): no "Fertig!",
// no main window, but a German message and the login as it was before.
TEST_F(LoginWindowTest, PracticeDataThatCannotBeLoadedEndTheLoginWithAMessage)
{
    open();
    // The server accepts the account; only the setup fails. This separates a failure after the
    // login from a refused one.
    setupLoads = false;
    login(QStringLiteral("probe"), QStringLiteral("Probe2024"));
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(finished->size(), 0) << "the main window does not open";
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].header, QStringLiteral("Fehler"));
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Die Praxisdaten konnten nicht geladen werden.")));
    EXPECT_FALSE(AppState::dataKey) << "nobody is logged in";
    EXPECT_FALSE(window->loginSuccessful());
    EXPECT_FALSE(window->isBusy());
    EXPECT_TRUE(window->overlayHidden());
    EXPECT_NE(window->loginStatusText(), QStringLiteral("Fertig!"));
    EXPECT_TRUE(window->loginButton()->isEnabled());
    // The reset makes the check read the store. A name left there would make the next start offer
    // a user who never got in.
    CoreDataManager::resetForTests();
    EXPECT_TRUE(SoftwareDataDeposit::shared()->lastUsername().isEmpty()) << "the next start finds no last user";

    // Once the data can be read, the same window lets the user in.
    setupLoads = true;
    // The same window is used on purpose: the failed setup must not leave it busy or locked. The
    // count of setups goes from 1 to 2 while finished goes from 0 to 1.
    login(QStringLiteral("probe"), QStringLiteral("Probe2024"));
    EXPECT_EQ(finished->size(), 1);
    EXPECT_EQ(setups, 2);
    EXPECT_EQ(window->loginStatusText(), QStringLiteral("Fertig!"));
}

// Four refusals in one window, so each also shows that the one before left it usable. A wrong
// password and an unknown name give the same text, and neither reveals which of the two was wrong.
TEST_F(LoginWindowTest, RefusedLoginsShowTheReason)
{
    struct Case
    {
        const char *user;
        const char *password;
        QString status;
    };
    open();
    for (const Case &c : {Case{"probe", "falsch", wrongCredentials}, Case{"niemand", "Probe2024", wrongCredentials},
                          Case{"unbestaetigt", "Pw123456",
                               QStringLiteral("Bitte bestätigen Sie zuerst Ihre Email Adresse bevor Sie fortfahren")},
                          Case{"probe", "", QStringLiteral("Nicht genügend Informationen zum Anmelden")}}) {
        login(QString::fromUtf8(c.user), QString::fromUtf8(c.password));
        EXPECT_EQ(window->textStatus(), c.status) << c.user;
        EXPECT_FALSE(window->textStatusHidden());
        EXPECT_TRUE(window->overlayHidden());
        // A refused attempt leaves the typed name in AppState but no data key. The key, not the
        // name, therefore tells whether somebody is logged in.
        EXPECT_FALSE(AppState::dataKey);
        EXPECT_EQ(AppState::loginUserName, QString::fromUtf8(c.user));
    }
    EXPECT_EQ(finished->size(), 0);
    EXPECT_EQ(setups, 0);

    // A later correct attempt goes through and clears the status line.
    login(QStringLiteral("probe"), QStringLiteral("Probe2024"));
    EXPECT_EQ(finished->size(), 1);
    EXPECT_TRUE(window->textStatusHidden());
}

// Answers that report success but lack what the data key is made from. They must be refused like
// text that is no JSON at all, with no setup and nothing stored for a later offline login.
TEST_F(LoginWindowTest, AnswersWithoutUsableKeyMaterialAreRefused)
{
    open();
    // Deliberately left without its closing brace; each case below closes it. In order they are:
    // no lock salt, a lock salt but no surrogate, and both with a surrogate that is refused.
    const QByteArray base = R"("success": true, "errorNumber": 0, "orgId": 1, "eulaAccepted": 1, "callId": "x",
                               "passwordSalt": "abcdefghijklmnopqrstuO")";
    for (const QByteArray &answer : {"{" + base + "}", "{" + base + R"(, "lockSalt": "abcdefghijklmnopqrstuO"})",
                                     "{" + base + R"(, "lockSalt": "abcdefghijklmnopqrstuO", "surrogate": "999-1"})",
                                     QByteArray("kein JSON")}) {
        server().script(QStringLiteral("softwarePhpScripts/loginReqv2.php"), answer, 0, 1);
        login(QStringLiteral("probe"), QStringLiteral("Probe2024"));
        EXPECT_EQ(window->textStatus(), unexpected) << answer.toStdString();
        EXPECT_FALSE(AppState::dataKey);
    }
    EXPECT_EQ(finished->size(), 0);
    EXPECT_EQ(setups, 0);
    // Looks into the store and not at the objects in memory, as an offline login after a restart
    // would.
    CoreDataManager::resetForTests();
    EXPECT_FALSE(HashDeposit::getOrCreate()->loginReqAnswer()) << "a refused answer leaves no deposit";
}

// The first attempt has a wrong password and is checked against the deposit, which refuses it with
// the same text as the server does. The second one gets in.
TEST_F(LoginWindowTest, UnreachableServerLogsInOfflineWithTheDeposit)
{
    loginOnceOnlineThenRestart();
    ServerSettings::setAccountBaseUrlForTests(AccountServer::unreachableUrl());
    open();
    login(QStringLiteral("probe"), QStringLiteral("Probe2025"));
    EXPECT_EQ(window->textStatus(), wrongCredentials);
    EXPECT_FALSE(AppState::dataKey);

    login(QStringLiteral("probe"), QStringLiteral("Probe2024"));
    ASSERT_EQ(finished->size(), 1);
    // AppState was reset by the restart and the server cannot answer, so key, organisation and
    // call id can come only from the stored answer.
    EXPECT_EQ(AppState::dataKey, testaccounts::probeKey);
    EXPECT_EQ(AppState::organisationId, 9);
    EXPECT_EQ(AppState::callId, QStringLiteral("call-probe"));
    EXPECT_EQ(countries.last(), QStringLiteral("de"));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(statusDuringSetup, QStringLiteral("Daten werden importiert..."));
}

// The server may leave out the password salt. The login then still works, but the stored deposit,
// which has the salt, must not be replaced by the poorer answer.
TEST_F(LoginWindowTest, AnswerWithoutPasswordSaltLeavesTheDepositAsItWas)
{
    open();
    login(QStringLiteral("probe"), QStringLiteral("Probe2024"));
    ASSERT_EQ(finished->size(), 1);
    const std::optional<QString> stored = HashDeposit::getOrCreate()->loginReqAnswer();
    ASSERT_TRUE(stored);

    // Built from the stored answer so that the rest stays valid. The changed call id tells the two
    // apart: seeing "neu" afterwards proves that the scripted answer was used, not the deposit.
    QJsonObject answer = QJsonDocument::fromJson(stored->toUtf8()).object();
    answer.remove(QStringLiteral("passwordSalt"));
    answer.insert(QStringLiteral("callId"), QStringLiteral("neu"));
    server().script(QStringLiteral("softwarePhpScripts/loginReqv2.php"), QJsonDocument(answer).toJson(), 0, 1);
    window.reset();
    open();
    login(QStringLiteral("probe"), QStringLiteral("Probe2024"));
    ASSERT_EQ(finished->size(), 1);
    EXPECT_EQ(AppState::callId, QStringLiteral("neu"));
    EXPECT_EQ(AppState::dataKey, testaccounts::probeKey);
    // Compared as a whole, so neither the new call id nor the loss of the salt may reach the
    // deposit.
    EXPECT_EQ(HashDeposit::getOrCreate()->loginReqAnswer(), stored);
}

// A first login needs the server. With neither an answer nor a deposit, the reason comes as a
// message and not in the status line.
TEST_F(LoginWindowTest, UnreachableServerWithoutDepositTellsTheUser)
{
    ServerSettings::setAccountBaseUrlForTests(AccountServer::unreachableUrl());
    open();
    login(QStringLiteral("probe"), QStringLiteral("Probe2024"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, noOfflineData);
    EXPECT_TRUE(window->overlayHidden());
    EXPECT_FALSE(window->isBusy());
    EXPECT_FALSE(AppState::dataKey);
    EXPECT_EQ(finished->size(), 0);
}

// An account that has not yet accepted the terms is shown them during the login, and its consent
// is sent to the server before the test ends. The setup runs as in any accepted login.
TEST_F(LoginWindowTest, TermsOfUseAcceptedLetTheUserIn)
{
    open();
    login(QStringLiteral("neu"), QStringLiteral("Neu12345"));
    ASSERT_EQ(termsShown.size(), 1);
    EXPECT_TRUE(termsShown[0].contains(QStringLiteral("Nutzungsbedingungen")));
    EXPECT_TRUE(termsShown[0].contains(QStringLiteral("Bestätigung"))) << "umlauts of the RTF survive";
    ASSERT_EQ(finished->size(), 1);
    EXPECT_TRUE(AppState::dataKey);
    const auto accepted = server().requests(QStringLiteral("setEulaAccepted.php"));
    ASSERT_EQ(accepted.size(), 1);
    // Two parts mean exactly the two fields checked next, with nothing else sent along.
    EXPECT_EQ(accepted[0].body.split('&').size(), 2);
    EXPECT_TRUE(accepted[0].body.contains("user=neu"));
    EXPECT_TRUE(accepted[0].body.contains("password=Neu12345"));
    EXPECT_EQ(server().user(QStringLiteral("neu")).value(QStringLiteral("eulaAccepted")).toInt(), 1);
}

TEST_F(LoginWindowTest, TermsOfUseInTheRealDialog)
{
    open();
    // An empty runner takes out the recorder that open() put in, and the window shows its own
    // dialog again.
    window->setTermsOfUseRunner(LoginWindow::TermsOfUseRunner());
    // Accept in the dialog once it is up.
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        auto *view = qobject_cast<EulaView *>(QApplication::activeModalWidget());
        // Until the dialog is up there is no modal widget, or a different one; the cast gives null
        // and the next tick, 10 ms later, tries again.
        if (!view)
            return;
        // Stopped before the clicks, so that no further tick works on a dialog that is closing.
        clicker.stop();
        termsShown.append(view->rtfText()->toPlainText());
        QAbstractButton *accept = view->choices()->button(1);
        // Id 1 is the accepting choice. The click goes 8 pixels in from the left, onto the
        // indicator, as the row's empty part takes no clicks.
        QTest::mouseClick(accept, Qt::LeftButton, {}, QPoint(8, accept->height() / 2));
        view->continueButton();
    });
    clicker.start(10);
    login(QStringLiteral("neu"), QStringLiteral("Neu12345"));
    ASSERT_EQ(termsShown.size(), 1);
    EXPECT_TRUE(termsShown[0].startsWith(QStringLiteral("Nutzungsbedingungen")));
    EXPECT_EQ(finished->size(), 1);
    EXPECT_EQ(server().requests(QStringLiteral("setEulaAccepted.php")).size(), 1);
}

// Refusing ends the login silently: no message, no key and no consent sent. The same window is
// then used for the second half.
TEST_F(LoginWindowTest, TermsOfUseRefusedLeaveTheUserOut)
{
    acceptTerms = false;
    open();
    login(QStringLiteral("neu"), QStringLiteral("Neu12345"));
    EXPECT_EQ(termsShown.size(), 1);
    EXPECT_EQ(finished->size(), 0);
    EXPECT_EQ(setups, 0);
    EXPECT_FALSE(AppState::dataKey) << "nobody is logged in";
    EXPECT_TRUE(window->overlayHidden());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(server().requests(QStringLiteral("setEulaAccepted.php")).isEmpty());

    // Terms that cannot be fetched cannot be accepted either.
    acceptTerms = true;
    server().script(QStringLiteral("softwarePhpScripts/getEula.php"), "<html>Fehler</html>", 0, 1);
    login(QStringLiteral("neu"), QStringLiteral("Neu12345"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, eulaNeedsInternet);
    EXPECT_FALSE(AppState::dataKey);
    EXPECT_EQ(finished->size(), 0);
}

TEST_F(LoginWindowTest, OfflineLoginOfAnAccountWithoutAcceptedTermsNeedsTheServer)
{
    // Refused at first so that the deposit is kept with the terms still open. It is switched to
    // accepting before the offline attempt, so the refusal there is down to the unreachable server
    // and not to the user.
    acceptTerms = false;
    open();
    login(QStringLiteral("neu"), QStringLiteral("Neu12345"));
    // The deposit reaches the store with the next save.
    ASSERT_FALSE(CoreDataManager::shared().contextGeneralData()->save());
    window.reset();
    CoreDataManager::resetForTests();
    ServerSettings::setAccountBaseUrlForTests(AccountServer::unreachableUrl());
    acceptTerms = true;
    open();
    login(QStringLiteral("neu"), QStringLiteral("Neu12345"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, eulaNeedsInternet);
    EXPECT_FALSE(AppState::dataKey);
    EXPECT_EQ(finished->size(), 0);
    EXPECT_TRUE(window->overlayHidden());
}

TEST_F(LoginWindowTest, SecondClickWhileALoginRunsIsIgnored)
{
    // The stand-in's own answer, but late.
    QString answer;
    // Fetches a genuine answer first, because only a complete one leads to a finished login. It is
    // sent again below with a delay.
    SVServer::PostRequest(SVServer::BaseAddress() + QStringLiteral("softwarePhpScripts/loginReqv2.php"),
                          SVServer::Parameters{{QStringLiteral("user"), QStringLiteral("probe")},
                                               {QStringLiteral("password"), QStringLiteral("Probe2024")}},
                          [&](const QString &text, const std::optional<QString> &) { answer = text; });
    ASSERT_TRUE(waitUntil([&] { return !answer.isEmpty(); }));
    // Clears the request made for the fetch, or the count of 1 at the end would be 2. It comes
    // before script(), so that it cannot undo it.
    server().reset();
    // The delay of 400 ms keeps the login running long enough for the further attempts below to
    // fall into it.
    server().script(QStringLiteral("softwarePhpScripts/loginReqv2.php"), answer.toUtf8(), 400, 1);

    open();
    window->usernameTextfield()->setText(QStringLiteral("probe"));
    window->passwordTextfield()->setText(QStringLiteral("Probe2024"));
    QTest::mouseClick(window->loginButton(), Qt::LeftButton);
    EXPECT_TRUE(window->isBusy());
    EXPECT_FALSE(window->overlayHidden());
    // Two more ways to start a login, the slot itself and Return in the password field. Both must
    // do nothing while the window is busy.
    window->btnLogIn_Click();
    QTest::keyClick(window->passwordTextfield(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return finished->size() > 0; }));
    // Tries once more after the end: a finished window must not start over either. The wait
    // afterwards would let a second setup or request show up.
    window->btnLogIn_Click();
    QTest::qWait(100);
    EXPECT_EQ(finished->size(), 1);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(server().requests(QStringLiteral("loginReqv2.php")).size(), 1);
    EXPECT_EQ(AppState::dataKey, testaccounts::probeKey);
}

// Keys typed as soon as the window appears, before the window system has
// activated it, go where they go a moment later: a first start types the
// user name, Tab and the password. A later start offers the last user name
// and waits in the password field; typing the name there once more and Tab
// leads on to the password too.
TEST_F(LoginWindowTest, KeysTypedRightAfterTheWindowAppearsAllArrive)
{
    // Sends the keys to the native window and not to a field, as the window system does, so the
    // window itself decides where they land. A tab in the text is pressed as the Tab key.
    const auto type = [this](const QString &text) {
        for (const QChar c : text) {
            if (c == u'\t')
                QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
            else
                QTest::keyClick(window->windowHandle(), c.toLatin1());
        }
    };
    open();
    ASSERT_TRUE(window->windowHandle());
    type(QStringLiteral("probe\tProbe2024"));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->usernameTextfield()->text(), QStringLiteral("probe"));
    EXPECT_EQ(window->passwordTextfield()->text(), QStringLiteral("Probe2024"));

    loginOnceOnlineThenRestart();
    // Both ways of typing must end with the same two fields. In the second, "probe" first lands in
    // the password field; at the Tab it is recognised as the offered user name and makes room for
    // the password.
    for (const QString &typed : {QStringLiteral("Probe2024"), QStringLiteral("probe\tProbe2024")}) {
        SCOPED_TRACE(typed.toStdString());
        open();
        type(typed);
        QCoreApplication::processEvents();
        EXPECT_EQ(window->usernameTextfield()->text(), QStringLiteral("probe"));
        EXPECT_EQ(window->passwordTextfield()->text(), QStringLiteral("Probe2024"));
    }
    // Any other text before a Tab is a password and stays where it was typed.
    type(QStringLiteral("\t"));
    EXPECT_EQ(window->passwordTextfield()->text(), QStringLiteral("Probe2024"));
}

// Two cases that are settled before any request: a special user name that opens a console, and a
// store written by a newer version.
TEST_F(LoginWindowTest, ConsoleNameAndDataOfANewerVersionStopBeforeTheServer)
{
    open();
    int consoles = 0;
    window->openDeveloperConsole = [&] { ++consoles; };
    // No password is given, so the name must be recognised before the check for empty fields.
    login(QStringLiteral("RunPane"), QString());
    EXPECT_EQ(consoles, 1);
    login(QStringLiteral("runpane"), QStringLiteral("x"));
    EXPECT_EQ(consoles, 1) << "another letter case logs in normally";
    EXPECT_EQ(window->textStatus(), wrongCredentials);

    SoftwareDataDeposit::shared()->setCoreDataVersion(QStringLiteral("999.0"));
    // The lower-case attempt has already reached the server, so the count is not zero here. An
    // unchanged count shows that the version check came first.
    const auto before = server().requests().size();
    login(QStringLiteral("probe"), QStringLiteral("Probe2024"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].header, QStringLiteral("Import nicht möglich"));
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Diese Version von Sorvalin ist älter")));
    EXPECT_EQ(server().requests().size(), before);
    EXPECT_FALSE(AppState::dataKey);
    EXPECT_FALSE(window->isBusy());
}

// The stored data are "probe"'s. A name no account knows, online or offline,
// is a wrong name; only a user the account accepts is told that the stored
// data are another user's, and nothing of that login is kept.
TEST_F(LoginWindowTest, AnotherUsersDataAreNamedOnlyForAnAcceptedAccount)
{
    struct Case
    {
        const char *user;
        const char *password;
        bool online;
        // What to expect: true for the message about another user's data, false for the plain text
        // about wrong credentials.
        bool anotherUser;
    };
    loginOnceOnlineThenRestart();
    // Kept for comparison, since each attempt must leave this stored answer exactly as it is.
    const std::optional<QString> probeDeposit = HashDeposit::getOrCreate()->loginReqAnswer();
    // Offline, "Probe" counts as wrong although only its first letter differs from the stored
    // name. Just the last case has an account that the server accepts, and so it alone gets the
    // message.
    for (const Case &c : {Case{"probeprobe", "Probe2024", true, false}, Case{"probeprobe", "Probe2024", false, false},
                          Case{"Probe", "Probe2024", false, false}, Case{"bleibt", "Bleibt2024", true, true}}) {
        SCOPED_TRACE(c.user);
        ServerSettings::setAccountBaseUrlForTests(c.online ? server().baseUrl() : AccountServer::unreachableUrl());
        // open() does not empty this list, so a message from an earlier case would otherwise be
        // counted again.
        shown.clear();
        open();
        login(QString::fromUtf8(c.user), QString::fromUtf8(c.password));
        if (c.anotherUser) {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0].header, QStringLiteral("Import nicht möglich"));
            EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Es sind Daten eines anderen Benutzers gespeichert.")));
        } else {
            EXPECT_TRUE(shown.isEmpty()) << shown.value(0).text.toStdString();
            EXPECT_EQ(window->textStatus(), wrongCredentials);
        }
        EXPECT_FALSE(AppState::dataKey);
        EXPECT_FALSE(window->isBusy());
        EXPECT_EQ(finished->size(), 0);
        // Makes the checks read the store, and starts the next case from stored data alone.
        CoreDataManager::resetForTests();
        EXPECT_EQ(SoftwareDataDeposit::shared()->lastUsername(), QStringLiteral("probe"));
        EXPECT_EQ(HashDeposit::getOrCreate()->loginReqAnswer(), probeDeposit) << "the stored credentials stay probe's";
    }
}

// Needs no server or login, so it runs without the fixture. It covers both ways of closing the
// view, with and without a choice.
TEST(EulaViewTest, ClosingReturnsTheChoiceSelectedAtThatMoment)
{
    struct Case
    {
        QList<int> clicks;
        bool viaCloseButton;
        int expected;
    };
    // The last click counts: {1, 0} gives 0. With no click the result is 0 as well, so closing the
    // view unread is a refusal. The close button does not cancel a choice: after a click on 1 it
    // still returns 1.
    for (const Case &c : {Case{{}, false, 0}, Case{{1}, false, 1}, Case{{1, 0}, false, 0}, Case{{1}, true, 1},
                          Case{{}, true, 0}}) {
        EulaView view;
        view.setText(std::make_unique<QTextDocument>(QStringLiteral("Bedingungen")));
        view.show();
        for (int tag : c.clicks) {
            QAbstractButton *option = view.choices()->button(tag);
            // On the indicator: the empty rest of the row does not take clicks.
            QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(8, option->height() / 2));
        }
        if (c.viaCloseButton)
            view.close();
        else
            view.continueButton();
        EXPECT_FALSE(view.isVisible());
        EXPECT_EQ(view.result(), c.expected);
        // The terms must not be editable, and showing and closing the view must leave their text
        // unchanged.
        EXPECT_TRUE(view.rtfText()->isReadOnly());
        EXPECT_EQ(view.rtfText()->toPlainText(), QStringLiteral("Bedingungen"));
    }
}

// Pictures for looking at: set SORVALIN_SCREENSHOT_DIR to keep them.
TEST_F(LoginWindowTest, RendersItsStates)
{
    const QString folder = qEnvironmentVariable("SORVALIN_SCREENSHOT_DIR");
    // The picture is taken and checked even without a folder, so the test also covers the drawing
    // in runs that keep no files.
    auto keep = [&](QWidget &widget, const QString &name) {
        const QPixmap picture = widget.grab();
        EXPECT_FALSE(picture.isNull());
        if (!folder.isEmpty())
            picture.save(folder + QLatin1Char('/') + name);
    };
    open();
    keep(*window, QStringLiteral("login-fresh.png"));
    login(QStringLiteral("probe"), QStringLiteral("falsch"));
    keep(*window, QStringLiteral("login-wrong-password.png"));

    // The answer is held back for 2 seconds, so the window is surely still busy when the picture
    // is taken after 50 ms.
    server().script(QStringLiteral("softwarePhpScripts/loginReqv2.php"), "{}", 2000, 1);
    window->passwordTextfield()->setText(QStringLiteral("Probe2024"));
    window->btnLogIn_Click();
    QTest::qWait(50);
    keep(*window, QStringLiteral("login-busy.png"));
    // Lets the late answer arrive before the test goes on, so that no login is still running when
    // the window is taken down.
    ASSERT_TRUE(waitUntil([this] { return !window->isBusy(); }));

    EulaView terms;
    QString rtf;
    SVServer::PostRequest(SVServer::BaseAddress() + QStringLiteral("softwarePhpScripts/getEula.php"), std::nullopt,
                          [&](const QString &text, const std::optional<QString> &) { rtf = text; });
    // The callback writes into a local variable, so the test waits here until the text has
    // arrived. An assertion that fails stops the test before empty terms are drawn.
    ASSERT_TRUE(waitUntil([&] { return !rtf.isEmpty(); }));
    terms.setText(Rtf::ReadRtf(rtf.toUtf8()));
    terms.show();
    keep(terms, QStringLiteral("terms-of-use.png"));
}
