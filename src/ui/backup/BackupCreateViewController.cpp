/*
 * Runs the backup dialog: the encryption option, the choice of a folder, the export and the
 * message about its outcome. BtnExport_Click() drives the whole course, while setExportLoading()
 * locks the controls and showProgress() displays the texts that BackupManager reports. Encryption
 * has one state, m_encrypt; setEncrypt() keeps the check box in line and passes changes to the
 * password field and the warning through encryptChanged(). Automatic saving is stopped from
 * construction until the dialog is hidden or destroyed, and m_autosaveResting makes sure that it
 * is started again only once.
 */
#include "backup/BackupCreateViewController.h"

#include "backup/BackupManager.h"
#include "backup/BackupTexts.h"
#include "model/CoreDataManager.h"
#include "model/OpenDocuments.h"
#include "shell/FileDialog.h"
#include "shell/MessageBox.h"
#include "shell/Theme.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

BackupCreateViewController::BackupCreateViewController(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Backup erstellen"));
    setMinimumWidth(480);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(Theme::pageMargin, Theme::pageMargin, Theme::pageMargin, Theme::pageMargin);
    outer->setSpacing(Theme::spacing);
    auto *header = new QLabel(QStringLiteral("Backup erstellen"));
    header->setProperty("role", "sectionTitle");
    header->setFont(Theme::sectionTitleFont(header->font()));
    outer->addWidget(header);
    auto *hint = new QLabel(QStringLiteral("Das Backup enthält alle gespeicherten Daten, Ihre Dokumente und Ihre "
                                           "Sessionvorlagen. Bewahren Sie es an einem sicheren Ort auf, zum Beispiel "
                                           "auf einem externen Datenträger."));
    hint->setWordWrap(true);
    outer->addWidget(hint);
    outer->addSpacing(Theme::spacing);

    cbEncrypt = new QCheckBox(QStringLiteral("Backup mit einem Passwort verschlüsseln"));
    // Set before the signals are connected, so the initial state does not pass through
    // setEncrypt().
    cbEncrypt->setChecked(m_encrypt);
    outer->addWidget(cbEncrypt);
    tbEncryptionPW = new QLineEdit;
    tbEncryptionPW->setEchoMode(QLineEdit::Password);
    tbEncryptionPW->setPlaceholderText(QStringLiteral("Passwort für das Backup"));
    outer->addWidget(tbEncryptionPW);
    auto *warning = new QLabel(QStringLiteral("Ohne dieses Passwort lässt sich das Backup nicht wiederherstellen."));
    warning->setWordWrap(true);
    warning->setProperty("role", "secondary");
    outer->addWidget(warning);
    outer->addSpacing(Theme::spacing);

    backupProgress = new QProgressBar;
    // A minimum and maximum of 0 turn the bar into a busy indicator; progress arrives as text,
    // without a percentage.
    backupProgress->setRange(0, 0);
    backupProgress->setTextVisible(false);
    backupProgress->setVisible(false);
    outer->addWidget(backupProgress);
    loadingText = new QLabel;
    loadingText->setWordWrap(true);
    outer->addWidget(loadingText);
    outer->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("Schließen"));
    btnExport = new QPushButton(QStringLiteral("Backup erstellen …"));
    btnExport->setDefault(true);
    btnExport->setProperty("role", "primary");
    buttons->addWidget(btnClose);
    buttons->addWidget(btnExport);
    outer->addLayout(buttons);

    connect(cbEncrypt, &QCheckBox::toggled, this, &BackupCreateViewController::setEncrypt);
    connect(this, &BackupCreateViewController::encryptChanged, tbEncryptionPW, &QWidget::setEnabled);
    connect(this, &BackupCreateViewController::encryptChanged, warning, &QWidget::setVisible);
    connect(btnExport, &QPushButton::clicked, this, &BackupCreateViewController::BtnExport_Click);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    // Nothing changes the records while their backup is written.
    CoreDataManager::shared().stopAutoSave();
    m_autosaveResting = true;
}

BackupCreateViewController::~BackupCreateViewController()
{
    // Covers a dialog that is destroyed without a hide event, such as one that was never shown;
    // after hideEvent() has restarted the saving, the flag is already false.
    if (m_autosaveResting)
        CoreDataManager::shared().startAutoSave();
}

