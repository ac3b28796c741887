#pragma once
// The first window: user name and password, checked online against the
// account server or, when it cannot be reached, offline against the deposit
// of the last online login. Sets the data key and the login state, shows the
// terms of use when the account has not accepted them, runs the post-login
// setup and then announces loginFinished().

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class LoginMessages;
class LoginReqAnswer;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextDocument;

class LoginWindow : public QWidget
{
    Q_OBJECT
public:
    explicit LoginWindow(QWidget *parent = nullptr);
    ~LoginWindow() override;

    void setMessages(std::unique_ptr<LoginMessages> messages);
    // Shows the terms modally; true when they were accepted. Empty: the EulaView.
    using TermsOfUseRunner = std::function<bool(QWidget *parent, std::unique_ptr<QTextDocument> text)>;
    void setTermsOfUseRunner(TermsOfUseRunner runner);
    // Typed as the user name, the console name opens this instead of a login.
    std::function<void()> openDeveloperConsole;
    // Runs after a successful login, before loginFinished().
    std::function<void()> postLoginSetup;

    QString textStatus() const;
    bool textStatusHidden() const;
    bool overlayHidden() const;
    QString loginStatusText() const;
    bool registerFirstHidden() const;
    bool isBusy() const { return m_busy; }
    bool loginSuccessful() const { return m_loginSuccessful; }
    QLineEdit *usernameTextfield() const { return m_userName; }
    QLineEdit *passwordTextfield() const { return m_password; }
    QPushButton *loginButton() const { return m_loginButton; }

    void StartLogin(const QString &user, const QString &password);
    void HandleLoginAnswer(const std::optional<LoginReqAnswer> &answer);
    void OfflineLogin();
    void FinishLogin();

Q_SIGNALS:
    // The login is complete and the post-login setup has run: time for the main window.
    void loginFinished();

public Q_SLOTS:
    void btnLogIn_Click();
    void btnCancel_Click();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void SendLoginRequest(const QString &user, const QString &password);
    void LoginRequestFinished(const QString &answerText, const std::optional<QString> &error);
    void ShowTermsOfUse();
    void AskTermsOfUse(const QString &rtf);
    void TermsOfUseFailed(bool showMessage);
    void SetOverlayVisible(bool visible);
    void SetLoginStatus(const QString &text);
    void SetStatus(const QString &text);
    void EndAttempt();

    QLineEdit *m_userName;
    QLineEdit *m_password;
    QLabel *m_status;
    QLabel *m_registerHint;
    QPushButton *m_loginButton;
    QPushButton *m_cancelButton;
    QWidget *m_overlay;
    QLabel *m_overlayText;
    std::unique_ptr<LoginMessages> m_messages;
    TermsOfUseRunner m_termsOfUse;
    QString m_userSetUsername;
    bool m_busy = false;
    bool m_loginSuccessful = false;
};
