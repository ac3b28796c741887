#pragma once
// The first window: user name and password, checked online against the
// account server or, when it cannot be reached, offline against the deposit
// of the last online login. Sets the data key and the login state, shows the
// terms of use when the account has not accepted them, runs the post-login
// setup and then announces loginFinished(). Two more panels, reached by the
// links under the form, change the account password with a mailed code and
// reset a forgotten one.

#include <QMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class LoginMessages;
class LoginReqAnswer;
enum class PostLoginOutcome;
class PasswordChange;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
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
    // Opens the data deletion (also for users whom stored data keep out).
    std::function<void()> openDataDeletion;
    // Runs after a successful login, before loginFinished(). Practice data
    // that could not be loaded end the login instead; damaged ones are told,
    // with the offer to restore a backup; a store that cannot be written or
    // that another program holds is told by the setup, and the login ends.
    std::function<PostLoginOutcome()> postLoginSetup;
    // Opens the restore of a backup over the login, modally; true when the
    // stored data were replaced by a backup's.
    std::function<bool()> openRestore;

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

    // The panels: 0 login, 1 password change, 2 password reset.
    enum Panel { LoginPanel = 0, ChangePasswordPanel = 1, ResetPasswordPanel = 2 };
    Panel currentPanel() const;
    void ShowPanel(Panel panel);

    // The password change and reset.
    void SendChangePassReq(const QString &user, const QString &password);
    void SendChangePass(const QString &user, const QString &password, const QString &passwordNew, const QString &key);
    void SendResetPassReq(const QString &user, const QString &key);
    void HandlePasswordAnswer(const QString &request, const QString &answer);
    void ShowChangePasswordStep2();
    // Step 1 sends the change with the code; step 2 carries out a successful one.
    void CP(const QString &value, int step);
    int lokalErrorCounter() const { return m_lokalErrorCounter; }
    bool isPanelBusy() const { return m_panelBusy; }

    QWidget *viewStep1 = nullptr;
    QWidget *viewStep2 = nullptr;
    QLineEdit *tbUserNameCP = nullptr;
    QLineEdit *tbOldPassword = nullptr;
    QLineEdit *tbNewPassword1 = nullptr;
    QLineEdit *tbNewPassword2 = nullptr;
    QLineEdit *tbCode = nullptr;
    QPushButton *btnGetCode = nullptr;
    QPushButton *btnChangePassword = nullptr;
    QLineEdit *tbUsernameFP = nullptr;
    QLineEdit *tbResetcode = nullptr;
    QLabel *lblStatusFP = nullptr;
    QPushButton *btnResetpw = nullptr;
    QPushButton *linkChangePassword = nullptr;
    QPushButton *linkResetPassword = nullptr;

Q_SIGNALS:
    // The login is complete and the post-login setup has run: time for the main window.
    void loginFinished();

public Q_SLOTS:
    void btnLogIn_Click();
    void btnCancel_Click();
    void btnGetCode_Click();
    void btnChangePassword_Click();
    void tbResetpw_Click();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SendLoginRequest(const QString &user, const QString &password);
    void LoginRequestFinished(const QString &answerText, const std::optional<QString> &error);
    void ShowTermsOfUse();
    void AskTermsOfUse(const QString &rtf);
    void TermsOfUseFailed(bool showMessage);
    // The post-login setup, and what its outcome asks for.
    void RunSetup(const QString &previousUser);
    // The stored data are damaged: tells the user, offers the restore of a
    // backup, and after one runs the setup on the restored data.
    void SetupDamaged(const QString &previousUser);
    // Returns to the login with the deposit's last user as it was, after
    // showing `message` when there is one.
    void SetupFailed(const QString &previousUser, const QString &message = {});
    void SetOverlayVisible(bool visible);
    void SetLoginStatus(const QString &text);
    void SetStatus(const QString &text);
    void EndAttempt();
    QWidget *makeLoginPanel();
    QWidget *makeChangePanel();
    QWidget *makeResetPanel();
    QPushButton *backButton(QWidget *panel);
    // Posts one request of the panels; the panels stay disabled until it is answered.
    void PostPanelRequest(const QString &path, const QMap<QString, QString> &parameters,
                          void (LoginWindow::*finished)(const QString &, const std::optional<QString> &));
    void SendChangePassReqFinished(const QString &response, const std::optional<QString> &error);
    void SendChangePassFinished(const QString &response, const std::optional<QString> &error);
    void SendResetPassReqFinished(const QString &response, const std::optional<QString> &error);
    void SetPanelBusy(bool busy);
    void ShowProgress(const QString &text);
    void ResetChangePanel();

    QStackedWidget *m_pages;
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

    std::optional<QString> m_pwOld;
    std::optional<QString> m_pwNew1;
    std::optional<QString> m_pwNew2;
    std::optional<QString> m_changeUserName;
    std::unique_ptr<PasswordChange> m_change;
    int m_lokalErrorCounter = 0;
    bool m_panelBusy = false;
    qint64 m_lastProgressPaint = 0;
};
