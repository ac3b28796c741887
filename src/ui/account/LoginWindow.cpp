/*
 * Shows the login, the password change and the password reset, and carries a login from the click
 * to the finished setup. The server's answer, or the stored one when the request fails, is judged
 * in one place; then come the terms of use if still open, a pending password change and the setup.
 * m_busy guards this chain until a failure ends it, m_panelBusy the requests of the two password
 * panels. A password change is prepared locally before the server is asked and carried out after
 * its answer. Server replies reach the window through a QPointer, so one deleted meanwhile is not
 * touched.
 */
#include "account/LoginWindow.h"

#include "account/EulaView.h"
#include "account/LoginMessages.h"

#include "account/LoginReqAnswer.h"
#include "account/LoginState.h"
#include "account/PasswordChange.h"
#include "account/SVServer.h"
#include "account/ServerSettings.h"
#include "backup/BackupTexts.h"
#include "model/CoreDataManager.h"
#include "model/HashDeposit.h"
#include "model/SoftwareDataDeposit.h"
#include "protocols/Rtf.h"
#include "shell/SetupProgress.h"
#include "shell/AppState.h"
#include "shell/PostLoginSetup.h"
#include "shell/LogManager.h"
#include "shell/Theme.h"
#include "store/Context.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Used for an answer that cannot be read and for one that yields no data key; both go to the
// status line, not to a message box.
const QString unexpectedAnswer = QStringLiteral("Server reagierte nicht wie erwartet");
const QString eulaNeedsInternet =
    QStringLiteral("Die EULA kann nicht ohne Internet akzeptiert werden. bitte erneut versuchen.");

const QString unknownError = QStringLiteral("Es ist ein unbekannter Fehler aufgetreten");
const QString practiceDataNotLoaded = QStringLiteral(
    "Die Praxisdaten konnten nicht geladen werden. Es wurde nichts verändert.\nBitte versuchen Sie es erneut; besteht "
    "das Problem weiter, wenden Sie sich bitte an den Support.");
const QString connectionProblem = QStringLiteral("Es besteht ein Problem mit der Internetverbindung. Bitte erneut versuchen");
const QString unexpectedServerAnswer = QStringLiteral("Unerwartete Antwort vom Sorvalin-Server. Vorgang fehlgeschlagen");
const QString wrongInput = QStringLiteral("Passwort oder Benutzername falsch.");
const QString emailNotActivated = QStringLiteral(
    "Email-Adresse wurde noch nicht aktiviert.\nAktivieren Sie bitte zuerst Ihre Email Adresse.\nWir haben Ihnen dazu ein "
    "Email geschickt. Klicken Sie einfach auf den Link in diesem Email. Danke!");

// A flat button that looks like a link. It gives up autoDefault, because inside a dialog Return in
// a text field could otherwise press it.
QPushButton *linkButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    // Qt style sheets can select on this property. It is set before the button is first shown; a
    // later change would need the style to be applied again.
    button->setProperty("role", QStringLiteral("link"));
    return button;
}

QLabel *panelTitle(const QString &text, QWidget *parent)
{
    auto *title = new QLabel(text, parent);
    QFont font = title->font();
    // Scales the inherited size, so a 10 pt font gives a 16 pt title. This needs a font sized in
    // points: for one sized in pixels pointSizeF() is -1.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    return title;
}

QLabel *hint(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The object name lets style sheets and findChild reach the field; secret fields show dots instead
// of the typed text.
QLineEdit *field(const QString &name, bool secret, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumWidth(200);
    return edit;
}

// The built-in way to ask for the terms, used unless setTermsOfUseRunner puts another in place.
// exec() runs its own event loop and returns only when the dialog has closed, so the caller must
// check afterwards that it still exists.
bool runEulaView(QWidget *parent, std::unique_ptr<QTextDocument> text)
{
    EulaView view(parent);
    view.setText(std::move(text));
    return view.exec() == 1;
}

}

// Builds the three pages, then the overlay, then fills in the remembered user. m_overlay is the
// parent of m_overlayText and so has to be declared before it in the class, since members are
// initialised in the order of their declaration.
LoginWindow::LoginWindow(QWidget *parent)
    : QWidget(parent)
    , m_pages(new QStackedWidget(this))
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

    // The order of the pages is fixed: ShowPanel, currentPanel and SetPanelBusy use the Panel
    // value as the page index. A new page needs its enum value at the same position.
    m_pages->addWidget(makeLoginPanel());
    m_pages->addWidget(makeChangePanel());
    m_pages->addWidget(makeResetPanel());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    // The busy overlay covers the window while a login runs.
    m_overlay->setObjectName(QStringLiteral("loginOverlay"));
    // Lets a plain QWidget paint a background given by a style sheet; the overlay has no paint
    // code of its own.
    m_overlay->setAttribute(Qt::WA_StyledBackground);
    auto *overlayLayout = new QVBoxLayout(m_overlay);
    m_overlayText->setAlignment(Qt::AlignCenter);
    m_overlayText->setWordWrap(true);
    overlayLayout->addStretch();
    QFont overlayFont = m_overlayText->font();
    overlayFont.setPointSizeF(overlayFont.pointSizeF() * 1.4);
    m_overlayText->setFont(overlayFont);
    overlayLayout->addWidget(m_overlayText, 0, Qt::AlignCenter);
    overlayLayout->addStretch();
    m_overlay->hide();

    // The remembered name has to be in its field before ShowPanel runs below, because ShowPanel
    // picks the field to focus by whether the name is empty. The hint to register is for a start
    // without a remembered user.
    const QString lastUser = SoftwareDataDeposit::shared()->lastUsername();
    m_userName->setText(lastUser);
    m_registerHint->setVisible(lastUser.isEmpty());
    // The field to type into is chosen before the window is shown: keys that
    // arrive before the window is activated go to the window's focus widget,
    // and without one they were lost (and a Tab chose the user name anew).
    ShowPanel(LoginPanel);
    // The filter sees the key presses before the password field does, which is what lets
    // eventFilter swallow a Tab.
    m_password->installEventFilter(this);

    resize(480, 400);
}

