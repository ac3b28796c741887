#include "account/LoginWindow.h"

#include "account/EulaView.h"
#include "account/LoginMessages.h"

#include "account/LoginReqAnswer.h"
#include "account/LoginState.h"
#include "account/SVServer.h"
#include "account/ServerSettings.h"
#include "model/CoreDataManager.h"
#include "model/HashDeposit.h"
#include "model/SoftwareDataDeposit.h"
#include "protocols/Rtf.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "shell/Theme.h"
#include "store/Context.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString unexpectedAnswer = QStringLiteral("Server reagierte nicht wie erwartet");
const QString eulaNeedsInternet =
    QStringLiteral("Die EULA kann nicht ohne Internet akzeptiert werden. bitte erneut versuchen.");

QString errorText(qint64 errorNumber)
{
    switch (errorNumber) {
    case 1:
        return QStringLiteral("Benutzername oder Passwort falsch");
    case 2:
        return QStringLiteral("Bitte bestätigen Sie zuerst Ihre Email Adresse bevor Sie fortfahren");
    case 3:
        return QStringLiteral("Nicht genügend Informationen zum Anmelden");
    default:
        return unexpectedAnswer;
    }
}

bool runEulaView(QWidget *parent, std::unique_ptr<QTextDocument> text)
{
    EulaView view(parent);
    view.setText(std::move(text));
    return view.exec() == 1;
}

}

LoginWindow::LoginWindow(QWidget *parent)
    : QWidget(parent)
    , m_userName(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_status(new QLabel(this))
    , m_registerHint(new QLabel(this))
    , m_loginButton(new QPushButton(QStringLiteral("Anmelden"), this))
    , m_cancelButton(new QPushButton(QStringLiteral("Abbrechen"), this))
    , m_overlay(new QWidget(this))
    , m_overlayText(new QLabel(m_overlay))
    , m_messages(std::make_unique<ShellLoginMessages>())
    , m_termsOfUse(runEulaView)
{
    setWindowTitle(QStringLiteral("Sorvalin – Anmeldung"));
    setObjectName(QStringLiteral("LoginWindow"));
    setStyleSheet(Theme::styleSheet());

    auto *title = new QLabel(QStringLiteral("Sorvalin"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.2);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    auto *subtitle = new QLabel(QStringLiteral("Bitte melden Sie sich mit Ihrem Sorvalin-Konto an."), this);
    subtitle->setAlignment(Qt::AlignHCenter);

    m_userName->setObjectName(QStringLiteral("usernameTextfield"));
    m_password->setObjectName(QStringLiteral("passwordTextfield"));
    m_password->setEchoMode(QLineEdit::Password);
    m_userName->setMinimumWidth(240);

    m_status->setObjectName(QStringLiteral("textStatus"));
    m_status->setProperty("role", QStringLiteral("error"));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignHCenter);
    m_status->hide();

    m_registerHint->setText(QStringLiteral("Noch kein Konto? Registrieren Sie sich zuerst auf der Sorvalin-Webseite."));
    m_registerHint->setWordWrap(true);
    m_registerHint->setAlignment(Qt::AlignHCenter);
    QFont hintFont = m_registerHint->font();
    hintFont.setItalic(true);
    m_registerHint->setFont(hintFont);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Benutzername:"), m_userName);
    form->addRow(QStringLiteral("Passwort:"), m_password);

    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setDefault(true);
    m_loginButton->setAutoDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_loginButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(36, 28, 36, 24);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addSpacing(8);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addWidget(m_registerHint);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(m_loginButton, &QPushButton::clicked, this, &LoginWindow::btnLogIn_Click);
    connect(m_cancelButton, &QPushButton::clicked, this, &LoginWindow::btnCancel_Click);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginWindow::btnLogIn_Click);

    // The busy overlay covers the window while a login runs.
    m_overlay->setObjectName(QStringLiteral("loginOverlay"));
    m_overlay->setAttribute(Qt::WA_StyledBackground);
    auto *overlayLayout = new QVBoxLayout(m_overlay);
    m_overlayText->setAlignment(Qt::AlignCenter);
    overlayLayout->addStretch();
    QFont overlayFont = m_overlayText->font();
    overlayFont.setPointSizeF(overlayFont.pointSizeF() * 1.4);
    m_overlayText->setFont(overlayFont);
    overlayLayout->addWidget(m_overlayText, 0, Qt::AlignCenter);
    overlayLayout->addStretch();
    m_overlay->hide();

    const QString lastUser = SoftwareDataDeposit::shared()->lastUsername();
    m_userName->setText(lastUser);
    m_registerHint->setVisible(lastUser.isEmpty());
    if (!lastUser.isEmpty())
        m_password->setFocus();

    resize(460, 300);
}

