/*
 * Confirms the user's account with the server, deletes either all data or the finance data, and
 * then ends the program. Both buttons hand CheckLogin a function that does the deletion; the
 * answer arrives later, and only an accepted login runs it. Autosave rests from construction on.
 * Each deletion finishes in End, which marks the page as ended so that closing it does not start
 * autosave again, while a page closed unused does start it for a logged-in therapist.
 */
#include "backup/DeleteDataViewController.h"

#include "account/LoginMessages.h"
#include "account/LoginReqAnswer.h"
#include "account/SVServer.h"
#include "backup/DataDeletor.h"
#include "backup/FileOperations.h"
#include "diskimage/DmgStorageManager.h"
#include "model/CoreDataManager.h"
#include "model/OpenDocuments.h"
#include "model/TherapistManager.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

DeleteDataViewController::DeleteDataViewController(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Daten löschen"));
    // Nothing may be written into a store while its data are being deleted.
    CoreDataManager::shared().stopAutoSave();

    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Daten löschen"), this);
    title->setProperty("role", "pageTitle");
    layout->addWidget(title);
    auto *hint = new QLabel(QStringLiteral("Bitte bestätigen Sie das Löschen mit den Zugangsdaten Ihres Kontos."), this);
    hint->setProperty("role", "secondary");
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto *form = new QFormLayout;
    m_username = new QLineEdit(this);
    m_username->setObjectName(QStringLiteral("username"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Benutzername"), m_username);
    form->addRow(QStringLiteral("Passwort"), m_password);
    layout->addLayout(form);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setProperty("role", "error");
    m_status->setWordWrap(true);
    m_status->hide();
    layout->addWidget(m_status);
    m_progress = new QProgressBar(this);
    // The range from 0 to 0 shows a busy indicator, as the duration of the request is unknown.
    m_progress->setRange(0, 0);
    m_progress->hide();
    layout->addWidget(m_progress);

    auto *buttons = new QHBoxLayout;
    m_deleteFinance = new QPushButton(QStringLiteral("Finanzdaten löschen"), this);
    m_deleteFinance->setObjectName(QStringLiteral("btnDeleteFinanceData"));
    m_deleteAll = new QPushButton(QStringLiteral("Alle Daten löschen"), this);
    m_deleteAll->setObjectName(QStringLiteral("btnDeleteData"));
    m_deleteAll->setProperty("role", "danger");
    buttons->addStretch();
    buttons->addWidget(m_deleteFinance);
    buttons->addWidget(m_deleteAll);
    layout->addLayout(buttons);
    layout->addStretch();

    connect(m_deleteAll, &QPushButton::clicked, this, &DeleteDataViewController::btnDeleteData_Click);
    connect(m_deleteFinance, &QPushButton::clicked, this, &DeleteDataViewController::btnDeleteFinanceData_Click);
}

DeleteDataViewController *DeleteDataViewController::present(std::function<void(bool saving)> endApplication)
{
    auto *page = new DeleteDataViewController;
    // The page has no parent; closing it is what frees it, so callers must not keep the pointer
    // beyond that.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->endApplication = std::move(endApplication);
    page->resize(460, 260);
    page->show();
    page->raise();
    page->activateWindow();
    return page;
}

void DeleteDataViewController::closeEvent(QCloseEvent *event)
{
    // Closed unused: the autosave stopped for the page runs again.
    if (!m_ended && TherapistManager::currentTherapist)
        CoreDataManager::shared().startAutoSave();
    QWidget::closeEvent(event);
}

void DeleteDataViewController::SetLoading(bool loading)
{
    // The change is queued and takes effect when the event loop runs next, so isLoading() still
    // gives the old value right after the call. Queued calls keep their order: the true of a click
    // is applied before the false of its answer. If the page is gone by then, the call is dropped.
    QMetaObject::invokeMethod(this, [this, loading] {
        m_isLoading = loading;
        m_progress->setVisible(loading);
        m_deleteAll->setEnabled(!loading);
        m_deleteFinance->setEnabled(!loading);
    }, Qt::QueuedConnection);
}

void DeleteDataViewController::SetStatus(const std::optional<QString> &text)
{
    m_textStatus = text;
    // The text and its hidden state are kept beside the label so that textStatus() and
    // textStatusHidden() can report them. No text hides the label.
    m_textStatusHidden = !text.has_value();
    m_status->setText(text.value_or(QString()));
    m_status->setVisible(text.has_value());
}

void DeleteDataViewController::CheckLogin(const QString &user, const QString &password, std::function<void()> then)
{
    const SVServer::Parameters parameters{{QStringLiteral("user"), user},
                                          {QStringLiteral("password"), password},
                                          {QStringLiteral("version"), QStringLiteral("mac")}};
    SVServer::PostRequest(SVServer::BaseAddress() + QStringLiteral("softwarePhpScripts/loginReqv2.php"), parameters,
                          [self = QPointer<DeleteDataViewController>(this), then = std::move(then)](
                              const QString &answerText, const std::optional<QString> &error) {
                              // The window may have been closed while the request ran.
                              if (!self)
                                  return;
                              DeleteDataViewController *page = self.data();
                              // A failed request is reported in a message box and leaves the
                              // status line as it was; the buttons become usable again for another
                              // try.
                              if (error) {
                                  MessageBox::Show(
                                      QStringLiteral("Eine Internetverbindung wird für diese Aktion benötigt"));
                                  page->SetLoading(false);
                                  return;
                              }
                              // Three outcomes: an answer that could not be read, a refusal with
                              // its error number turned into text, and success. The first two only
                              // set the status line, and nothing is deleted.
                              const auto answer = LoginReqAnswer::CreateFromServerResponse(answerText);
                              if (!answer)
                                  page->SetStatus(QStringLiteral("Server reagierte nicht wie erwartet."));
                              else if (!answer->success)
                                  page->SetStatus(loginErrorText(answer->errorNumber));
                              else
                                  then();
                              // then() may have closed the page and ended the program, so the
                              // guarded pointer is tested again instead of using `page`.
                              if (self)
                                  self->SetLoading(false);
                          });
}

void DeleteDataViewController::btnDeleteData_Click()
{
    if (!MessageBox::Question(QStringLiteral(
            "Sollen wirklich alle Daten gelöst werden? Dies kann nur über Backups zurückgesetzt werden.")))
        return;
    SetLoading(true);
    // Name and password are taken as they stand at the click; later edits do not reach the
    // request. Capturing `this` works because CheckLogin runs the function only after finding the
    // page still alive.
    CheckLogin(m_username->text(), m_password->text(), [this] { DeleteAllData(); });
}

void DeleteDataViewController::btnDeleteFinanceData_Click()
{
    // The finance data belong to the logged-in therapist, so this button needs one. Deleting all
    // data has no such condition.
    if (!TherapistManager::currentTherapist) {
        MessageBox::Show(QStringLiteral("Für diese Funktion müssen Sie eingeloggt sein"));
        return;
    }
    SetLoading(true);
    CheckLogin(m_username->text(), m_password->text(), [this] {
        DataDeletor::DeleteFinanceData();
        MessageBox::Show(QStringLiteral("Sorvalin wird jetzt geschlossen."));
        // The other data remain, so the program may still save when it ends.
        End(true);
    });
}

QStringList DeleteDataViewController::allDataFolders()
{
    return {QDir::homePath() + QStringLiteral("/.Sorvalin"), QDir(CoreDataManager::dataFolder()).absolutePath()};
}

void DeleteDataViewController::DeleteAllData()
{
    // What stays attached (a document still open elsewhere) is deleted
    // below with its mount folder, as the user asked; the question says so,
    // once, also for the pages that detach as the stores close.
    const OpenDocuments::DeletingAllData deleting;
    // The order matters: images are detached and stores closed before their files are removed.
    // `deleting` is a named object so that it lasts until this method returns, including the call
    // to End.
    DmgStorageManager::detachAllMountedDevices();
    // The stores let go of their files first; nothing is saved afterwards.
    CoreDataManager::closeStores();
    QStringList left;
    // A mount folder whose detach failed holds the documents in plain text,
    // and the next start would write it back into a new image.
    const QString volumes = DmgStorageManager::volumesRoot();
    QStringList folders = allDataFolders();
    // Names starting with a dot are hidden, so QDir::Hidden is needed for the second pattern:
    // "SV_1" and ".SV_1" are both found, "X_SV_1" is not. If the root folder does not exist, the
    // list is empty and only the data folders remain to be deleted.
    for (const QString &entry : QDir(volumes).entryList({QStringLiteral("SV_*"), QStringLiteral(".SV_*")},
                                                        QDir::AllEntries | QDir::Hidden | QDir::System))
        folders << volumes + QLatin1Char('/') + entry;
    for (const QString &folder : std::as_const(folders)) {
        QString error;
        // A folder that does not exist is skipped and counts as deleted. A failure is logged and
        // the loop goes on, so one stubborn folder does not keep the others.
        if (QFileInfo::exists(folder) && !FileOperations::removeItem(folder, error))
            qWarning("Deleting %s failed: %s", qPrintable(folder), qPrintable(LogManager::shown(error)));
        // What is reported is what still exists on disk, not what removeItem returned. Of three
        // folders with one still present, the message names that one.
        if (QFileInfo::exists(folder))
            left << folder;
    }
    if (left.isEmpty())
        MessageBox::Show(QStringLiteral("Alle Daten wurden erfolgreich gelöscht. Sorvalin wird jetzt geschlossen."));
    else
        MessageBox::Show(QStringLiteral("Nicht alle Daten konnten gelöscht werden: ") + left.join(QStringLiteral(", ")));
    // Nothing may be saved from here on, even if some folders were left, since saving could bring
    // deleted data back.
    End(false);
}

void DeleteDataViewController::End(bool saving)
{
    // This must be set before close(), which calls closeEvent at once; otherwise autosave would
    // start again for a logged-in therapist. The callback comes last and may be empty, in which
    // case only the window closes.
    m_ended = true;
    window()->close();
    if (endApplication)
        endApplication(saving);
}
