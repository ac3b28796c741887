/*
 * Drives the login window's password change and reset panels with simulated clicks and key
 * presses, and checks the messages, panel states, server requests and local data that result. Each
 * test calls open(), which builds a fresh window whose messages land in the shared list "shown",
 * then steers it with askForCode(), changeTo() and logIn(), in that order where a change is
 * followed by a login. Answers come from the fixture's account server, either its own or ones
 * scripted just before the click. Tests about stored data first log in online, fill in data and
 * restart, so that they can compare the decrypted values before and after the change.
 */
#include "../../core/account/PasswordChangeFixture.h"

#include "account/LoginMessages.h"
#include "shell/PostLoginSetup.h"
#include "account/LoginWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// One message as the user would see it. The defaulted comparison lets a test compare the whole
// list of messages at once, so an extra, missing or reordered message fails too.
struct Shown
{
    QString text;
    QString header;
    bool operator==(const Shown &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Shown.
// Without it a failed comparison would print raw bytes instead of the two texts.
void PrintTo(const Shown &shown, std::ostream *os)
{
    *os << "{" << shown.text.toStdString() << " | " << shown.header.toStdString() << "}";
}

// Comparing with this list also proves that nothing else was shown. The default null header equals
// an empty one, because QString compares the two as equal.
QList<Shown> one(const QString &text, const QString &header = QString())
{
    return QList<Shown>{Shown{text, header}};
}

class RecordingMessages : public LoginMessages
{
public:
    // Keeps only a reference, so the list must outlive the window that owns this recorder.
    explicit RecordingMessages(QList<Shown> &shown) : m_shown(shown) {}
    void Show(const QString &text) override { m_shown.append({text, QString()}); }
    void Show(const QString &text, const QString &header) override { m_shown.append({text, header}); }
    // Records the question like a message and answers no at once, so no test waits for a click.
    // The last two arguments are not recorded.
    bool Ask(const QString &text, const QString &header, const QString &, const QString &) override
    {
        m_shown.append({text, header});
        return false;
    }

private:
    QList<Shown> &m_shown;
};

QString screenshotFolder()
{
    QString folder = qEnvironmentVariable("SORVALIN_SCREENSHOTS");
    // A variable that is set but empty counts as unset, so the pictures never go to a path
    // starting at the root by accident.
    if (folder.isEmpty())
        folder = QStringLiteral(SORVALIN_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    return folder;
}

const QString codeSent = QStringLiteral("Ihnen wurde per Email ein Code geschickt.\nGeben Sie diesen, und alle restlichen "
                                        "Daten ein und klicken Sie auf \"Passwort ändern\"");
const QString unknownError = QStringLiteral("Es ist ein unbekannter Fehler aufgetreten");

class PasswordPanelsTest : public PasswordChangeFixture
{
protected:
    void TearDown() override
    {
        // The window has to go before the base class cleans up and before the members die. Members
        // are destroyed in reverse order of declaration, so "shown" would otherwise be gone while
        // the window's recorder still refers to it.
        window.reset();
        PasswordChangeFixture::TearDown();
    }

    // May be called several times in one test; each call replaces the window and its spy. It
    // resets neither "shown" nor "setups", so a test that needs an empty list clears it itself.
    LoginWindow &open()
    {
        window = std::make_unique<LoginWindow>();
        window->setMessages(std::make_unique<RecordingMessages>(shown));
        // Accepts the terms of use at once, without a dialog that would hold up the login.
        window->setTermsOfUseRunner([](QWidget *, std::unique_ptr<QTextDocument>) { return true; });
        window->postLoginSetup = [this] {
            ++setups;
            return PostLoginOutcome::Ready;
        };
        // A spy is bound to one window, so it is made anew here and counts from zero for each
        // window.
        finished = std::make_unique<QSignalSpy>(window.get(), &LoginWindow::loginFinished);
        window->show();
        return *window;
    }

    // A failed ASSERT_TRUE leaves only this helper, not the calling test. The short extra wait
    // lets events that are still queued when the busy state ends be handled before the caller
    // checks anything.
    void waitIdle()
    {
        ASSERT_TRUE(waitUntil([this] { return !window->isPanelBusy(); }));
        QTest::qWait(20);
    }

    void type(QLineEdit *edit, const QString &text)
    {
        // Key clicks insert into the existing text, so a field filled by an earlier step must be
        // emptied first.
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    // Step 1 of the change: user name, old password, "Code anfordern".
    void askForCode(const QString &user, const QString &password)
    {
        QTest::mouseClick(window->linkChangePassword, Qt::LeftButton);
        type(window->tbUserNameCP, user);
        type(window->tbOldPassword, password);
        QTest::mouseClick(window->btnGetCode, Qt::LeftButton);
        waitIdle();
    }
    // Step 2: the new password twice and the code, "Passwort ändern".
    void changeTo(const QString &password, const QString &code, const QString &repeated = QString())
    {
        type(window->tbNewPassword1, password);
        // An empty "repeated" stands for "the same password again", so this helper cannot leave
        // the second field empty.
        type(window->tbNewPassword2, repeated.isEmpty() ? password : repeated);
        type(window->tbCode, code);
        QTest::mouseClick(window->btnChangePassword, Qt::LeftButton);
        waitIdle();
    }
    void logIn(const QString &user, const QString &password)
    {
        window->ShowPanel(LoginWindow::LoginPanel);
        window->usernameTextfield()->setText(user);
        window->passwordTextfield()->setText(password);
        QTest::mouseClick(window->loginButton(), Qt::LeftButton);
        // A refused login ends with the window no longer busy, a successful one with the signal.
        // The signal count covers the whole life of the window, so after one success this wait
        // would return at once for a further login on the same window.
        ASSERT_TRUE(waitUntil([this] { return !window->isBusy() || finished->size() > 0; }));
        QTest::qWait(30);
    }
    // The count grows over the whole test, so later checks compare with an earlier count or with
    // the running total.
    int changeRequests() { return server().requests(QStringLiteral("/changePass.php")).size(); }

    std::unique_ptr<LoginWindow> window;
    std::unique_ptr<QSignalSpy> finished;
    QList<Shown> shown;
    int setups = 0;
};

TEST_F(PasswordPanelsTest, TheLinksLeadToThePanelsAndBack)
{
    open();
    EXPECT_EQ(window->currentPanel(), LoginWindow::LoginPanel);
    QTest::mouseClick(window->linkChangePassword, Qt::LeftButton);
    EXPECT_EQ(window->currentPanel(), LoginWindow::ChangePasswordPanel);
    EXPECT_TRUE(window->viewStep1->isVisible());
    EXPECT_FALSE(window->viewStep2->isVisible());
    // This button is reached by its object name; renaming it would make findChild return null.
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("backToLogin")), Qt::LeftButton);
    EXPECT_EQ(window->currentPanel(), LoginWindow::LoginPanel);
    QTest::mouseClick(window->linkResetPassword, Qt::LeftButton);
    EXPECT_EQ(window->currentPanel(), LoginWindow::ResetPasswordPanel);
}

TEST_F(PasswordPanelsTest, TheCodeRequestsAnswersAreToldAsTheyCome)
{
    struct Case
    {
        const char *answer;
        Shown shown;
        bool step2;
    };
    // Success needs exactly "1": the same answer with a trailing space is reported as unexpected
    // and stays in step 1. Errors are recognised with text after the number, so "error 1: wrong"
    // gives the same message as a plain "error 1" does for the change itself.
    const Case cases[] = {
        {"1", {codeSent, QStringLiteral("Email bestätigen")}, true},
        {"1 ", {QStringLiteral("Unerwartete Antwort vom Sorvalin-Server. Vorgang fehlgeschlagen"), {}}, false},
        {"error 1: wrong", {QStringLiteral("Passwort oder Benutzername falsch."), QStringLiteral("Falsche Eingabe")}, false},
        {"error 2",
         {QStringLiteral("Email-Adresse wurde noch nicht aktiviert.\nAktivieren Sie bitte zuerst Ihre Email Adresse.\nWir "
                         "haben Ihnen dazu ein Email geschickt. Klicken Sie einfach auf den Link in diesem Email. Danke!"),
          QStringLiteral("Email-Adresse nicht aktiviert")},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        open();
        // The list still holds the message of the previous case, since open() does not clear it.
        shown.clear();
        server().script(QStringLiteral("changePassReq.php"), c.answer, 0, 1);
        askForCode(QStringLiteral("probe"), QStringLiteral("Probe2024"));
        EXPECT_EQ(shown, QList<Shown>({c.shown}));
        EXPECT_EQ(window->viewStep2->isVisible(), c.step2);
        EXPECT_EQ(window->viewStep1->isVisible(), !c.step2);
        EXPECT_EQ(window->btnChangePassword->isVisible(), c.step2);
        // Once a code has been sent it cannot be requested again from here; after a refusal the
        // button is free for another try.
        EXPECT_EQ(window->btnGetCode->isEnabled(), !c.step2);
    }
    const auto sent = server().requests(QStringLiteral("/changePassReq.php"));
    // One request for each of the four cases. This must be an ASSERT because the next line reads
    // the first element.
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].body, "password=Probe2024&user=probe");

    // No connection: the user may try again.
    open();
    shown.clear();
    // The address changes while the window is already open, so the test also relies on the window
    // looking it up for each request, not once at construction.
    ServerSettings::setAccountBaseUrlForTests(AccountServer::unreachableUrl());
    askForCode(QStringLiteral("probe"), QStringLiteral("Probe2024"));
    EXPECT_EQ(shown, one(QStringLiteral("Es besteht ein Problem mit der Internetverbindung. Bitte erneut versuchen")));
    EXPECT_TRUE(window->btnGetCode->isEnabled());
}

TEST_F(PasswordPanelsTest, TheChangesAnswersAreToldAndTheRecordGoes)
{
    // Local data of "wechsel": every refused change must leave them and the record alone.
    const QString key = loginOnline(QStringLiteral("wechsel"), QStringLiteral("Wechsel2024"));
    fillPractice();
    restart();
    // Taken before the first refused change, as the yardstick for the comparison after the loop.
    const QStringList values = decryptedValues(key);
    struct Case
    {
        const char *answer;
        Shown shown;
    };
    const Case cases[] = {
        {"error 1", {QStringLiteral("Passwort oder Benutzername falsch."), QStringLiteral("Falsche Eingabe")}},
        {"error 2: x", {QStringLiteral("Email-Adresse wurde noch nicht aktiviert.\nAktivieren Sie bitte zuerst Ihre Email "
                                       "Adresse.\nWir haben Ihnen dazu ein Email geschickt. Klicken Sie einfach auf den "
                                       "Link in diesem Email. Danke!"),
                        QStringLiteral("Email-Adresse nicht aktiviert")}},
        {"error 3", {QStringLiteral("Das Passwort hat das falsche Format. Es braucht mindestens eine Zahl, einen "
                                    "Großbuchstaben und einen Kleinbuchstaben und muss mindestens 8 Zeichen lang sein. "
                                    "Die Zeichen \" und ' sind nicht erlaubt."),
                     QStringLiteral("Falsches Format")}},
        {"error 4", {QStringLiteral("Der eingegebene Code stimmt nicht mit dem Gesendeten überein."),
                     QStringLiteral("Falscher Code")}},
        {"1<br>2", {QStringLiteral("Unerwartete Antwort vom Sorvalin-Server. Vorgang fehlgeschlagen"), {}}},
    };
    open();
    askForCode(QStringLiteral("wechsel"), QStringLiteral("Wechsel2024"));
    // One window serves all cases: a refused change leaves step 2 open, so the fields can be
    // filled again without asking for a new code.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        shown.clear();
        // Clears what an earlier case may have left, so the check below speaks only of the current
        // answer.
        PendingDataKeyChange::remove();
        server().script(QStringLiteral("changePass.php"), c.answer, 0, 1);
        changeTo(QStringLiteral("Neu-Wechsel2025"), QStringLiteral("424242"));
        EXPECT_EQ(shown, QList<Shown>({c.shown}));
        // Of the five answers only "1<br>2" contains the separator, so the record must exist after
        // that one and be gone after "error 1" to "error 4".
        EXPECT_EQ(PendingDataKeyChange::exists(), QByteArray(c.answer).contains("<br>"))
            << "only an answer that may be the server's change keeps the record";
        EXPECT_TRUE(window->viewStep2->isVisible());
    }
    EXPECT_EQ(decryptedValues(key), values);