BackupCreateViewController *BackupCreateViewController::present(QWidget *window)
{
    auto *sheet = new BackupCreateViewController(window);
    // The dialog deletes itself once closed, and open() returns at once, so a caller must not rely
    // on the returned pointer after closing.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

void BackupCreateViewController::setEncrypt(bool encrypt)
{
    if (m_encrypt == encrypt)
        return;
    m_encrypt = encrypt;
    // When the call comes from code, this emits toggled() and enters setEncrypt() again. m_encrypt
    // already holds the new value by then, so the second call returns at the top and
    // encryptChanged() goes out once.
    cbEncrypt->setChecked(encrypt);
    Q_EMIT encryptChanged(encrypt);
}

void BackupCreateViewController::setExportLoading(bool loading)
{
    if (m_exportLoading == loading)
        return;
    m_exportLoading = loading;
    backupProgress->setVisible(loading);
    btnExport->setEnabled(!loading);
    btnClose->setEnabled(!loading);
    cbEncrypt->setEnabled(!loading);
    // The password field depends on two conditions: after an unencrypted export it must stay
    // disabled, although the other controls come back.
    tbEncryptionPW->setEnabled(!loading && m_encrypt);
    Q_EMIT exportLoadingChanged(loading);
}

void BackupCreateViewController::showProgress(const QString &text)
{
    // The word "Beendet" in a text is the signal for the end. A successful export in
    // BtnExport_Click() does not unlock the controls itself, so there the unlocking depends on a
    // reported text that contains this word.
    if (text.contains(QLatin1String("Beendet")))
        setExportLoading(false);
    loadingText->setText(text);
}

std::optional<QUrl> BackupCreateViewController::chooseTargetFolder()
{
    return FileDialog::OpenFolder(QStringLiteral("Ordner für Backup auswählen"), QStringLiteral("Hier exportieren!"));
}

void BackupCreateViewController::BtnExport_Click()
{
    tbEncryptionPW->clearFocus();
    // An empty password would give an image that anybody opens, while the
    // user asked for an encrypted one.
    if (m_encrypt && tbEncryptionPW->text().isEmpty()) {
        MessageBox::Show(QStringLiteral("Bitte geben Sie alle Daten ein"));
        return;
    }
    // Asked before the folder: a document still open elsewhere would keep
    // the backup from being made.
    if (!OpenDocuments::detachAllOrRefuse(BackupTexts::notMade()))
        return;
    // Locked before the folder dialog opens, so the export button cannot start a second run
    // meanwhile; leaving without a folder unlocks it.
    setExportLoading(true);
    const std::optional<QUrl> folder = chooseTargetFolder();
    if (!folder || folder->isEmpty()) {
        setExportLoading(false);
        return;
    }
    loadingText->setText(QStringLiteral("Backup wird erstellt …"));
    // Without encryption there is no password value at all, even when text is left in the disabled
    // field.
    const std::optional<QString> password = m_encrypt ? std::optional<QString>(tbEncryptionPW->text()) : std::nullopt;
    BackupManager::BackupReport report;
    const auto result = BackupManager::createBackupDmg(*folder, password, false,
                                                       [this](const QString &text) { showProgress(text); }, &report);
    const QStringList &damaged = report.damagedDocuments;
    // The result is the URL of the backup file, and absolutePath() drops the file name: for a file
    // C:/Sicherung/a.dmg, Windows users read C:\Sicherung.
    if (result) {
        // The folder as the user knows it from the file manager, not an address.
        const QString shownFolder = QDir::toNativeSeparators(QFileInfo(result->toLocalFile()).absolutePath());
        const QString saved = QStringLiteral("Backup wurde in ") + shownFolder + QStringLiteral(" gespeichert");
        if (damaged.isEmpty()) {
            MessageBox::Show(saved);
            return;
        }
        // The damage was there before the backup; the user decides what to keep.
        MessageBox::Warning(saved + QStringLiteral(
                                ".\n\nDiese Dokumente waren aber schon vorher im Dokumenten-Image beschädigt und "
                                "lassen sich weder dort noch aus dem Backup öffnen. Ein Backup mit beschädigten "
                                "Dokumenten wird beim Wiederherstellen abgelehnt.\n\nÖffnen und schließen Sie die "
                                "Dokumentenordner dieser Klienten einmal (die beschädigten Dateien werden dabei "
                                "entfernt) und erstellen Sie danach ein neues Backup. Dieses Backup können Sie "
                                "trotzdem behalten."),
                            QStringLiteral("Backup mit beschädigten Dokumenten"), damaged.join(QLatin1Char('\n')));
        return;
    }
    if (report.told) {
        // The one message has been shown; the sheet only stops waiting.
        loadingText->clear();
        setExportLoading(false);
        return;
    }
    // What refused it, where the system told it; the log holds the rest.
    const QString failed = QStringLiteral("Beim Speichern des Backups ist ein Fehler aufgetreten");
    if (report.refusal.isEmpty())
        MessageBox::Show(failed);
    else
        MessageBox::Warning(report.refusal, failed);
    // Ends the loading state through showProgress() and leaves the word standing under the bar.
    showProgress(QStringLiteral("Beendet"));
}

void BackupCreateViewController::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Minimising the window sends a spontaneous hide event; the dialog is still in use then, so
    // automatic saving stays stopped. Clearing the flag below keeps the destructor from starting
    // it a second time.
    if (event->spontaneous() || !m_autosaveResting)
        return;
    m_autosaveResting = false;
    CoreDataManager::shared().startAutoSave();
}