LoginWindow::~LoginWindow() = default;

void LoginWindow::setMessages(std::unique_ptr<LoginMessages> messages)
{
    m_messages = std::move(messages);
}

void LoginWindow::setTermsOfUseRunner(TermsOfUseRunner runner)
{
    m_termsOfUse = runner ? std::move(runner) : TermsOfUseRunner(runEulaView);
}

QString LoginWindow::textStatus() const
{
    return m_status->text();
}

bool LoginWindow::textStatusHidden() const
{
    return m_status->isHidden();
}

bool LoginWindow::overlayHidden() const
{
    return m_overlay->isHidden();
}

QString LoginWindow::loginStatusText() const
{
    return m_overlayText->text();
}

bool LoginWindow::registerFirstHidden() const
{
    return m_registerHint->isHidden();
}

void LoginWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
}

void LoginWindow::SetOverlayVisible(bool visible)
{
    m_overlay->setGeometry(rect());
    m_overlay->setVisible(visible);
    if (visible)
        m_overlay->raise();
}

void LoginWindow::SetLoginStatus(const QString &text)
{
    m_overlayText->setText(text);
}

void LoginWindow::SetStatus(const QString &text)
{
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

void LoginWindow::EndAttempt()
{
    SetOverlayVisible(false);
    m_busy = false;
}

void LoginWindow::btnCancel_Click()
{
    window()->close();
}

void LoginWindow::btnLogIn_Click()
{
    // One login at a time: a second click would run the post-login setup twice.
    if (m_busy || m_loginSuccessful)
        return;
    const QString user = m_userName->text();
    if (user == ServerSettings::developerConsoleName()) {
        if (openDeveloperConsole)
            openDeveloperConsole();
        return;
    }
    if (const auto refusal = CoreDataManager::shared().checkStoredData(user)) {
        m_messages->Show(*refusal, QStringLiteral("Import nicht möglich"));
        return;
    }
    m_busy = true;
    // Its answer changes nothing here; the short time-out keeps offline logins quick.
    QPointer<LoginWindow> self(this);
    SVServer::IsUpdateRequired();
    if (!self)
        return;
    SetOverlayVisible(true);
    SetLoginStatus(QStringLiteral("Anmelden..."));
    SetStatus(QString());
    StartLogin(user, m_password->text());
}

void LoginWindow::StartLogin(const QString &user, const QString &password)
{
    m_busy = true;
    m_userSetUsername = user;
    AppState::loginUserName = user;
    AppState::loginPassword = password;
    m_password->setText(password);
    SendLoginRequest(m_userName->text(), m_password->text());
}

void LoginWindow::SendLoginRequest(const QString &user, const QString &password)
{
    const SVServer::Parameters parameters{
        {QStringLiteral("user"), user},
        {QStringLiteral("password"), password},
        {QStringLiteral("version"), QStringLiteral("mac")},
        {QStringLiteral("srcVersion"), SVServer::BundleVersion()},
    };
    QPointer<LoginWindow> self(this);
    SVServer::PostRequest(SVServer::BaseAddress() + QStringLiteral("softwarePhpScripts/loginReqv2.php"), parameters,
                          [self](const QString &answerText, const std::optional<QString> &error) {
                              if (self)
                                  self->LoginRequestFinished(answerText, error);
                          });
}

void LoginWindow::LoginRequestFinished(const QString &answerText, const std::optional<QString> &error)
{
    if (error) {
        SetLoginStatus(QStringLiteral("OfflineLogin"));
        SetOverlayVisible(false);
        OfflineLogin();
        return;
    }
    HandleLoginAnswer(LoginReqAnswer::CreateFromServerResponse(answerText));
}

void LoginWindow::OfflineLogin()
{
    HashDeposit *deposit = HashDeposit::getOrCreate();
    if (!deposit->loginReqAnswer()) {
        m_messages->Show(
            QStringLiteral("Keine offline Anmeldedaten verfügbar. Bitte kontrollieren Sie ihre Internetverbindung"));
        EndAttempt();
        return;
    }
    HandleLoginAnswer(LoginReqAnswer::CheckOffline(deposit, m_password->text(), m_userName->text()));
}

void LoginWindow::HandleLoginAnswer(const std::optional<LoginReqAnswer> &answer)
{
    if (!answer) {
        SetStatus(unexpectedAnswer);
        EndAttempt();
        return;
    }
    if (!answer->success) {
        SetStatus(errorText(answer->errorNumber));
        EndAttempt();
        return;
    }
    const QString password = m_password->text();
    // Without a data key everything would be stored unencrypted: no login.
    const std::optional<QString> key = answer->DeriveDataKey(password);
    if (!key) {
        LOG_ERROR(QStringLiteral("Login answer without usable lockSalt/surrogate; login refused"));
        AppState::dataKey.reset();
        SetStatus(unexpectedAnswer);
        EndAttempt();
        return;
    }
    AppState::dataKey = key;
    AppState::organisationId = int(answer->orgId);
    if (LoginState::setLocalization)
        LoginState::setLocalization(answer->country);
    AppState::callId = answer->callId;
    LoginState::currentLoginAnswer = answer;
    if (answer->passwordSalt) {
        HashDeposit *deposit = HashDeposit::getOrCreate();
        deposit->setLoginReqAnswer(answer->jsonString);
        deposit->setPasswordHash(LoginReqAnswer::PasswordHash(*answer->passwordSalt, password));
        deposit->setUserName(m_userSetUsername);
    }
    if (answer->eulaAccepted == 0)
        ShowTermsOfUse();
    else
        FinishLogin();
}

void LoginWindow::TermsOfUseFailed(bool showMessage)
{
    // Not logged in after all: nothing may be stored under this key.
    AppState::dataKey.reset();
    if (showMessage)
        m_messages->Show(eulaNeedsInternet);
    EndAttempt();
}

void LoginWindow::ShowTermsOfUse()
{
    QPointer<LoginWindow> self(this);
    SVServer::PostRequest(SVServer::BaseAddress() + QStringLiteral("softwarePhpScripts/getEula.php"), std::nullopt,
                          [self](const QString &answerText, const std::optional<QString> &error) {
                              if (!self)
                                  return;
                              if (error) {
                                  self->TermsOfUseFailed(true);
                                  return;
                              }
                              // The modal dialog runs from the event loop, not from the reply.
                              QTimer::singleShot(0, self, [self, answerText] {
                                  if (self)
                                      self->AskTermsOfUse(answerText);
                              });
                          });
}

void LoginWindow::AskTermsOfUse(const QString &rtf)
{
    std::unique_ptr<QTextDocument> text = Rtf::ReadRtf(rtf.toUtf8());
    if (!text) {
        // Terms that cannot be shown cannot be accepted.
        LOG_ERROR(QStringLiteral("Terms of use are no RTF"));
        TermsOfUseFailed(true);
        return;
    }
    QPointer<LoginWindow> self(this);
    const bool accepted = m_termsOfUse(this, std::move(text));
    if (!self)
        return;
    if (!accepted) {
        TermsOfUseFailed(false);
        return;
    }
    const SVServer::Parameters parameters{
        {QStringLiteral("user"), m_userName->text()},
        {QStringLiteral("password"), m_password->text()},
    };
    SVServer::PostRequest(SVServer::BaseAddress() + QStringLiteral("softwarePhpScripts/setEulaAccepted.php"),
                          parameters, [self](const QString &, const std::optional<QString> &error) {
                              if (!self)
                                  return;
                              if (error)
                                  self->TermsOfUseFailed(true);
                              else
                                  self->FinishLogin();
                          });
}

void LoginWindow::FinishLogin()
{
    // The setup blocks the window for a while: say so before it starts.
    SetOverlayVisible(true);
    SetLoginStatus(QStringLiteral("Daten werden importiert..."));
    m_overlay->repaint();
    SoftwareDataDeposit::shared()->setLastUsername(m_userName->text());
    // Saved now, so the next start and an offline login find the deposit
    // even when this run ends early.
    if (const auto error = CoreDataManager::shared().contextGeneralData()->save())
        LOG_ERROR_E(error->description);
    m_loginSuccessful = true;
    QPointer<LoginWindow> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        if (self->postLoginSetup)
            self->postLoginSetup();
        if (!self)
            return;
        self->SetLoginStatus(QStringLiteral("Fertig!"));
        Q_EMIT self->loginFinished();
    });
}