    // Two different new passwords are refused before anything is sent.
    shown.clear();
    // The refused changes above have already been counted, so the comparison needs the count at
    // this point, not zero.
    const int before = changeRequests();
    changeTo(QStringLiteral("Neu-Wechsel2025"), QStringLiteral("424242"), QStringLiteral("Neu-Wechsel2026"));
    EXPECT_EQ(shown, one(QStringLiteral("Das neue Passwort wurde nicht zwei Mal gleich eingegeben.")));
    EXPECT_EQ(changeRequests(), before);
}

TEST_F(PasswordPanelsTest, TheEleventhUnknownErrorSendsNothingMore)
{
    open();
    askForCode(QStringLiteral("probe"), QStringLiteral("Probe2024"));
    shown.clear();
    // Unlike the other scripted answers, this one has to hold for all twelve requests of the test.
    server().script(QStringLiteral("changePass.php"), "unknown error");
    changeTo(QStringLiteral("Neu-Probe2025"), QStringLiteral("123456"));
    // The repeats are sent by the window itself, so the test waits for the message that ends them.
    // The pause after it gives a surplus twelfth request time to arrive and be counted.
    ASSERT_TRUE(waitUntil([this] { return !shown.isEmpty(); }));
    QTest::qWait(100);
    EXPECT_EQ(changeRequests(), 11) << "the first and ten at once after it";
    EXPECT_EQ(window->lokalErrorCounter(), 11);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].header, QStringLiteral("Unbekannter Fehler"));
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("ERROR COUNTER: 10. Aboarding mission.")));

    // From now on each such answer only shows the message.
    changeTo(QStringLiteral("Neu-Probe2025"), QStringLiteral("123456"));
    // The counter is not reset by the message: the second click sends one request, 11 + 1 = 12,
    // and its answer brings the second message without any repeats.
    ASSERT_TRUE(waitUntil([this] { return shown.size() == 2; }));
    EXPECT_EQ(changeRequests(), 12);
}