// Arranges the fields that the constructor has already created. They start as children of the
// window and move to the panel when its layout takes them, so Qt's parent ownership deletes them
// with it.
QWidget *LoginWindow::makeLoginPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("loginPanel"));
    auto *title = new QLabel(QStringLiteral("Sorvalin"), panel);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.2);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    auto *subtitle = new QLabel(QStringLiteral("Bitte melden Sie sich mit Ihrem Sorvalin-Konto an."), panel);
    subtitle->setAlignment(Qt::AlignHCenter);

    m_userName->setObjectName(QStringLiteral("usernameTextfield"));
    m_password->setObjectName(QStringLiteral("passwordTextfield"));
    m_password->setEchoMode(QLineEdit::Password);
    m_userName->setMinimumWidth(240);

    m_status->setObjectName(QStringLiteral("textStatus"));
    m_status->setProperty("role", QStringLiteral("error"));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignHCenter);
    // The status line takes no room until SetStatus has a text for it.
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

    linkChangePassword = linkButton(QStringLiteral("Passwort ändern"), QStringLiteral("linkChangePassword"), panel);
    linkResetPassword = linkButton(QStringLiteral("Passwort vergessen?"), QStringLiteral("linkResetPassword"), panel);
    auto *links = new QHBoxLayout;
    links->addStretch();
    links->addWidget(linkChangePassword);
    links->addSpacing(16);
    links->addWidget(linkResetPassword);
    links->addSpacing(16);
    auto *linkDeleteData = linkButton(QStringLiteral("Daten löschen …"), QStringLiteral("linkDeleteData"), panel);
    links->addWidget(linkDeleteData);
    links->addStretch();
    // The hook is looked up at the click, not now, so it can be set after the window is built.
    // Without one the link does nothing.
    connect(linkDeleteData, &QPushButton::clicked, this, [this] {
        if (openDataDeletion)
            openDataDeletion();
    });

    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    // The default button reacts to Return only inside a dialog; for other windows the password
    // field's returnPressed is connected to the login below.
    m_loginButton->setDefault(true);
    m_loginButton->setAutoDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_loginButton);

    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(36, 28, 36, 24);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addSpacing(8);
    layout->addLayout(form);
    layout->addLayout(links);
    layout->addWidget(m_status);
    layout->addWidget(m_registerHint);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(m_loginButton, &QPushButton::clicked, this, &LoginWindow::btnLogIn_Click);
    connect(m_cancelButton, &QPushButton::clicked, this, &LoginWindow::btnCancel_Click);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginWindow::btnLogIn_Click);
    // The links only switch the page; what was typed at the login stays in its fields.
    connect(linkChangePassword, &QPushButton::clicked, this, [this] { ShowPanel(ChangePasswordPanel); });
    connect(linkResetPassword, &QPushButton::clicked, this, [this] { ShowPanel(ResetPasswordPanel); });
    return panel;
}

// Both steps of the password change lie on one page, and one of them is hidden at a time. Step 1
// asks for the code, step 2 sends the new password with it. ShowChangePasswordStep2 moves forward,
// ResetChangePanel back.
QWidget *LoginWindow::makeChangePanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("changePasswordPanel"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(36, 28, 36, 24);
    layout->setSpacing(12);
    layout->addWidget(panelTitle(QStringLiteral("Passwort ändern"), panel));

    viewStep1 = new QWidget(panel);
    viewStep1->setObjectName(QStringLiteral("viewStep1"));
    tbUserNameCP = field(QStringLiteral("tbUserNameCP"), false, viewStep1);
    tbOldPassword = field(QStringLiteral("tbOldPassword"), true, viewStep1);
    btnGetCode = new QPushButton(QStringLiteral("Code anfordern"), viewStep1);
    btnGetCode->setObjectName(QStringLiteral("btnGetCode"));
    auto *step1 = new QVBoxLayout(viewStep1);
    step1->setContentsMargins(0, 0, 0, 0);
    step1->addWidget(hint(QStringLiteral("Geben Sie Ihren Benutzernamen und Ihr bisheriges Passwort ein. "
                                         "Wir schicken Ihnen dann einen Code per Email."),
                          viewStep1));
    auto *form1 = new QFormLayout;
    form1->addRow(QStringLiteral("Benutzername:"), tbUserNameCP);
    form1->addRow(QStringLiteral("Bisheriges Passwort:"), tbOldPassword);
    step1->addLayout(form1);
    step1->addWidget(btnGetCode, 0, Qt::AlignRight);
    layout->addWidget(viewStep1);

    viewStep2 = new QWidget(panel);
    viewStep2->setObjectName(QStringLiteral("viewStep2"));
    tbNewPassword1 = field(QStringLiteral("tbNewPassword1"), true, viewStep2);
    tbNewPassword2 = field(QStringLiteral("tbNewPassword2"), true, viewStep2);
    tbCode = field(QStringLiteral("tbCode"), false, viewStep2);
    btnChangePassword = new QPushButton(QStringLiteral("Passwort ändern"), viewStep2);
    btnChangePassword->setObjectName(QStringLiteral("btnChangePassword"));
    auto *step2 = new QVBoxLayout(viewStep2);
    step2->setContentsMargins(0, 0, 0, 0);
    step2->addWidget(hint(QStringLiteral("Mindestens 8 Zeichen mit Zahl, Groß- und Kleinbuchstaben."), viewStep2));
    auto *form2 = new QFormLayout;
    form2->addRow(QStringLiteral("Neues Passwort:"), tbNewPassword1);
    form2->addRow(QStringLiteral("Neues Passwort wiederholen:"), tbNewPassword2);
    form2->addRow(QStringLiteral("Code aus der Email:"), tbCode);
    step2->addLayout(form2);
    step2->addWidget(btnChangePassword, 0, Qt::AlignRight);
    layout->addWidget(viewStep2);
    // The code field and the button are hidden on their own besides their view. Showing viewStep2
    // alone would therefore leave both out, and ShowChangePasswordStep2 has to show each of them.
    viewStep2->hide();
    tbCode->hide();
    btnChangePassword->hide();

    layout->addStretch();
    layout->addWidget(backButton(panel), 0, Qt::AlignLeft);

    connect(btnGetCode, &QPushButton::clicked, this, &LoginWindow::btnGetCode_Click);
    connect(tbOldPassword, &QLineEdit::returnPressed, this, &LoginWindow::btnGetCode_Click);
    connect(btnChangePassword, &QPushButton::clicked, this, &LoginWindow::btnChangePassword_Click);
    return panel;
}