// Here the data key stays the same, so the stored data need no conversion and the window reports
// success and returns to an empty step 1.
TEST_F(PasswordPanelsTest, AChangeThatKeepsTheKeyEndsInStepOneAndTheNewPasswordLogsIn)
{
    const QString key = loginOnline(QStringLiteral("bleibt"), QStringLiteral("Bleibt2024"));
    fillPractice();
    restart();
    const QStringList values = decryptedValues(key);

    open();
    askForCode(QStringLiteral("bleibt"), QStringLiteral("Bleibt2024"));
    shown.clear();
    changeTo(QStringLiteral("Neu-Bleibt2025"), QStringLiteral("111111"));
    EXPECT_EQ(shown, one(QStringLiteral("Passwort erfolgreich geändert!"), QStringLiteral("Erfolgreich!")));
    EXPECT_TRUE(window->viewStep1->isVisible());
    EXPECT_FALSE(window->viewStep2->isVisible());
    EXPECT_FALSE(window->tbCode->isVisible());
    EXPECT_TRUE(window->btnGetCode->isEnabled());
    for (QLineEdit *edit : {window->tbUserNameCP, window->tbOldPassword, window->tbNewPassword1, window->tbNewPassword2,
                            window->tbCode})
        EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
    // Changing the password does not log the user in; the key is set only by the login further
    // down.
    EXPECT_FALSE(AppState::dataKey);

    // The old password no longer logs in offline.
    ServerSettings::setAccountBaseUrlForTests(AccountServer::unreachableUrl());
    shown.clear();
    logIn(QStringLiteral("bleibt"), QStringLiteral("Bleibt2024"));
    EXPECT_EQ(finished->size(), 0);
    EXPECT_EQ(shown, one(QStringLiteral("Keine offline Anmeldedaten verfügbar. Bitte kontrollieren Sie ihre "
                                        "Internetverbindung")));
    ServerSettings::setAccountBaseUrlForTests(server().baseUrl());
    logIn(QStringLiteral("bleibt"), QStringLiteral("Neu-Bleibt2025"));
    ASSERT_EQ(finished->size(), 1);
    // The new password leads to the same key as before, which is why the values read below must
    // match the earlier ones.
    EXPECT_EQ(AppState::dataKey, key);
    window.reset();
    EXPECT_EQ(decryptedValues(key), values);
}

TEST_F(PasswordPanelsTest, AChangeToANewKeyMovesTheDataAndTheNewPasswordReadsThem)
{
    const QString oldKey = loginOnline(QStringLiteral("wechsel"), QStringLiteral("Wechsel2024"));
    fillPractice();
    restart();
    const QStringList values = decryptedValues(oldKey);
    // Images are compared apart from the values, because they too must be readable under the new
    // key.
    const QStringList files = imageFiles(documentImage(), oldKey);

    open();
    askForCode(QStringLiteral("wechsel"), QStringLiteral("Wechsel2024"));
    shown.clear();
    changeTo(QStringLiteral("Neu-Wechsel2025"), QStringLiteral("424242"));
    // Unlike a change that keeps the key, this one ends without a success message and without
    // going back to step 1.
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(window->viewStep2->isVisible()) << "the panel stays as it is";
    EXPECT_TRUE(window->overlayHidden());
    // The record exists only while a change is unfinished, so its absence shows that the data have
    // been moved completely.
    EXPECT_FALSE(PendingDataKeyChange::exists());
    EXPECT_FALSE(AppState::dataKey);
    EXPECT_FALSE(AppState::loginUserName);

    logIn(QStringLiteral("wechsel"), QStringLiteral("Neu-Wechsel2025"));
    ASSERT_EQ(finished->size(), 1);
    const QString newKey = AppState::dataKey.value_or(QString());
    EXPECT_NE(newKey, oldKey);
    window.reset();
    EXPECT_EQ(decryptedValues(newKey), values);
    EXPECT_EQ(imageFiles(documentImage(), newKey), files);
}