// The reset has a single step. Its status label reports only missing input; the outcome of the
// request comes as a message box.
QWidget *LoginWindow::makeResetPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("resetPasswordPanel"));
    tbUsernameFP = field(QStringLiteral("tbUsernameFP"), false, panel);
    tbResetcode = field(QStringLiteral("tbResetcode"), false, panel);
    lblStatusFP = new QLabel(panel);
    lblStatusFP->setObjectName(QStringLiteral("lblStatusFP"));
    lblStatusFP->setProperty("role", QStringLiteral("error"));
    lblStatusFP->setWordWrap(true);
    lblStatusFP->hide();
    btnResetpw = new QPushButton(QStringLiteral("Passwort zurücksetzen"), panel);
    btnResetpw->setObjectName(QStringLiteral("btnResetpw"));

    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(36, 28, 36, 24);
    layout->setSpacing(12);
    layout->addWidget(panelTitle(QStringLiteral("Passwort zurücksetzen"), panel));
    layout->addWidget(hint(QStringLiteral("Geben Sie Ihren Benutzernamen und Ihren Wiederherstellungscode ein. "
                                          "Wir schicken Ihnen dann ein neues Passwort per Email."),
                           panel));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Benutzername:"), tbUsernameFP);
    form->addRow(QStringLiteral("Wiederherstellungscode:"), tbResetcode);
    layout->addLayout(form);
    layout->addWidget(lblStatusFP);
    layout->addWidget(btnResetpw, 0, Qt::AlignRight);
    layout->addStretch();
    layout->addWidget(backButton(panel), 0, Qt::AlignLeft);

    connect(btnResetpw, &QPushButton::clicked, this, &LoginWindow::tbResetpw_Click);
    connect(tbResetcode, &QLineEdit::returnPressed, this, &LoginWindow::tbResetpw_Click);
    return panel;
}

// Makes a new button for each panel. Both carry the same object name, so a search for one has to
// start at its panel, not at the window. Going back only changes the page: typed text and the step
// reached in the password change remain.
QPushButton *LoginWindow::backButton(QWidget *panel)
{
    auto *back = linkButton(QStringLiteral("‹ Zurück zur Anmeldung"), QStringLiteral("backToLogin"), panel);
    connect(back, &QPushButton::clicked, this, [this] { ShowPanel(LoginPanel); });
    return back;
}

// Defined here because the unique_ptr members need the complete LoginMessages and PasswordChange
// to delete them, and this file includes both.
LoginWindow::~LoginWindow() = default;

// Takes the object over and deletes the one before. It must not be null: the messages are shown
// without a check.
void LoginWindow::setMessages(std::unique_ptr<LoginMessages> messages)
{
    m_messages = std::move(messages);
}

void LoginWindow::setTermsOfUseRunner(TermsOfUseRunner runner)
{
    // An empty runner brings back the built-in dialog, so m_termsOfUse can be called at any time
    // without a test.
    m_termsOfUse = runner ? std::move(runner) : TermsOfUseRunner(runEulaView);
}

QString LoginWindow::textStatus() const
{
    return m_status->text();
}

bool LoginWindow::textStatusHidden() const
{
    // isHidden() tells whether the label itself was hidden, even while the window is not on
    // screen; isVisible() would be false then in either case. The same holds for the overlay and
    // the hint below.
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

// The overlay is in no layout, so it has to follow the window's size by hand.
void LoginWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
}