TEST_F(PasswordPanelsTest, ALoginFinishesAWaitingChangeOrStops)
{
    const QString oldKey = loginOnline(QStringLiteral("wechsel"), QStringLiteral("Wechsel2024"));
    fillPractice();
    restart();
    const QStringList values = decryptedValues(oldKey);
    requestCode(QStringLiteral("wechsel"), QStringLiteral("Wechsel2024"));
    {
        // Leaves the state of a program that ended between the server's change and the local one:
        // the server already knows the new password, while the record waits and the data still use
        // the old key.
        PasswordChange pc(QStringLiteral("wechsel"), QStringLiteral("Wechsel2024"), QStringLiteral("Neu-Wechsel2025"));
        ASSERT_TRUE(pc.Prepare());
        sendChange(QStringLiteral("wechsel"), QStringLiteral("Wechsel2024"), QStringLiteral("Neu-Wechsel2025"),
                   QStringLiteral("424242"));
    }
    restart();

    // A record that belongs to another password, with a key that reads nothing: stop.
    open();
    // The inner post() is evaluated before script() takes effect, so it fetches the server's real
    // answer for "probe". That answer is then given to the login of "wechsel", which thus succeeds
    // on the server's side but brings a key that does not fit the data.
    server().script(QStringLiteral("softwarePhpScripts/loginReqv2.php"),
                    post(QStringLiteral("softwarePhpScripts/loginReqv2.php"),
                         {{QStringLiteral("user"), QStringLiteral("probe")},
                          {QStringLiteral("password"), QStringLiteral("Probe2024")}})
                        .toUtf8(),
                    0, 1);
    logIn(QStringLiteral("wechsel"), QStringLiteral("Probe2024"));
    EXPECT_EQ(finished->size(), 0);
    EXPECT_EQ(setups, 0);
    EXPECT_EQ(shown, one(unknownError));
    EXPECT_FALSE(AppState::dataKey);
    // The record must survive the stopped login, otherwise the login below could no longer finish
    // the change.
    EXPECT_TRUE(PendingDataKeyChange::exists());

    // Same window as before: the stopped login sent no signal and ran no setup, so both counts go
    // from 0 to 1 here.
    logIn(QStringLiteral("wechsel"), QStringLiteral("Neu-Wechsel2025"));
    ASSERT_EQ(finished->size(), 1);
    EXPECT_EQ(setups, 1);
    EXPECT_FALSE(PendingDataKeyChange::exists());
    const QString newKey = AppState::dataKey.value_or(QString());
    window.reset();
    EXPECT_EQ(decryptedValues(newKey), values);
}