// Works on key presses in the password field only. With "praxis" as user name, typing "Praxis "
// and Tab counts as the name typed again, since both sides are trimmed and case is ignored.
// Shift+Tab arrives as another key and moves the focus back as usual.
bool LoginWindow::eventFilter(QObject *watched, QEvent *event)
{
    // With a remembered user the password field has the focus. Who types the
    // user name first, as on a first start, and Tab, goes on to type the
    // password: the name is not kept as the password, and the focus stays.
    if (watched == m_password && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab && !m_userName->text().trimmed().isEmpty()
        && m_password->text().trimmed().compare(m_userName->text().trimmed(), Qt::CaseInsensitive) == 0) {
        m_password->clear();
        // True ends the handling here: the field never sees the Tab, so the focus does not move
        // on.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Raised above the pages, the overlay keeps mouse clicks from the controls below. The keyboard
// focus stays where it was, so Return can still reach the login; m_busy is what turns that away.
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
    // Wrapped only when one line does not fit: the centred pill gives a
    // wrapped text the height of a single line.
    m_overlayText->ensurePolished();
    // Measured after the style has been applied, so the font is the one that will be drawn. Text
    // width plus both paddings is compared with the window's width less twice the spacing: at a
    // width of 480 and a spacing of, say, 20, a text that needs 450 is wrapped and one that needs
    // 430 is not.
    const QMargins padding = m_overlayText->contentsMargins();
    m_overlayText->setWordWrap(m_overlayText->fontMetrics().horizontalAdvance(text) + padding.left() + padding.right()
                               > width() - 2 * Theme::spacing);
    // Laid out now, not when the event loop next runs: before long work the
    // overlay is repainted at once, and a label still as wide as the text
    // before showed the middle of the new one ("verden impo").
    m_overlay->layout()->activate();
}

// An empty text clears the line and hides it, which is how a new attempt removes the last refusal.
void LoginWindow::SetStatus(const QString &text)
{
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

// Each failing way out of a login has to come through here. Without it m_busy stays set, and the
// login button does nothing from then on. A successful login does not call it.
void LoginWindow::EndAttempt()
{
    SetOverlayVisible(false);
    m_busy = false;
}

void LoginWindow::btnCancel_Click()
{
    // Closes the top-level window, which is another one when this widget is embedded.
    window()->close();
}

// The checks that need no server come first and return before m_busy is set, so the window can be
// used again at once after them.
void LoginWindow::btnLogIn_Click()
{
    // One login at a time: a second click would run the post-login setup twice.
    if (m_busy || m_loginSuccessful)
        return;
    const QString user = m_userName->text();
    // Compared exactly as typed, with neither trimming nor a change of case. The password plays no
    // part, and no login starts.
    if (user == ServerSettings::developerConsoleName()) {
        if (openDeveloperConsole)
            openDeveloperConsole();
        return;
    }
    // Needs no user and so runs before any request. Whether the stored data fit the account is
    // checked in HandleLoginAnswer, once the login has succeeded.
    if (const auto refusal = CoreDataManager::shared().checkStoredDataVersion()) {
        m_messages->Show(*refusal, QStringLiteral("Import nicht möglich"));
        return;
    }
    m_busy = true;
    // Its answer changes nothing here; the short time-out keeps offline logins quick.
    QPointer<LoginWindow> self(this);
    // m_busy is already set, so a click that gets through during this call is turned away. The
    // window may be gone when the call returns, hence the check of self before any member is used.
    SVServer::IsUpdateRequired();
    if (!self)
        return;
    SetOverlayVisible(true);
    SetLoginStatus(QStringLiteral("Anmelden..."));
    SetStatus(QString());
    StartLogin(user, m_password->text());
}

// Starts the attempt proper and sets m_busy itself, so it also guards a call that does not come
// from the button. The user is not written to the name field, yet the request reads that field: it
// must already hold the same name.
void LoginWindow::StartLogin(const QString &user, const QString &password)
{
    m_busy = true;
    m_userSetUsername = user;
    AppState::loginUserName = user;
    AppState::loginPassword = password;
    // Later steps read the password from the field again: the key derivation, the terms of use and
    // the pending password change. It has to keep this value until the attempt ends.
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
    // The reply may come after the window is gone. The callback holds a QPointer, which turns null
    // with the window, instead of a bare this.
    QPointer<LoginWindow> self(this);
    SVServer::PostRequest(SVServer::BaseAddress() + QStringLiteral("softwarePhpScripts/loginReqv2.php"), parameters,
                          [self](const QString &answerText, const std::optional<QString> &error) {
                              if (self)
                                  self->LoginRequestFinished(answerText, error);
                          });
}

// An error here means that the request itself failed, and only then is the offline login tried. A
// refusal by the server arrives as a normal answer, so a wrong password does not lead to the
// stored data.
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

// Uses the answer that an earlier login left in the deposit. CheckOffline judges it against the
// typed name and password, and its result takes the same way as one from the server, with the same
// checks.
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

// The common path of online and offline logins. The order matters: nothing is written to AppState
// or the deposit until the answer is a success, the stored data fit the user and a data key could
// be derived. Each refusal before that ends the attempt.
void LoginWindow::HandleLoginAnswer(const std::optional<LoginReqAnswer> &answer)
{
    if (!answer) {
        SetStatus(unexpectedAnswer);
        EndAttempt();
        return;
    }
    if (!answer->success) {
        SetStatus(loginErrorText(answer->errorNumber));
        EndAttempt();
        return;
    }
    // Only now is the typed name an account's: before, a mistyped name would
    // be told to delete the stored data. Nothing of this login is kept.
    if (const auto refusal = CoreDataManager::shared().checkStoredData(m_userSetUsername)) {
        m_messages->Show(*refusal, QStringLiteral("Import nicht möglich"));
        EndAttempt();
        return;
    }
    const QString password = m_password->text();
    // Without a data key everything would be stored unencrypted: no login.
    const std::optional<QString> key = answer->DeriveDataKey(password);
    if (!key) {
        LOG_ERROR(QStringLiteral("Login answer without usable lockSalt/surrogate; login refused"));
        // Clears a key an earlier attempt may have left, so that none is in use after this
        // refusal.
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
    // What a later offline login needs: the answer as received, the salted hash of the password
    // and the name. Without a salt no hash can be made, and the deposit keeps what it had.
    // FinishLogin saves it.
    if (answer->passwordSalt) {
        HashDeposit *deposit = HashDeposit::getOrCreate();
        deposit->setLoginReqAnswer(answer->jsonString);
        deposit->setPasswordHash(LoginReqAnswer::PasswordHash(*answer->passwordSalt, password));
        deposit->setUserName(m_userSetUsername);
    }
    // Only the value 0 brings up the terms; with any other the login goes on at once.
    if (answer->eulaAccepted == 0)
        ShowTermsOfUse();
    else
        FinishLogin();
}

// The one way out when the terms are not accepted, be it by the user or because a request failed.
// After the user's own refusal no message is shown, as there is nothing to explain.
void LoginWindow::TermsOfUseFailed(bool showMessage)
{
    // Not logged in after all: nothing may be stored under this key.
    AppState::dataKey.reset();
    if (showMessage)
        m_messages->Show(eulaNeedsInternet);
    EndAttempt();
}

// Fetches the current text from the server. Without a connection this ends the login, even if the
// answer came from the deposit.
void LoginWindow::ShowTermsOfUse()
{
    QPointer<LoginWindow> self(this);
    SVServer::PostRequest(SVServer::BaseAddress() + QStringLiteral("softwarePhpScripts/getEula.php"), std::nullopt,
                          [self](const QString &answerText, const std::optional<QString> &error) {
                              if (!self)
                                  return;
                              // Self is checked here and again in the timer's callback, because
                              // the window can go away between the two.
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

// Shows the text and reports an acceptance to the server. The login goes on only after that
// request has gone through, so an acceptance that could not be sent does not count.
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
    // The runner may have run an event loop for as long as the user was reading, and the window
    // can have been deleted in that time.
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

// Opens the data for the user and then hands over to the setup. The order is fixed: a pending
// password change is finished before anything else works with the data, and the user is remembered
// only after that.
void LoginWindow::FinishLogin()
{
    // The setup blocks the window for a while: say so before it starts.
    SetOverlayVisible(true);
    SetLoginStatus(QStringLiteral("Daten werden importiert..."));
    // Paints at once. The work below runs on this thread, so a normal update would wait until it
    // is over.
    m_overlay->repaint();
    // A password change that has not reached the data yet is finished first;
    // nothing may read or write the data under a key that does not open them.
    if (AppState::dataKey) {
        const auto pending = PasswordChange::FinishPending(m_userName->text(), m_password->text(), *AppState::dataKey,
                                                           [this](const QString &text) { ShowProgress(text); });
        // The key does not fit the data and the change could not be finished. The login ends
        // before the last user is changed.
        if (pending == PasswordChange::PendingOutcome::Refused) {
            AppState::dataKey.reset();
            m_messages->Show(unknownError);
            EndAttempt();
            return;
        }
        SetLoginStatus(QStringLiteral("Daten werden importiert..."));
    }
    // Read before it is overwritten: SetupFailed puts this name back if the setup does not
    // succeed.
    const QString previousUser = SoftwareDataDeposit::shared()->lastUsername();
    SoftwareDataDeposit::shared()->setLastUsername(m_userName->text());
    // Saved now, so the next start and an offline login find the deposit
    // even when this run ends early.
    if (const auto error = CoreDataManager::shared().contextGeneralData()->save())
        LOG_ERROR_E(error->description);
    m_loginSuccessful = true;
    QPointer<LoginWindow> self(this);
    // The setup starts from the event loop, after the server's reply handler has returned.
    // m_loginSuccessful is already set by then, so no second login can begin in between.
    QTimer::singleShot(0, this, [self, previousUser] {
        if (self)
            self->RunSetup(previousUser);
    });
}

// Runs the hook postLoginSetup and acts on its outcome; without a hook the outcome is Ready.
// SetupDamaged calls this again after a restore, so it must be able to run more than once in one
// login.
void LoginWindow::RunSetup(const QString &previousUser)
{
    QPointer<LoginWindow> self(this);
    // The day's backup and a conversion of older data say how far they are.
    SetupProgress::setHandler([self](const QString &text) {
        if (self)
            self->ShowProgress(text);
    });
    const PostLoginOutcome outcome = postLoginSetup ? postLoginSetup() : PostLoginOutcome::Ready;
    // Removed before self is checked, so the handler does not stay behind when the window is gone.
    SetupProgress::setHandler({});
    if (!self)
        return;
    switch (outcome) {
    case PostLoginOutcome::Ready:
        // m_busy, m_loginSuccessful and the overlay stay as they are. The window takes no further
        // login while the receiver of loginFinished goes on.
        SetLoginStatus(QStringLiteral("Fertig!"));
        Q_EMIT loginFinished();
        return;
    case PostLoginOutcome::NotLoaded:
        SetupFailed(previousUser, practiceDataNotLoaded);
        return;
    case PostLoginOutcome::Damaged:
        SetupDamaged(previousUser);
        return;
    case PostLoginOutcome::NotOpened:
        SetupFailed(previousUser);
        return;
    }
}

// Offers to restore a backup. After a restore the setup starts anew, and if the data are found
// damaged again the question returns; declining or a failed restore ends in SetupFailed.
void LoginWindow::SetupDamaged(const QString &previousUser)
{
    QPointer<LoginWindow> self(this);
    // Still logged in while the user decides: the restore needs the data key
    // and what of the practice could be read.
    const bool restore = m_messages->Ask(BackupTexts::storeDamagedAtLogin(), QStringLiteral("Gespeicherte Daten beschädigt"),
                                         QStringLiteral("Backup importieren …"), QStringLiteral("Abbrechen"));
    // Read from left to right: self comes first because the question may outlast the window, and
    // openRestore is a member of it. The hook runs only if the user chose it, and a missing hook
    // counts as not restored.
    const bool restored = self && restore && openRestore && openRestore();
    if (!self)
        return;
    if (restored) {
        // The restored data go through the whole setup, as a login's do.
        SetLoginStatus(QStringLiteral("Daten werden importiert..."));
        RunSetup(previousUser);
        return;
    }
    SetupFailed(previousUser);
}

// Takes back what FinishLogin did: the key, the success mark and the remembered user, which is
// saved at once. An empty message shows no box, and the login can be tried again.
void LoginWindow::SetupFailed(const QString &previousUser, const QString &message)
{
    // Back at the login as before it: nobody is logged in, and the next start
    // finds the last user it found before.
    AppState::dataKey.reset();
    m_loginSuccessful = false;
    SoftwareDataDeposit::shared()->setLastUsername(previousUser);
    if (const auto error = CoreDataManager::shared().contextGeneralData()->save())
        LOG_ERROR_E(error->description);
    if (!message.isEmpty())
        m_messages->Show(message, QStringLiteral("Fehler"));
    EndAttempt();
}

LoginWindow::Panel LoginWindow::currentPanel() const
{
    return Panel(m_pages->currentIndex());
}

// Changes the page and puts the focus where typing goes on. On the login that is the first field
// still to be filled: the password if a user name is there, else the name.
void LoginWindow::ShowPanel(Panel panel)
{
    m_pages->setCurrentIndex(int(panel));
    switch (panel) {
    case LoginPanel:
        (m_userName->text().isEmpty() ? m_userName : m_password)->setFocus();
        break;
    // Step 1 starts at the user name, step 2 at the new password. isVisible() is false for both
    // views while the window is not shown, so the second test decides then: a hidden viewStep2
    // means step 1.
    case ChangePasswordPanel:
        (viewStep1->isVisible() || viewStep2->isHidden() ? tbUserNameCP : tbNewPassword1)->setFocus();
        break;
    case ResetPasswordPanel:
        tbUsernameFP->setFocus();
        break;
    }
}

// Covers both password panels, whichever of them sent the request. The back buttons lie on the
// disabled pages too, so the user stays there until the answer has come.
void LoginWindow::SetPanelBusy(bool busy)
{
    // One request at a time: a second click would send the change twice.
    m_panelBusy = busy;
    m_pages->widget(ChangePasswordPanel)->setEnabled(!busy);
    m_pages->widget(ResetPasswordPanel)->setEnabled(!busy);
}

void LoginWindow::ShowProgress(const QString &text)
{
    // Long work calls this very often with the same text.
    if (text != m_overlayText->text())
        SetLoginStatus(text);
    // Repaint now and then only: the work runs on this thread.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // At most one repaint in 100 ms. After one at 1000 ms, a call at 1050 only changes the label's
    // text, and one at 1100 paints again.
    if (now - m_lastProgressPaint < 100)
        return;
    m_lastProgressPaint = now;
    // Lets the window repaint during the work. Clicks and keys are left in the queue, so they
    // cannot start anything in the middle of it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void LoginWindow::btnGetCode_Click()
{
    if (m_panelBusy)
        return;
    // Name and old password are kept as they were when the code was requested. Step 2 works with
    // these copies, not with the fields of step 1.
    m_pwOld = tbOldPassword->text();
    m_changeUserName = tbUserNameCP->text();
    SendChangePassReq(*m_changeUserName, *m_pwOld);
}

// The common way of the panels' requests: blocks the panels, posts, and hands the reply to the
// given member function.
void LoginWindow::PostPanelRequest(const QString &path, const QMap<QString, QString> &parameters,
                                   void (LoginWindow::*finished)(const QString &, const std::optional<QString> &))
{
    SetPanelBusy(true);
    QPointer<LoginWindow> self(this);
    SVServer::PostRequest(SVServer::BaseAddress() + path, parameters,
                          [self, finished](const QString &answerText, const std::optional<QString> &error) {
                              if (!self)
                                  return;
                              // Unblocked before the handler runs, not after it: the handler may
                              // send the next request, as the retry of a password change does, and
                              // a later release would undo that request's block.
                              self->SetPanelBusy(false);
                              (self->*finished)(answerText, error);
                          });
}

void LoginWindow::SendChangePassReq(const QString &user, const QString &password)
{
    PostPanelRequest(QStringLiteral("changePassReq.php"),
                     {{QStringLiteral("user"), user}, {QStringLiteral("password"), password}},
                     &LoginWindow::SendChangePassReqFinished);
}

// Deals only with a failed request. What the server said is read in HandlePasswordAnswer, which is
// told by name which request it belongs to.
void LoginWindow::SendChangePassReqFinished(const QString &response, const std::optional<QString> &error)
{
    if (error) {
        LOG_ERROR_E_IN("SendChangePassReqFinished(response:error:)", *error);
        m_messages->Show(connectionProblem);
        return;
    }
    HandlePasswordAnswer(QStringLiteral("changePassReq"), response);
}

// The panel is switched over completely before the message opens, so the user finds step 2 ready
// when the box closes.
void LoginWindow::ShowChangePasswordStep2()
{
    viewStep1->hide();
    tbCode->show();
    viewStep2->show();
    btnGetCode->setEnabled(false);
    btnChangePassword->setEnabled(true);
    btnChangePassword->show();
    tbNewPassword1->setFocus();
    // One break after the first sentence; the alert wraps the second to its
    // width, never in the middle of it.
    m_messages->Show(QStringLiteral("Ihnen wurde per Email ein Code geschickt.\nGeben Sie diesen, und alle restlichen "
                                    "Daten ein und klicken Sie auf \"Passwort ändern\""),
                     QStringLiteral("Email bestätigen"));
}

void LoginWindow::btnChangePassword_Click()
{
    if (m_panelBusy)
        return;
    m_pwNew1 = tbNewPassword1->text();
    m_pwNew2 = tbNewPassword2->text();
    // Only the equality is checked here. The format is judged by the server, which answers "error
    // 3" to a password that does not meet it.
    if (m_pwNew1 != m_pwNew2) {
        m_messages->Show(QStringLiteral("Das neue Passwort wurde nicht zwei Mal gleich eingegeben."));
        return;
    }
    CP(QString(), 1);
}

// Step 1 prepares the local data and sends the change to the server; value is not used. Any other
// step takes the server's answer as value and carries the change out locally. Between the two
// m_change holds the state.
void LoginWindow::CP(const QString &value, int step)
{
    if (step == 1) {
        // The three values are set by btnGetCode_Click and btnChangePassword_Click, and
        // ResetChangePanel clears some of them again. With one missing there is nothing to
        // prepare.
        if (!m_changeUserName || !m_pwOld || !m_pwNew1) {
            LOG_ERROR_IN("CP(value:step:)", QStringLiteral("The change was started without its first step"));
            m_messages->Show(unknownError);
            return;
        }
        // Before anything is sent: once the server has changed the password,
        // the local side can only roll forward.
        m_change = std::make_unique<PasswordChange>(*m_changeUserName, *m_pwOld, *m_pwNew1);
        // Every document is read once to be sure it can be re-keyed.
        SetOverlayVisible(true);
        SetLoginStatus(QStringLiteral("Dokumente werden geprüft..."));
        m_overlay->repaint();
        const bool prepared = m_change->Prepare();
        SetOverlayVisible(false);
        if (!prepared) {
            // Copied before m_change is deleted, as the message needs it afterwards.
            const QString refusal = m_change->refusal();
            m_change.reset();
            m_messages->Show(refusal.isEmpty() ? unknownError : refusal);
            return;
        }
        SendChangePass(*m_changeUserName, *m_pwOld, *m_pwNew1, tbCode->text());
        return;
    }
    // Without a prepared change there is nothing to carry out.
    if (!m_change)
        return;
    // The overlay is shown only if documents have to be re-keyed, as only then can it take long.
    // The later call that hides it does no harm otherwise.
    if (m_change->changesLocalData()) {
        SetOverlayVisible(true);
        SetLoginStatus(QStringLiteral("Daten werden neu verschlüsselt..."));
        m_overlay->repaint();
    }
    const PasswordChange::Outcome outcome =
        m_change->CarryOut(value, [this](const QString &text) { ShowProgress(text); });
    SetOverlayVisible(false);
    switch (outcome) {
    // After this outcome and after Failed, m_change stays in place; the next step 1 replaces it
    // with a new one.
    case PasswordChange::Outcome::UnexpectedAnswer:
        m_messages->Show(unexpectedServerAnswer);
        break;
    case PasswordChange::Outcome::Failed:
        m_messages->Show(unknownError);
        break;
    // The key of the data did not change, so the panel goes back to step 1 for another use.
    case PasswordChange::Outcome::KeyKept:
        m_change.reset();
        ResetChangePanel();
        m_messages->Show(QStringLiteral("Passwort erfolgreich geändert!"), QStringLiteral("Erfolgreich!"));
        break;
    case PasswordChange::Outcome::KeyChanged:
        // The data are under the new key; the panel stays as it is.
        m_change.reset();
        break;
    }
}

// Brings the page back to the state makeChangePanel gave it: step 1 visible, fields empty, code
// field and button hidden.
void LoginWindow::ResetChangePanel()
{
    for (QLineEdit *edit : {tbOldPassword, tbNewPassword1, tbNewPassword2, tbCode, tbUserNameCP})
        edit->clear();
    for (QWidget *widget : {static_cast<QWidget *>(tbNewPassword1), static_cast<QWidget *>(tbNewPassword2),
                            static_cast<QWidget *>(tbCode)})
        widget->setEnabled(true);
    btnChangePassword->hide();
    tbCode->hide();
    viewStep2->hide();
    viewStep1->show();
    btnChangePassword->setEnabled(true);
    btnGetCode->setEnabled(true);
    m_pwNew1.reset();
    m_pwNew2.reset();
    // With the name gone, CP refuses a step 1 until a new code has been requested.
    m_changeUserName.reset();
}

// Here key is the code from the email, not the data key.
void LoginWindow::SendChangePass(const QString &user, const QString &password, const QString &passwordNew,
                                 const QString &key)
{
    PostPanelRequest(QStringLiteral("changePass.php"),
                     {{QStringLiteral("user"), user},
                      {QStringLiteral("password"), password},
                      {QStringLiteral("passwordNew"), passwordNew},
                      {QStringLiteral("key"), key}},
                     &LoginWindow::SendChangePassFinished);
}

void LoginWindow::SendChangePassFinished(const QString &response, const std::optional<QString> &error)
{
    if (error) {
        // The server may have changed the password all the same: the pending
        // record stays, so the next login with the new password finishes it.
        LOG_ERROR_E_IN("SendChangePassFinished(response:error:)", *error);
        m_messages->Show(connectionProblem);
        return;
    }
    HandlePasswordAnswer(QStringLiteral("changePass"), response);
}

// Reads the answers of both password requests. Error codes are searched for anywhere in the text
// and tested in a fixed order, so the first match decides; the 1 that confirms a code request must
// be the whole answer.
void LoginWindow::HandlePasswordAnswer(const QString &request, const QString &answer)
{
    auto contains = [&answer](const char *text) { return answer.contains(QLatin1String(text)); };
    if (request == QLatin1String("changePassReq")) {
        if (contains("error 1"))
            m_messages->Show(wrongInput, QStringLiteral("Falsche Eingabe"));
        else if (contains("error 2"))
            m_messages->Show(emailNotActivated, QStringLiteral("Email-Adresse nicht aktiviert"));
        else if (answer == QLatin1String("1"))
            ShowChangePasswordStep2();
        else
            m_messages->Show(unexpectedServerAnswer);
        return;
    }
    if (request != QLatin1String("changePass"))
        return;
    // Each of these texts means that the change did not take place. The prepared change is dropped
    // before the message, so a further try starts again with Prepare.
    const bool refused = contains("error 1") || contains("error 2") || contains("error 3") || contains("error 4")
        || contains("unknown error");
    if (refused && m_change) {
        // The server changed nothing: neither may the data.
        m_change->Abandon();
        m_change.reset();
    }
    if (contains("error 1")) {
        m_messages->Show(wrongInput, QStringLiteral("Falsche Eingabe"));
    } else if (contains("error 2")) {
        m_messages->Show(emailNotActivated, QStringLiteral("Email-Adresse nicht aktiviert"));
    } else if (contains("error 3")) {
        m_messages->Show(QStringLiteral("Das Passwort hat das falsche Format. Es braucht mindestens eine Zahl, einen "
                                        "Großbuchstaben und einen Kleinbuchstaben und muss mindestens 8 Zeichen lang "
                                        "sein. Die Zeichen \" und ' sind nicht erlaubt."),
                         QStringLiteral("Falsches Format"));
    } else if (contains("error 4")) {
        m_messages->Show(QStringLiteral("Der eingegebene Code stimmt nicht mit dem Gesendeten überein."),
                         QStringLiteral("Falscher Code"));
    } else if (contains("unknown error")) {
        // The first ten unknown errors start the change again from step 1 without asking; the
        // eleventh shows the message instead. m_change was dropped above, so each try prepares
        // anew.
        ++m_lokalErrorCounter;
        if (m_lokalErrorCounter <= 10)
            CP(QString(), 1);
        else
            m_messages->Show(
                QStringLiteral("ERROR COUNTER: 10. Aboarding mission. I repeat. Aboard mission.\n\nBitte versuchen Sie "
                               "den Vorgang erneut. Sie trifft sehr wahrscheinlich keine Schuld! Eventuell ist unser "
                               "Server momentan nicht funktionsfähig. \nBitte entschuldigen Sie diese "
                               "Unannehmlichkeiten!"),
                QStringLiteral("Unbekannter Fehler"));
    } else {
        // Whatever is no known error comes here, the success included. CarryOut decides whether
        // the text is what it expects and otherwise reports UnexpectedAnswer.
        CP(answer, 2);
    }
}

// Started by the button and by Return in the code field. Missing input is reported in the panel,
// and nothing is sent.
void LoginWindow::tbResetpw_Click()
{
    if (m_panelBusy)
        return;
    if (tbUsernameFP->text().isEmpty() || tbResetcode->text().isEmpty()) {
        lblStatusFP->setText(QStringLiteral("Bitte geben Sie alle Daten ein"));
        lblStatusFP->show();
        return;
    }
    // Removes the hint of an earlier try before the request goes out.
    lblStatusFP->hide();
    SendResetPassReq(tbUsernameFP->text(), tbResetcode->text());
}

void LoginWindow::SendResetPassReq(const QString &user, const QString &key)
{
    PostPanelRequest(QStringLiteral("resetPass.php"), {{QStringLiteral("user"), user}, {QStringLiteral("key"), key}},
                     &LoginWindow::SendResetPassReqFinished);
}

void LoginWindow::SendResetPassReqFinished(const QString &response, const std::optional<QString> &error)
{
    if (error) {
        LOG_ERROR_E_IN("SendResetPassReqFinished(response:error:)", *error);
        m_messages->Show(connectionProblem);
        return;
    }
    // As with the change, the error is searched for within the text, while success needs an answer
    // of exactly 1.
    if (response.contains(QLatin1String("error 1")))
        m_messages->Show(QStringLiteral("Der Benutzername oder der Wiederherstellungscode ist falsch. Bitte überprüfen "
                                        "Sie Ihre Eingaben"),
                         QStringLiteral("Falsche Eingabe"));
    else if (response == QLatin1String("1"))
        m_messages->Show(QStringLiteral("Passwort erfolgreich zurückgesetzt. Ihnen wurde ein neues Passwort "
                                        "zugeschickt. \n\nBitte ändern Sie das Passwort sofort in eines Ihrer Wahl!"),
                         QStringLiteral("Erfolgreich"));
}