TEST_F(PasswordPanelsTest, TheResetNeedsBothFieldsAndTellsTheAnswer)
{
    open();
    QTest::mouseClick(window->linkResetPassword, Qt::LeftButton);
    // Only the user name is filled in, so the click must show the hint and send nothing.
    type(window->tbUsernameFP, QStringLiteral("bleibt"));
    QTest::mouseClick(window->btnResetpw, Qt::LeftButton);
    EXPECT_TRUE(window->lblStatusFP->isVisible());
    EXPECT_EQ(window->lblStatusFP->text(), QStringLiteral("Bitte geben Sie alle Daten ein"));
    EXPECT_TRUE(server().requests(QStringLiteral("/resetPass.php")).isEmpty());

    type(window->tbResetcode, QStringLiteral("FALSCH"));
    QTest::mouseClick(window->btnResetpw, Qt::LeftButton);
    waitIdle();
    // The hint disappears once both fields are filled and the request goes out.
    EXPECT_FALSE(window->lblStatusFP->isVisible());
    type(window->tbResetcode, QStringLiteral("RESET-BLEIBT"));
    QTest::mouseClick(window->btnResetpw, Qt::LeftButton);
    waitIdle();
    server().script(QStringLiteral("resetPass.php"), "0", 0, 1);
    QTest::mouseClick(window->btnResetpw, Qt::LeftButton);
    waitIdle();
    // Three requests but two messages: the wrong code and the right one each bring their own, the
    // scripted "0" brings none. The list was never cleared, so it covers the whole test.
    EXPECT_EQ(shown, (QList<Shown>{
                         {QStringLiteral("Der Benutzername oder der Wiederherstellungscode ist falsch. Bitte überprüfen "
                                         "Sie Ihre Eingaben"),
                          QStringLiteral("Falsche Eingabe")},
                         {QStringLiteral("Passwort erfolgreich zurückgesetzt. Ihnen wurde ein neues Passwort "
                                         "zugeschickt. \n\nBitte ändern Sie das Passwort sofort in eines Ihrer Wahl!"),
                          QStringLiteral("Erfolgreich")},
                     }))
        << "any other answer shows nothing";
    EXPECT_EQ(server().requests(QStringLiteral("/resetPass.php")).size(), 3);
    // The successful reset replaced the password on the server, so the old one must no longer be
    // stored there.
    EXPECT_NE(server().user(QStringLiteral("bleibt")).value(QStringLiteral("password")).toString(),
              QStringLiteral("Bleibt2024"));
}

// Writes pictures for people to look at; the test itself checks only that each file could be
// saved, not what it shows.
TEST_F(PasswordPanelsTest, RendersThePanels)
{
    const QString folder = screenshotFolder();
    open();
    // A fixed size keeps the pictures comparable from run to run.
    window->resize(480, 400);
    QTest::mouseClick(window->linkChangePassword, Qt::LeftButton);
    type(window->tbUserNameCP, QStringLiteral("probe"));
    type(window->tbOldPassword, QStringLiteral("Probe2024"));
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/password-change-step1.png")));
    QTest::mouseClick(window->btnGetCode, Qt::LeftButton);
    waitIdle();
    type(window->tbNewPassword1, QStringLiteral("Neu-Probe2025"));
    type(window->tbNewPassword2, QStringLiteral("Neu-Probe2025"));
    type(window->tbCode, QStringLiteral("123456"));
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/password-change-step2.png")));
    window->ShowPanel(LoginWindow::ResetPasswordPanel);
    type(window->tbUsernameFP, QStringLiteral("probe"));
    // The reset code is still empty, so this click only brings up the hint for the picture.
    // Nothing is sent, hence no waiting.
    QTest::mouseClick(window->btnResetpw, Qt::LeftButton);
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/password-reset.png")));
    window->ShowPanel(LoginWindow::LoginPanel);
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/login-with-links.png")));
}

}

